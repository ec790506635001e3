// ctrlserver: the controller program.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/CtrlMain.h"
#include "box/Box.h"
#include "core/CtrlServer.h"
#include "device/DevServer.h"
#include "live/BasicUsageEnvironment.hh"

UsageEnvironment* env = nullptr;

namespace {
const int kStopDrainMs = 3000;
// Heaps glibc's allocator may make. Each connection of the command ports has a thread, and by
// default glibc gives threads up to eight heaps per core; what a burst of connections frees in
// them is seldom given back to the system, so an attack that opens hundreds of connections
// would leave the controller holding their peak for good. Two heaps serve threads that mostly
// wait on sockets.
const int kMallocArenas = 2;
}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts.
    mallopt(M_ARENA_MAX, kMallocArenas);
    signal(SIGINT, sighandler);
    signal(SIGQUIT, sighandler);
    signal(SIGTERM, sighandler);
    // The front ends write to peers that may have gone away; a closed peer must not end us.
    signal(SIGPIPE, SIG_IGN);

    CtrlOptions options;
    if (!parseCtrlOptions(argc, argv, options)) return -1;
    if (!box::requireRoot(argc > 0 ? argv[0] : "ctrlserver")) return 1;

    TaskScheduler* scheduler = BasicTaskScheduler::createNew();
    env = BasicUsageEnvironment::createNew(*scheduler);
    setProgramDirectory(programDirectoryOf(argc > 0 ? argv[0] : ""));

    Port port(options.clientPort == 0 ? 6666 : options.clientPort);
    CtrlServer* server = CtrlServer::createNew(*env, port, 0);
    // What the devices were told to do before the stop still reaches them, within 3 s.
    if (server && server->devServer)
        startOrderlyStop([server] { server->devServer->drainDevTexts(kStopDrainMs); });

    env->taskScheduler().doEventLoop();
    return 0;
}

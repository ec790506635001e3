// main of the decoder program: brings the box up in order, then runs the loop that owns every
// stream of the windows.
#include "control/qelDecode.h"

#include <SDL/SDL.h>
#include <SDL/SDL_thread.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "box/Box.h"
#include "display/qelStore.h"
#include "control/qelDecodeServer.h"
#include "control/qelDecodeSettings.h"
#include "control/qelGet_ip.h"
#include "control/qelSerial.h"
#include "display/hi3531_gpio.h"
#include "display/qelDrvLib.h"
#include "display/qelGraphics.h"
#include "display/qel_misc.h"
#include "player/Decode.h"
#include "qel_dev.h"

namespace {

// The window calls of the verbs, which hold gVerbLock (the delayed resume takes it too).
void resumeWindows() QEL_REQUIRES(gVerbLock) {
    qel_ResumeChn();
}

int videoWindow(int win, const int pos[4], const int clip[4], int layer, int show)
    QEL_REQUIRES(gVerbLock) {
    return qelVideoWin(win, pos[0], pos[1], pos[2], pos[3], clip[0], clip[1], clip[2], clip[3],
                       layer, show);
}

void syncWindow(int slot, int timeBase, int offset) QEL_REQUIRES(gVerbLock) {
    qelSetSync(slot, timeBase, offset);
}

PlayerOps realPlayer() {
    PlayerOps p;
    p.show = [](int slot, const char* url, int iFull) { return qelShow(slot, url, iFull); };
    p.stop = [](int slot) { qelStop(slot); };
    p.decodeJpg = [](int slot) { qel_DecodeJpg(slot); };
    p.detectVideoActive = [] { qelDetectVideoActive(); };
    p.stopRestartAsked = [] { qelStopRestartAsked(); };
    p.getVideoWinMax = [] { return qelGetVideoWinMax(); };
    p.isVideoExisted = [](int slot, int* count, int* w, int* h) {
        return qelIsVideoExisted(slot, count, w, h);
    };
    p.noteNoChannel = [](int slot, const char* url) { qelNoteNoChannel(slot, url); };
    p.detectFullScreen = [](int* full, int* win) { return qelDetectFullScreen(full, win); };
    p.resumeChn = resumeWindows;
    p.suspendChn = qel_SuspendChn;
    p.updateChannelPre = [](int index, int slot) { updateChannelPre(index, slot); };
    p.checkWhetherNeedSetSplit = qelCheckWhetherNeedSetSplit;
    p.setSplitPara = qelSetSplitPara;
    p.layerWin = qelLayerWin;
    p.displayWin = qelDisplayWin;
    p.clipWin = qelClipWin;
    p.posWin = qelPosWin;
    p.videoWin = videoWindow;
    p.setSync = syncWindow;
    p.setSyncOffset = [](int slot, int offset) { qelSetSyncOffset(slot, offset); };
    p.setSyncClose = [](int mode) { qelSetSyncClose(mode); };
    return p;
}

// The write end of the stop pipe: the signal handler writes the signal's number into it.
int gStopPipe[2] = {-1, -1};
// SIGTERM and SIGINT: blocked in every thread but the stop watcher.
sigset_t gStopSignals;
// Set by the stop watcher before it lets the main loop end: the program then ends in the watcher.
std::atomic<bool> gStopping{false};

void onStopSignal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    if (write(gStopPipe[1], &b, 1) < 0) {
        // The pipe holds a byte already: the stop is under way.
    }
    errno = saved;
}

// Waits for a stop signal, then ends the program once the verb or save in progress is done: no
// other starts while gVerbLock is held. A verb stuck on a device (a serial write the other end
// does not take) is not waited for past 1.5 s, so that the stop stays within 2 s. The lock is
// never let go: the analysis does not see that _exit ends the program.
void stopOnSignal() QEL_NO_THREAD_SAFETY_ANALYSIS {
    // The one thread the stop signals are delivered to (every other thread blocks them).
    pthread_sigmask(SIG_UNBLOCK, &gStopSignals, nullptr);
    // The wait is a poll: ThreadSanitizer runs a handler at once only inside calls it knows to
    // block, poll among them; a read would be restarted before the deferred handler ran, and
    // would wait for ever.
    pollfd in{gStopPipe[0], POLLIN, 0};
    while (poll(&in, 1, -1) < 0 && errno == EINTR) {
    }
    unsigned char sig = 0;
    while (read(gStopPipe[0], &sig, 1) < 0 && errno == EINTR) {
    }
    printf("signal %d: the decoder stops\n", sig);
    gStopping = true;
    loop = 0;
    bool held = false;
    for (int i = 0; i < 150 && !held; ++i) {
        held = gVerbLock.try_lock();
        if (!held) usleep(10 * 1000);
    }
    if (!held) puts("a command still runs: stopped without it");
    // A file read of "SetSysCmd" still running ends with the decoder.
    box::killTimedCommands();
    fflush(nullptr);
    _exit(0);
}

// SIGTERM and SIGINT (a service manager's stop, Ctrl-C) end the decoder: the command servers
// take no further command, a command or save in progress finishes (it holds gVerbLock), then the
// program ends with status 0. Installed before the media libraries start: SDL keeps a handler
// it finds in place instead of its own, which would only queue a quit event nobody reads.
// Called before any other thread starts: the signals are blocked here, every thread started
// later inherits that, and only the watcher takes them, so no server's or player's call is cut
// short by a stop and the handler never waits behind a thread busy in a call. Commands the
// box runs start with no signal blocked.
void watchStopSignals() {
    sigemptyset(&gStopSignals);
    sigaddset(&gStopSignals, SIGTERM);
    sigaddset(&gStopSignals, SIGINT);
    if (pipe2(gStopPipe, O_CLOEXEC) != 0) {
        perror("stop pipe");
        return;
    }
    pthread_sigmask(SIG_BLOCK, &gStopSignals, nullptr);
    // The handler never waits: a signal that finds the pipe full finds a stop under way.
    fcntl(gStopPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStopSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::thread(stopOnSignal).detach();
}

// Reads the settings files (writing those that are missing) under the verb lock, as every later
// change of them is made; false when the stored settings cannot be read or made.
bool loadSettings() QEL_EXCLUDES(gVerbLock) {
    box::MutexLock verb(gVerbLock);
    // A change of several files a crash cut short lands whole or not at all before any is read.
    recoverStoreAtStart();
    sweepSettingsTemporaries();
    if (!startSettingsFiles(true)) {
        puts("check ini files failed!");
        return false;
    }
    get_IP_MAC();
    fillNetParamFromTables();
    for (int i = 0; i < 2; ++i) {
        box::MutexLock g(gNetLock);
        printf("IP_info[%d] = %s\n", i, IP_info[i].data());
        printf("MAC_info[%d] = %s\n", i, MAC_info[i].data());
        printf("MASK_info[%d] = %s\n", i, MASK_info[i].data());
        printf("GW_info[%d] = %s\n", i, GW_info[i].data());
    }
    return startSettingsFiles(false);
}

}  // namespace

int main() {
    if (!box::requireRoot("rxplayer")) return 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    watchStopSignals();
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    gPlayer = realPlayer();
    qelOnRestartAsked(wakeMainLoop);

    for (int i = 0; i < 8; ++i) usleep(500 * 1000);
    WdtFd = qelDev_open("/dev/watchdog", O_RDWR);
    if (WdtFd < 0) puts("Open watchdog fail !");
    signal(SIGPIPE, SIG_IGN);
    puts("Hello World!");
    printf("QEL Decoder Version is: %s\n", QEL_VERSION_STRING);
    markStartTime();

    if (!loadSettings()) return -1;

    qelDrvLib_CutEdge(CutEdgeHor, CutEdgeVer);
    qelDrvLib_AudioOutput(AudioOutput);
    printf("windows: %d \n", layoutCode.load());
    qelSetWinRow(layoutCode);
    qelDrvLib_OsdShowIPChnEn(chnipDisplayenable);
    qelInitLib(1, static_cast<ZURIR_VO_INTF_SYNC_E>(video_out.load()));

    hi3531_muxctrl_initconfig();
    hi3531_mmap_gpio();
    LedStatus_pthread();
    led_flag.bLedFlag = HI_LED_SHINE;
    led_flag.u32LedOnTime = 1000;
    led_flag.u32LedOffTime = 1000;
    KeyScan_pthread();
    printf("\n===============[%d-%d-%d-%d]\n", lnkch[0].load(), lnkch[1].load(), lnkch[2].load(),
           lnkch[3].load());

    // Limited broadcasts leave through eth0.
    box::system("route add -host 255.255.255.255 dev eth0");

    qelDrvLib_Csc(Luma, Contrast, Hue, Satuature);

    cur_video_win_num = layoutCode;
    full_multi = 0;
    full_iWin = 0;
    graphics_Init(cur_video_win_num, full_multi, full_iWin);
    cur_video_win_num_temp = cur_video_win_num;
    full_multi_temp = full_multi;
    full_iWin_temp = full_iWin;

    {
        netPm net;
        {
            box::MutexLock g(gNetLock);
            net = MyNetParam;
        }
        graphicsDisplayCurInfo(net.IP, 1, 0);
        graphicsDisplayCurInfo(const_cast<char*>(QEL_VERSION_STRING), 1, 1);
    }
    usleep(500 * 1000);

    openStoredStreams();

    loop = 1;
    SDL_CreateThread(udp_thread, nullptr);
    SDL_CreateThread(tcp_thread, nullptr);
    SDL_CreateThread(read_serial_send_udp_thread, nullptr);
    SDL_CreateThread(read_udp_write_serial_thread, nullptr);
    SDL_CreateThread(get_serial_send_tcp_thread, nullptr);
    SDL_CreateThread(main_loop_delay_thread, nullptr);
    wakeMainLoop();
    SDL_CreateThread(GetNetStat, nullptr);

    mainLoopRun();
    // A stop signal ends the program in its watcher, once the command in progress is done; the
    // main thread must not run the program's exit (and its destructors) under running threads.
    while (gStopping) pause();
    usleep(500 * 1000);
    return 0;
}

// The controller's top object: creates the servers, starts the web front end and the command
// thread, and owns the two dispatcher stages that interpret operator commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "core/ArrayList.h"
#include "core/PeerWatch.h"
#include "core/QelServer.h"
#include "core/UploadStartWait.h"
#include "core/WallRecords.h"

class WebServer;
class NetServer;
class ComServer;
class DevServer;
class VSServer;

class CtrlServer : public QelServer {
public:
    static CtrlServer* createNew(UsageEnvironment& env, Port port, unsigned int flag);
    ~CtrlServer() override;

    // The command thread: takes one command per pass, hosts in turn across the front ends,
    // runs the dispatcher and moves the replies back to the front end the command came from.
    static void* ctrlUserCmdProcess(void* arg);

    // First and second dispatcher stages. A result above 0 means the stage took the command and
    // queued its replies on ackQueue().
    int ProcessSub1(char* text, int len, unsigned int fromWeb);
    int Process(char* text, int len, unsigned int fromWeb);
    // Whether a command (without its origin tag) is a question, a command whose only effect is
    // its reply; the front ends run no question of a client who has gone. Defined beside the
    // stages; the constructor hands it to CommandQueue::SetQuestionTest.
    static bool IsQuestion(const char* command, int len);

    WebServer* webServer = nullptr;
    NetServer* netServer = nullptr;
    ComServer* comServer = nullptr;
    DevServer* devServer = nullptr;
    VSServer* vsServer = nullptr;
    int loggedIn = 0;
    // The address of the client whose command runs now, as its connection was accepted
    // (network order; 0 when the command came with none): the login limit counts by it.
    uint32_t commandPeer = 0;
    // Where the replies of the command that runs now go, and its origin (null outside the
    // command thread's loop): a handler whose answer comes later, from work it left running
    // beside the command thread, queues it there itself.
    CommandQueue* commandReplies = nullptr;
    CommandQueue* commandFrom = nullptr;  // the queue it was taken from
    CommandOrigin commandOrigin;
    // An archive test running beside the command thread (an upload's stop answered when it
    // ends). Its connection's next commands and every new upload start wait until it has
    // ended; joined before the next upload starts and at the end.
    UploadStartWait uploadStartWait;
    std::thread archiveCheck;
    // One upload at a time, owned by the client that started it, which sends on the connection
    // it started on or, one command each, on connections it opens meanwhile: while that client
    // can still send on the last connection it used and has sent more than one command on it,
    // blocks and the stop are taken from that connection only; once it cannot (one connection
    // per command, closed after each), from that host's connections. Any host's start replaces
    // it.
    FILE* uploadFile = nullptr;
    // Where uploads are stored, and the hidden file an upload is written to until its stop
    // keeps it (removed at start-up when a stop of the controller left it).
    static constexpr char kUploadDir[] = "/dev/tftpboot";
    static constexpr char kUploadPartName[] = ".upload.part";
    // The upload in progress (while uploadFile is open): the name it is stored under, the
    // connection its client last sent on and the host (network order; 0 when the command came
    // with no address) that started it, and the bytes written so far.
    std::string uploadName;
    std::string uploadTag;
    uint32_t uploadHost = 0;
    size_t uploadBytes = 0;
    // The connection its client last sent on, while that client can still send on it; its
    // front end's queue and number (to tell a connection opened after it), and how many of
    // the upload's commands came on it.
    PeerWatch uploadStarter;
    const void* uploadFeederQueue = nullptr;
    unsigned long uploadFeederSerial = 0;
    int uploadFeederCommands = 0;
    // How the upload's client was seen to send: more than one command on a connection, or a
    // new connection while the last was still open (it keeps its connections open); a new
    // connection once the last was closed (it closes them). A client seen only keeping them
    // has gone once its last connection is closed.
    bool uploadKeepsConnections = false;
    bool uploadClosesConnections = false;
    // Whether a block or the stop was taken from another connection of the host than the one
    // that started it, and why another client of the host may have sent some of them ("" when
    // none is known to): such an upload is not kept, as the two cannot be told apart.
    bool uploadByAddress = false;
    std::string uploadOtherClient;
    // Connections whose upload another connection's start replaced (of any host), the latest
    // last: their blocks and stops are refused until they start anew.
    std::deque<std::string> uploadsReplaced;
    static constexpr size_t kUploadsReplacedKept = 16;
    // Decodes n bytes from 2n hexadecimal digits of hex (which holds at least that many) and
    // appends them to the upload. 1 when all n were written; 0 when n is 0 or a write failed.
    int ProcessFile(const char* hex, int n);
    // The longest the command thread waits for a command before it looks at its queues again.
    static constexpr int kIdleWaitMs = 10;

    // Scene-wall and display window replies whose windows end in the address of their source
    // encoder, looked up in devServer's encoder table (the builders of reply/ReplyBuilders.h).
    void BuildVsSenceWinsJsonString(ArrayList<VWin>& list, char* out, size_t outSize,
                                    unsigned int status, char* cmd);
    void BuildSingleDisWinsJsonString(ArrayList<VWin>& list, char* out, size_t outSize,
                                      unsigned int status, char* cmd);
    void BuildDisWinsJsonString(ArrayList<VWin>& list, char* out, size_t outSize,
                                unsigned int status, char* cmd);

    // One front end as the command thread sees it.
    struct CommandSource {
        CommandQueue* commands;
        CommandQueue* replies;
        unsigned int fromWeb;  // 1 for the WebSocket front end (subject to the web login gate)
    };
    // The body of the command thread over the given sources, served in turn; returns when
    // running is 0.
    void commandLoop(const std::vector<CommandSource>& sources);

protected:
    CtrlServer(UsageEnvironment& env, Port port, unsigned int flag);
    // Builds the object without creating any server or thread (for tests of the command loop).
    struct NoServers {};
    CtrlServer(UsageEnvironment& env, Port port, NoServers);
};

// Where the program lives (the directory of argv[0]); set by main before the servers exist.
void setProgramDirectory(const std::string& dir);
const std::string& programDirectory();

// The decoder's end of the device protocol: the command list in match order, the field
// splitter, the target check and the UDP server on port 8888 (replies from 8887).
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "box/DeviceProtocol.h"
#include "display/qelWinPara.h"

#define QEL_CMD_PORT devproto::kCommandPort
#define QEL_ACK_PORT devproto::kAckPort
#define QEL_MAX_FIELDS 32
#define QEL_DATAGRAM_MAX 1024

// Where a reply goes: "config qel" and discovery replies leave from the reply socket (8887),
// those of the older verbs from the receive socket (8888); both to the sender.
enum class ReplyFrom { AckSocket, CommandSocket };

// Takes the replies of one command; the UDP and TCP servers each provide one.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void reply(const char* data, size_t len, ReplyFrom from) = 0;
    void reply(const char* text);
    // Answers verb with its acknowledgement and the reply word, from the reply socket.
    void ack(devproto::V verb, bool ok = true);
    // Answers verb with its own wire text and " #SUCCEED ", from the reply socket: the answer of
    // the two verbs whose reply carries no acknowledgement.
    void replyWithoutAck(devproto::V verb);
    // A sink that answers the same client after the verb has returned, from another thread;
    // null when the transport cannot (the command is then answered in place).
    virtual std::shared_ptr<ReplySink> detached() const { return nullptr; }
    // The sender's host address (network order), whichever transport: the texts of one host act
    // in the order sent. 0 when unknown.
    virtual uint32_t sender() const { return 0; }
};

// IpOrAllDecoder: the address or the word "ALLDECODER", which names every decoder.
enum class Target { None, Ip, IpOrBroadcast, IpOrAllDecoder, Mac };

// Proof that the caller holds gVerbLock, for the verbs that run under it. They are called
// through the command list, where the lock analysis cannot see whose lock their QEL_REQUIRES
// asks for; the proof can only be made by verbLockHeld(), which the analysis lets only a holder
// of the lock call, so a call of such a verb without the lock fails a -Wthread-safety build.
class VerbLockHeld {
public:
    VerbLockHeld(const VerbLockHeld&) = delete;
    VerbLockHeld& operator=(const VerbLockHeld&) = delete;

private:
    VerbLockHeld() {}  // user-provided: no aggregate, so "{}" cannot make one either
    friend VerbLockHeld verbLockHeld();
};

inline VerbLockHeld verbLockHeld() QEL_REQUIRES(gVerbLock) {
    return VerbLockHeld();
}

// A handler gets the fields (str[0] the whole text, str[1].. the fields after the verb). A verb
// that changes state runs under gVerbLock and takes its proof; a verb without it runs with no
// lock: it only reads state its own leaf locks cover, or hands its wait to a thread of its own,
// so that it never waits behind another verb's store.
typedef void (*LockedHandler)(char** str, ReplySink& out, const VerbLockHeld& held);
typedef void (*FreeHandler)(char** str, ReplySink& out);

// The handler of a verb on one transport: one of the two kinds, or neither when the verb is not
// served there.
struct VerbHandler {
    LockedHandler locked = nullptr;
    FreeHandler free = nullptr;
    bool served() const { return locked != nullptr || free != nullptr; }
};

// How a command row is matched and cut, or'ed together in a row.
enum RowFlag : unsigned {
    kRowPlain = 0,
    kRowLayoutOnly = 1u << 0,  // matches only while the decoder runs the window layout
    kRowFromStart = 1u << 1,   // older verbs: fields are cut from the text's first character
    // The last field may be empty (the text ends in the blank before it): the URL commands,
    // whose empty URL clears the window.
    kRowEmptyLast = 1u << 2,
};

// One row of the decoder's command list: the verb (its wire text and the transports it is
// served on come from the shared protocol table), how it is cut and checked, and its handler,
// whose kind says whether it runs under gVerbLock; tcpHandler, when given, serves the verb over
// TCP in place of handler.
struct CommandRow {
    constexpr CommandRow(devproto::V verb, int fields, Target target, unsigned flags,
                         LockedHandler handler, LockedHandler tcpHandler = nullptr)
        : CommandRow(verb, fields, target, flags) {
        this->handler = handler;
        this->tcpHandler = tcpHandler != nullptr ? tcpHandler : handler;
    }
    constexpr CommandRow(devproto::V verb, int fields, Target target, unsigned flags,
                         FreeHandler handler)
        : CommandRow(verb, fields, target, flags) {
        freeHandler = handler;
    }

    // The handler that serves the verb on transport (one devproto::Transport bit); neither kind
    // when the verb is not served there.
    VerbHandler handlerOn(unsigned transport) const {
        VerbHandler h;
        if ((transports & transport) == 0) return h;
        h.locked = transport == devproto::kTcp ? tcpHandler : handler;
        h.free = freeHandler;
        return h;
    }

    devproto::V verb;
    const char* literal;
    unsigned transports;  // devproto::Transport bits
    int fields;
    Target target;
    bool layoutOnly;  // served only under the window layout (kWindowLayout)
    bool fromStart;
    bool emptyLast;
    LockedHandler handler = nullptr;
    LockedHandler tcpHandler = nullptr;  // handler unless the TCP server has a form of its own
    FreeHandler freeHandler = nullptr;   // the verb's handler when it takes no lock

private:
    constexpr CommandRow(devproto::V verb, int fields, Target target, unsigned flags)
        : verb(verb),
          literal(devproto::wire(verb)),
          transports(devproto::verb(verb).transports),
          fields(fields),
          target(target),
          layoutOnly((flags & kRowLayoutOnly) != 0),
          fromStart((flags & kRowFromStart) != 0),
          emptyLast((flags & kRowEmptyLast) != 0) {}
};

// The decoder's command list for both servers, in match order.
extern const CommandRow kCommandRows[];
extern const int kCommandRowCount;

// The first row served on UDP whose literal starts text (the window layout's rows skipped under
// another layout code).
const CommandRow* matchCommand(const char* text);
// The same among the rows served on transport (one devproto::Transport bit).
const CommandRow* matchCommandOn(unsigned transport, const char* text);
// Cuts n fields out of text (length len) in place, scanning from start. str[0] = text. Returns
// the number of fields found, or -1 when a field starts at the end of the text.
int splitFields(char* text, size_t len, size_t start, int n, char** str);
// True when field 1 is an acceptable target for the row.
bool targetMatches(Target target, const char* field1);
class VerbWorker;
class DropCount;

// Matches, splits, checks and runs one command text that came over UDP (terminated, at most 1024
// bytes); its handler runs under gVerbLock unless its row says otherwise.
void handleCommand(char* text, ReplySink& out) QEL_EXCLUDES(gVerbLock);
// The same for a text that came over transport (one devproto::Transport bit). True when the text
// was a whole command served there for this box and its handler ran, or was queued to run: with
// a worker, a handler that takes gVerbLock runs there, and so does a question of a sender with
// verbs there, answering through out.detached() (in place when the sink cannot be detached);
// false when the worker is stopping or, over UDP, when kHostVerbsBound texts of the sender wait
// there (the text is dropped and counted).
bool handleCommandOn(unsigned transport, char* text, ReplySink& out, VerbWorker* worker = nullptr)
    QEL_EXCLUDES(gVerbLock);
// The receive buffer the UDP command socket asks for, for a burst that comes faster than the
// server reads it; the kernel may give less. A datagram the kernel has no room for is counted
// (SO_RXQ_OVFL) and said with the server's drops (control/DropCount.h).
constexpr int kUdpReceiveBuffer = 1024 * 1024;
// The background slots a verb may take: "SetSysCmd" file reads and "internalcmd" commands each
// have their own, so that reads which block cannot keep a command from running.
enum class Background { FileRead, InternalCmd };
// Runs job on a thread of its own, for a verb that waits for something outside the decoder (a
// child process): at most kBackgroundJobs of each kind at once. False, with nothing run, when
// that many run.
bool runInBackground(std::function<void()> job, Background kind = Background::FileRead);
constexpr int kBackgroundJobs = 4;
// How long a "SetSysCmd" file read may take before it is killed.
constexpr int kSysCmdSeconds = 5;
// How long an "internalcmd" may run before it is killed with what it started and answered
// " #FAILED ": far longer than the box's own short commands, so that only one that blocks (on a
// device, a peer) is cut.
constexpr int kInternalCmdSeconds = 30;

// A decimal number at the start of a field; -1 when the field does not begin with one or the
// number does not fit an int, so that it fails every range check that starts at 0.
int fieldNumber(const char* field);
// The same for fields that take any int: false when there is no number or it does not fit.
bool fieldInt(const char* field, int* v);

// Allows address reuse and binds fd to port on every local address; false when the bind fails.
bool bindAnyAddress(int fd, int port);

// Receives one datagram into buf (max bytes) with its sender: its length, -1 on a receive
// error (errno tells which), or -2 when it was longer than max; such a datagram is taken off
// the socket whole and dropped, counted in drops or, without one, with a line naming what (the
// service) and its length. With lost given, on a socket with SO_RXQ_OVFL on, *lost is set to the
// kernel's count of the datagrams it had no room for since the socket was made (left as it is
// when the datagram does not carry it).
ssize_t receiveDatagram(int fd, char* buf, size_t max, sockaddr_in* from, const char* what,
                        DropCount* drops = nullptr, uint32_t* lost = nullptr);

int udp_thread(void*);
// The UDP server's receive loop on its two bound sockets, until loop is cleared: each datagram
// of at most 1024 bytes is one command text; a longer one is dropped, a receive error retried.
void udpServe(int cmdFd, int ackFd);
// The TCP server on port 8888: its clients served in turn, one receive is one command text.
int tcp_thread(void*);
// A TCP client that sends no whole command for this long is closed; the controller's exchanges
// take well under a second. A client that has held its place this long gives it to a newcomer
// when every place is taken.
constexpr int kTcpIdleSeconds = 5;
// The TCP clients served at once.
constexpr size_t kTcpClients = 8;

// Device and picture verbs.
void cmdReboot(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdFlashLed(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdShowDevice(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdRestoreFactory(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetConnect(char** str, ReplySink& out);
void cmdRxDisplayIp(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdGetUrlParams(char** str, ReplySink& out);
void cmdDecoderParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdCutEdge(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdDecoderName(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
// The name a command carries: the text up to its first line end, cut to 31 bytes at a UTF-8
// character boundary. False (nothing usable) when that leaves nothing or holds a '#', which
// would break the '#'-separated discovery answer.
bool decoderNameOf(const char* text, char* name, size_t size);
// Stores the name a command carries and writes the name file when it changed; false, with
// nothing stored, when decoderNameOf refuses it or the file cannot be written.
bool setDecoderName(const char* text) QEL_REQUIRES(gVerbLock);
void cmdDecodersDisplayIp(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdInternalCmd(char** str, ReplySink& out);
void cmdHdmiOut(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);

// Network and serial verbs.
void cmdNetParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdNetAndNameParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSerialByNet(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSerialParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSerialSend(char** str, ReplySink& out);
// A new MAC from a command: blanks are removed in place; true when the rest is a valid MAC.
bool cleanNewMac(char* mac);
// Applies a valid MAC when it differs from eth0's (eth0 is marked as changed first).
void changeMac(const char* mac) QEL_REQUIRES(gVerbLock);
// The two MAC commands of the TCP server.
void cmdGetMac(char** str, ReplySink& out);
void cmdSetMac(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);

// Window verbs.
void cmdSplitParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSplitUndisParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdUrlParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
// Opens a group for the URL verbs (both forms): until endUrlGroup, a URL they take is staged in
// the group's open change and noted, not yet the slot's. endUrlGroup(true), once the group's
// commit has landed, makes each noted URL its slot's in the order taken and tells the main loop;
// endUrlGroup(false) drops them, so that nothing acts on a URL that was not stored.
void beginUrlGroup() QEL_REQUIRES(gVerbLock);
void endUrlGroup(bool landed) QEL_REQUIRES(gVerbLock);
void cmdLayerParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdDisplayParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdClipParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdPosParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdVideoParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdNormalHideParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdMulHideParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
// The TCP server's forms of the split and URL commands.
void cmdTcpSplitParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdTcpSplitUndisParams(char** str, ReplySink& out, const VerbLockHeld&)
    QEL_REQUIRES(gVerbLock);
void cmdTcpUrlParams(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);

// The older verbs (replies from the receive socket).
void cmdSetSysCmd(char** str, ReplySink& out);
void cmdSetSyncMode(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetSyncTimeOffset(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetSyncTime(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetSplitPara(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetUrlPara(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetLayerPara(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetDisplayPara(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetClipPara(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetPosPara(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);
void cmdSetVideoPara(char** str, ReplySink& out, const VerbLockHeld&) QEL_REQUIRES(gVerbLock);

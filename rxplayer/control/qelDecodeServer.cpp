// The decoder's end of the device protocol: command list, field splitter and UDP server.
#include "control/qelDecodeServer.h"
#include "control/qelVerbWorker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>
#include <system_error>
#include <thread>

#include "box/Datagram.h"
#include "control/DropCount.h"
#include "control/qelDecode.h"
#include "control/qelDecodeSettings.h"
#include "control/qelGet_ip.h"
#include "control/qelStoredView.h"
#include "display/qelStore.h"

void ReplySink::reply(const char* text) {
    reply(text, strlen(text), ReplyFrom::AckSocket);
}

void ReplySink::ack(devproto::V verb, bool ok) {
    const std::string t = devproto::ackReply(verb, ok);
    reply(t.data(), t.size(), ReplyFrom::AckSocket);
}

void ReplySink::replyWithoutAck(devproto::V verb) {
    const std::string t = std::string(devproto::wire(verb)) + devproto::kSucceed;
    reply(t.data(), t.size(), ReplyFrom::AckSocket);
}

namespace {

void cmdGetDecoders(char**, ReplySink& out) {
    broadCastSend();
    char t[QEL_DATAGRAM_MAX];
    int n = formatDiscovery(t, sizeof t);
    out.reply(t, static_cast<size_t>(n), ReplyFrom::AckSocket);
}

void cmdAreYouRaro(char**, ReplySink& out) {
    broadCastSendOrg();
    char t[QEL_DATAGRAM_MAX];
    int n = formatDiscoveryOrg(t, sizeof t);
    out.reply(t, static_cast<size_t>(n), ReplyFrom::AckSocket);
}

void cmdConnect(char**, ReplySink& out) {
    out.reply("connected");
    puts("connected");
}

}  // namespace

// The command list of both servers, in match order: a literal that begins a later one must stay
// below it. The shared protocol table names the transports each verb is served on; the split and
// URL verbs have forms of their own over TCP. A handler that takes no VerbLockHeld runs without
// gVerbLock.
using devproto::V;
const CommandRow kCommandRows[] = {
    {V::GetDecoders, 0, Target::None, kRowPlain, cmdGetDecoders},
    {V::AreYouRaro, 0, Target::None, kRowPlain, cmdAreYouRaro},
    {V::Connect, 0, Target::None, kRowPlain, cmdConnect},
    {V::SetReboot, 1, Target::Ip, kRowPlain, cmdReboot},
    {V::FlashLed, 1, Target::Ip, kRowPlain, cmdFlashLed},
    {V::ShowDevice, 1, Target::IpOrBroadcast, kRowPlain, cmdShowDevice},
    {V::SetRestoreFactory, 1, Target::Ip, kRowPlain, cmdRestoreFactory},
    {V::SetConnect, 1, Target::Ip, kRowPlain, cmdSetConnect},
    {V::SetRxDisplayIp, 1, Target::Ip, kRowPlain, cmdRxDisplayIp},
    {V::GetUrlParams, 2, Target::Ip, kRowPlain, cmdGetUrlParams},
    {V::SetSerialByNet, 4, Target::Ip, kRowPlain, cmdSerialByNet},
    {V::SetSerialParams, 8, Target::Ip, kRowPlain, cmdSerialParams},
    {V::SetSerialSend, 4, Target::Ip, kRowPlain, cmdSerialSend},
    {V::SetDecoderParams, 6, Target::Ip, kRowPlain, cmdDecoderParams},
    {V::SetCutEdgeParams, 3, Target::Ip, kRowPlain, cmdCutEdge},
    {V::SetDecoderName, 2, Target::Ip, kRowPlain, cmdDecoderName},
    {V::SetNetParams, 4, Target::Mac, kRowPlain, cmdNetParams},
    {V::SetNetAndNameParams, 5, Target::Mac, kRowPlain, cmdNetAndNameParams},
    {V::GetMac, 0, Target::None, kRowPlain, cmdGetMac},
    {V::SetMac, 1, Target::None, kRowPlain, cmdSetMac},
    {V::SetDecodersDisplayIp, 0, Target::None, kRowLayoutOnly, cmdDecodersDisplayIp},
    {V::SetSplitUndisParams, 3, Target::Ip, kRowLayoutOnly, cmdSplitUndisParams,
     cmdTcpSplitUndisParams},
    {V::SetSplitParams, 3, Target::Ip, kRowLayoutOnly, cmdSplitParams, cmdTcpSplitParams},
    {V::SetUrlParams, 3, Target::Ip, kRowLayoutOnly | kRowEmptyLast, cmdUrlParams, cmdTcpUrlParams},
    {V::SetLayerParams, 3, Target::Ip, kRowLayoutOnly, cmdLayerParams},
    {V::SetDisplayParams, 3, Target::Ip, kRowLayoutOnly, cmdDisplayParams},
    {V::SetClipParams, 8, Target::Ip, kRowLayoutOnly, cmdClipParams},
    {V::SetPosParams, 8, Target::Ip, kRowLayoutOnly, cmdPosParams},
    {V::SetVideoParams, 12, Target::Ip, kRowLayoutOnly, cmdVideoParams},
    {V::SetNormalHideParams, 3, Target::Ip, kRowLayoutOnly, cmdNormalHideParams},
    {V::SetMulHideParams, 2, Target::None, kRowPlain, cmdMulHideParams},
    {V::SetInternalCmd, 2, Target::Ip, kRowPlain, cmdInternalCmd},
    {V::SetHdmiOut, 2, Target::Ip, kRowPlain, cmdHdmiOut},
    {V::SetSysCmd, 2, Target::Ip, kRowFromStart, cmdSetSysCmd},
    {V::SetSyncMode, 1, Target::None, kRowLayoutOnly | kRowFromStart, cmdSetSyncMode},
    {V::SetSyncTimeOffset, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetSyncTimeOffset},
    {V::SetSyncTime, 4, Target::IpOrAllDecoder, kRowLayoutOnly | kRowFromStart, cmdSetSyncTime},
    {V::SetSplitPara, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetSplitPara},
    {V::SetUrlPara, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetUrlPara},
    {V::SetLayerPara, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetLayerPara},
    {V::SetDisplayPara, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetDisplayPara},
    {V::SetClipPara, 8, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetClipPara},
    {V::SetPosPara, 8, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetPosPara},
    {V::SetVideoPara, 12, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetVideoPara},
};
const int kCommandRowCount = static_cast<int>(sizeof kCommandRows / sizeof kCommandRows[0]);

const CommandRow* matchCommand(const char* text) {
    return matchCommandOn(devproto::kUdp, text);
}

const CommandRow* matchCommandOn(unsigned transport, const char* text) {
    for (int i = 0; i < kCommandRowCount; ++i) {
        const CommandRow& r = kCommandRows[i];
        if ((r.transports & transport) == 0) continue;
        if (strncmp(text, r.literal, strlen(r.literal)) != 0) continue;
        if (r.layoutOnly && layoutCode != kWindowLayout) continue;
        return &r;
    }
    return nullptr;
}

int splitFields(char* text, size_t len, size_t start, int n, char** str) {
    str[0] = text;
    int found = 0;
    for (size_t i = start; i < len && found < n; ++i) {
        if (text[i] != ' ') continue;
        text[i] = 0;
        str[++found] = &text[i + 1];
        if (i + 1 >= len) return -1;
    }
    return found;
}

namespace {

// The controller ends some texts in a blank and a line end ("config qel set rx display ip
// 10.77.0.2 \n"), which a command of one field keeps in its address: the address is read
// without its trailing blanks and line ends. nullptr for a field too long to be an address.
const char* trimmedAddress(const char* field, char* buf, size_t size) {
    if (field == nullptr) return nullptr;
    size_t n = strlen(field);
    while (n > 0 && strchr(" \t\r\n", field[n - 1]) != nullptr) --n;
    if (n >= size) return nullptr;
    memcpy(buf, field, n);
    buf[n] = 0;
    return buf;
}

}  // namespace

bool targetMatches(Target target, const char* field) {
    if (target == Target::None || target == Target::Mac) return true;  // MACs: the verbs compare
    char buf[64];
    const char* field1 = trimmedAddress(field, buf, sizeof buf);
    if (field1 == nullptr) return false;
    switch (target) {
        case Target::IpOrBroadcast:
            if (strcmp(field1, "255.255.255.255") == 0) return true;
            return isOwnAddress(field1);
        case Target::IpOrAllDecoder:
            if (strcmp(field1, "ALLDECODER") == 0) return true;
            return isOwnAddress(field1);
        default:
            return isOwnAddress(field1);
    }
}

bool fieldInt(const char* field, int* v) {
    if (field == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    long n = strtol(field, &end, 10);
    // A number too big for an int is refused rather than wrapped into a value it never was.
    if (end == field || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
    *v = static_cast<int>(n);
    return true;
}

int fieldNumber(const char* field) {
    int v;
    return fieldInt(field, &v) ? v : -1;
}

void handleCommand(char* text, ReplySink& out) {
    handleCommandOn(devproto::kUdp, text, out);
}

namespace {

// Copies the cut text for the worker, its fields at the same places, and queues the handler.
bool postVerb(VerbWorker& worker, const CommandRow& row, const VerbHandler& handler, char* text,
              size_t len, char** str, int n, std::shared_ptr<ReplySink> later, size_t bound) {
    // Exactly the text and its end: what waits is counted by its length.
    auto copy = std::make_shared<std::vector<char>>(len + 1, '\0');
    memcpy(copy->data(), text, len);
    size_t at[QEL_MAX_FIELDS + 1] = {0};
    for (int i = 0; i <= n; ++i) at[i] = static_cast<size_t>(str[i] - text);
    VerbJob job;
    job.verb = row.verb;
    job.sender = later->sender();
    job.takesVerbLock = handler.free == nullptr;
    job.groupable = job.takesVerbLock && groupsItsStore(row.verb, str);
    job.run = [copy, at, n, handler](ReplySink& out, const VerbLockHeld* held) {
        char* fields[QEL_MAX_FIELDS + 1] = {nullptr};
        for (int i = 0; i <= n; ++i) fields[i] = &(*copy)[at[i]];
        if (held != nullptr)
            handler.locked(fields, out, *held);
        else
            handler.free(fields, out);
    };
    job.out = std::move(later);
    job.bytes = verbJobBytes(len);
    return worker.post(std::move(job), bound);
}

}  // namespace

bool handleCommandOn(unsigned transport, char* text, ReplySink& out, VerbWorker* worker) {
    const CommandRow* row = matchCommandOn(transport, text);
    if (row == nullptr) return false;
    const VerbHandler handler = row->handlerOn(transport);
    if (!handler.served()) return false;
    size_t len = strnlen(text, QEL_DATAGRAM_MAX);
    char* str[QEL_MAX_FIELDS + 1] = {nullptr};
    int n = row->fields > QEL_MAX_FIELDS ? QEL_MAX_FIELDS : row->fields;
    int found = splitFields(text, len, row->fromStart ? 0 : strlen(row->literal), n, str);
    // A text ending in the blank before its last field has that field empty.
    if (found < 0 && row->emptyLast && n > 0 && str[n] != nullptr) found = n;
    if (found < n) return false;
    if (n > 0 && row->target != Target::None && !targetMatches(row->target, str[1])) return false;
    if (row->target == Target::Mac && str[1][0] == 0) return false;
    // A UDP sender cannot be held back without holding back every other: past its bound its
    // texts are dropped. A TCP client is not read while its text waits, so it needs none.
    const size_t bound = transport == devproto::kUdp ? kHostVerbsBound : 0;
    if (handler.free != nullptr) {
        // A question of a sender whose changes still wait on the worker answers after them;
        // any other is answered at once, from what is stored.
        std::shared_ptr<ReplySink> later;
        if (worker != nullptr && worker->pendingFor(out.sender()) > 0) later = out.detached();
        if (!later) {
            handler.free(str, out);
            return true;
        }
        return postVerb(*worker, *row, handler, text, len, str, n, std::move(later), bound);
    }
    std::shared_ptr<ReplySink> later = worker != nullptr ? out.detached() : nullptr;
    if (!later) {
        // One command at a time, whichever server took it: its change, the screen, the files
        // and its answer form one step that no other command or stream reader sees half done.
        box::MutexLock verb(gVerbLock);
        StoredChangeScope view;
        handler.locked(str, out, verbLockHeld());
        return true;
    }
    return postVerb(*worker, *row, handler, text, len, str, n, std::move(later), bound);
}

namespace {

std::atomic<int> gBackgroundJobs[2]{{0}, {0}};

}  // namespace

bool runInBackground(std::function<void()> job, Background kind) {
    std::atomic<int>& running = gBackgroundJobs[kind == Background::FileRead ? 0 : 1];
    if (running.fetch_add(1) >= kBackgroundJobs) {
        --running;
        return false;
    }
    try {
        std::thread([job = std::move(job), &running] {
            job();
            --running;
        }).detach();
    } catch (const std::system_error&) {
        --running;
        return false;
    }
    return true;
}

bool bindAnyAddress(int fd, int port) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

namespace {

class UdpReplySink : public ReplySink {
public:
    UdpReplySink(int cmdFd, int ackFd, const sockaddr_in& to)
        : cmdFd_(cmdFd), ackFd_(ackFd), to_(to) {}
    void reply(const char* data, size_t len, ReplyFrom from) override {
        sendto(from == ReplyFrom::AckSocket ? ackFd_ : cmdFd_, data, len, 0,
               reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }
    using ReplySink::reply;
    std::shared_ptr<ReplySink> detached() const override {
        return std::make_shared<UdpReplySink>(*this);
    }
    uint32_t sender() const override { return to_.sin_addr.s_addr; }

private:
    int cmdFd_, ackFd_;
    sockaddr_in to_;
};

int boundSocket(int port, const char* socketError) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        fprintf(stderr, "%s\n", socketError);
        exit(1);
    }
    int on = 1;
    // Replies to a broadcast question go back to where it came from, which may be a broadcast.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (!bindAnyAddress(fd, port)) {
        fprintf(stderr, "bind error\n");
        exit(1);
    }
    return fd;
}

}  // namespace

ssize_t receiveDatagram(int fd, char* buf, size_t max, sockaddr_in* from, const char* what,
                        DropCount* drops, uint32_t* lost) {
    const ssize_t n = box::receiveDatagram(fd, buf, max, from, lost);
    if (n < 0) return n;
    if (static_cast<size_t>(n) <= max) return n;
    if (drops != nullptr)
        drops->datagrams("longer than a command");
    else
        printf("%s: datagram of %zd bytes dropped, at most %zu are taken\n", what, n, max);
    return -2;
}

void udpServe(int cmdFd, int ackFd) {
    // A receive wakes at least twice a second so that the thread sees loop cleared.
    timeval tv{0, 500 * 1000};
    setsockopt(cmdFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Room for a burst that comes faster than the server reads. Past the kernel's cap only a
    // privileged process may go; otherwise the capped size is taken, quietly.
    const int rcvbuf = kUdpReceiveBuffer;
    if (setsockopt(cmdFd, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf) != 0)
        setsockopt(cmdFd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Each datagram then carries the kernel's count of those it had no room for.
    box::countDatagramDrops(cmdFd);
    uint32_t lostSeen = 0, lost = 0;
    // One byte more than a datagram may hold, so that the text is always terminated.
    char buffer[QEL_DATAGRAM_MAX + 1];
    int errors = 0;
    // The verbs that take gVerbLock run there, each host's in the order they came, the hosts in
    // turn; it has let go of this server's sockets before they are closed. The socket is read
    // whatever waits there: a host past its bound loses its own texts, no other host's. Its
    // drops and this server's are counted together and said together once a second at most.
    std::shared_ptr<VerbWorker> worker = sharedVerbWorker();
    std::shared_ptr<DropCount> drops = sharedDropCount();
    while (loop) {
        drops->say();
        memset(buffer, 0, sizeof buffer);
        sockaddr_in their_addr;
        ssize_t n = receiveDatagram(cmdFd, buffer, QEL_DATAGRAM_MAX, &their_addr, "udp 8888",
                                    drops.get(), &lost);
        if (lost != lostSeen) {
            drops->datagrams("no room in the receive buffer", static_cast<long>(lost - lostSeen));
            lostSeen = lost;
        }
        // A datagram longer than the buffer is dropped whole rather than cut.
        if (n == -2) continue;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            // A receive error does not end the service: try again, pausing when it repeats.
            fprintf(stderr, "recvfrom error: %s\n", strerror(errno));
            if (++errors > 3) usleep(200 * 1000);
            continue;
        }
        errors = 0;
        buffer[n] = 0;
        UdpReplySink sink(cmdFd, ackFd, their_addr);
        handleCommandOn(devproto::kUdp, buffer, sink, worker.get());
    }
    worker->settle();
}

int udp_thread(void*) {
    int cmdFd = boundSocket(QEL_CMD_PORT, "socket error");
    printf("setup udp with port: %d!\n", QEL_CMD_PORT);
    int ackFd = boundSocket(QEL_ACK_PORT, "socketack error");
    puts("setup udp with port: 8887!");
    udpServe(cmdFd, ackFd);
    close(cmdFd);
    close(ackFd);
    return 0;
}

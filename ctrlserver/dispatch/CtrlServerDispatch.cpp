// The two dispatcher stages: the head both run (length, origin tag, login, web gate), the walk
// along the stage's keyword chain and stage two's pass-through of unmatched commands to the
// devices.
#include "dispatch/CtrlServerDispatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/QelConfig.h"
#include "device/DevServer.h"
#include "reply/ReplyBuilders.h"
#include "reply/ReplyFrame.h"
#include "wall/VSServer.h"
#include "box/Text.h"

namespace dispatch {

namespace {

const char kSetLogin[] = "config set login";
const char kGetLogin[] = "config get login";
// The one user name the web login knows.
const char kLoginUser[] = "vorpl";
// Each login word has a buffer of 1024 bytes on the box.
const size_t kLoginWordMax = 1023;

// Length of the origin tag at the start of text, "tag|": the text before the first '|' when
// it is 1 to 11 digits (what the front ends write); 0 otherwise, and the whole text is the
// command. A command may hold a '|' itself ("update data block 0,3|41..."), so anything else
// in front of the bar is not taken for a tag.
size_t tagLengthOf(const char* text) {
    const char* bar = strchr(text, '|');
    if (!bar) return 0;
    const size_t n = static_cast<size_t>(bar - text);
    if (n == 0 || n > kLongestTag) return 0;
    for (size_t i = 0; i < n; ++i)
        if (!isdigit(static_cast<unsigned char>(text[i]))) return 0;
    return n + 1;
}

bool isWhite(char ch) {
    return isspace(static_cast<unsigned char>(ch)) != 0;
}

long long nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

LoginLimiter& loginLimiter() {
    static LoginLimiter limiter;
    return limiter;
}

// Answers "config set login": user and password from the 17th character on.
int login(Command& c) {
    const std::string echo(c.cmd, strlen(kSetLogin));
    uint32_t host = 0;
    const bool known = clientAddress(c, host);
    char ip[INET_ADDRSTRLEN] = "?";
    if (known) inet_ntop(AF_INET, &host, ip, sizeof ip);
    if (known && loginLimiter().blocked(host, nowMs())) {
        c.ack(false, echo);
        return 1;
    }
    Words w;
    bool ok = readWords(c.cmd + strlen(kSetLogin), 2, kLoginWordMax, w);
    if (ok) {
        std::string pass = w.at(1);
        ok = w.at(0) == kLoginUser && c.server.devServer->blCheckSysPass(&pass[0]);
    }
    // A refused login leaves an earlier one in force: there is no logout.
    if (ok) c.server.loggedIn = 1;
    if (!ok && known && loginLimiter().failed(host, nowMs()))
        c.server.envir() << "login: " << LoginLimiter::kMaxFailures << " failures from " << ip
                         << " within " << int(LoginLimiter::kWindowMs / 1000)
                         << " s; its logins are refused for " << int(LoginLimiter::kBlockMs / 1000)
                         << " s\n";
    c.ack(ok, echo);
    return 1;
}

bool holdsGateKeyword(const char* cmd) {
    for (const char* k : gateKeywords())
        if (strstr(cmd, k)) return true;
    return false;
}

// The first entry of chain that cmd matches; nullptr when none does.
const Entry* firstMatch(const std::vector<Entry>& chain, const char* cmd) {
    for (const Entry& e : chain)
        if (matches(e, cmd)) return &e;
    return nullptr;
}

// The web gate: before the first login a web command passes only when the entry that will
// run it is one of the upload and update entries. The chains find their keywords anywhere in
// the command, so the word "update" in front says nothing: "update config set restorefactory"
// would run the factory reset. Both stages decide alike, on the entry the command reaches.
bool refusedByGate(const Command& c) {
    if (c.fromWeb != 1 || c.server.loggedIn != 0) return false;
    if (!box::startsWith(c.cmd, "update") || firstMatch(stageOneChain(), c.cmd)) return true;
    const Entry* e = firstMatch(stageTwoChain(), c.cmd);
    return !e || !box::startsWith(e->keyword, "update");
}

// Whether the command that reaches entry e (none: no row takes it) is passed on to the devices
// as it came: a "serial send" text, or stage two's pass-through.
bool passesOnBytes(const Entry* e, bool stageOne) {
    if (!e) return !stageOne;
    return stageOne && strcmp(e->keyword, "serial send") == 0;
}

int runStage(CtrlServer& server, bool stageOne, char* text, int len, unsigned int fromWeb) {
    if (!text) return 0;
    if (len > kLongestText) {
        server.envir() << "command of " << len << " bytes is too long, dropped\n";
        return 0;
    }
    if (!server.devServer || !server.vsServer) {
        server.envir() << "no device server or wall model: command dropped\n";
        return 0;
    }
    // A NUL inside a command (a WebSocket frame may carry one) would cut what the command
    // stores, a password or a name, without a word: such a command is refused whole and
    // changes nothing.
    const bool holdsNul = memchr(text, '\0', static_cast<size_t>(len)) != nullptr;
    Command c(server, text, fromWeb);
    if (!holdsNul) c.cutLineEnd();
    int result = 0;
    if (holdsNul) {
        const Entry* e = firstMatch(stageOne ? stageOneChain() : stageTwoChain(), c.cmd);
        if (e || !stageOne) {
            const std::string echo =
                stageOne ? std::string(c.cmd, strnlen(c.cmd, strlen(e->keyword))) : c.whole();
            c.ack(e ? e->envelope : Envelope::Old, false, echo);
            server.envir() << "a command holding a NUL refused: " << c.cmd << "\n";
            result = 1;
        }
    } else if (strstr(c.cmd, kSetLogin)) {
        result = login(c);
    } else if (strstr(c.cmd, kGetLogin)) {
        c.ack(server.loggedIn == 1, c.whole());
        result = 1;
    } else if (refusedByGate(c)) {
        c.ack(holdsGateKeyword(c.cmd) ? Envelope::New : Envelope::Old, false, c.whole());
        result = 1;
    } else {
        const Entry* e = firstMatch(stageOne ? stageOneChain() : stageTwoChain(), c.cmd);
        // What goes on to the devices byte for byte keeps its line end: a serial text, and a
        // command no row takes.
        if (passesOnBytes(e, stageOne)) c.restoreLineEnd();
        if (e)
            result = e->handler(c, *e);
        else
            result = stageOne ? 0 : passToDevices(c);
    }
    c.finish(result >= 1);
    if (result >= 1) {
        c.deliver();
    } else if (c.pending() > 0) {
        server.envir() << "stage declined a command after building " << int(c.pending())
                       << " replies; they are dropped\n";
    }
    return result;
}

}  // namespace

bool clientAddress(const Command& c, uint32_t& host) {
    if (c.server.commandPeer != 0) {
        host = c.server.commandPeer;
        return true;
    }
    const std::string tag = c.tag();
    if (tag.size() < 2) return false;
    const int fd = atoi(tag.c_str());
    struct sockaddr_in peer;
    socklen_t len = sizeof peer;
    memset(&peer, 0, sizeof peer);
    if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET)
        return false;
    host = peer.sin_addr.s_addr;
    return true;
}

bool LoginLimiter::blocked(uint32_t host, long long now) {
    auto it = hosts.find(host);
    if (it == hosts.end()) return false;
    if (it->second.blockedUntil > now) return true;
    if (it->second.blockedUntil != 0) hosts.erase(it);  // the block is over: a fresh start
    return false;
}

bool LoginLimiter::failed(uint32_t host, long long now) {
    Record& r = hosts[host];
    if (r.blockedUntil > now) return false;
    r.failures.push_back(now);
    while (!r.failures.empty() && r.failures.front() <= now - kWindowMs) r.failures.pop_front();
    if (static_cast<int>(r.failures.size()) < kMaxFailures) return false;
    r.failures.clear();
    r.blockedUntil = now + kBlockMs;
    return true;
}

Command::Command(CtrlServer& s, char* text, unsigned int web)
    : server(s), cmd(text), fromWeb(web), buffer(kReplyBufferSize, '\0'), tagLength(0) {
    // The command's decoder texts are queued as one whole when it is answered, and its file
    // writes land as one whole.
    if (server.vsServer) {
        server.vsServer->beginTextGroup();
        server.vsServer->writes.bind(&txn);
        memoryKept = server.vsServer->memoryOnly();
    }
    if (server.devServer) server.devServer->writes.bind(&txn);
    tagLength = tagLengthOf(text);
    if (tagLength > 0) {
        memcpy(buffer.data(), text, tagLength);
        cmd = text + tagLength;
    }
}

void Command::queue() {
    // The builders never write past outSize, so the entry always ends inside the buffer.
    replies.emplace_back(buffer.data(), tagLength + strnlen(out(), outSize()));
    memset(out(), 0, outSize());
}

Command::~Command() {
    if (server.vsServer) server.vsServer->writes.unbind(&txn);
    if (server.devServer) server.devServer->writes.unbind(&txn);
}

bool Command::settle(bool success) {
    // A change is a success only when all of it was kept and all of it goes out. This is the
    // one place a change is kept or dropped.
    VSServer* vs = server.vsServer;
    // A failed command that wrote nothing still sends its texts: each of them stands alone.
    const bool dropped = !success && !txn.empty();
    // The device tables take what the texts change before anything lands, so that the tables
    // and the model's files land in one commit; the texts go out once it has landed. Texts the
    // device queue refuses are never sent, so the change they belong to is not kept either:
    // the decoders would go on showing the old picture.
    const bool refused = !dropped && vs && vs->takeTextGroup() < 0;
    const bool staged = !txn.empty();
    bool landed = false;
    if (dropped || refused)
        txn.discard();
    else
        landed = txn.commit();
    const bool kept = success && landed;
    if (!landed && staged) {
        // What the decoders would be told belongs to a change that was not kept.
        if (vs) vs->dropTextGroup();
        if (refused)
            server.envir() << "the device queue refused the command's texts: its files were not "
                              "written; wall model and device tables loaded again from their "
                              "files\n";
        else
            server.envir() << "the command's files were not written: wall model and device "
                              "tables loaded again from their files\n";
        // In the order of a start: the device tables, then the model.
        if (server.devServer) server.devServer->reloadFromFiles();
        if (vs) vs->reloadFromFiles(memoryKept);
    } else if (refused) {
        // Texts alone, none of them taken: only what the model keeps in memory to undo.
        if (vs) {
            vs->dropTextGroup();
            vs->restoreMemoryOnly(memoryKept);
        }
    } else if (vs) {
        vs->queueTakenTexts();
    }
    if (vs) {
        vs->beginTextGroup();
        memoryKept = vs->memoryOnly();
    }
    return kept;
}

void Command::cutLineEnd() {
    const size_t n = strlen(cmd);
    const std::string kept = withoutLineEnd(std::string(cmd, n));
    lineEnd.assign(cmd + kept.size(), n - kept.size());
    cmd[kept.size()] = '\0';
}

void Command::restoreLineEnd() {
    if (lineEnd.empty()) return;
    memcpy(cmd + strlen(cmd), lineEnd.data(), lineEnd.size());
    lineEnd.clear();
}

void Command::ack(Envelope envelope, bool success, const std::string& echo) {
    success = settle(success);
    std::string text = echo;
    // A keyword echo that is the whole command (one sent without arguments) quotes the line end
    // a script closed it with, as the whole-command echoes do.
    if (echo == cmd && (lineEnd == "\n" || lineEnd == "\r\n")) text += lineEnd;
    if (envelope == Envelope::New)
        BuildNewAckJsonString(success ? 1 : 0, &text[0], out(), outSize());
    else
        BuildAckJsonString(success ? 1 : 0, &text[0], out(), outSize());
    queue();
}

void Command::finish(bool claimed) {
    settle(claimed);
    // No group stays open past the command.
    if (server.vsServer) server.vsServer->dropTextGroup();
}

std::string Command::whole() const {
    return cmd + lineEnd;
}

std::string Command::head() const {
    return reply::utf8Prefix(whole().c_str(), kEchoHead);
}

void Command::deliver() {
    CommandQueue* q = server.ackQueue();
    for (std::string& r : replies)
        q->AddNode(reinterpret_cast<unsigned char*>(&r[0]), static_cast<int>(r.size()));
    replies.clear();
}

bool readWords(const char* text, size_t count, size_t maxLength, Words& out) {
    out.words.clear();
    const char* p = text ? text : "";
    while (out.words.size() < count) {
        while (*p && isWhite(*p)) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !isWhite(*p)) ++p;
        if (static_cast<size_t>(p - start) > maxLength) return false;
        out.words.emplace_back(start, p);
    }
    out.end = p;
    return true;
}

std::string withoutLineEnd(const std::string& text) {
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    return text.substr(0, n);
}

char* argumentOf(char* cmd, size_t keywordLength) {
    const size_t n = strlen(cmd);
    return n > keywordLength ? cmd + keywordLength + 1 : cmd + n;
}

bool matches(const Entry& e, const char* cmd) {
    switch (e.match) {
        case Match::Exact:
            return strcmp(cmd, e.keyword) == 0;
        case Match::ContainsHead:
            return strstr(std::string(cmd, strnlen(cmd, kEchoHead)).c_str(), e.keyword) != nullptr;
        case Match::Contains:
            break;
    }
    return strstr(cmd, e.keyword) != nullptr;
}

int passToDevices(Command& c) {
    const std::string echo = c.whole();
    ArrayList<Param> params;
    const int n = c.server.devServer->cmdDev(c.cmd, params, 1);
    // The devices heard the text: what it changed in the tables (a new address) stands whatever
    // they answer.
    const bool kept = c.settle(true);
    if (n > 0) {
        BuildParamsJsonString(params, c.out(), c.outSize());
        c.queue();
    }
    c.ack(n >= 0 && kept, echo);
    return 1;
}

bool isQuestion(const char* command, int len) {
    // Anything the stages would not take as it stands (too long, a NUL inside) is run, to be
    // refused there.
    if (!command || len <= 0 || len > kLongestText || memchr(command, '\0', len)) return false;
    const std::string text = withoutLineEnd(std::string(command, static_cast<size_t>(len)));
    const char* cmd = text.c_str();
    if (strstr(cmd, kSetLogin)) return false;
    if (strstr(cmd, kGetLogin)) return true;
    const Entry* e = firstMatch(stageOneChain(), cmd);
    if (!e) e = firstMatch(stageTwoChain(), cmd);
    if (!e) return false;  // passed to the devices
    for (const char* k : questionKeywords())
        if (strcmp(k, e->keyword) == 0) return true;
    return false;
}

}  // namespace dispatch

bool CtrlServer::IsQuestion(const char* command, int len) {
    return dispatch::isQuestion(command, len);
}

int CtrlServer::ProcessSub1(char* text, int len, unsigned int fromWeb) {
    return dispatch::runStage(*this, true, text, len, fromWeb);
}

int CtrlServer::Process(char* text, int len, unsigned int fromWeb) {
    return dispatch::runStage(*this, false, text, len, fromWeb);
}

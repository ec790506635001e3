// The queued road to the devices: cmdQelDev takes name and parameter changes into the tables
// and files and queues the controller-side command; the CmdProcess thread sends it as one
// datagram to port 8888 of its target.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "device/DevServer.h"
#include "device/DevServerSocket.h"
#include "device/DevServerText.h"

namespace {

const char* const kBroadcast = "255.255.255.255";
// Tokens of a mirrored command hold at most this many characters.
const size_t kMaxToken = 127;
// The target address is looked for in at most this many characters behind the prefix.
const size_t kTargetWindow = 255;

// The blank-separated tokens of text, at most maxTokens of them (words beyond are ignored).
// False when a token is longer than kMaxToken.
bool splitBlanks(const char* text, int maxTokens, std::vector<std::string>& tokens) {
    tokens = devtext::splitBlanks(text, static_cast<size_t>(maxTokens));
    for (const std::string& t : tokens)
        if (t.size() > kMaxToken) return false;
    return true;
}

// The token at i, or "" when the text had fewer.
const std::string& tokenAt(const std::vector<std::string>& tokens, size_t i) {
    static const std::string empty;
    return i < tokens.size() ? tokens[i] : empty;
}

using devproto::V;
using devtext::toInt;

// A name token replaces the stored name unless it is "null" or missing.
bool takesName(const std::vector<std::string>& tokens, size_t i) {
    return i < tokens.size() && tokens[i] != "null";
}

// "<address> <name with blanks>" behind a rename prefix: the address runs to the next blank,
// the name is everything after that blank. Both begin within the first 128 characters.
bool splitRename(const char* rest, std::string& address, std::string& name) {
    char buf[256] = {0};
    snprintf(buf, sizeof buf, "%s", rest);
    const char* p = buf;
    if (*p == ' ') p++;
    const char* blank = strchr(p, ' ');
    if (!blank) return false;
    size_t nameStart = static_cast<size_t>(blank + 1 - buf);
    if (nameStart > 128 || blank == p) return false;
    address.assign(p, blank - p);
    name.assign(blank + 1);
    return true;
}

}  // namespace

int DevServer::cmdQelDev(char* cmd, char*) {
    if (!cmd) return 0;
    return cmdQelDevGroup(std::vector<std::string>{std::string(cmd)});
}

int DevServer::queuedQelDevRow(const char* text, std::string& target) {
    const int row = findQelDevCmdRow(text);
    if (row < 0) return -1;
    // The target is the first field behind the prefix. A text that glues it to the prefix
    // ("...params10.0.0.2") is malformed: the device would not recognise the command.
    const char* rest = text + strlen(qelDevPrefix(row));
    char window[kTargetWindow + 1] = {0};
    snprintf(window, sizeof window, "%s", rest);
    char* save = nullptr;
    const char* address = rest[0] == ' ' ? strtok_r(window, " ", &save) : nullptr;
    if (!address || !isQelDevAddress(address)) {
        env << "Drop device command without a target address: " << text << "\n";
        return -1;
    }
    char wire[QEL_DEV_WIRE_MAX] = {0};
    if (buildQelDevWire(text, row, wire, sizeof wire) < 0) {
        env << "Drop device command longer than " << (QEL_DEV_WIRE_MAX - 1) << " bytes\n";
        return -1;
    }
    target = address;
    return row;
}

int DevServer::cmdQelDevGroup(const std::vector<std::string>& texts) {
    std::vector<std::string> taken;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    if (takeQelDevGroup(texts, taken) < 0) return -1;
    queueTakenQelDevTexts(taken);
    return 0;
}

int DevServer::takeQelDevGroup(const std::vector<std::string>& texts,
                               std::vector<std::string>& taken) {
    taken.clear();
    // Texts that could never be sent are dropped alone, here, so that what is queued is what
    // the devices get and what the tables take.
    std::vector<const std::string*> kept;
    int toQueue = 0;
    for (const std::string& t : texts) {
        std::string target;
        if (t.size() >= static_cast<size_t>(QEL_MAX_ENTRY)) {
            env << "cmdQelDev: command of " << static_cast<int>(t.size()) << " bytes dropped\n";
        } else if (isLocalQelDevText(t.c_str())) {
            kept.push_back(&t);
        } else if (queuedQelDevRow(t.c_str(), target) >= 0) {
            kept.push_back(&t);
            toQueue++;
        }
    }
    if (kept.empty()) return 0;
    // The tables take the change as it is queued, before the caller answers: a query, a later
    // command or a restart sees it even while the text still waits for its turn on the wire.
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    const int waiting = devTextsUnsent();
    const bool fits = toQueue == 0 || waiting == 0 || toQueue <= QEL_DEV_QUEUE_MAX - waiting;
    if (!fits) {
        env << "device command queue full (" << waiting << " waiting, at most " << QEL_DEV_QUEUE_MAX
            << "): " << toQueue << " text(s) refused\n";
        return -1;
    }
    for (const std::string* t : kept) {
        std::string copy(*t);
        if (isLocalQelDevText(copy.c_str())) {
            cmdQelNoDevInternal(&copy[0]);
            continue;
        }
        mirrorQelDevCmd(t->c_str());
        taken.push_back(*t);
    }
    return 0;
}

void DevServer::queueTakenQelDevTexts(std::vector<std::string>& taken) {
    for (std::string& t : taken)
        cmdQueue()->AddNode(reinterpret_cast<unsigned char*>(&t[0]), static_cast<int>(t.size()));
    taken.clear();
}

bool DevServer::isLocalQelDevText(const char* text) {
    // Renaming a camera concerns only our own table, wherever in the text the rename stands.
    return strstr(text, devproto::verb(V::SetIpSourceName).sent) != nullptr;
}

int DevServer::devTextsUnsent() {
    // Texts move from the queue to the plan under planMutex: never out of both counts.
    box::MutexLock lock(planMutex);
    return cmdQueue()->QueueLength() + static_cast<int>(sendPlan.size());
}

bool DevServer::drainDevTexts(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (devTextsUnsent() > 0) {
        if (!cmdThreadStarted || std::chrono::steady_clock::now() >= deadline) return false;
        usleep(5 * 1000);
    }
    return true;
}

void DevServer::clearDevTexts() {
    box::MutexLock lock(planMutex);
    cmdQueue()->ClearQueue();
    sendPlan.clear();
}

namespace {

// A socket stays open this long after its send, as the devices have always seen it.
constexpr std::chrono::milliseconds kSocketLinger(5);
// The longest sleep of the sending thread, so that it notices a stop.
const int kLongestWaitMs = 100;
// Most sockets left lingering at once: a burst to many targets closes the oldest early rather
// than run out of descriptors.
const size_t kMostLingering = 64;

// Closes the socket of a text sent at once (outside the planned sends) after the same linger.
void closeAfterLinger(int sock) {
    std::this_thread::sleep_for(kSocketLinger);
    close(sock);
}

}  // namespace

void DevServer::sendPlanned() {
    using Clock = std::chrono::steady_clock;
    struct Open {
        int sock;
        Clock::time_point closeAt;
    };
    std::deque<Open> open;  // sockets of sent texts, oldest first
    std::vector<unsigned char> text(QEL_MAX_ENTRY + 1);
    while (isRunning()) {
        Clock::time_point next = Clock::time_point::max();
        std::vector<std::string> local;  // camera renames, done below without planMutex
        {
            box::MutexLock lock(planMutex);
            // New texts join the plan in queue order.
            CommandQueueNode node{text.data(), 0, nullptr, QEL_MAX_ENTRY};
            while (cmdQueue()->DelNode(node) == 1) {
                const char* t = reinterpret_cast<const char*>(text.data());
                text[node.size] = '\0';
                node.size = 0;
                std::string target;
                if (isLocalQelDevText(t))
                    local.emplace_back(t);
                else if (queuedQelDevRow(t, target) >= 0)
                    sendPlan.add(target, t);
            }
            std::string target, due;
            while (sendPlan.take(Clock::now(), target, due, next)) {
                const int sock =
                    sendQelDevWire(due.c_str(), findQelDevCmdRow(due.c_str()), target.c_str());
                if (sock < 0) continue;
                // The gap to the next text counts from here, once the text has left.
                sendPlan.sent(target, Clock::now());
                if (open.size() >= kMostLingering) {
                    close(open.front().sock);
                    open.pop_front();
                }
                open.push_back(Open{sock, Clock::now() + kSocketLinger});
            }
        }
        // cmdQueue only gets these from code that queues past cmdQelDev.
        for (std::string& t : local) cmdQelNoDevInternal(&t[0]);
        const Clock::time_point now = Clock::now();
        while (!open.empty() && open.front().closeAt <= now) {
            close(open.front().sock);
            open.pop_front();
        }
        if (!open.empty()) next = std::min(next, open.front().closeAt);
        int waitMs = kLongestWaitMs;
        if (next != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            waitMs = static_cast<int>(std::max<long long>(1, std::min<long long>(left, waitMs)));
        }
        queueSignal->wait(waitMs);
    }
    for (const Open& o : open) close(o.sock);
}

void DevServer::sendInTurn(const std::string& target, const std::function<void()>& send) {
    using Clock = std::chrono::steady_clock;
    {
        box::MutexLock lock(planMutex);
        sendPlan.hold(target);
    }
    for (;;) {
        Clock::time_point due;
        {
            box::MutexLock lock(planMutex);
            due = sendPlan.due(target);
            if (due <= Clock::now()) {
                send();
                sendPlan.sent(target, Clock::now());
                sendPlan.release(target);
                break;
            }
        }
        std::this_thread::sleep_until(
            std::min(due, Clock::now() + std::chrono::milliseconds(kLongestWaitMs)));
    }
    // The sending thread may have been waiting on what this text held back.
    queueSignal->notify();
}

void* CmdProcess(void* arg) {
    DevServer* server = static_cast<DevServer*>(arg);
    if (!server) return nullptr;
    try {
        server->sendPlanned();
    } catch (const std::exception& e) {
        server->envir() << "CmdProcess stopped: " << e.what() << "\n";
    } catch (...) {
        server->envir() << "CmdProcess stopped\n";
    }
    return nullptr;
}

void DevServer::processQueuedCmd(char* text) {
    if (!text) return;
    if (isLocalQelDevText(text)) {
        cmdQelNoDevInternal(text);
        return;
    }
    std::string target;
    const int row = queuedQelDevRow(text, target);
    if (row < 0) return;
    // The tables took the change when it was queued: only the datagram is left to do.
    const int sock = sendQelDevWire(text, row, target.c_str());
    if (sock < 0) return;
    closeAfterLinger(sock);
}

int DevServer::sendQelDevWire(const char* cmd, int row, const char* ip) {
    if (!isQelDevAddress(ip)) {
        env << "Drop device command for an invalid address: " << cmd << "\n";
        return -1;
    }
    char wire[QEL_DEV_WIRE_MAX] = {0};
    if (buildQelDevWire(cmd, row, wire, sizeof wire) < 0) {
        env << "Drop device command longer than " << (QEL_DEV_WIRE_MAX - 1) << " bytes\n";
        return -1;
    }
    const int sock = devsock::openUdp(strcmp(ip, kBroadcast) == 0);
    if (sock < 0) {
        env << "create socket error!";
        return -1;
    }
    env << "Send cmdQelDevInternal " << wire << "\n";
    // A failed send goes unnoticed: the device's answer is never read either.
    devsock::sendText(sock, ip, QEL_DEV_CMD_PORT, wire, strlen(wire));
    return sock;
}

int DevServer::cmdQelDevInternal(char* cmd, char* ip) {
    if (!cmd || !ip) return 0;
    const int row = findQelDevCmdRow(cmd);
    if (row < 0) return 0;
    int sock = -1;
    sendInTurn(ip, [&] { sock = sendQelDevWire(cmd, row, ip); });
    if (sock < 0) return 0;
    closeAfterLinger(sock);
    mirrorQelDevCmd(cmd);
    return 0;
}

void DevServer::mirrorQelDevCmd(const char* cmd) {
    if (!cmd) return;
    int row = findQelDevCmdRow(cmd);
    if (row < 0) return;
    const char* rest = cmd + strlen(qelDevPrefix(row));
    const V verb = qelDevVerb(row);
    std::vector<std::string> t;
    // Records are found by address; a text without one names no record.
    auto noAddress = [&t] { return t.empty(); };

    // "config set decoder params": address luma contrast hue saturation audio name
    if (verb == V::SetDecoderParams) {
        if (!splitBlanks(rest, 7, t)) {
            env << "Decoder parameters not kept: a value is too long\n";
            return;
        }
        if (noAddress()) return;
        box::LockGuard<box::RecursiveMutex> lock(tableMutex);
        bool matched = false;
        for (int i = 0; i < decoderCount; i++) {
            Decoder* d = decoders[i].get();
            if (!d || d->ip != tokenAt(t, 0)) continue;
            d->audiooutput = toInt(tokenAt(t, 5));
            if (takesName(t, 6)) d->name = t[6];
            d->luma = toInt(tokenAt(t, 1));
            d->contrast = toInt(tokenAt(t, 2));
            d->hue = toInt(tokenAt(t, 3));
            d->saturation = toInt(tokenAt(t, 4));
            matched = true;
        }
        if (matched) blNewSaveQelDeviceToConfig(QEL_KIND_DECODER);
    } else if (verb == V::SetSplitParams) {  // address split window
        if (!splitBlanks(rest, 3, t) || noAddress()) return;
        box::LockGuard<box::RecursiveMutex> lock(tableMutex);
        int split = toInt(tokenAt(t, 1));
        for (int i = 0; i < decoderCount; i++) {
            Decoder* d = decoders[i].get();
            if (!d || d->ip != tokenAt(t, 0) || d->status == split) continue;
            d->status = split;
            blNewSaveQelDeviceToConfig(QEL_KIND_DECODER);
        }
    } else if (verb == V::SetEncoderParams) {  // address - - fps bitrate rc from to name
        if (!splitBlanks(rest, 9, t)) {
            env << "Encoder parameters not kept: a value is too long\n";
            return;
        }
        if (noAddress()) return;
        box::LockGuard<box::RecursiveMutex> lock(tableMutex);
        int bitrate = toInt(tokenAt(t, 4));
        int rateControl = toInt(tokenAt(t, 5));
        bool matched = false;
        for (int i = 0; i < encoderCount; i++) {
            Encoder* e = encoders[i].get();
            if (!e || e->ip != tokenAt(t, 0)) continue;
            // The file keeps flags, not rates: 0 means the default rate of that mode.
            if (rateControl == 1) e->vbrbitrate = bitrate == 24000 ? 0 : 1;
            if (rateControl == 0) e->cbrbitrate = bitrate == 12000 ? 0 : 1;
            if (takesName(t, 8)) e->name = t[8];
            e->ratecontrol = rateControl;
            e->audiofrom = toInt(tokenAt(t, 6));
            e->audioto = toInt(tokenAt(t, 7));
            e->fps = toInt(tokenAt(t, 3));
            matched = true;
        }
        if (matched) blNewSaveQelDeviceToConfig(QEL_KIND_ENCODER);
    } else if (verb == V::SetDecoderName || verb == V::SetEncoderName) {
        // address name
        std::string address, name;
        if (!splitRename(rest, address, name)) return;
        box::LockGuard<box::RecursiveMutex> lock(tableMutex);
        if (verb == V::SetDecoderName) {
            for (int i = 0; i < decoderCount; i++) {
                if (!decoders[i] || decoders[i]->ip != address) continue;
                decoders[i]->name = name;
                blNewSaveQelDeviceToConfig(QEL_KIND_DECODER);
            }
        } else {
            for (int i = 0; i < encoderCount; i++) {
                if (!encoders[i] || encoders[i]->ip != address) continue;
                encoders[i]->name = name;
                blNewSaveQelDeviceToConfig(QEL_KIND_ENCODER);
            }
        }
    }
}

int DevServer::cmdQelNoDevInternal(char* cmd) {
    if (!cmd) return 0;
    const char* at = strstr(cmd, devproto::verb(V::SetIpSourceName).sent);
    if (!at) return 0;
    std::vector<std::string> t;
    if (!splitBlanks(at + strlen(devproto::verb(V::SetIpSourceName).sent), 2, t)) {
        env << "IP source name not kept: a value is too long\n";
        return 0;
    }
    if (t.empty()) return 0;
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    for (int i = 0; i < ipSourceCount; i++) {
        if (!ipSources[i] || ipSources[i]->ip != tokenAt(t, 0)) continue;
        ipSources[i]->name = tokenAt(t, 1);
        blSaveQelEncoderToConfig();
    }
    return 0;
}

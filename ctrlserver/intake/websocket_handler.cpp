// One WebSocket connection: the upgrade handshake, then client frames in and reply frames out.
#include "intake/websocket_handler.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "intake/base64.h"
#include "intake/network_interface.h"
#include "intake/sha1.h"

namespace {

// Appended to the client's Sec-WebSocket-Key before hashing; the accept value the client checks is
// derived from the two together (see acceptValue).
const char* const kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Header names are not case-sensitive (RFC 7230): "sec-websocket-key" from a client or a proxy
// that writes names in small letters is the same header. The map holds one spelling per name
// (see fetch_http_info).
std::string valueOf(const std::map<std::string, std::string>& headers, const char* name) {
    // The exact spelling is tried first; the scan runs only for a name written in another letter
    // case. An absent header gives an empty string, the same as an empty value.
    auto it = headers.find(name);
    if (it != headers.end()) return it->second;
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name) == 0) return h.second;
    return std::string();
}

// Appends prefix, value and suffix as one line of at most kLineSize - 1 characters; an
// over-long value is cut so that the line still ends with its suffix.
bool appendLine(char* out, int outSize, int& pos, const char* prefix, const std::string& value,
                const char* suffix) {
    char line[Websocket_Handler::kLineSize];
    const int fixed = static_cast<int>(strlen(prefix) + strlen(suffix));
    int room = static_cast<int>(sizeof line) - 1 - fixed;
    if (room < 0) room = 0;
    const int valueLen =
        static_cast<int>(value.size()) < room ? static_cast<int>(value.size()) : room;
    const int n = snprintf(line, sizeof line, "%s%.*s%s", prefix, valueLen, value.c_str(), suffix);
    // Fails when the line did not fit its own buffer or when out lacks room for it plus the NUL;
    // out and pos are then left unchanged.
    if (n < 0 || n >= static_cast<int>(sizeof line) || pos + n >= outSize) return false;
    memcpy(out + pos, line, n);
    pos += n;
    out[pos] = '\0';
    return true;
}

// The host of an authority ("host", "host:port", "[v6]:port"), in small letters.
std::string hostOf(const std::string& authority) {
    std::string host = authority;
    // A bracketed IPv6 address keeps its brackets and loses the port after them, "[::1]:8080"
    // giving "[::1]"; any other authority is cut at its first colon, "Box:9008" giving "box".
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        host = close == std::string::npos ? host : host.substr(0, close + 1);
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string::npos) host.erase(colon);
    }
    for (char& ch : host) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return host;
}

// Whether a host in its compared form names the machine it is used on.
bool isLoopbackHost(const std::string& host) {
    struct in_addr a;
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
    // Other hosts match only as exact text, so callers pass the compared form: small letters, no
    // brackets, IPv6 as inet_ntop writes it.
    return host == "::1" || host == "localhost" || host == "localhost.";
}

// The address of a socket address in its compared form ("" for another family).
std::string addressText(const struct sockaddr* sa) {
    char text[INET6_ADDRSTRLEN];
    const void* a = nullptr;
    if (sa && sa->sa_family == AF_INET)
        a = &reinterpret_cast<const struct sockaddr_in*>(sa)->sin_addr;
    else if (sa && sa->sa_family == AF_INET6)
        a = &reinterpret_cast<const struct sockaddr_in6*>(sa)->sin6_addr;
    if (!a || !inet_ntop(sa->sa_family, a, text, sizeof text)) return std::string();
    // Passing the text through hostForm makes interface addresses compare as strings with hosts
    // taken from origins.
    return Websocket_Handler::hostForm(text);
}

// A header value as a log line may show it: control bytes as '?'.
std::string printable(const std::string& text) {
    // Cut to 200 characters so that one long header cannot swell the log line.
    std::string out = text.substr(0, 200);
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
    return out;
}

}  // namespace

// Strips one pair of brackets, lowers the letters and rewrites an IP literal as inet_ntop prints
// it, so "[0:0:0:0:0:0:0:1]" becomes "::1"; a name that is not an address comes back only lowered.
std::string Websocket_Handler::hostForm(const std::string& host) {
    std::string h = host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    for (char& ch : h) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    unsigned char addr[sizeof(struct in6_addr)];
    char text[INET6_ADDRSTRLEN];
    for (int family : {AF_INET, AF_INET6})
        if (inet_pton(family, h.c_str(), addr) == 1 && inet_ntop(family, addr, text, sizeof text))
            return text;
    return h;
}

std::vector<std::string> Websocket_Handler::listedOrigins(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    const std::string all = text;
    size_t at = 0;
    // The <= lets an empty entry after a final comma be reached and skipped; at then passes the
    // size and the loop ends.
    while (at <= all.size()) {
        size_t comma = all.find(',', at);
        if (comma == std::string::npos) comma = all.size();
        std::string entry = all.substr(at, comma - at);
        at = comma + 1;
        const size_t b = entry.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        entry = entry.substr(b, entry.find_last_not_of(" \t") + 1 - b);
        // "host", "host:port" and "scheme://host[:port][/path]" alike name the host; an IPv6
        // address may stand without brackets.
        const size_t scheme = entry.find("://");
        if (scheme != std::string::npos) entry.erase(0, scheme + 3);
        entry.erase(std::min(entry.find('/'), entry.size()));
        struct in6_addr a6;
        // An unbracketed IPv6 entry is kept whole, because hostOf would cut it at its first colon;
        // "null" is kept as the entry that admits pages opened from files.
        if (entry != "null" && inet_pton(AF_INET6, entry.c_str(), &a6) != 1) entry = hostOf(entry);
        if (!entry.empty()) out.push_back(entry == "null" ? entry : hostForm(entry));
    }
    return out;
}

// Built anew for each handshake: the origins listed in QEL_WEB_ORIGINS, the addresses of this
// machine's interfaces plus the socket's own local address, and whether the peer is on this
// machine.
Websocket_Handler::OriginPolicy Websocket_Handler::originPolicyFor(int fd) {
    OriginPolicy p;
    p.listed = listedOrigins(getenv("QEL_WEB_ORIGINS"));
    auto add = [&p](const struct sockaddr* sa) {
        const std::string a = addressText(sa);
        if (!a.empty()) p.ownAddresses.push_back(a);
    };
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (struct ifaddrs* i = list; i; i = i->ifa_next) add(i->ifa_addr);
        freeifaddrs(list);
    }
    struct sockaddr_storage own, peer;
    socklen_t len = sizeof own;
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&own), &len) == 0)
        add(reinterpret_cast<struct sockaddr*>(&own));
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &len) == 0) {
        const std::string from = addressText(reinterpret_cast<struct sockaddr*>(&peer));
        // The client is on this machine when its address is a loopback one or any address of this
        // machine; when getpeername fails, clientOnBox is not set here.
        p.clientOnBox = !from.empty() && (isLoopbackHost(from) ||
                                          std::find(p.ownAddresses.begin(), p.ownAddresses.end(),
                                                    from) != p.ownAddresses.end());
    }
    return p;
}

bool Websocket_Handler::originAllowed(const std::map<std::string, std::string>& headers,
                                      const OriginPolicy& policy) {
    // Presence is checked in any letter case, so an Origin header with an empty value is judged,
    // not waved through.
    bool present = headers.count("Origin") > 0;
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), "Origin") == 0) present = true;
    if (!present) return true;
    std::string origin = valueOf(headers, "Origin");
    auto listed = [&](const std::string& host) {
        return std::find(policy.listed.begin(), policy.listed.end(), host) != policy.listed.end();
    };
    // A page opened from a file has no host: browsers send "null", or Chromium "file://".
    if (origin == "null" || strncasecmp(origin.c_str(), "file://", 7) == 0) return listed("null");
    const size_t scheme = origin.find("://");
    // An origin without a scheme is refused.
    if (scheme == std::string::npos) return false;
    origin.erase(0, scheme + 3);
    const size_t path = origin.find('/');
    if (path != std::string::npos) origin.erase(path);
    const std::string host = hostForm(hostOf(origin));
    if (host.empty() || host == "null") return false;
    if (listed(host)) return true;
    if (isLoopbackHost(host)) return policy.clientOnBox;
    return std::find(policy.ownAddresses.begin(), policy.ownAddresses.end(), host) !=
           policy.ownAddresses.end();
}

// request and respond belong to the handler and are deleted in the destructor.
Websocket_Handler::Websocket_Handler(int socket)
    : fd(socket), request(new Websocket_Request()), respond(new Websocket_Respond()) {}

Websocket_Handler::~Websocket_Handler() {
    delete request;
    delete respond;
}

char* Websocket_Handler::readPtr() {
    // The buffer regains its full size only when needed, because consume and pauseReading release
    // its memory while a connection is idle or paused.
    if (buff.size() < static_cast<size_t>(kBuffSize)) buff.resize(kBuffSize);
    return buff.data() + buff_len;
}

int Websocket_Handler::readRoom() {
    if (buff.size() < static_cast<size_t>(kBuffSize)) buff.resize(kBuffSize);
    return kBuffSize - buff_len;
}

void Websocket_Handler::commit(int n) {
    // A zero or negative read result, or a count beyond the free room, leaves buff_len unchanged.
    if (n > 0 && n <= readRoom()) buff_len += n;
}

// Drops n bytes from the front: with buff_len 100 and n 40 the last 60 bytes move to the start;
// when every byte is used the storage itself is given back.
void Websocket_Handler::consume(size_t n) {
    if (n >= static_cast<size_t>(buff_len)) {
        buff_len = 0;
        std::vector<char>().swap(buff);
        return;
    }
    memmove(buff.data(), buff.data() + n, buff_len - n);
    buff_len -= static_cast<int>(n);
}

// Returns the offset just past the blank line ending the request, accepting "\n\n" or "\n\r\n", or
// 0 when it has not arrived. For "GET / HTTP/1.1\r\n\r\n" (18 bytes) the '\n' at 15 is followed by
// "\r\n", giving 18.
size_t Websocket_Handler::findRequestEnd(const char* data, size_t len) {
    for (size_t i = 0; i + 1 < len; ++i) {
        if (data[i] != '\n') continue;
        if (data[i + 1] == '\n') return i + 2;
        if (data[i + 1] == '\r' && i + 2 < len && data[i + 2] == '\n') return i + 3;
    }
    return 0;
}

int Websocket_Handler::fetch_http_info(const char* data, size_t len,
                                       std::map<std::string, std::string>& headers) {
    // The request is text: it ends at its first NUL.
    const char* nul = static_cast<const char*>(memchr(data, '\0', len));
    if (nul) len = static_cast<size_t>(nul - data);

    size_t pos = 0;
    bool first = true;
    // The request line must end in CR LF or the result is -1, but its content is not looked at;
    // header lines without CR or without ": " are skipped. Returns 0 once the request line has
    // been read.
    while (pos < len) {
        const char* start = data + pos;
        const char* nl = static_cast<const char*>(memchr(start, '\n', len - pos));
        if (!nl) {
            if (first) return -1;
            break;  // a last line without its line end
        }
        size_t lineLen = static_cast<size_t>(nl - start);
        pos += lineLen + 1;
        const bool hasCr = lineLen > 0 && start[lineLen - 1] == '\r';
        if (first) {
            if (!hasCr) return -1;
            first = false;
            continue;
        }
        if (lineLen == 1 && hasCr) break;  // the blank line
        if (!hasCr) continue;
        --lineLen;
        const std::string line(start, lineLen);
        const size_t sep = line.find(": ");
        if (sep == std::string::npos) continue;
        const std::string name = line.substr(0, sep);
        // A repeated header keeps its last value, whatever the letter case of each line.
        for (auto it = headers.begin(); it != headers.end();) {
            // Erasing the other spellings of the name leaves one entry per name, spelled as last
            // seen, which valueOf relies on.
            if (strcasecmp(it->first.c_str(), name.c_str()) == 0 && it->first != name)
                it = headers.erase(it);
            else
                ++it;
        }
        headers[name] = line.substr(sep + 2);
    }
    return first ? -1 : 0;
}

// Hashes the key with the fixed GUID and base64-encodes the 20-byte digest, each word written most
// significant byte first; empty when the hash failed.
std::string Websocket_Handler::acceptValue(const std::string& key) {
    SHA1 sha;
    const std::string text = key + kWebSocketGuid;
    sha.Input(text.data(), static_cast<unsigned>(text.size()));
    unsigned words[5] = {0, 0, 0, 0, 0};
    if (!sha.Result(words)) return std::string();
    unsigned char digest[20];
    for (int i = 0; i < 5; ++i) {
        digest[i * 4] = static_cast<unsigned char>(words[i] >> 24);
        digest[i * 4 + 1] = static_cast<unsigned char>(words[i] >> 16);
        digest[i * 4 + 2] = static_cast<unsigned char>(words[i] >> 8);
        digest[i * 4 + 3] = static_cast<unsigned char>(words[i]);
    }
    return base64_encode(digest, sizeof digest);
}

int Websocket_Handler::parse_str(const std::map<std::string, std::string>& headers, char* out,
                                 int outSize) {
    // Writes the 101 answer into out and returns its length without the NUL, or -1 when out is
    // missing or any line does not fit, which fails the handshake.
    if (!out || outSize <= 0) return -1;
    out[0] = '\0';
    int pos = 0;
    const bool ok =
        appendLine(out, outSize, pos, "HTTP/1.1 101 Switching Protocols", "", "\r\n") &&
        appendLine(out, outSize, pos, "Connection: ", valueOf(headers, "Connection"), "\r\n") &&
        appendLine(out, outSize, pos, "Sec-WebSocket-Origin: ", valueOf(headers, "Origin"),
                   "\r\n") &&
        appendLine(out, outSize, pos, "Sec-WebSocket-Location: ws://", valueOf(headers, "Host"),
                   "/\r\n") &&
        appendLine(out, outSize, pos,
                   "Sec-WebSocket-Accept: ", acceptValue(valueOf(headers, "Sec-WebSocket-Key")),
                   "\r\n") &&
        appendLine(out, outSize, pos, "Upgrade: websocket\r\n\r\n", "", "");
    return ok ? pos : -1;
}

bool Websocket_Handler::handshark(size_t requestLen) {
    // Whatever the request held, everything after it is read as frames.
    status = 1;
    fetch_http_info(buff.data(), requestLen, header_map);
    // A refused origin gets a 403 and false, which processBuff turns into kDrop.
    if (!originAllowed(header_map, originPolicyFor(fd))) {
        fprintf(stderr,
                "WebSocket port: socket %d, handshake from a page of %s for %s refused (Origin "
                "not of this controller nor in QEL_WEB_ORIGINS)\n",
                fd, printable(valueOf(header_map, "Origin")).c_str(),
                printable(valueOf(header_map, "Host")).c_str());
        consume(requestLen);
        static const char kForbidden[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        box::MutexLock lock(writeMutex);
        sendLocked(kForbidden, sizeof kForbidden - 1);
        return false;
    }
    char answer[QEL_MAX_ENTRY];
    memset(answer, 0, sizeof answer);
    const int len = parse_str(header_map, answer, sizeof answer);
    // The request is consumed whether or not the answer could be built.
    consume(requestLen);
    if (len <= 0) return false;
    box::MutexLock lock(writeMutex);
    if (!sendLocked(answer, static_cast<size_t>(len))) return false;
    // ack sends nothing until ready, so no reply frame goes out before the 101 answer.
    ready = true;
    return true;
}

int Websocket_Handler::processBuff(char* out, int outSize, int* outLen) {
    // Returns 0 after a successful handshake, kNeedMore while a request or frame is incomplete,
    // kDrop to end the connection, kHandled for a frame with nothing for the caller, or a data
    // opcode whose payload is in out.
    if (buff_len == 0) return kNeedMore;
    if (status == 0) {
        size_t end = findRequestEnd(buff.data(), static_cast<size_t>(buff_len));
        if (end == 0) {
            // A request that fills the whole buffer without its blank line is taken as it is.
            if (buff_len < kBuffSize) return kNeedMore;
            // A full buffer with no blank line is handled as one whole request.
            end = kBuffSize;
        }
        return handshark(end) ? 0 : kDrop;
    }
    if (skipping > 0) {  // the payload of an over-long frame, already reported
        // Discards the smaller of the bytes still to skip and the bytes buffered: 5000 to skip
        // with 4096 buffered consumes 4096 and leaves 904 for later reads.
        const size_t n = skipping < static_cast<uint64_t>(buff_len) ? static_cast<size_t>(skipping)
                                                                    : static_cast<size_t>(buff_len);
        consume(n);
        skipping -= n;
        if (buff_len == 0) return kNeedMore;
    }
    const int used = request->fetch_websocket_info(reinterpret_cast<unsigned char*>(buff.data()),
                                                   static_cast<size_t>(buff_len), QEL_MAX_ENTRY);
    // Nothing is consumed until the decoder reports a complete frame by a positive count of bytes
    // used.
    if (used <= 0) return kNeedMore;
    // request->oversize gives the payload bytes of this frame that later reads must discard.
    skipping = request->oversize;
    request->print();
    consume(static_cast<size_t>(used));
    const int opcode = request->opcode;
    int result = kHandled;
    if (opcode == 9) {  // ping: a pong with the same payload
        if (!sendFrame(10, request->payload, static_cast<int>(request->payload_length)))
            result = kDrop;
    } else if (opcode == 8) {  // close: answer with a close echoing the status code, then end
        // Only the two-byte status code is echoed, never the reason text after it.
        const int codeLen = request->payload_length >= 2 ? 2 : 0;
        sendFrame(8, request->payload, codeLen);
        result = kDrop;
    } else if (opcode == 10) {  // pong: nothing to do
    } else if (opcode < 8) {
        result = takeDataFrame(out, outSize, outLen);
    } else {  // the reserved control opcodes carry nothing the controller reads
        if (outLen) *outLen = request->fetch_websocket_payload(out, outSize);
        result = opcode;
    }
    request->reset();
    return result;
}

int Websocket_Handler::takeDataFrame(char* out, int outSize, int* outLen) {
    const int opcode = request->opcode;
    // Opcode 0 marks a continuation frame; any other opcode starts a message.
    const bool first = opcode != 0;
    if (request->fin && first) {  // a whole message in one frame (the usual case)
        const int n = request->fetch_websocket_payload(out, outSize);
        if (outLen) *outLen = n;
        messageOpcode = -1;  // a new message ends any unfinished one
        std::vector<char>().swap(message);
        return opcode;
    }
    if (first) {
        messageOpcode = opcode;
        message.clear();
        messageTooLong = false;
    } else if (messageOpcode < 0) {
        return kHandled;  // a continuation of nothing
    }
    const size_t len = static_cast<size_t>(request->payload_length);
    // Once the joined message would pass QEL_MAX_ENTRY, it is reported once and its later frames
    // are still read but discarded; the final frame then yields kHandled, not a payload.
    if (!messageTooLong && message.size() + len > static_cast<size_t>(QEL_MAX_ENTRY)) {
        printf("fd: %d message of more than %d bytes dropped\n", fd, QEL_MAX_ENTRY);
        fflush(stdout);
        messageTooLong = true;
        std::vector<char>().swap(message);
    }
    if (!messageTooLong) message.insert(message.end(), request->payload, request->payload + len);
    if (!request->fin) return kHandled;
    const int joinedOpcode = messageOpcode;
    messageOpcode = -1;
    if (messageTooLong) return kHandled;
    int n = static_cast<int>(message.size());
    // A joined message longer than outSize is cut to outSize.
    if (n > outSize) n = outSize;
    if (out && n > 0) memcpy(out, message.data(), static_cast<size_t>(n));
    if (outLen) *outLen = out ? n : 0;
    std::vector<char>().swap(message);
    return joinedOpcode;
}

bool Websocket_Handler::sendFrame(int opcode, const unsigned char* data, int len) {
    // The frame is built in a buffer of its own size, given back once it is out.
    std::vector<unsigned char> frame(static_cast<size_t>(len < 0 ? 0 : len) + 16);
    box::MutexLock lock(writeMutex);
    const int n = respond->mk_websocket_info(frame.data(), static_cast<int>(frame.size()), 1,
                                             opcode, 0, nullptr, data, len);
    // A frame mk_websocket_info could not build counts as sent, so the connection is kept.
    if (n < 0) return true;  // nothing that could be sent
    return sendLocked(reinterpret_cast<const char*>(frame.data()), static_cast<size_t>(n));
}

// The caller holds writeMutex. On kPending the rest waits in output and EPOLLOUT is watched so
// that flushOutput can send it later.
bool Websocket_Handler::sendLocked(const char* data, size_t len) {
    const ClientOutput::Result r = output.send(fd, data, len);
    if (r == ClientOutput::kFailed) {
        reportCut();
        return false;
    }
    watchOutput(r == ClientOutput::kPending);
    return true;
}

bool Websocket_Handler::watchEvents(bool output, bool input) {
    struct epoll_event ev;
    memset(&ev, 0, sizeof ev);
    // EPOLL_CTL_MOD replaces the whole event mask, so both interests are given on every change.
    ev.events = (input ? EPOLLIN : 0u) | (output ? EPOLLOUT : 0u);
    ev.data.fd = fd;
    // Fails only once the connection has left the set, when nothing is to be watched.
    return epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void Websocket_Handler::watchOutput(bool wanted) {
    // The mask changes only when the wanted state differs and epfd is set; the flag follows only
    // when epoll took the new mask.
    if (wanted == watchingOutput || epfd < 0) return;
    if (watchEvents(wanted, !paused)) watchingOutput = wanted;
}

void Websocket_Handler::pauseReading(bool pause) {
    // Not read for a while: only the bytes that wait are kept, not the room for a whole frame
    // (hundreds of connections may be held back at once).
    if (pause) std::vector<char>(buff.begin(), buff.begin() + buff_len).swap(buff);
    box::MutexLock lock(writeMutex);
    if (pause == paused || epfd < 0) return;
    // paused changes only when epoll accepted the new mask, so the flag and the watched events
    // stay in step.
    if (watchEvents(watchingOutput, !pause)) paused = pause;
}

void Websocket_Handler::reportCut() {
    // A failure is logged only when output reports its bound was passed; other failed sends are
    // not logged here.
    if (!output.overBound()) return;
    fprintf(stderr,
            "WebSocket port: replies not taken, %zu bytes unsent (%s %zu bytes): socket %d cut "
            "off\n",
            output.droppedBytes(),
            output.overBoundOfAll() ? "the most of all clients, who keep more than"
                                    : "more than one client's bound of",
            output.overBoundOfAll() ? ClientOutput::kMaxKeptInAll : ClientOutput::kDefaultBound,
            fd);
}

// Sends what output still holds; false once sending failed, otherwise EPOLLOUT stays watched only
// while bytes remain.
bool Websocket_Handler::flushOutput() {
    box::MutexLock lock(writeMutex);
    const ClientOutput::Result r = output.flush(fd);
    if (r == ClientOutput::kFailed) {
        reportCut();
        return false;
    }
    watchOutput(r == ClientOutput::kPending);
    return true;
}

bool Websocket_Handler::ack(const char* data, int len) {
    // Before the handshake is done, or for a reply over QEL_MAX_ENTRY, nothing is sent and true is
    // returned; only a failed send gives false. Opcode 1 makes it a text frame.
    if (!respond || !ready) return true;
    if (len > QEL_MAX_ENTRY) return true;  // a reply larger than any entry: nothing to send
    return sendFrame(1, reinterpret_cast<const unsigned char*>(data), len);
}

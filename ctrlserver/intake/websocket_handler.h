// One WebSocket connection: the upgrade handshake, then client frames in and reply frames out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "box/ThreadSafety.h"
#include "core/CommandQueue.h"
#include "intake/ClientOutput.h"
#include "intake/websocket_request.h"
#include "intake/websocket_respond.h"

class Websocket_Handler {
public:
    // processBuff results besides an opcode (0..15) or 0 for the handshake.
    static const int kNeedMore = -1;  // nothing complete in the buffer yet: read more
    static const int kDrop = -2;      // the connection cannot go on and is to be closed
    static const int kHandled = -3;   // a frame was dealt with here (ping, pong, a fragment)

    static const int kLineSize = 1024;  // one formatted line of the handshake answer

    explicit Websocket_Handler(int fd);
    ~Websocket_Handler();

    // Where the event loop reads to, and how much room is left there. The read buffer exists
    // only while a read needs it: an idle connection holds none.
    char* readPtr();
    int readRoom();
    // Accounts for n bytes the event loop read into readPtr().
    void commit(int n);

    // Handles what has arrived. Until the handshake is answered: answers it once the request
    // is complete and returns 0. Afterwards: takes the oldest complete frame out of the buffer,
    // copies its payload to out (at most outSize bytes), stores the length in *outLen and
    // returns its opcode. kNeedMore or kDrop otherwise. Call again until it gives kNeedMore:
    // one read may carry several frames. Control frames are answered here: a ping with a pong
    // carrying its payload, a close with a close echoing its status code (then kDrop). The
    // fragments of a message are joined and come out as one payload with the first fragment's
    // opcode; a joined message longer than QEL_MAX_ENTRY is dropped with a message.
    int processBuff(char* out, int outSize, int* outLen);

    // Sends data as one text frame. False when the connection is to be dropped: its socket
    // failed, or it has left more than ClientOutput's bound of replies unread. Replies that
    // arrive before the handshake is answered are dropped. Never waits: what the socket does
    // not take at once is kept and goes out in order once it has room (see flushOutput).
    bool ack(const char* data, int len);

    // The epoll set the connection is in: while output is kept the connection is watched for
    // room (EPOLLOUT) there too, and the event loop then calls flushOutput. -1: not watched.
    void watchWith(int epollFd) { epfd = epollFd; }
    // Writes the kept output as far as the socket takes it; false when the connection is to
    // be dropped.
    bool flushOutput();
    // Stops (or resumes) watching the socket for input while its commands wait to be served.
    // Event loop only.
    void pauseReading(bool paused);
    bool readingPaused() const {
        box::MutexLock lock(writeMutex);
        return paused;
    }
    // Whether a false from ack or flushOutput came from the bound: the client does not read
    // its replies.
    bool repliesUnread() const {
        box::MutexLock lock(writeMutex);
        return output.overBound();
    }

    // Whether the bound of all connections' replies has marked this one to be cut off (the
    // next flushOutput fails).
    bool cutWanted() const {
        box::MutexLock lock(writeMutex);
        return output.cutWanted();
    }

    int getFd() const { return fd; }
    unsigned long serial = 0;    // tells this connection from earlier ones on the same socket
    uint32_t peer = 0;           // the client's IPv4 address (network order)
    long long acceptedMs = 0;    // when it was accepted (monotonic clock)
    long long lastActiveMs = 0;  // when it last sent a command (or was accepted)
    int getStatus() const { return status; }
    const std::map<std::string, std::string>& headers() const { return header_map; }

    // The length of the HTTP request at the start of data (through its blank line), or 0 while
    // the blank line has not arrived.
    static size_t findRequestEnd(const char* data, size_t len);
    // Parses the request lines of data into headers ("Name: value"). -1 when the request line
    // does not end in "\r\n" (headers then stay as they were), else 0.
    static int fetch_http_info(const char* data, size_t len,
                               std::map<std::string, std::string>& headers);
    // Builds the 101 answer for the parsed headers into out; returns its length, -1 when out is
    // too small.
    static int parse_str(const std::map<std::string, std::string>& headers, char* out, int outSize);
    // Which pages may open the WebSocket. A browser names the page that opens a connection in
    // Origin; the Host header proves nothing (a page whose name an attacker's DNS points at
    // the controller sends a Host and an Origin of that name), so the hosts taken are known
    // here: the controller's own addresses, and the names and addresses listed in the
    // environment variable QEL_WEB_ORIGINS (comma-separated; "null" admits pages opened from
    // a file, whose Origin is "null" or "file://", a box name the pages opened by that name).
    struct OriginPolicy {
        std::vector<std::string> ownAddresses;  // canonical address texts (hostForm)
        std::vector<std::string> listed;        // hostForm of each listed entry, or "null"
        bool clientOnBox = false;               // the client connected from the box itself
    };
    // Whether a handshake with these headers is taken under the policy. A client that sends no
    // Origin is not a browser and is taken. A page's host is taken when it is one of the own
    // addresses or listed; a loopback host (127.0.0.0/8, ::1, "localhost") names the box
    // only for a browser on the box, so it is taken only from a client there.
    static bool originAllowed(const std::map<std::string, std::string>& headers,
                              const OriginPolicy& policy);
    // The policy for the connection on fd: the addresses of the box's interfaces and of the
    // socket's own end, and the list in the environment.
    static OriginPolicy originPolicyFor(int fd);
    // The hosts of a QEL_WEB_ORIGINS text: each entry trimmed and cut to its host (an entry is
    // a host, host:port or a URL), "null" kept as it is.
    static std::vector<std::string> listedOrigins(const char* text);
    // A host (a name, an IPv4 address, or an IPv6 address with or without brackets) as it is
    // compared: small letters, an address in its canonical text without brackets.
    static std::string hostForm(const std::string& host);
    // The Sec-WebSocket-Accept value for a client key.
    static std::string acceptValue(const std::string& key);

private:
    Websocket_Handler(const Websocket_Handler&) = delete;
    Websocket_Handler& operator=(const Websocket_Handler&) = delete;

    // Answers the request held in the first requestLen bytes of buff, then drops those bytes.
    bool handshark(size_t requestLen);
    void consume(size_t n);
    // Sends one frame (FIN set, unmasked); false when the connection is to be dropped.
    bool sendFrame(int opcode, const unsigned char* data, int len);
    // Logs a cut-off for replies left unread, with the bound passed; writeMutex held.
    void reportCut() QEL_REQUIRES(writeMutex);
    // Sends bytes through the output queue; writeMutex held.
    bool sendLocked(const char* data, size_t len) QEL_REQUIRES(writeMutex);
    // Watches the socket for room (or stops) in the epoll set; writeMutex held.
    void watchOutput(bool wanted) QEL_REQUIRES(writeMutex);
    // Sets the events the epoll set watches for; writeMutex held.
    bool watchEvents(bool output, bool input) QEL_REQUIRES(writeMutex);
    // Takes the payload of a decoded data frame (opcode 0-7) into the message being joined.
    int takeDataFrame(char* out, int outSize, int* outLen);

    // Room for the largest frame taken: a payload of QEL_MAX_ENTRY bytes and its header.
    static const int kBuffSize = QEL_MAX_ENTRY + Websocket_Request::kMaxHeader;
    // kBuffSize bytes while data is read into it; only the bytes that wait while the connection
    // is not read; empty when none wait.
    std::vector<char> buff;
    int buff_len = 0;
    uint64_t skipping = 0;      // payload bytes of an over-long frame yet to arrive and be skipped
    std::vector<char> message;  // the fragments of a message joined so far
    int messageOpcode = -1;     // opcode of its first fragment; -1 while none is being joined
    bool messageTooLong = false;
    int status = 0;
    std::map<std::string, std::string> header_map;
    int fd;
    Websocket_Request* request;
    Websocket_Respond* respond;
    // Set once the handshake answer is out; replies wait for it so they never mix into it.
    std::atomic<bool> ready{false};
    // Replies (reply thread) and control answers (event loop) never mix within a frame, and
    // leave in the order they were given.
    mutable box::Mutex writeMutex;
    ClientOutput output QEL_GUARDED_BY(writeMutex);
    int epfd = -1;
    bool watchingOutput QEL_GUARDED_BY(writeMutex) = false;
    // Input not watched (set by the event loop only).
    bool paused QEL_GUARDED_BY(writeMutex) = false;
};

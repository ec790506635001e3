// The WebSocket listener on TCP 9008: one epoll loop over the listener and every connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "box/ThreadSafety.h"
#include "core/CommandQueue.h"
#include "intake/Departures.h"

class Websocket_Handler;

// How long a reply may take to leave before its connection is given up (milliseconds).
const int kWriteTimeoutMs = 1000;

// Writes all len bytes to a (possibly non-blocking) socket, waiting for room as needed, but no
// longer than timeoutMs in all. A closed peer gives false, never a signal.
bool writeAll(int fd, const void* data, size_t len, int timeoutMs);

// Ends a client connection without freeing its descriptor number yet. Replies are addressed by
// that number alone, and one may still be on its way through the command thread (a discovery
// takes seconds); were the number reused at once, the reply would reach the next client. The
// socket is shut down now and closed after kRetireGraceMs, or earlier when more than
// kMaxRetired are waiting.
void retireSocket(int fd);
// Closes the retired sockets whose time is up; the reply threads call it on every pass.
void closeRetiredSockets();
const int kRetireGraceMs = 20000;
const size_t kMaxRetired = 200;

// The commands of a client's text. A ';' ends a command, and so does a line end ("\n", "\r\n"
// or a lone "\r"), which stays with the command it ends (the dispatcher takes it off): a file,
// a paste or a text of several lines runs every line. Blank lines, and line ends after the one
// that ends a command, are no part of any command; pieces of only blanks and line ends are left
// out. Line ends inside the quoted payload of a "serial send" are the payload's bytes. With
// ended, only the commands whose end has arrived are given, and *ended is set to the length of
// text they (and the blank lines after them) take: the rest waits for more of the stream.
struct TextPiece {
    const char* text;
    int len;
};
std::vector<TextPiece> splitCommandPieces(const char* data, int len, int* ended = nullptr);

// Reads a reply entry "fd|reply" of size bytes: the socket before the first '|' (decimal, at
// most 11 digits) and the reply after it. False for an entry without '|' or a bad number.
bool splitReplyEntry(const char* entry, int size, int& fd, const char*& reply, int& replyLen);
// Reads a socket number written in decimal (the whole of text); false when it is not one.
bool parseSocketNumber(const char* text, int len, int& fd);

// Which connection the replies of a front end belong to. Replies name their socket only, and a
// socket number passes to a new connection once the old one is closed. The command thread
// takes the commands of one socket in their order and answers each before it takes the next,
// so a reply belongs to the latest command of its socket that the command thread has taken:
// the front end notes the connection of every command it queues for a socket, in order, and
// drops a reply whose command came from a connection other than the one now on that socket.
class ReplyRoutes {
public:
    // A command of connection `serial` on socket fd is about to be added to the queue.
    void queued(int fd, unsigned long serial);
    // Whether a reply for fd, taken now, belongs to connection `serial`; taken is how many
    // commands of fd the command thread has taken so far (CommandQueue::TakenFrom). A socket
    // none of whose commands are known keeps its replies.
    bool belongs(int fd, unsigned long serial, unsigned long taken);
    // A new serial for a connection.
    unsigned long nextSerial() { return ++lastSerial; }

private:
    struct Socket {
        unsigned long added = 0;
        // (number among the socket's commands, connection), oldest first.
        std::deque<std::pair<unsigned long, unsigned long>> commands;
    };
    static void prune(Socket& socket, unsigned long taken);

    box::Mutex lock;
    unsigned long lastSerial = 0;
    std::map<int, Socket> sockets QEL_GUARDED_BY(lock);
};

// A connection with this many commands, or this many bytes of them, waiting in its front
// end's queue is not read again until the command thread has worked some of them off.
const int kMaxWaitingCommands = 64;
const size_t kMaxWaitingBytes = 1024 * 1024;
inline bool backlogFull(const CommandQueue::Waiting& w) {
    return w.entries >= kMaxWaitingCommands || w.bytes >= kMaxWaitingBytes;
}
// What all client connections of both command ports together may have waiting (bytes of
// command text). Past it every connection with anything waiting is held, the largest backlogs
// among them, and only those with nothing waiting (an operator waiting for an answer) are read,
// one read at a time: the total stays within the bound plus one read per connection. Holding
// back only the largest would let the others overtake it in turn without end.
const size_t kMaxWaitingInAll = 32 * 1024 * 1024;
// Whether a connection with w waiting is not to be read now.
inline bool readingHeld(const CommandQueue::Waiting& w) {
    return backlogFull(w) || (w.entries > 0 && CommandQueue::WaitingInAll() >= kMaxWaitingInAll);
}

// One connection as the choice of which to close for a newcomer sees it.
struct SlotUse {
    int fd;
    uint32_t peer;           // the client's address
    long long lastActiveMs;  // when it last sent something (or was accepted)
};
// With every slot taken: the connection to close so that a new client gets one, the one idle
// longest among the host that holds the most (among all such hosts on a tie). -1 when no host
// holds more than one: an operator's only connection is never taken.
int pickConnectionToClose(const std::vector<SlotUse>& slots);

// Where a command that is queued comes from.
struct CommandSource {
    ReplyRoutes* routes = nullptr;
    unsigned long serial = 0;  // the connection
    uint32_t peer = 0;         // its client's address when it was accepted (network order)
    // Once the client has gone, its questions are left out (none: everything is queued).
    Departures* departures = nullptr;
};

class Network_Interface {
public:
    static const int kPort = 9008;
    // Simultaneous connections; one more is accepted and closed at once.
    static constexpr size_t kMaxConnections = 256;
    // No one client address holds more than this many of them, so a host that opens
    // connections and leaves them idle cannot lock the operators out.
    static constexpr size_t kMaxPerHost = kMaxConnections / 2;
    // A connection that has not sent its handshake within this time is closed.
    static constexpr int kHandshakeWaitMs = 30000;

    static Network_Interface* get_share_network_interface();

    // The event loop; returns only when the listener could not be set up.
    void run();
    // Sends data as one text frame to the connection on the socket named by fdText (decimal).
    // Nothing is sent when no connection has that socket. Always 0.
    int sendAck(const char* fdText, const char* data, int len);
    // The same for a socket given as a number; a reply that names its connection (not 0) goes
    // only to that connection.
    void sendReply(int fd, const char* data, int len, unsigned long connection = 0);
    // Cuts off the connections the bound of all connections' unsent replies marks (marking
    // them first when the bound is passed); the reply thread calls it on every pass.
    void cutMarkedConnections();
    // Logs and forgets the connections whose client has gone once they are done with (see
    // Departures); repliesTaken: the reply queue was found empty since the last call. The
    // reply thread calls it on every pass.
    void sweepDepartures(bool repliesTaken);
    // Registers a connection (add) or removes, closes and forgets it.
    int ctl_event(int fd, bool add);
    static void set_noblock(int fd);

    bool listening() const { return listen_fd >= 0 && epfd >= 0; }

    // Whether a text payload starts with one of the command words.
    static bool hasCommandPrefix(const char* payload, int len);
    // What the loop does with one decoded frame of the connection on socket fd: queues the
    // commands of a text payload as "fd|command" entries (echoed on standard output), reports a
    // binary payload, drops anything else. The count of commands queued.
    static int handleFrame(CommandQueue& queue, int fd, int opcode, const char* payload, int len,
                           CommandSource source = CommandSource());

    // The web command queue. It exists even when the listener could not be set up.
    CommandQueue* cmd_queue = nullptr;

private:
    Network_Interface();
    ~Network_Interface() = delete;
    int init();
    void epoll_loop();
    void acceptOne();
    void serve(int fd);
    std::shared_ptr<Websocket_Handler> findHandler(int fd);
    // Closes the connections whose handshake is overdue.
    void closeSilentConnections();
    // Reads again from the paused connections whose commands have been worked off.
    void resumeDrained();
    // Forgets the connection on fd (only when it is still served by expected, if given). Its
    // commands not yet run still run.
    void removeConnection(int fd, const Websocket_Handler* expected);
    // Ends a connection whose replies could not be sent; when it left too many unread, its
    // commands not yet run are dropped, and the count logged.
    void cutOff(int fd, const std::shared_ptr<Websocket_Handler>& handler);
    // Reads what a connection that has ended (reset, or shut both ways) still holds.
    void drainEnded(int fd);
    // The client of the connection on fd has gone (see Departures).
    void depart(int fd, const std::shared_ptr<Websocket_Handler>& handler);

    int epfd = -1;
    // Payload of the frame being handled (the loop's own; one byte for a terminating NUL).
    std::vector<char> payload_buf = std::vector<char>(QEL_MAX_ENTRY + 1);
    int listen_fd = -1;
    long long lastSweepMs = 0;
    box::Mutex map_mutex;
    // A connection's socket is closed when the last holder of its handler lets go, so a reply
    // being written can never land on a new connection that reuses the number.
    std::map<int, std::shared_ptr<Websocket_Handler>> handler_map QEL_GUARDED_BY(map_mutex);
    ReplyRoutes routes;
    Departures departures{"WebSocket port"};
    // Connections not read while their commands wait (event loop only).
    std::vector<std::shared_ptr<Websocket_Handler>> paused;

    static Network_Interface* m_network_interface;
};

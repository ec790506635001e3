// The text port's reply sender: its thread takes each reply from the server's reply queue and
// sends it to the connection it belongs to (the routes tell which), keeps what a slow client's
// socket does not take yet, cuts off a client who leaves too much unread, and lets a client
// closed after its commands go once its last replies have left.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "box/ThreadSafety.h"

class NetServer;
struct TextClient;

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

class ReplySender {
public:
    explicit ReplySender(NetServer& server);

    // Which connection each reply belongs to: every command queued is noted here.
    ReplyRoutes routes;

    // Thread body; arg is the ReplySender.
    static void* NetProcessThreadACK(void* arg);

private:
    // Sends one reply entry; a client whose socket did not take it all joins backlog.
    // A reply that names its connection (not 0) goes only to that connection.
    void sendReplyEntry(const char* entry, int size, unsigned long connection,
                        std::vector<std::shared_ptr<TextClient>>& backlog);
    // Ends a client who left too many replies unread; its commands not yet run are dropped.
    void cutOff(const std::shared_ptr<TextClient>& client);

    NetServer& server;
};

// One text port client's session, served on its own thread: reading what the client sends and
// splitting it into commands (its text ends at a NUL, a tail without its ';' waits for the rest,
// a browser's request is told apart and nothing of it run), holding off reading while its
// commands pile up, and ending the connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CommandQueue.h"
#include "intake/CommandText.h"
#include "intake/HttpSniffer.h"

class NetServer;
struct TextClient;

class ClientSession {
public:
    // Queues the commands of one read from the client on socket fd: the read is text up to its
    // first NUL, and each command of it (ended by ';' or a line end, see splitCommandPieces)
    // that starts with a command word becomes an "fd|piece" entry. Returns the count queued.
    static int queueClientData(CommandQueue& queue, int fd, const char* data, int len,
                               CommandSource source = CommandSource());
    // What a client has sent that is not queued yet.
    struct ClientText {
        std::string pending;    // what has arrived after the last command that ended
        bool dropping = false;  // skipping to the ';' or line end that ends an over-long command
        HttpSniffer http;
    };
    // takeClientData's answer for a read that holds the start of an HTTP request: nothing of it
    // was queued and the connection is to be closed.
    static const int kHttpRequest = -1;
    // Takes one read of a client's stream: its text ends at its first NUL (a client that sends
    // a fixed buffer leaves the stale rest of an earlier command behind it). The commands ended
    // by ';' or a line end are queued, the text after the last of them is kept for the next read
    // (a text of only line ends is not kept). A command past QEL_MAX_ENTRY bytes is dropped with
    // a message, up to its ';' or line end. Returns the count of commands queued, or
    // kHttpRequest.
    static int takeClientData(CommandQueue& queue, int fd, ClientText& text, const char* data,
                              int len, CommandSource source = CommandSource());

    // At most this many bytes per read; a client's reads go on until its socket is empty.
    static constexpr int kReadChunk = QEL_MAX_ENTRY;
    // A text after a client's last command end of up to this many bytes came in one TCP segment on
    // any Ethernet link, so it is taken as soon as the socket is empty. A longer one may be the
    // start of a command whose later segments are still on their way: it waits for them, until
    // the client has been quiet for kTailWaitMs.
    static constexpr size_t kWholeTextMax = 1400;
    static constexpr int kTailWaitMs = 100;
    // Whether the text after the last command end, as it stands once the socket is empty, is taken
    // now.
    static bool tailIsWhole(const ClientText& text);
    // A client that has sent no command within this time is closed.
    static constexpr int kFirstCommandWaitMs = 30000;

    // Thread body of one client; arg is a new std::shared_ptr<TextClient>, which it deletes.
    static void* NetProcessThreadTCP(void* arg);

    explicit ClientSession(std::shared_ptr<TextClient> c);
    void run();

private:
    enum class Pause { Reading, Held, Ended };
    // How the reads of a ready socket stopped.
    enum class ReadEnd { Empty, Full, Closed, Http };
    CommandQueue::Waiting waitingNow() const;
    Pause pauseWhileBacklogged();
    // One tick of a held client's wait; it watches for the client going meanwhile.
    void waitWhileHeld();
    bool firstCommandWait(int& waitMs) const;
    ReadEnd readAll();
    void took(int queued);
    void takeTail();
    void finish(bool closedByClient);

    std::shared_ptr<TextClient> client;
    NetServer* self;
    CommandQueue* commands;
    const CommandSource source;
    // Everything the socket holds is read before the thread waits again, so an upload block
    // comes in at the speed of the link. The read buffer exists only while data flows: an idle
    // client costs no more than its thread.
    std::vector<char> buf;
    ClientText text;
    const long long connected;
    bool commandSeen = false;
    bool pauseLogged = false;
};

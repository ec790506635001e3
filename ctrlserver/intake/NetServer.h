// The text command port (TCP 8886) and controller discovery (UDP 8886).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "box/ThreadSafety.h"
#include "core/QelServer.h"
#include "intake/ControllerDiscovery.h"
#include "intake/network_interface.h"

class NetServer : public QelServer {
public:
    static const int kPort = 8886;

    static NetServer* createNew(UsageEnvironment& env, Port port, unsigned int flag);
    ~NetServer() override;

    // The controller's own address (see ControllerDiscovery).
    std::string GetIPSelf() { return discovery.GetIPSelf(); }
    std::string currentAddress() { return discovery.currentAddress(); }

    static void* NetProcessThreadTCPListen(void* arg);
    static void* NetProcessThreadTCP(void* arg);
    static void* NetProcessThreadACK(void* arg);

    static std::string discoveryAnswer(const std::string& ip) {
        return ControllerDiscovery::discoveryAnswer(ip);
    }
    // Queues the commands of one read from the client on socket fd: the read is text up to its
    // first NUL, and each ';'-separated piece of it that starts with a command word becomes an
    // "fd|piece" entry. Returns the count queued.
    static int queueClientData(CommandQueue& queue, int fd, const char* data, int len,
                               CommandSource source = CommandSource());
    // Looks for the start of an HTTP request in a client's stream, read by read: a request line
    // (a method word in capitals and hyphens, a blank, a path, a blank and "HTTP/1.") or a
    // "Host:" header line; a NUL ends a line. A browser sends such a request to any port a page
    // names, and the text port must not take its body for commands.
    class HttpSniffer {
    public:
        // Feeds the next bytes of the stream; true once a request line or Host line was seen.
        bool feed(const char* data, int len);

    private:
        enum State { kMethod, kPathStart, kPath, kVersion, kNone };
        State state = kMethod;  // the stream starts a line
        int count = 0;          // letters of the method, or characters of "HTTP/1." matched
        int host = 0;           // characters of "host:" matched at the line's start; -1: not
        bool seen = false;
    };
    // What a client has sent that is not queued yet.
    struct ClientText {
        std::string pending;    // the text after the last ';' of what has arrived
        bool dropping = false;  // skipping to the ';' that ends an over-long command
        HttpSniffer http;
    };
    // takeClientData's answer for a read that holds the start of an HTTP request: nothing of it
    // was queued and the connection is to be closed.
    static const int kHttpRequest = -1;
    // Takes one read of a client's stream: its text ends at its first NUL (a client that sends
    // a fixed buffer leaves the stale rest of an earlier command behind it). The commands ended
    // by ';' are queued, the text after the last ';' is kept for the next read (a text of only
    // line ends is not kept). A command past QEL_MAX_ENTRY bytes is dropped with a message, up
    // to its ';'. Returns the count of commands queued, or kHttpRequest.
    static int takeClientData(CommandQueue& queue, int fd, ClientText& text, const char* data,
                              int len, CommandSource source = CommandSource());

    // Simultaneous text port clients; one more is accepted and closed at once.
    static constexpr size_t kMaxClients = 256;
    // Stack of a client thread: a few hundred default 8 MB stacks would fill a 32-bit box's
    // address space.
    static constexpr size_t kClientStackSize = 256 * 1024;
    // At most this many bytes per read; a client's reads go on until its socket is empty.
    static constexpr int kReadChunk = QEL_MAX_ENTRY;
    // A text after a client's last ';' of up to this many bytes came in one TCP segment on any
    // Ethernet link, so it is taken as soon as the socket is empty. A longer one may be the
    // start of a command whose later segments are still on their way: it waits for them, until
    // the client has been quiet for kTailWaitMs.
    static constexpr size_t kWholeTextMax = 1400;
    static constexpr int kTailWaitMs = 100;
    // Whether the text after the last ';', as it stands once the socket is empty, is taken now.
    static bool tailIsWhole(const ClientText& text);
    // A client that has sent no command within this time is closed.
    static constexpr int kFirstCommandWaitMs = 30000;
    // Every command a client sent runs, however the connection ends. One that closes its side
    // after its commands (a script) keeps its place until they have run, then its last replies
    // are waited for this long at most before it is let go.
    static constexpr int kClosingGraceMs = 15000;
    // No one client address holds more than this many connections.
    static constexpr size_t kMaxPerHost = kMaxClients / 2;
    // The longest the reply thread waits for a reply or for room in a slow client's socket.
    static constexpr int kIdleWaitMs = 10;

    // Starts a client thread (detached, small stack); tests replace it to make it fail.
    static bool (*startClientThread)(void* (*body)(void*), void* arg);

private:
    NetServer(UsageEnvironment& env, Port port, unsigned int flag);

    struct Client;
    // One client's connection on its thread (NetProcessThreadTCP).
    class ClientSession;
    // Replies go only to sockets of clients still connected. A client's socket is retired, not
    // closed, when the last holder lets go, so its number cannot pass to a new connection while
    // a reply for it may still come.
    std::shared_ptr<Client> findClient(int fd) QEL_EXCLUDES(clientsMutex);
    void addClient(const std::shared_ptr<Client>& client) QEL_EXCLUDES(clientsMutex);
    void removeClient(const Client* client) QEL_EXCLUDES(clientsMutex);
    // Sends one reply entry; a client whose socket did not take it all joins backlog.
    // A reply that names its connection (not 0) goes only to that connection.
    void sendReplyEntry(const char* entry, int size, unsigned long connection,
                        std::vector<std::shared_ptr<Client>>& backlog);
    // Ends a client who left too many replies unread; its commands not yet run are dropped.
    void cutOff(const std::shared_ptr<Client>& client);
    // The client can be sent nothing more (see Departures): its questions are not run.
    void depart(const std::shared_ptr<Client>& client);
    // A client closed by its side whose commands have all run goes to the reply thread, which
    // lets it go once its last replies have left.
    void handOver(const std::shared_ptr<Client>& client) QEL_EXCLUDES(servedMutex);
    std::vector<std::shared_ptr<Client>> takeServed() QEL_EXCLUDES(servedMutex);
    // With every slot taken, closes a connection so that a new client gets one (see
    // pickConnectionToClose); false when none may be closed.
    bool closeForNewcomer();
    // Clients connected in all, and from the address peer.
    size_t clientCount(uint32_t peer, size_t* fromPeer);

    ReplyRoutes routes;
    Departures departures{"Text port"};
    // Answers controller discoveries on its own thread (UDP 8886).
    ControllerDiscovery discovery{env, running};
    box::Mutex clientsMutex;
    std::map<int, std::shared_ptr<Client>> clients QEL_GUARDED_BY(clientsMutex);
    box::Mutex servedMutex;
    std::vector<std::shared_ptr<Client>> served QEL_GUARDED_BY(servedMutex);
};

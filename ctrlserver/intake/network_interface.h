// The WebSocket listener on TCP 9008: one epoll loop over the listener and every connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "box/ThreadSafety.h"
#include "core/CommandQueue.h"
#include "intake/CommandText.h"
#include "intake/Departures.h"
#include "intake/ReplySender.h"

class Websocket_Handler;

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

// One text port client's connection, as the server that accepted it, its session and the reply
// sender share it.
#pragma once

#include <atomic>
#include <cstdint>

#include "intake/ClientOutput.h"
#include "intake/ClientSockets.h"
#include "intake/TextPortTools.h"

class NetServer;

struct TextClient {
    NetServer* server;
    int fd;
    unsigned long serial;  // tells this connection from earlier ones on the same socket
    uint32_t peer;         // the client's IPv4 address (network order)
    // Replies its socket has not taken yet; used by the reply thread only.
    ClientOutput output;
    bool inBacklog = false;  // in the reply thread's list of clients with output kept
    // Every reply to it has been queued: the reply thread lets it go once they have left
    // (reply thread only).
    bool finishing = false;
    long long finishByMs = 0;
    std::atomic<long long> lastActiveMs;  // when it last sent a command (or was accepted)
    // connection is the serial the server's reply routes gave it.
    TextClient(NetServer* s, int sock, uint32_t from, unsigned long connection)
        : server(s), fd(sock), serial(connection), peer(from), lastActiveMs(textport::nowMs()) {}
    ~TextClient() { retireSocket(fd); }
};

// The text port's reply sender: its thread takes each reply from the server's reply queue and
// sends it to the connection it belongs to (the routes tell which), keeps what a slow client's
// socket does not take yet, cuts off a client who leaves too much unread, and lets a client
// closed after its commands go once its last replies have left.
#pragma once

#include <memory>
#include <vector>

#include "intake/network_interface.h"

class NetServer;
struct TextClient;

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

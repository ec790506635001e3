// Decoding of one client WebSocket frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CommandQueue.h"

class Websocket_Request {
public:
    Websocket_Request();
    ~Websocket_Request();
    Websocket_Request(const Websocket_Request&) = delete;
    Websocket_Request& operator=(const Websocket_Request&) = delete;

    // The most bytes a frame header takes: 2, 8 of extended length and 4 of masking key.
    static const int kMaxHeader = 14;
    // Decodes the frame that begins at msg, of which len bytes have arrived; capacity is the
    // largest payload taken. Returns the bytes the frame took from msg when it is complete, 0
    // when more bytes are needed. A frame that declares a longer payload is reported and taken
    // as empty: only its header is taken, and oversize holds the payload bytes that follow it
    // and are to be skipped. Only a complete frame changes the fields.
    int fetch_websocket_info(const unsigned char* msg, size_t len, size_t capacity);
    // Copies the decoded payload to out (at most outSize bytes) and returns the count copied;
    // with no out, resets the request and returns 0.
    int fetch_websocket_payload(char* out, int outSize);
    // Dumps the decoded fields to the debug hook.
    void print();
    // Clears the fields and gives the payload's memory back.
    void reset();

    uint8_t fin;
    uint8_t opcode;
    uint8_t mask;
    uint8_t masking_key[4];
    uint64_t payload_length;
    // The decoded payload, followed by a NUL; it holds only as much memory as the last frame
    // needs.
    unsigned char* payload;
    // Payload bytes of an over-long frame still to be skipped (0 for any other frame).
    uint64_t oversize;

private:
    std::vector<unsigned char> store;
};

// Decoding of one client WebSocket frame: header, mask and payload.
#include "intake/websocket_request.h"

#include <cstdio>
#include <cstring>

#include "intake/debug_log.h"

Websocket_Request::Websocket_Request() {
    reset();
}

Websocket_Request::~Websocket_Request() = default;

void Websocket_Request::reset() {
    fin = 0;
    opcode = 0;
    mask = 0;
    memset(masking_key, 0, sizeof masking_key);
    payload_length = 0;
    oversize = 0;
    // Swapping with a fresh one-byte vector frees the previous payload's memory, which clear()
    // alone would keep; the single zero keeps payload a valid empty C string.
    std::vector<unsigned char>(1, 0).swap(store);
    payload = store.data();
}

int Websocket_Request::fetch_websocket_info(const unsigned char* msg, size_t len, size_t capacity) {
    // Each early return of 0 leaves every field as it was, so the caller can retry once more bytes
    // arrive. Example: a second byte of 0xFE sets the mask bit and length code 126, so two length
    // bytes and four key bytes follow, a header of 8.
    if (len < 2) return 0;
    size_t pos = 2;
    uint64_t length = msg[1] & 0x7F;
    if (length == 126) {
        if (len < pos + 2) return 0;
        length = static_cast<uint64_t>(msg[2]) << 8 | msg[3];
        pos += 2;
    } else if (length == 127) {
        if (len < pos + 8) return 0;
        length = 0;
        for (int i = 0; i < 8; ++i) length = length << 8 | msg[2 + i];
        pos += 8;
    }
    const bool masked = (msg[1] & 0x80) != 0;
    const size_t header = pos + (masked ? 4 : 0);
    if (len < header) return 0;
    uint64_t skipped = 0;
    // For an over-long frame only the header is consumed, and the payload bytes are left for the
    // caller to skip as they arrive instead of being held.
    if (length > capacity) {
        // Reported and taken as empty; the connection goes on after its payload.
        printf("something wrong!\n");
        fflush(stdout);
        skipped = length;
        length = 0;
    }
    if (len < header + length) return 0;

    fin = (msg[0] >> 7) & 1;
    opcode = msg[0] & 0x0F;
    mask = masked ? 1 : 0;
    memset(masking_key, 0, sizeof masking_key);
    if (masked) memcpy(masking_key, msg + pos, 4);
    payload_length = length;
    oversize = skipped;
    const unsigned char* src = msg + header;
    store.assign(static_cast<size_t>(length) + 1, 0);
    payload = store.data();
    // Each masked byte is XORed with the key byte at position i mod 4; an unmasked payload is
    // copied as it is.
    for (size_t i = 0; i < length; ++i) payload[i] = masked ? src[i] ^ masking_key[i % 4] : src[i];
    payload[length] = 0;
    return static_cast<int>(header + length);
}

int Websocket_Request::fetch_websocket_payload(char* out, int outSize) {
    if (!out) {
        reset();
        return 0;
    }
    int n = static_cast<int>(payload_length);
    if (n > outSize) n = outSize;
    if (n < 0) n = 0;
    memcpy(out, payload, n);
    return n;
}

void Websocket_Request::print() {
    DEBUG_LOG("WEBSOCKET PROTOCOL\nFIN: %d\nOPCODE: %d\nMASK: %d\nPAYLOADLEN: %d\nPAYLOAD: %s\n",
              fin, opcode, mask, static_cast<int>(payload_length),
              reinterpret_cast<const char*>(payload));
}

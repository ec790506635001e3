// Streaming SHA-1 digest, used for the WebSocket accept value.
#include "intake/sha1.h"

#include <cstring>

namespace {

// Left rotation of a 32-bit word; callers pass bits of 1, 5 or 30, so the right shift by 32 - bits
// stays within 2..31.
inline uint32_t rotl(uint32_t word, int bits) {
    return (word << bits) | (word >> (32 - bits));
}

}  // namespace

SHA1::SHA1() {
    Reset();
}

SHA1::~SHA1() = default;

// Puts the digest back to its starting state so one object can hash a new message; without it,
// Input after Result only marks the object corrupted.
void SHA1::Reset() {
    // The standard SHA-1 starting chaining values, one per word of the five-word state.
    state[0] = 0x67452301;
    state[1] = 0xEFCDAB89;
    state[2] = 0x98BADCFE;
    state[3] = 0x10325476;
    state[4] = 0xC3D2E1F0;
    bit_count_low = 0;
    bit_count_high = 0;
    memset(block, 0, sizeof block);
    block_index = 0;
    computed = false;
    corrupted = false;
}

// The padding and final block run only on the first call, so calling Result again returns the same
// five words; false when input was marked corrupted, and words is then left as it was.
bool SHA1::Result(unsigned* words) {
    if (corrupted) return false;
    if (!computed) {
        PadMessage();
        computed = true;
    }
    for (int i = 0; i < 5; ++i) words[i] = state[i];
    return true;
}

void SHA1::Input(const unsigned char* data, unsigned len) {
    if (len == 0) return;
    // Input after Result, or null data with a nonzero length, spoils the digest until Reset, and
    // Result then reports false.
    if (computed || corrupted || data == nullptr) {
        corrupted = true;
        return;
    }
    for (unsigned i = 0; i < len; ++i) {
        block[block_index++] = data[i];
        // The message length in bits is a 64-bit count kept in two 32-bit words; adding 8 to the
        // low word wraps to 0 exactly when it carries into the high word.
        bit_count_low += 8;
        if (bit_count_low == 0) {  // carried into the high word
            if (++bit_count_high == 0) {
                corrupted = true;
                return;
            }
        }
        // Each full 64-byte block is compressed at once, and compressing sets block_index back to
        // 0.
        if (block_index == 64) ProcessMessageBlock();
    }
}

void SHA1::Input(const char* data, unsigned len) {
    Input(reinterpret_cast<const unsigned char*>(data), len);
}

void SHA1::Input(unsigned char byte) {
    Input(&byte, 1);
}

void SHA1::Input(char byte) {
    Input(reinterpret_cast<const unsigned char*>(&byte), 1);
}

SHA1& SHA1::operator<<(const char* text) {
    if (text) Input(text, static_cast<unsigned>(strlen(text)));
    return *this;
}

SHA1& SHA1::operator<<(const unsigned char* text) {
    return *this << reinterpret_cast<const char*>(text);
}

SHA1& SHA1::operator<<(const char byte) {
    Input(byte);
    return *this;
}

SHA1& SHA1::operator<<(const unsigned char byte) {
    Input(byte);
    return *this;
}

void SHA1::ProcessMessageBlock() {
    static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t W[80];
    for (int t = 0; t < 16; ++t) {
        W[t] = static_cast<uint32_t>(block[t * 4]) << 24 |
               static_cast<uint32_t>(block[t * 4 + 1]) << 16 |
               static_cast<uint32_t>(block[t * 4 + 2]) << 8 |
               static_cast<uint32_t>(block[t * 4 + 3]);
    }
    // The first 16 schedule words are the block read big-endian; each of the other 64 mixes four
    // earlier words.
    for (int t = 16; t < 80; ++t) W[t] = rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);

    uint32_t A = state[0], B = state[1], C = state[2], D = state[3], E = state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (B & C) | (~B & D);
        else if (t < 40)
            f = B ^ C ^ D;
        else if (t < 60)
            f = (B & C) | (B & D) | (C & D);
        else
            f = B ^ C ^ D;
        // K[t / 20] gives one constant for each run of 20 rounds.
        const uint32_t temp = rotl(A, 5) + f + E + W[t] + K[t / 20];
        E = D;
        D = C;
        C = rotl(B, 30);
        B = A;
        A = temp;
    }
    state[0] += A;
    state[1] += B;
    state[2] += C;
    state[3] += D;
    state[4] += E;
    block_index = 0;
}

// Appends the 0x80 marker, zeros, then the 8-byte big-endian bit count. When the marker leaves no
// room for the count, an extra block goes first: 60 bytes of data put the marker at 60 and make
// block_index 61, so the block is zero-filled to 64 and compressed, then a fresh block gets 56
// zeros plus the count.
void SHA1::PadMessage() {
    block[block_index++] = 0x80;
    if (block_index > 56) {
        while (block_index < 64) block[block_index++] = 0;
        ProcessMessageBlock();
    }
    while (block_index < 56) block[block_index++] = 0;
    for (int i = 0; i < 4; ++i) {
        // The high word fills bytes 56 to 59 and the low word bytes 60 to 63, most significant
        // byte first.
        block[56 + i] = static_cast<unsigned char>(bit_count_high >> (24 - 8 * i));
        block[60 + i] = static_cast<unsigned char>(bit_count_low >> (24 - 8 * i));
    }
    ProcessMessageBlock();
}

// Unit tests of SHA-1 and Base64 against the published vectors, streaming and round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "intake/base64.h"
#include "intake/sha1.h"

namespace {

// Result fills five 32-bit words. Each is printed as 8 uppercase hex digits, 40 characters in all.
// snprintf with size 9 also writes a NUL, which the next word overwrites. Returns "corrupted" when
// Result fails.
std::string hexDigest(SHA1& sha) {
    unsigned words[5];
    if (!sha.Result(words)) return "corrupted";
    char text[41];
    for (int i = 0; i < 5; ++i) snprintf(text + i * 8, 9, "%08X", words[i]);
    return text;
}

// The digest expected after chunk has been fed repeat times.
struct ShaCase {
    std::string chunk;
    int repeat;
    const char* digest;
};

// The test vectors of RFC 3174, fed chunk by chunk.
TEST(Sha1, Rfc3174Vectors) {
    const ShaCase cases[] = {
        {"abc", 1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string(1000, 'a'), 1000, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {"0123456701234567012345670123456701234567012345670123456701234567", 10,
         "DEA356A2CDDD90C7A7ECEDC5EBB563934F460452"},
        {"", 1, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    };
    // A fresh SHA1 object for each case. The third case feeds 1000 × 1000 'a', one million bytes
    // in all.
    for (const ShaCase& c : cases) {
        SHA1 sha;
        for (int i = 0; i < c.repeat; ++i)
            sha.Input(c.chunk.data(), static_cast<unsigned>(c.chunk.size()));
        EXPECT_EQ(hexDigest(sha), c.digest) << c.chunk.substr(0, 20) << " x" << c.repeat;
    }
}

TEST(Sha1, StreamingFormsAgreeAndInputAfterResultCorrupts) {
    SHA1 a;
    // A string piece and a char piece, "ab" then 'c', must hash the same as "abc".
    a << "ab" << 'c';
    EXPECT_EQ(hexDigest(a), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // Later calls give the same digest; input after it marks the object corrupted.
    EXPECT_EQ(hexDigest(a), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    a.Input('d');
    unsigned words[5];
    EXPECT_FALSE(a.Result(words));
    // Reset clears the corrupted mark and starts a new digest.
    a.Reset();
    a << "abc";
    EXPECT_EQ(hexDigest(a), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(Base64, Rfc4648VectorsAndRoundTrip) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // Each case is checked both ways: the encoding must match, and decoding must give the input
    // back.
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(c.first.data()),
                                static_cast<unsigned>(c.first.size())),
                  c.second);
        EXPECT_EQ(base64_decode(c.second), c.first);
    }
    std::string all;
    // All 256 byte values, including NUL and the high bytes, must survive a round trip.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(base64_decode(base64_encode(reinterpret_cast<const unsigned char*>(all.data()),
                                          static_cast<unsigned>(all.size()))),
              all);
}

}  // namespace

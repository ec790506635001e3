// A small TFTP read client (octet mode) that fetches one file the way a box fetches firmware.
#include "support/TftpClient.h"

#include <cstdint>

#include "support/Clients.h"

namespace qeltest {

namespace {

const uint16_t kTftpPort = 69;
const size_t kBlock = 512;
enum Opcode : uint8_t { RRQ = 1, DATA = 3, ACK = 4, ERROR = 5 };

unsigned u16(const std::string& s, size_t at) {
    return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

std::string ackOf(unsigned block) {
    // The ACK is the opcode as two bytes, then the block number big-endian; block 258 gives the
    // bytes 0, 4, 1, 2.
    return std::string{'\0', char(ACK), char(block >> 8), char(block & 0xff)};
}

}  // namespace

TftpResult tftpRead(const std::string& ip, const std::string& file,
                    std::chrono::milliseconds timeout) {
    TftpResult r;
    UdpSocket sock(0);
    if (!sock.ok()) {
        r.error = "no socket: " + sock.error();
        return r;
    }
    // Request layout: opcode bytes 0 and 1, the file name, NUL, the mode "octet", NUL.
    std::string request = std::string{'\0', char(RRQ)} + file + '\0' + "octet" + '\0';
    if (!sock.sendTo(ip, kTftpPort, request)) {
        r.error = "cannot send the request";
        return r;
    }
    unsigned expected = 1;
    // Zero until the first DATA packet; the server's source port of that packet is then the only
    // one accepted, and all ACKs go to it rather than to port 69.
    uint16_t serverPort = 0;
    for (;;) {
        // The timeout restarts for each packet, so it bounds the gap between packets, not the
        // whole transfer.
        auto d = sock.receive(timeout);
        if (!d) {
            r.error = "time-out waiting for block " + std::to_string(expected);
            return r;
        }
        if (d->text.size() < 4 || d->fromIp != ip) continue;
        if (serverPort != 0 && d->fromPort != serverPort) continue;
        const unsigned op = u16(d->text, 0);
        if (op == ERROR) {
            r.errorCode = static_cast<int>(u16(d->text, 2));
            // The message runs from offset 4 to the first NUL; with no NUL, find gives npos and
            // substr takes the rest.
            r.error = d->text.substr(4, d->text.find('\0', 4) - 4);
            return r;
        }
        if (op != DATA) continue;
        serverPort = d->fromPort;
        const unsigned block = u16(d->text, 2);
        // A repeated block is not appended again but is still acknowledged below, so the server
        // can move on.
        if (block == expected) {
            r.data += d->text.substr(4);
            ++expected;
        }
        sock.sendTo(ip, serverPort, ackOf(block));
        // The transfer ends on the block just taken when it carries fewer than 512 bytes; 1000
        // bytes come as 512 then 488, and exactly 512 bytes end with an empty block 2.
        if (block + 1 == expected && d->text.size() - 4 < kBlock) {
            r.ok = true;
            return r;
        }
    }
}

}  // namespace qeltest

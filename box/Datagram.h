// Receiving one UDP datagram with its whole length and the kernel's count of those dropped for
// want of room, as both programs' UDP servers do.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace box {

// Has the kernel count the datagrams fd's full receive buffer dropped and hand the count with
// each datagram (SO_RXQ_OVFL); false when it cannot.
bool countDatagramDrops(int fd);

// Receives one datagram into buf, keeping at most max bytes, and returns its whole length (more
// than max when it was longer), or a negative value on an error. from, when given, receives the
// sender. lost, when given, is set to the drop count the kernel sent with the datagram (on a
// socket set up by countDatagramDrops); it is left as it was when none came.
ssize_t receiveDatagram(int fd, char* buf, size_t max, sockaddr_in* from, uint32_t* lost);

}  // namespace box

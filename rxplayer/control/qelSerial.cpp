// The serial bridge: bytes from the port go to the configured peer's UDP port 8666, datagrams
// from that peer to our port 8666 go to the port, and the same port bytes feed a two-command
// console about the MAC address.
#include "control/qelSerial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <string>

#include "box/Box.h"
#include "control/qelDecode.h"
#include "control/qelDecodeServer.h"
#include "control/qelDecodeSettings.h"
#include "control/qelGet_ip.h"
#include "box/Text.h"

std::atomic<int> iSerial_changed{0};

namespace {

const char* const kPortPath = "/dev/ttyAMA1";
// One read of the port fills a 256-byte buffer that is then read as a text.
const size_t kReadMax = 255;
const size_t kConsoleMax = 255;

// The open port; the port writer holds the lock while it writes, so the reader never closes the
// descriptor under it.
box::Mutex gPortLock;
int fd_serialReadWrite QEL_GUARDED_BY(gPortLock) = -1;
// The same descriptor, read without the lock: whether a port is open.
std::atomic<int> gPortFdSeen{-1};

// The console line collected from the port.
box::Mutex gConsoleLock;
char bufferSerialToTcp[kConsoleMax + 1] QEL_GUARDED_BY(gConsoleLock);
size_t iCntSerialToTcp QEL_GUARDED_BY(gConsoleLock) = 0;

// The parity letter of the last opening; a stored parity other than 0, 1, 2 keeps it.
char gParityLetter = 'N';

void setPortFd(int fd) {
    box::MutexLock g(gPortLock);
    fd_serialReadWrite = fd;
    gPortFdSeen = fd;
}

char parityLetter() {
    switch (Serial_Parity.load()) {
        case 0:
            gParityLetter = 'N';
            break;
        case 1:
            gParityLetter = 'O';
            break;
        case 2:
            gParityLetter = 'E';
            break;
        default:
            break;
    }
    return gParityLetter;
}

speed_t speedOf(int nSpeed) {
    switch (nSpeed) {
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 19200:
            return B19200;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B9600;
    }
}

std::string destinationText() {
    box::MutexLock g(gTextLock);
    return Serial_DestIP.data();
}

// Appends a read's bytes (up to the first NUL) to the console line; what does not fit is lost.
void appendConsole(const char* bytes) {
    box::MutexLock g(gConsoleLock);
    size_t n = strnlen(bytes, kReadMax);
    if (n > kConsoleMax - iCntSerialToTcp) n = kConsoleMax - iCntSerialToTcp;
    memcpy(bufferSerialToTcp + iCntSerialToTcp, bytes, n);
    iCntSerialToTcp += n;
    bufferSerialToTcp[iCntSerialToTcp] = 0;
}

bool consoleEmpty() {
    box::MutexLock g(gConsoleLock);
    return iCntSerialToTcp == 0;
}

// Takes the console line and empties it.
void takeConsole(char* line, size_t size) {
    box::MutexLock g(gConsoleLock);
    copyText(line, size, bufferSerialToTcp);
    memset(bufferSerialToTcp, 0, sizeof bufferSerialToTcp);
    iCntSerialToTcp = 0;
}

void writeText(const char* text) {
    serialWrite(text, strlen(text));
}

// The console's "config set mac": the MAC follows the first blank at or after character 14.
void consoleSetMac(char* line) {
    // A command of the console is a verb like those of the servers: one at a time.
    box::MutexLock verb(gVerbLock);
    char* blank = strlen(line) > 14 ? strchr(line + 14, ' ') : nullptr;
    char* mac = blank ? blank + 1 : nullptr;
    if (mac == nullptr || *mac == 0 || !cleanNewMac(mac)) {
        writeText(devproto::kFailed);
        printf("Send Back = %s \n", devproto::kFailed);
        return;
    }
    printf("newMAC: %s \n", mac);
    writeText(devproto::kSucceed);
    changeMac(mac);
}

}  // namespace

int open_port(int fd, int comport) {
    if (comport < 1 || comport > 3) return fd;
    int port = open(box::path(kPortPath).c_str(), O_RDWR | O_NOCTTY | O_NDELAY);
    if (port < 0) {
        if (comport == 3)
            printf("Can't Open Serial Port %s: %s\n", kPortPath, strerror(errno));
        else
            printf("Can't Open Serial Port: %s\n", strerror(errno));
        return -1;
    }
    // Opened without waiting for the modem lines; reads and writes block from here on.
    fcntl(port, F_SETFL, 0);
    printf("open %s .....\n", kPortPath);
    return port;
}

void buildSerialTermios(termios* t, int nSpeed, int nBits, char nEvent, int nStop) {
    // Raw: no echo, line editing or output processing; receiver on, modem lines ignored.
    memset(t, 0, sizeof *t);
    t->c_cflag |= CLOCAL | CREAD;
    if (nBits == 7)
        t->c_cflag |= CS7;
    else if (nBits == 8)
        t->c_cflag |= CS8;
    else
        t->c_cflag |= CS5;
    switch (nEvent) {
        case 'O':
            t->c_cflag |= PARENB | PARODD;
            t->c_iflag |= INPCK | ISTRIP;
            break;
        case 'E':
            t->c_iflag |= INPCK | ISTRIP;
            t->c_cflag |= PARENB;
            t->c_cflag &= ~PARODD;
            break;
        default:
            t->c_cflag &= ~PARENB;
            break;
    }
    speed_t speed = speedOf(nSpeed);
    cfsetispeed(t, speed);
    cfsetospeed(t, speed);
    if (nStop == 2)
        t->c_cflag |= CSTOPB;
    else
        t->c_cflag &= ~CSTOPB;
    t->c_cc[VTIME] = 0;
    t->c_cc[VMIN] = 0;
}

int set_opt(int fd, int nSpeed, int nBits, char nEvent, int nStop) {
    struct termios oldtio, newtio;
    if (tcgetattr(fd, &oldtio) != 0) {
        puts("SetupSerial 1");
        return -1;
    }
    buildSerialTermios(&newtio, nSpeed, nBits, nEvent, nStop);
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &newtio) != 0) {
        puts("com set error");
        return -1;
    }
    return 0;
}

int readn(int fd, char* buf, char, int utimeout) {
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(fd, &rd);
    timeval tv{0, utimeout};
    int r = select(fd + 1, &rd, nullptr, nullptr, &tv);
    if (r < 0) return 0;
    if (r == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    return static_cast<int>(read(fd, buf, kReadMax));
}

namespace {

// The payloads waiting for the port, written in order by the port writer, a thread of its own
// started with the first payload: a port slower than its traffic makes no sender wait.
// Never destroyed: the writer waits on it until the program has ended.
struct PortQueue {
    box::Mutex mu;
    std::condition_variable cv;
    std::deque<std::string> payloads QEL_GUARDED_BY(mu);
    size_t bytes QEL_GUARDED_BY(mu) = 0;  // in payloads or being written
};
PortQueue& gPortQueue = *new PortQueue;

// Writes one payload whole to the open port (nothing without one), a few bytes at a time once
// the port takes them. The port lock is held across each write, so the reader never closes the
// descriptor under it, and let go between them, so the reader can reopen the port.
void writeToPort(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        box::MutexLock g(gPortLock);
        if (fd_serialReadWrite < 0) {
            puts("serial port not open: write skipped");
            return;
        }
        pollfd out{fd_serialReadWrite, POLLOUT, 0};
        const int ready = poll(&out, 1, 100);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        if ((out.revents & (POLLERR | POLLNVAL)) != 0) return;
        const size_t piece = std::min<size_t>(bytes.size() - done, 64);
        ssize_t n = write(fd_serialReadWrite, bytes.data() + done, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void portWriter() {
    for (;;) {
        std::string next;
        {
            box::UniqueLock g(gPortQueue.mu);
            g.wait(gPortQueue.cv,
                   []() QEL_REQUIRES(gPortQueue.mu) { return !gPortQueue.payloads.empty(); });
            next.swap(gPortQueue.payloads.front());
            gPortQueue.payloads.pop_front();
        }
        writeToPort(next);
        // Counted until written, so that the queue bounds the bytes not yet on the port.
        box::MutexLock g(gPortQueue.mu);
        gPortQueue.bytes -= next.size();
    }
}

}  // namespace

int serialWrite(const void* data, size_t len) {
    if (serialPortFd() < 0) {
        puts("serial port not open: write skipped");
        return 0;
    }
    static std::once_flag started;
    std::call_once(started, [] { std::thread(portWriter).detach(); });
    box::MutexLock g(gPortQueue.mu);
    if (len > kSerialQueueMax - gPortQueue.bytes) {
        printf("serial port queue full (%zu bytes wait): %zu bytes refused\n", gPortQueue.bytes,
               len);
        return -1;
    }
    gPortQueue.payloads.emplace_back(static_cast<const char*>(data), len);
    gPortQueue.bytes += len;
    gPortQueue.cv.notify_one();
    return static_cast<int>(len);
}

int serialPortFd() {
    return gPortFdSeen;
}

int read_serial_send_udp_thread(void*) {
    while (loop) {
        int port = open_port(-1, 1);
        if (port < 0) {
            puts("open_port error");
            return 0;
        }
        if (set_opt(port, Serial_BaudRate, Serial_DataBits, parityLetter(), Serial_StopBits) != 0) {
            puts("set_opt error");
            close(port);
            return 0;
        }
        int sock = socket(AF_INET, SOCK_DGRAM, 0);
        if (sock < 0) {
            fprintf(stderr, "socketack error\n");
            close(port);
            return 0;
        }
        sockaddr_in to;
        memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        to.sin_port = htons(QEL_SERIAL_UDP_PORT);
        std::string dest = destinationText();
        bool haveDest = true;
        if (dest == "255.255.255.255") {
            int on = 1;
            setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        } else {
            // A destination that is no address (a hand-edited file) sends nothing.
            haveDest = inet_pton(AF_INET, dest.c_str(), &to.sin_addr) == 1;
        }
        setPortFd(port);

        bool reopen = false;
        while (loop && !reopen) {
            char buffer[kReadMax + 1];
            memset(buffer, 0, sizeof buffer);
            errno = 0;
            int n = readn(port, buffer, 0, 500 * 1000);
            if (n > 0) {
                if (Serial_Enable == 1 && haveDest)
                    sendto(sock, buffer, static_cast<size_t>(n), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to);
                appendConsole(buffer);
            } else if (n == 0 || errno != ETIMEDOUT) {
                // A port whose other side hung up reads as ready at once: do not spin on it.
                usleep(100 * 1000);
            }
            if (iSerial_changed == 2) {
                iSerial_changed = 0;
                reopen = true;
            }
        }
        // No writer holds the old descriptor once it is cleared.
        setPortFd(-1);
        close(port);
        close(sock);
    }
    return 0;
}

int read_udp_write_serial_thread(void*) {
    while (loop) {
        int sock = socket(AF_INET, SOCK_DGRAM, 0);
        if (sock < 0) {
            fprintf(stderr, "socket error\n");
            return 0;
        }
        if (!bindAnyAddress(sock, QEL_SERIAL_UDP_PORT)) {
            fprintf(stderr, "bind error\n");
            close(sock);
            return 0;
        }
        printf("setup udp with port: %d!\n", QEL_SERIAL_UDP_PORT);
        // Wakes twice a second so that the thread sees loop cleared.
        timeval tv{0, 500 * 1000};
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (loop) {
            char buffer[QEL_SERIAL_DATAGRAM_MAX];
            sockaddr_in from;
            ssize_t n = receiveDatagram(sock, buffer, sizeof buffer, &from, "serial udp 8666");
            // A datagram is written whole or, when too long for the port, not at all.
            if (n == -2 || n == 0) continue;
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                puts("recvfrom error, need restart read_udp_write_serial_thread");
                break;
            }
            // Only the configured peer reaches the port; with the broadcast destination no
            // sender matches.
            in_addr peer;
            std::string dest = destinationText();
            if (Serial_Enable == 0 || dest == "255.255.255.255" ||
                inet_pton(AF_INET, dest.c_str(), &peer) != 1 || peer.s_addr != from.sin_addr.s_addr)
                continue;
            serialWrite(buffer, static_cast<size_t>(n));
        }
        close(sock);
        if (loop) usleep(100 * 1000);
    }
    return 0;
}

int get_serial_send_tcp_thread(void*) {
    while (loop) {
        usleep(100 * 1000);
        if (consoleEmpty()) continue;
        // The rest of the line is given 100 ms to arrive.
        usleep(100 * 1000);
        char line[kConsoleMax + 1];
        takeConsole(line, sizeof line);
        if (box::startsWith(line, "config get mac")) {
            char t[64];
            {
                box::MutexLock g(gNetLock);
                snprintf(t, sizeof t, " %s ", MyNetParam.Mac);
            }
            writeText(t);
        } else if (box::startsWith(line, "config set mac")) {
            consoleSetMac(line);
        }
    }
    return 0;
}

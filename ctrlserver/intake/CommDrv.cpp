// The serial driver layer behind the serial front end: port settings, open and close.
#include "intake/CommDrv.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "box/Box.h"

// Shared by connect and disconnect; the handle reads 0 whenever no port is open.
int my_blComConnected = 0;
int my_hComHandle = 0;

// These entry points do nothing and report success with 1.
int CommDrvInit() {
    return 1;
}
int CommDrvUninit() {
    return 1;
}
int CommDrvFlushBuffer() {
    return 1;
}

namespace {
// Any speed not listed, such as 1200, falls back to B115200.
speed_t speedCode(int speed) {
    switch (speed) {
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        default:
            return B115200;
    }
}
}  // namespace

// Returns 1 once the port is open and configured, and 0 if open or tcgetattr fails. Parity 'O' or
// 'E' may be either case, and any other character means none. A stopBits other than 2 gives one
// stop bit, and a dataBits other than 5 to 7 gives 8.
int CommDrvConnectCom(int speed, char parity, int stopBits, int dataBits) {
    int fd = open(box::path("/dev/ttyAMA1").c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return 0;
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        close(fd);
        return 0;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, speedCode(speed));
    cfsetospeed(&tio, speedCode(speed));
    // The parity, stop and size bits left by the device's earlier settings are cleared before this
    // call's choices are set.
    tio.c_cflag &= ~(PARENB | PARODD | CSTOPB | CSIZE);
    if (parity == 'O' || parity == 'o') tio.c_cflag |= PARENB | PARODD;
    if (parity == 'E' || parity == 'e') tio.c_cflag |= PARENB;
    if (stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_cflag |= dataBits == 7 ? CS7 : dataBits == 6 ? CS6 : dataBits == 5 ? CS5 : CS8;
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &tio);
    my_hComHandle = fd;
    my_blComConnected = 1;
    return 1;
}

// Closes only while connected, so a call before connecting or a second call closes nothing.
int CommDrvDisconnectCom() {
    if (my_blComConnected) close(my_hComHandle);
    my_blComConnected = 0;
    my_hComHandle = 0;
    return 1;
}

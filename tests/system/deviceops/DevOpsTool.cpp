// A command source for the device operations: each argument is one operation, run in order on a
// DevServer made in the box root of QEL_ROOT; results go to standard output, one "@" line each,
// so the black-box tests can read them.
//
//   deviceops_tool "find 7" "dump" "cmddev config get encoder params 10.77.0.9 0"
//
// "findboth F" asks for two discoveries with flags F at once, from two threads.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "box/Box.h"
#include "device/DevServer.h"
#include "live/BasicUsageEnvironment.hh"

namespace {

// The device server's calls take char* rather than const char*, so each argument gets its own
// NUL-terminated copy, which lives as long as the returned vector.
std::vector<char> writable(const std::string& s) {
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}

// The words of s after its first n blank-separated words.
std::string after(const std::string& s, int n) {
    // Each step moves past the next blank; after("cmddev config get", 1) gives "config get", and
    // asking past the last blank gives "" rather than a tail.
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = s.find(' ', at);
        if (at == std::string::npos) return "";
        ++at;
    }
    return s.substr(at);
}

// word("find 7", 1) takes "7" from after() and cuts at the next blank, which here is npos, so the
// whole "7" remains; a missing word gives "", which atoi turns into 0.
std::string word(const std::string& s, int n) {
    std::string rest = after(s, n);
    return rest.substr(0, rest.find(' '));
}

// One "@kind" line per device, its fields split by '|' and the serial settings in one
// blank-separated group (baud, databits, parity, stopbits, as in "9600 7 2 2"); the tests compare
// these lines as whole strings, so the field order must not change.
void dumpDevice(const char* kind, const Device& d) {
    printf("@%s %d|%s|%s|%s|%s|%s|%s|%s|%d|%d %d %d %d|%d %d|%s\n", kind, d.index, d.ip.c_str(),
           d.mac.c_str(), d.hostname.c_str(), d.name.c_str(), d.netmask.c_str(), d.gateway.c_str(),
           d.version.c_str(), d.status, d.baud, d.databits, d.parity, d.stopbits, d.bynetswitch,
           d.bynetmode, d.bynetip.c_str());
}

void dump(DevServer& dev) {
    // The recursive table mutex is held through the whole dump so that the counts and the entries
    // read belong to one state of the tables.
    box::LockGuard<box::RecursiveMutex> lock(dev.tableMutex);
    for (int i = 0; i < dev.decoderCount; ++i) {
        const Decoder& d = *dev.decoders[i];
        dumpDevice("decoder", d);
        printf("@decoderpic %d %d %d %d %d\n", d.luma, d.contrast, d.hue, d.saturation,
               d.audiooutput);
    }
    for (int i = 0; i < dev.encoderCount; ++i) {
        const Encoder& e = *dev.encoders[i];
        dumpDevice("encoder", e);
        printf("@encoderstream %d %d %d %d %d %d %d|%s|%s\n", e.fps, e.ratecontrol, e.vbrbitrate,
               e.cbrbitrate, e.audiofrom, e.audioto, e.channel, e.url0.c_str(), e.url1.c_str());
    }
    for (int i = 0; i < dev.ipSourceCount; ++i) {
        const Encoder& c = *dev.ipSources[i];
        printf("@ipsource %d|%s|%s|%d|%d|%s|%s|%s|%s|%d\n", c.index, c.ip.c_str(), c.name.c_str(),
               c.etype, c.port, c.user.c_str(), c.pass.c_str(), c.url0.c_str(), c.url1.c_str(),
               c.channel);
    }
    // Fixed order: deviceCount, decoderCount, encoderCount, controllerCount, ipSourceCount, as in
    // "@counts 3 2 1 0 0".
    printf("@counts %d %d %d %d %d\n", dev.deviceCount, dev.decoderCount, dev.encoderCount,
           dev.controllerCount, dev.ipSourceCount);
}

void run(DevServer& dev, const std::string& op) {
    const std::string verb = word(op, 0);
    if (verb == "find") {
        ArrayList<Device> found;
        // The flags come from the second word ("find 7" asks with 7); the devices are printed in
        // the order the call returns them.
        int n = dev.iFindQelDevices(atoi(word(op, 1).c_str()), found, 0);
        printf("@find %d\n", n);
        for (int i = 0; i < found.count; ++i) dumpDevice("found", *found.get(i));
    } else if (verb == "findboth") {
        // Two discoveries asked at once from two threads, the second 1 s after the first.
        ArrayList<Device> found[2];
        int n[2] = {0, 0};
        const int flags = atoi(word(op, 1).c_str());
        // The thread captures found and n by reference; the join below comes before any printing,
        // so n[1] and found[1] are complete when read, and the first caller's result always prints
        // first.
        std::thread second([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            n[1] = dev.iFindQelDevices(flags, found[1], 0);
        });
        n[0] = dev.iFindQelDevices(flags, found[0], 0);
        second.join();
        for (int k = 0; k < 2; ++k) {
            printf("@find %d\n", n[k]);
            for (int i = 0; i < found[k].count; ++i) dumpDevice("found", *found[k].get(i));
        }
    } else if (verb == "cmddev") {
        ArrayList<Param> values;
        auto text = writable(after(op, 1));
        int r = dev.cmdDev(text.data(), values, 0);
        printf("@cmddev %d %d\n", r, values.count);
        for (int i = 0; i < values.count; ++i)
            printf("@param [%s]\n", values.get(i)->value.c_str());
    } else if (verb == "firmware" || verb == "res") {
        // Missing words become empty strings, which are still passed to the call.
        auto target = writable(word(op, 1)), file = writable(word(op, 2)),
             size = writable(word(op, 3)), type = writable(word(op, 4));
        bool r = verb == "firmware"
                     ? dev.blUpdateFirmware(target.data(), file.data(), size.data(), type.data())
                     : dev.blUpdateRes(target.data(), file.data(), size.data(), type.data());
        printf("@%s %d\n", verb.c_str(), r ? 1 : 0);
    } else if (verb == "serverip") {
        auto ip = writable(word(op, 1));
        printf("@serverip %d\n", dev.blUpdateServerIP(ip.data()) ? 1 : 0);
    } else if (verb == "serialset") {
        DevSerParam before;
        // -1 is printed when the call leaves changed untouched.
        int changed = -1;
        // The first word after the verb is the number; everything after it is the text.
        auto text = writable(after(op, 2));
        bool r =
            dev.blQelSetDevSerialParams(atoi(word(op, 1).c_str()), text.data(), before, changed);
        printf("@serialset %d %d\n", r ? 1 : 0, changed);
    } else if (verb == "reboot" || verb == "restore" || verb == "factory") {
        auto ip = writable(word(op, 1));
        bool r = verb == "reboot"    ? dev.blReboot(ip.data())
                 : verb == "restore" ? dev.blRestorefactory(ip.data())
                                     : dev.blFactoryResetToDefault(ip.data());
        printf("@%s %d\n", verb.c_str(), r ? 1 : 0);
    } else if (verb == "csv") {
        printf("@csv %d\n", dev.blSaveQelDeviceToCsvConfig() ? 1 : 0);
    } else if (verb == "dump") {
        dump(dev);
    } else if (verb == "sleep") {
        // Spaces the operations in time, for tests that need a gap between them.
        std::this_thread::sleep_for(std::chrono::milliseconds(atoi(word(op, 1).c_str())));
    } else {
        printf("@unknown %s\n", op.c_str());
    }
    // Every operation, unknown ones included, ends with "@done verb" and a flush, so a reader of
    // the pipe sees each result as soon as it is complete.
    printf("@done %s\n", verb.c_str());
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (!box::requireRoot("deviceops_tool")) return 1;
    TaskScheduler* scheduler = BasicTaskScheduler::createNew();
    UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
    DevServer* dev = DevServer::createNew(*env, Port(0), 0);
    // Operations run one after another on this thread, in argument order.
    for (int i = 1; i < argc; ++i) run(*dev, argv[i]);
    // runTool waits for this line before it collects the output.
    printf("@end\n");
    fflush(stdout);
    // The sending thread is never joined; the process ends with it running.
    _exit(0);
}

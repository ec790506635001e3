// A stand-in for the command dispatcher: takes every command and queues one reply naming it,
// {"status":"success","cmd":"<the command>"}, behind the command's "fd|" prefix. A command
// that holds "sleep N" answers after N milliseconds (a slow command); one that holds "record"
// is also written on standard output as "ran <its first 60 characters>", so a test sees what
// ran. A command that begins "config get" is a question.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CtrlServer.h"

namespace {

std::string jsonEscape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

int CtrlServer::ProcessSub1(char* text, int len, unsigned int) {
    if (len > 74999 || !text) return 0;
    return 0;
}

bool CtrlServer::IsQuestion(const char* command, int len) {
    return len >= 10 && memcmp(command, "config get", 10) == 0;
}

int CtrlServer::Process(char* text, int len, unsigned int) {
    if (len > 74999 || len < 0 || !text) return 0;
    const std::string entry(text, len);
    const size_t bar = entry.find('|');
    const std::string prefix = bar == std::string::npos ? "" : entry.substr(0, bar + 1);
    const std::string command = bar == std::string::npos ? entry : entry.substr(bar + 1);
    const size_t sleep = command.find("sleep ");
    if (sleep != std::string::npos) {
        const long ms = strtol(command.c_str() + sleep + 6, nullptr, 10);
        if (ms > 0 && ms <= 60000) usleep(static_cast<useconds_t>(ms) * 1000);
    }
    if (sleep != std::string::npos) {
        // What the clients have queued meanwhile, all together.
        printf("slept, %zu bytes waiting\n", CommandQueue::WaitingInAll());
        fflush(stdout);
    }
    if (command.find("record") != std::string::npos) {
        printf("ran %s\n", command.substr(0, 60).c_str());
        fflush(stdout);
    }
    const std::string reply =
        prefix + "{\"status\":\"success\",\"cmd\":\"" + jsonEscape(command) + "\"}";
    if (reply.size() > static_cast<size_t>(QEL_MAX_ENTRY)) return 0;
    ackQueue()->AddNode(reinterpret_cast<unsigned char*>(const_cast<char*>(reply.data())),
                        static_cast<int>(reply.size()));
    return 1;
}

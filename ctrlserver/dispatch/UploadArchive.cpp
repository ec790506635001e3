// What an uploaded archive would take once unpacked, read from tar's listing beforehand.
#include "dispatch/UploadArchive.h"

#include <cctype>
#include <cstring>

namespace uploadarchive {

namespace {

// The next blank-separated word of line from at; empty at the end.
std::string nextWord(const std::string& line, size_t& at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const size_t begin = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    return line.substr(begin, at - begin);
}

bool allDigits(const std::string& s) {
    if (s.empty() || s.size() > 19) return false;
    for (char ch : s)
        if (!isdigit(static_cast<unsigned char>(ch))) return false;
    return true;
}

}  // namespace

bool readListing(FILE* in, unsigned long long bound, Listing& out, size_t maxMembers) {
    char buf[kLineMax + 2];
    while (fgets(buf, sizeof buf, in)) {
        std::string line = buf;
        if (line.empty() || line.back() != '\n') {
            if (line.size() > kLineMax) {
                out.why = "listing line too long";
                return false;
            }
        } else {
            line.pop_back();
        }
        size_t at = 0;
        const std::string mode = nextWord(line, at);
        const std::string owner = nextWord(line, at);
        const std::string size = nextWord(line, at);
        const std::string date = nextWord(line, at);
        const std::string time = nextWord(line, at);
        if (at < line.size()) ++at;  // the one blank before the name
        const std::string name = at < line.size() ? line.substr(at) : std::string();
        const char type = mode.empty() ? 0 : mode[0];
        const bool device = type == 'c' || type == 'b';
        if (mode.size() != 10 || owner.empty() || date.empty() || time.empty() || name.empty() ||
            (!device && !allDigits(size))) {
            out.why = "listing line does not read: " + line.substr(0, 200);
            return false;
        }
        unsigned long long bytes = device ? 0 : std::stoull(size);
        bytes = (bytes + kBlock - 1) / kBlock * kBlock;
        out.bytes += bytes + kBlock + name.size();
        if (out.members == maxMembers) {
            out.why = "more than " + std::to_string(maxMembers) + " members";
            return false;
        }
        ++out.members;
        if (out.bytes > bound) {
            out.why = "members take more than " + std::to_string(bound) + " bytes unpacked";
            return false;
        }
        if (type == '-' && name[0] != '-') out.files.push_back(name);
    }
    return true;
}

}  // namespace uploadarchive

// Text helpers of the device server: reply fields, discovery defaults, addresses, URLs, CSV.
#include "device/DevServerText.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box/Text.h"

namespace devtext {

namespace {

std::vector<std::string> splitAt(const char* text, char sep, size_t maxFields) {
    std::vector<std::string> out;
    if (!text) return out;
    const char* p = text;
    while (out.size() < maxFields) {
        while (*p == sep) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != sep) ++p;
        out.emplace_back(start, p - start);
    }
    return out;
}

const char* const kEncoderDefaults[] = {
    "",  "",  "",       "",  "",  "30", "0", "24000",     "12000",
    "0", "1", "115200", "8", "0", "1",  "0", "127.0.0.1", "",  // version: decided from the reply
    "TX"};
const char* const kDecoderDefaults[] = {"",   "",  "",       "",  "",  "50", "50", "50",
                                        "50", "0", "115200", "8", "0", "1",  "0",  "127.0.0.1",
                                        "",  // version: decided from the reply
                                        "RX", "1"};
static_assert(sizeof kEncoderDefaults / sizeof kEncoderDefaults[0] == devproto::encoderfield::Count,
              "an encoder default for every discovery field");
static_assert(sizeof kDecoderDefaults / sizeof kDecoderDefaults[0] == devproto::decoderfield::Count,
              "a decoder default for every discovery field");
// Replies of the first format are read by the field numbers, so those keep theirs: the first
// format's last field stays where it is, and a field is added only behind it.
static_assert(int(devproto::decoderfield::SplitCount) == devproto::kDecoderFirstFormatFields - 1 &&
                  int(devproto::encoderfield::Name) == devproto::kEncoderFirstFormatFields - 1,
              "the first format's fields keep their numbers");

// Reads one hexadecimal number of a MAC text the way "%x" would; false when none is there.
bool readHex(const char*& p, unsigned long& value) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(p, &end, 16);
    if (end == p) return false;
    value = v;
    p = end;
    return true;
}

void macNumbers(const char* text, unsigned long out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = 0;
    if (!text) return;
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (*p != ':') return;
            ++p;
        }
        if (!readHex(p, out[i])) return;
    }
}

}  // namespace

std::vector<std::string> splitHashFields(const char* text, size_t maxFields) {
    return splitAt(text, '#', maxFields);
}

std::vector<std::string> splitBlanks(const char* text, size_t maxTokens) {
    return splitAt(text, ' ', maxTokens);
}

bool isAcceptedReply(const std::vector<std::string>& fields, const char* ack) {
    if (fields.size() < 2 || !ack) return false;
    if (fields[0].compare(0, strlen(ack), ack) != 0) return false;
    return fields[1].find(devproto::kSucceedWord) != std::string::npos;
}

std::string trimTrailingBlanks(const std::string& s) {
    size_t len = s.size();
    while (len > 1 && s[len - 1] == ' ') --len;
    return s.substr(0, len);
}

int toInt(const std::string& s) {
    errno = 0;
    char* end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    if (end == s.c_str()) return 0;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool leadingInt(const char* s, int& value) {
    if (!s) return false;
    const char* p = s;
    if (*p == '+' || *p == '-') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    value = toInt(s);
    return true;
}

const DiscoveryFormat& discoveryFormat(bool encoder) {
    static const DiscoveryFormat kEncoder{devproto::encoderfield::Count,
                                          devproto::kEncoderFirstFormatFields,
                                          devproto::encoderfield::Version, kEncoderDefaults};
    static const DiscoveryFormat kDecoder{devproto::decoderfield::Count,
                                          devproto::kDecoderFirstFormatFields,
                                          devproto::decoderfield::Version, kDecoderDefaults};
    return encoder ? kEncoder : kDecoder;
}

std::vector<std::string> discoveryFields(const char* datagram, const DiscoveryFormat& format) {
    const size_t fields = static_cast<size_t>(format.fields);
    std::vector<std::string> got = splitHashFields(datagram, fields);
    for (size_t i = 1; i < got.size(); ++i) got[i] = trimTrailingBlanks(got[i]);

    std::vector<std::string> f(fields);
    for (size_t i = 0; i < got.size(); ++i) f[i] = got[i];
    if (got.size() >= static_cast<size_t>(format.firstFormatFields)) {
        // A reply of an earlier format: the fields added since take their defaults.
        for (size_t i = got.size(); i < fields; ++i) f[i] = format.defaults[i];
        return f;
    }

    std::string version = f[format.versionField];
    for (size_t i = devproto::field::FirstParam; i < fields; ++i) f[i] = format.defaults[i];
    f[format.versionField] = version.find("_V") != std::string::npos ? version : "version too old";
    return f;
}

std::vector<std::string> discoveryFields(const char* datagram, bool encoder) {
    return discoveryFields(datagram, discoveryFormat(encoder));
}

std::string discoveryHostname(const std::string& mac, bool encoder) {
    std::string host = encoder ? "ENC7M03-" : "DEC7M03-";
    for (char c : mac)
        if (c != ':') host += c;
    return host;
}

uint32_t addressKey(const char* ip) {
    in_addr a{};
    if (!ip || inet_pton(AF_INET, ip, &a) != 1) return 0;
    return ntohl(a.s_addr);
}

bool sameMac(const char* a, const char* b) {
    unsigned long x[6], y[6];
    macNumbers(a, x);
    macNumbers(b, y);
    for (int i = 0; i < 6; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

std::string macKey(const std::string& mac) {
    unsigned long x[6];
    macNumbers(mac.c_str(), x);
    std::string key;
    for (int i = 0; i < 6; ++i) {
        char part[24];
        snprintf(part, sizeof part, i ? ":%02lx" : "%02lx", x[i]);
        key += part;
    }
    return key;
}

std::string ipSourceUrl(int etype, bool mainStream, const std::string& user,
                        const std::string& pass, const std::string& ip, int port,
                        const std::string& suffix) {
    const char* path;
    if (etype == 0)
        path = mainStream ? "/cam/realmonitor?channel=1&subtype=0"
                          : "/cam/realmonitor?channel=1&subtype=1";
    else if (etype == 1)
        path = mainStream ? "/h264/ch1/main/av_stream" : "/h264/ch1/sub/av_stream";
    else
        return std::string();
    std::string url = "rtsp://" + user + ":" + pass + "@" + ip + ":" + std::to_string(port) + path;
    if (mainStream) url += suffix;
    return url;
}

namespace {

// Leads a spreadsheet trims or skips before it reads a cell: blanks, tabs, the no-break space,
// the zero-width space and the byte-order mark.
size_t skipLookalikeLeads(const std::string& s, size_t at) {
    static const char* const kLeads[] = {" ", "\t", "\xc2\xa0", "\xe2\x80\x8b", "\xef\xbb\xbf"};
    for (bool more = true; more;) {
        more = false;
        for (const char* lead : kLeads)
            if (s.compare(at, strlen(lead), lead) == 0) {
                at += strlen(lead);
                more = true;
            }
    }
    return at;
}

// Whether a cell, after any apostrophes it starts with and the leads a spreadsheet skips, starts
// as a spreadsheet formula or command does: '=', '+', '-', '@', '|', or a fullwidth '=', '+',
// '-' or '@', which some spreadsheets take for the plain one.
bool startsFormula(const std::string& s) {
    size_t at = s.find_first_not_of('\'');
    if (at == std::string::npos) return false;
    at = skipLookalikeLeads(s, at);
    if (at >= s.size()) return false;
    if (strchr("=+-@|", s[at]) && s[at] != 0) return true;
    static const char* const kFullwidth[] = {"\xef\xbc\x9d", "\xef\xbc\x8b", "\xef\xbc\x8d",
                                             "\xef\xbc\xa0"};
    for (const char* f : kFullwidth)
        if (s.compare(at, strlen(f), f) == 0) return true;
    return false;
}

}  // namespace

std::string csvField(const std::string& text) {
    // Names come from any host that answers a discovery, and the file is opened in
    // spreadsheets: valid UTF-8 only, and no cell that a spreadsheet would run as a formula.
    std::string s = box::utf8Replaced(text);
    if (startsFormula(s)) s.insert(0, 1, '\'');
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

std::string csvCell(const std::string& field) {
    return !field.empty() && field[0] == '\'' && startsFormula(field) ? field.substr(1) : field;
}

std::string csvLine(const std::string& mac, const std::string& ip, const std::string& name,
                    const std::string& netmask, const std::string& gateway) {
    return csvField(mac) + "," + csvField(ip) + "," + csvField(name) + "," + csvField(netmask) +
           "," + csvField(gateway) + ",\n";
}

std::string withoutControlBytes(const std::string& s) {
    std::string out;
    for (char ch : s) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u >= 0x20 && u != 0x7f) out += ch;
    }
    return out;
}

}  // namespace devtext

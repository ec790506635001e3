// Text helpers of the device server that need no table and no socket: splitting device replies,
// the discovery reply's fields with their defaults, address order, MAC comparison, the camera
// stream URLs, the CSV export line and names taken from the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "box/DeviceProtocol.h"

namespace devtext {

// Largest datagram the controller accepts from a device; receive buffers are one byte larger so
// the text is always terminated.
constexpr size_t kMaxDatagram = 1023;

// One kind's discovery reply as the controller reads it: its fields now, the fields of its first
// format (see devproto::kDecoderFirstFormatFields), where its version is, and a default for each
// of its fields.
struct DiscoveryFormat {
    int fields;
    int firstFormatFields;
    int versionField;
    const char* const* defaults;  // `fields` texts
};
// The format of an encoder's (encoder = true) or a decoder's reply.
const DiscoveryFormat& discoveryFormat(bool encoder);

// Splits text at '#'. Runs of '#' (and leading ones) count as one separator, as a standard
// tokenizer would. At most maxFields fields are returned; the rest of the text is dropped.
std::vector<std::string> splitHashFields(const char* text, size_t maxFields);

// Splits text at blanks (a run of blanks is one separator), at most maxTokens tokens.
std::vector<std::string> splitBlanks(const char* text, size_t maxTokens);

// True when field 0 begins with ack and field 1 contains the word "SUCCEED".
bool isAcceptedReply(const std::vector<std::string>& fields, const char* ack);

// Removes trailing blanks, but never the first character.
std::string trimTrailingBlanks(const std::string& s);

// Decimal conversion that reads text that is not a number as 0 and clamps out-of-range values.
int toInt(const std::string& s);

// True when s begins with an optionally signed decimal number; the number is stored in value.
bool leadingInt(const char* s, int& value);

// The format.fields fields of a discovery reply: field 0 as received, later fields without
// trailing blanks. A reply with at least the first format's fields keeps every field it carries
// and takes the defaults for the fields it lacks; a shorter one keeps MAC, netmask and gateway,
// takes the defaults for every param, and its version only when it holds "_V".
std::vector<std::string> discoveryFields(const char* datagram, const DiscoveryFormat& format);
// The same for an encoder's (encoder = true) or a decoder's reply.
std::vector<std::string> discoveryFields(const char* datagram, bool encoder);

// "ENC7M03-" or "DEC7M03-" and the MAC without its colons.
std::string discoveryHostname(const std::string& mac, bool encoder);

// An IPv4 address as a number, first octet most significant; 0 when it does not read.
uint32_t addressKey(const char* ip);

// Compares two MAC texts as six hexadecimal numbers separated by colons; numbers that do not
// read count as 0, so case and leading zeros do not matter.
bool sameMac(const char* a, const char* b);
// The MAC as sameMac reads it, in one spelling ("0a:00:..."): two texts give the same key exactly
// when sameMac takes them for one MAC.
std::string macKey(const std::string& mac);

// The main (mainStream) or sub stream URL of an IP camera of type 0 or 1; suffix goes on the main
// URL only. Empty for other types.
std::string ipSourceUrl(int etype, bool mainStream, const std::string& user,
                        const std::string& pass, const std::string& ip, int port,
                        const std::string& suffix);

// One field of a CSV line: as it is, or quoted with its quotes doubled when it holds a comma, a
// quote or a line end. Bytes that are not UTF-8 are written as U+FFFD, and a cell that starts
// as a spreadsheet formula or command ('=', '+', '-', '@', '|' or a fullwidth '=', '+', '-' or
// '@', after any apostrophes and any blanks, tabs, no-break, zero-width spaces or byte-order
// marks) is led by one more apostrophe, which csvCell takes off again.
std::string csvField(const std::string& s);
// A field read back from a device list: without the apostrophe csvField put before a formula.
std::string csvCell(const std::string& field);

// One line of the device list export: mac, ip, name, netmask, gateway, each followed by a comma.
std::string csvLine(const std::string& mac, const std::string& ip, const std::string& name,
                    const std::string& netmask, const std::string& gateway);

// s without its control bytes (below 0x20, and 0x7f): names that came from the network are
// stored and shown this way.
std::string withoutControlBytes(const std::string& s);

}  // namespace devtext

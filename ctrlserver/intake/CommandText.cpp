// The commands of a client's text and their queue entries, shared by both command ports.
#include "intake/CommandText.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box/Text.h"
#include "intake/Departures.h"
#include "intake/ReplySender.h"

namespace {

struct Prefix {
    const char* text;
    int len;
};
const Prefix kPrefixes[] = {{"config", 6}, {"update", 6}, {"matrix", 6}, {"serial", 6},
                            {"scene", 5},  {"ipc", 3},    {"mv", 2},     {"vw", 2}};

}  // namespace

bool hasCommandPrefix(const char* text, int len) {
    for (const Prefix& p : kPrefixes) {
        if (len >= p.len && memcmp(text, p.text, p.len) == 0) return true;
    }
    return false;
}

int entryLength(int head, const char* text, int len) {
    if (head + len <= kLongestCommandEntry || len <= 0 || !text) return len;
    const int n = static_cast<int>(box::lengthWithoutLineEnd(text, static_cast<size_t>(len)));
    return head + n <= kLongestCommandEntry ? n : len;
}

bool queueEntry(CommandQueue& queue, int fd, const char* text, int len, bool echo,
                CommandSource source) {
    char entry[QEL_MAX_ENTRY + 1];
    const int head = snprintf(entry, sizeof entry, "%d|", fd);
    if (head < 0 || len < 0) return false;
    len = entryLength(head, text, len);
    if (head + len > QEL_MAX_ENTRY) {
        fprintf(stderr, "fd: %d command of %d bytes too long for an entry, dropped\n", fd, len);
        return false;
    }
    if (source.departures && source.departures->leaveOut(source.serial, text, len)) return false;
    memcpy(entry + head, text, len);
    entry[head + len] = '\0';
    if (source.routes) source.routes->queued(fd, source.serial);
    queue.AddNode(reinterpret_cast<unsigned char*>(entry), head + len,
                  CommandOrigin{source.serial, source.peer});
    if (echo) {
        printf("%s\n", entry);
        fflush(stdout);
    }
    return true;
}

namespace {

const char kSetPassword[] = "config set system pass";

// Whether a piece of text could hold a password the ';' before it cut off: something else
// than blanks and line ends, and no command word at its start.
bool passwordRest(const char* text, int len) {
    int i = 0;
    while (i < len && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return i < len && !hasCommandPrefix(text + i, len - i);
}

}  // namespace

namespace {

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

bool onlyBlanks(const char* text, int len) {
    for (int i = 0; i < len; ++i)
        if (text[i] != ' ' && text[i] != '\t' && !isLineEnd(text[i])) return false;
    return true;
}

const char kSerialSend[] = "serial send";

// Where the command that starts at start ends, and where the next one starts: at its ';' (left
// out), or behind the line end that ends it ("\n", "\r\n" or a lone "\r", kept with it). Line
// ends inside the quoted payload of a "serial send" are the payload's own bytes: its quote
// closes at the first '"' with a blank after it, as the command reads it. False when the text
// ends first; a CR at its very end may be the start of a "\r\n" whose LF is still on its way,
// so with more to come (unfinished) that too is false.
bool commandEnd(const char* data, int len, int start, bool moreToCome, int& end, int& next) {
    const int serialLen = static_cast<int>(sizeof kSerialSend - 1);
    const bool serial =
        len - start >= serialLen && memcmp(data + start, kSerialSend, serialLen) == 0;
    enum { kBefore, kInside, kAfter } payload = kBefore;
    for (int i = start; i < len; ++i) {
        const char c = data[i];
        if (c == ';') {
            end = i;
            next = i + 1;
            return true;
        }
        if (serial && payload != kAfter && c == '"') {
            if (payload == kBefore)
                payload = kInside;
            else if (i + 1 < len && data[i + 1] == ' ')
                payload = kAfter;
            continue;
        }
        if (payload == kInside || !isLineEnd(c)) continue;
        if (c == '\r' && i + 1 == len && moreToCome) return false;
        end = next = i + (c == '\r' && i + 1 < len && data[i + 1] == '\n' ? 2 : 1);
        return true;
    }
    return false;
}

}  // namespace

std::vector<TextPiece> splitCommandPieces(const char* data, int len, int* ended) {
    std::vector<TextPiece> out;
    int pos = 0;
    if (ended) *ended = 0;
    while (pos < len) {
        // Blank lines (and the line ends after a command's own) are no part of a command.
        while (pos < len && isLineEnd(data[pos])) ++pos;
        if (ended) *ended = pos;
        if (pos == len) break;
        int end = len, next = len;
        if (!commandEnd(data, len, pos, ended != nullptr, end, next) && ended) break;
        const TextPiece piece{data + pos, end - pos};
        // A new password with a ';' or a line end in it stays whole, to be refused as a whole:
        // cut there it would be set to its first part without a word said.
        if (!out.empty() && passwordRest(piece.text, piece.len) &&
            memmem(out.back().text, static_cast<size_t>(out.back().len), kSetPassword,
                   sizeof kSetPassword - 1)) {
            out.back().len = end - static_cast<int>(out.back().text - data);
        } else if (!onlyBlanks(piece.text, piece.len)) {
            out.push_back(piece);
        }
        pos = next;
        if (ended) *ended = pos;
    }
    return out;
}

bool parseSocketNumber(const char* text, int len, int& fd) {
    if (!text || len <= 0 || len > 11) return false;
    char digits[12];
    memcpy(digits, text, static_cast<size_t>(len));
    digits[len] = '\0';
    char* end = nullptr;
    errno = 0;
    const long n = strtol(digits, &end, 10);
    if (end == digits || *end != '\0' || errno != 0 || n < 0 || n > 0x7FFFFFFF) return false;
    fd = static_cast<int>(n);
    return true;
}

bool splitReplyEntry(const char* entry, int size, int& fd, const char*& reply, int& replyLen) {
    if (!entry || size <= 0) return false;
    const char* bar = static_cast<const char*>(memchr(entry, '|', static_cast<size_t>(size)));
    if (!bar || !parseSocketNumber(entry, static_cast<int>(bar - entry), fd)) return false;
    reply = bar + 1;
    replyLen = size - static_cast<int>(bar - entry) - 1;
    return true;
}

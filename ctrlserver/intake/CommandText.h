// The commands of a client's text and their entries in a command queue, shared by both command
// ports (the text port and the WebSocket listener): where a command ends, the command words,
// where a queued command comes from, how much a connection may have waiting, and the "fd|text"
// entries of the command and reply queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CommandQueue.h"

class Departures;
class ReplyRoutes;

// The commands of a client's text. A ';' ends a command, and so does a line end ("\n", "\r\n"
// or a lone "\r"), which stays with the command it ends (the dispatcher takes it off): a file,
// a paste or a text of several lines runs every line. Blank lines, and line ends after the one
// that ends a command, are no part of any command; pieces of only blanks and line ends are left
// out. Line ends inside the quoted payload of a "serial send" are the payload's bytes. With
// ended, only the commands whose end has arrived are given, and *ended is set to the length of
// text they (and the blank lines after them) take: the rest waits for more of the stream.
struct TextPiece {
    const char* text;
    int len;
};
std::vector<TextPiece> splitCommandPieces(const char* data, int len, int* ended = nullptr);

// Reads a reply entry "fd|reply" of size bytes: the socket before the first '|' (decimal, at
// most 11 digits) and the reply after it. False for an entry without '|' or a bad number.
bool splitReplyEntry(const char* entry, int size, int& fd, const char*& reply, int& replyLen);
// Reads a socket number written in decimal (the whole of text); false when it is not one.
bool parseSocketNumber(const char* text, int len, int& fd);

// How many bytes of a command of len bytes go into its entry behind a tag of head bytes: all
// of them, or, when the line end that closes it ("\n", "\r\n" or "\r") would take the entry
// past kLongestCommandEntry (CommandQueue.h), all but that line end. A line end is no part of a
// command and counts against no limit: a command within the limit runs whatever line end it came
// with.
int entryLength(int head, const char* text, int len);

// Whether a text starts with one of the command words (the same on both ports).
bool hasCommandPrefix(const char* text, int len);

// A connection with this many commands, or this many bytes of them, waiting in its front
// end's queue is not read again until the command thread has worked some of them off.
const int kMaxWaitingCommands = 64;
const size_t kMaxWaitingBytes = 1024 * 1024;
inline bool backlogFull(const CommandQueue::Waiting& w) {
    return w.entries >= kMaxWaitingCommands || w.bytes >= kMaxWaitingBytes;
}
// What all client connections of both command ports together may have waiting (bytes of
// command text). Past it every connection with anything waiting is held, the largest backlogs
// among them, and only those with nothing waiting (an operator waiting for an answer) are read,
// one read at a time: the total stays within the bound plus one read per connection. Holding
// back only the largest would let the others overtake it in turn without end.
const size_t kMaxWaitingInAll = 32 * 1024 * 1024;
// Whether a connection with w waiting is not to be read now.
inline bool readingHeld(const CommandQueue::Waiting& w) {
    return backlogFull(w) || (w.entries > 0 && CommandQueue::WaitingInAll() >= kMaxWaitingInAll);
}

// Where a command that is queued comes from.
struct CommandSource {
    ReplyRoutes* routes = nullptr;
    unsigned long serial = 0;  // the connection
    uint32_t peer = 0;         // its client's address when it was accepted (network order)
    // Once the client has gone, its questions are left out (none: everything is queued).
    Departures* departures = nullptr;
};

// Appends "fd|text" to the queue and echoes it as a line, unless it would not fit an entry or
// the source's client has gone and it is a question. True when it was queued.
bool queueEntry(CommandQueue& queue, int fd, const char* text, int len, bool echo,
                CommandSource source);

// Telling a browser's request apart from a text port client's commands.
#pragma once

// Looks for the start of an HTTP request in a client's stream, read by read: a request line
// (a method word in capitals and hyphens, a blank, a path, a blank and "HTTP/1.") or a
// "Host:" header line; a NUL ends a line. A browser sends such a request to any port a page
// names, and the text port must not take its body for commands.
class HttpSniffer {
public:
    // Feeds the next bytes of the stream; true once a request line or Host line was seen.
    bool feed(const char* data, int len);

private:
    enum State { kMethod, kPathStart, kPath, kVersion, kNone };
    State state = kMethod;  // the stream starts a line
    int count = 0;          // letters of the method, or characters of "HTTP/1." matched
    int host = 0;           // characters of "host:" matched at the line's start; -1: not
    bool seen = false;
};

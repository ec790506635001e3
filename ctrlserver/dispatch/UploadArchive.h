// What an uploaded archive would take once unpacked, read from tar's verbose listing before
// anything is unpacked, and the regular files the archive test unpacks.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace uploadarchive {

// Longest listing line taken (a member name of PATH_MAX and its mode, owner, size and date).
constexpr size_t kLineMax = 4096 + 256;
// Unpacked files are counted in whole blocks of this size, and each entry takes one more.
constexpr unsigned long long kBlock = 4096;

struct Listing {
    unsigned long long bytes = 0;    // what the members take unpacked, as counted so far
    size_t members = 0;              // members read
    std::vector<std::string> files;  // names of the regular files, as listed
    std::string why;                 // why the listing was refused
};

// Reads the lines of "tar -tv" output from in: mode, owner, size (major,minor for devices), date,
// time and name. Each member counts its size rounded up to whole blocks, one block for its entry
// and its name's length. Regular files whose name does not begin with '-' (it would read as an
// option in a name list) are gathered. False, with why set, at a line that does not read, as
// soon as the count passes bound, or at the member after maxMembers; then the rest of the input
// is left unread.
bool readListing(FILE* in, unsigned long long bound, Listing& out,
                 size_t maxMembers = static_cast<size_t>(-1));

}  // namespace uploadarchive

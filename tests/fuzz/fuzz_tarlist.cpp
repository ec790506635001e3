// Feeds arbitrary text as tar's verbose listing to the archive sum: it must answer every input,
// never count less than one block per member read, and gather only names it read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dispatch/UploadArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!in) return 0;
    uploadarchive::Listing listing;
    const bool ok = uploadarchive::readListing(in, 1ull << 20, listing);
    fclose(in);
    if (ok != listing.why.empty()) abort();
    if (listing.bytes < listing.members * uploadarchive::kBlock) abort();
    if (listing.files.size() > listing.members) abort();
    for (const auto& f : listing.files)
        if (f.empty() || f[0] == '-') abort();
    return 0;
}

// The camera protocols whose sources are live: the ones sourceKind takes for live, the list it
// keeps (kLiveSchemes), README's list and SourcePace.h's are the same. A scheme taken for live
// by sourceKind alone, or added to one list and not the others, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "SourcePace.h"

namespace {

using Names = std::set<std::string>;

// The file's text with every run of white space and comment marks one space: a list wrapped
// over lines reads as one.
std::string flatText(const std::string& relative) {
    std::ifstream f(std::string(QEL_SOURCE_DIR) + "/" + relative);
    EXPECT_TRUE(f.good()) << relative;
    std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), out;
    for (size_t i = 0; i < in.size(); i++) {
        if (in.compare(i, 2, "//") == 0) i += 2;
        const bool space = i >= in.size() || std::isspace(static_cast<unsigned char>(in[i]));
        if (space && !out.empty() && out.back() == ' ') continue;
        if (i < in.size()) out += space ? ' ' : in[i];
    }
    return out;
}

// The names of a list such as "RTSP, RTP and UDP" or "(RTSP, RTP, UDP", lower case.
Names listed(std::string list) {
    for (char& c : list)
        if (c == ',' || c == '(') c = ' ';
    Names out;
    std::istringstream words(list);
    for (std::string w; words >> w;) {
        std::transform(w.begin(), w.end(), w.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (w != "and") out.insert(w);
    }
    return out;
}

// The list in the file from the first `from` (which it starts with) up to the `to` after it.
Names listIn(const std::string& relative, const std::string& from, const std::string& to) {
    const std::string text = flatText(relative);
    const size_t at = text.find(from);
    const size_t end = at == std::string::npos ? at : text.find(to, at);
    if (end == std::string::npos) {
        ADD_FAILURE() << "no list of live protocols found in " << relative;
        return {};
    }
    return listed(text.substr(at, end - at));
}

// Whether sourceKind takes a source of this scheme for live whatever it gives of itself (no
// length, or a length).
bool liveByScheme(const std::string& scheme) {
    const std::string url = scheme + "://10.0.0.2/a";
    InputFacts none, length;
    length.length = true;
    return sourceKind(url.c_str(), none) == SourceKind::Live &&
           sourceKind(url.c_str(), length) == SourceKind::Live;
}

// Every name FFmpeg reads a URL of: its input protocols and its formats (RTSP is a format).
Names ffmpegSchemes() {
    Names out;
    void* at = nullptr;
    for (const char* p; (p = avio_enum_protocols(&at, 0)) != nullptr;) out.insert(p);
    at = nullptr;
    for (const AVInputFormat* f; (f = av_demuxer_iterate(&at)) != nullptr;) {
        std::string names = f->name;
        std::replace(names.begin(), names.end(), ',', ' ');
        std::istringstream in(names);
        for (std::string n; in >> n;) out.insert(n);
    }
    return out;
}

TEST(LiveSchemes, SourceKindItsListAndTheirDocsNameTheSameProtocols) {
    const Names kept(std::begin(kLiveSchemes), std::end(kLiveSchemes));
    EXPECT_EQ(kept, (Names{"rtsp", "rtsps", "rtp", "udp", "srt", "rtmp", "rtmps"}));
    Names candidates = ffmpegSchemes();
    candidates.insert(kept.begin(), kept.end());
    // What sourceKind takes for live, asked of every scheme FFmpeg reads and of the list's own.
    Names live;
    for (const std::string& s : candidates)
        if (liveByScheme(s)) live.insert(s);
    EXPECT_EQ(live, kept);
    EXPECT_EQ(listIn("README.md", "RTSP, ", " sources"), kept);
    EXPECT_EQ(listIn("rxplayer/player/SourcePace.h", "(RTSP, ", ")"), kept);
}

}  // namespace

// The stand-in's screen model of a decoder box, as the tests and benchmarks read it.
#pragma once

#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/TestNet.h"

namespace qeltest {

// The stand-in's screen model of a decoder box: it writes a fresh snapshot when asked (by the
// file /sim/snap, which it removes once written); parsed, or null when none came.
inline Json::Value screenModel(const Box& b) {
    mkdir(b.path("/sim").c_str(), 0755);
    std::ofstream(b.path("/sim/snap")).flush();
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        struct stat st;
        if (stat(b.path("/sim/snap").c_str(), &st) != 0) break;
    }
    std::ifstream in(b.path("/sim/state.json"));
    std::stringstream ss;
    ss << in.rdbuf();
    Json::Value v;
    Json::Reader().parse(ss.str(), v);
    return v;
}

}  // namespace qeltest

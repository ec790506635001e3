// Reading a whole file in unit tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The whole content of the file at p (a path on this machine); empty when it cannot be read.
inline std::string readFile(const std::string& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

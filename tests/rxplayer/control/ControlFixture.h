// A box root of its own for each test of the decoder control, with the settings at their
// built-in defaults and the door's reboot recorded instead of ending the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "box/Box.h"
#include "control/qelDecode.h"
#include "control/qelDecodeSettings.h"
#include "control/qelGet_ip.h"

namespace ctltest {

// One counter shared by every test in the process: an inline function's static local is a single
// object across all files that include this header. SetUp sets it to 0 before the handler that
// increments it is installed.
inline std::atomic<int>& reboots() {
    static std::atomic<int> n{0};
    return n;
}

class ControlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six X characters in place, so the template must be a writable
        // array. A null return stops SetUp before any path is built from it.
        char tmpl[] = "/tmp/qel-control-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("QEL_ROOT", root_.c_str(), 1);
        ASSERT_TRUE(box::makeDirs("/mnt"));
        reboots() = 0;
        // The lambda captures nothing, so it stays valid after SetUp returns. TearDown clears it
        // before the root is removed.
        box::setRebootHandler([] { ++reboots(); });
        resetSettingsDefaults();
        box::MutexLock g(gNetLock);
        // Each of the four tables has two rows, index 0 and 1, and each row is zeroed over its
        // full size (sizeof table[i]). They are cleared under gNetLock, the lock setOwnAddress
        // also takes.
        for (auto* table : {IP_info, MAC_info, MASK_info, GW_info})
            for (int i = 0; i < 2; ++i) memset(table[i].data(), 0, sizeof table[i]);
        memset(&MyNetParam, 0, sizeof MyNetParam);
    }
    void TearDown() override {
        box::setRebootHandler(nullptr);
        // The quotes keep the root as one shell word. A failed removal is only reported, so
        // unsetenv still runs.
        std::string cmd = "rm -rf '" + root_ + "'";
        if (::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << root_;
        unsetenv("QEL_ROOT");
    }

    std::string read(const std::string& boxPath) const {
        std::ifstream f(box::path(boxPath), std::ios::binary);
        // Tests compare against "<missing>" to tell a file that cannot be opened from an empty
        // one.
        if (!f) return "<missing>";
        std::stringstream ss;
        // Streaming rdbuf copies the whole file. Binary mode returns the bytes exactly as written.
        ss << f.rdbuf();
        return ss.str();
    }
    void write(const std::string& boxPath, const std::string& text) const {
        std::ofstream f(box::path(boxPath), std::ios::binary);
        f << text;
    }
    bool exists(const std::string& boxPath) const {
        struct stat st;
        // True for a directory as well as a file.
        return stat(box::path(boxPath).c_str(), &st) == 0;
    }
    bool executable(const std::string& boxPath) const {
        struct stat st;
        // Only the owner's execute bit is checked.
        return stat(box::path(boxPath).c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
    }
    void setOwnAddress(const char* eth0, const char* mac0 = "02:00:00:00:00:02") {
        box::MutexLock g(gNetLock);
        copyText(IP_info[0].data(), 128, eth0);
        copyText(MAC_info[0].data(), 128, mac0);
    }

    std::string root_;
};

// The main file a first start creates, with URL lines and the tail replaced as given.
inline std::string mainFile(int counter, const std::string& slot0 = "unused_window",
                            const std::string& tail = "18\n10\n") {
    std::string t = std::to_string(counter) + "\n" + slot0 + "\n";
    for (int i = 1; i < 32; ++i) t += "unused_window\n";
    return t + tail;
}

}  // namespace ctltest

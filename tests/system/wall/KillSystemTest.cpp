// The real controller killed (SIGKILL) at random moments while an operator changes the live
// wall and saves it as a scene preset, with four fake decoders in the wall's cells. After each
// restart every change answered success is there, the live wall and the preset each hold one
// whole state (their grid and their window blocks agree, and the decoder table records the
// live wall's split), and no temporary file, commit list or cut window block is left.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <random>
#include <set>

#include "ScreensSystemFixture.h"
#include "wall/WinBlock.h"

using namespace screens;

namespace {

const char kSave[] = "scene save preset Lobby 1 1";

std::string splitAll(int split) {
    return "config set vs split params 255 " + std::to_string(split) + " 0";
}

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) out.push_back(e->d_name);
    closedir(d);
    return out;
}

}  // namespace

class KillSystem : public ScreensSystem {
protected:
    // The split every cell of a key file records (or every decoder of the decoder table), or
    // -1 when they differ.
    int storedSplit(const std::string& file, const char* keyFormat = "screenSplitnum_%02d") {
        int split = -2;
        for (int c = 0; c < 4; ++c) {
            char key[32];
            snprintf(key, sizeof key, keyFormat, c);
            const Json::Value v = fileKey(file, key);
            const int s = v.isInt() ? v.asInt() : -1;
            if (split == -2) split = s;
            if (s != split) return -1;
        }
        return split;
    }

    // The split the window blocks of the four cells show: 1 when each cell's first window
    // spans the whole cell, 4 when it spans a quarter; -1 when the cells disagree or a block
    // is missing.
    int blockSplit(const std::string& firstOfCell) {
        int split = -2;
        for (int c = 0; c < 4; ++c) {
            char name[128];
            snprintf(name, sizeof name, firstOfCell.c_str(), 5 * c);
            std::ifstream in(ctrl->path(name), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            if (bytes.size() != static_cast<size_t>(WIN_BLOCK_SIZE)) return -1;
            const VWin w = decodeWinBlock(reinterpret_cast<const unsigned char*>(bytes.data()));
            const int s = static_cast<int>(w.hEnd) - static_cast<int>(w.hStart) > 1400 ? 1 : 4;
            if (split == -2) split = s;
            if (s != split) return -1;
        }
        return split;
    }

    // No temporary file, no commit list, and every window block whole.
    void expectNoLeftovers(int round) {
        for (const char* dir : {"/mnt", "/mnt/sence"}) {
            for (const std::string& n : names(ctrl->path(dir))) {
                EXPECT_EQ(n.find(".tmp-"), std::string::npos)
                    << dir << "/" << n << " round " << round;
                EXPECT_NE(n, "qelcommit.list") << "round " << round;
                const bool block = n.find("Win") != std::string::npos &&
                                   n.find(".ini") != std::string::npos &&
                                   n.find("WinMode") == std::string::npos;
                if (!block) continue;
                struct stat st;
                ASSERT_EQ(stat(ctrl->path(std::string(dir) + "/" + n).c_str(), &st), 0);
                EXPECT_EQ(st.st_size, WIN_BLOCK_SIZE) << n << " round " << round;
            }
        }
    }
};

// Each round sends changes one at a time (the live wall between split 1 and split 4, each
// followed by a preset save) and kills the controller 0-40 ms after one of them was sent. After
// the restart the live wall holds the last answered split or the one in flight, the preset the
// last answered save or the one in flight, each with the window blocks of that same split.
TEST_F(KillSystem, KillsAtRandomMomentsLoseNoAnsweredChangeAndLeaveNoMix) {
    for (int c = 0; c < 4; ++c) {
        const std::string src = "config set vs src params " + std::to_string(c) + " " + dec(c);
        ASSERT_TRUE(status(src));
    }
    // Split 4 first, so that the decoder table holds every decoder's split.
    ASSERT_TRUE(status(splitAll(4)));
    ASSERT_TRUE(status(splitAll(1)));
    ASSERT_TRUE(status(kSave));
    int live = 1, preset = 1;
    std::mt19937 random(20261212);
    const int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int killAt = static_cast<int>(random() % 6);
        std::set<int> liveMay{live}, presetMay{preset};
        for (int i = 0;; ++i) {
            const bool save = i % 2 == 1;
            const int next = live == 1 ? 4 : 1;
            const std::string command = save ? kSave : splitAll(next);
            if (i == killAt) {
                ASSERT_TRUE(text.send(command));
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 41));
                if (save)
                    presetMay.insert(live);
                else
                    liveMay.insert(next);
                break;
            }
            ASSERT_TRUE(status(command)) << command;
            if (save)
                preset = live;
            else
                live = next;
            liveMay = {live};
            presetMay = {preset};
        }
        restartAfter(SIGKILL);
        expectNoLeftovers(round);
        const int liveKeys = storedSplit(ctrl->path("/mnt/qelconfVscreen.ini"));
        const int presetKeys = storedSplit(ctrl->path("/mnt/sence/qelconfVSence_00_00.ini"));
        EXPECT_TRUE(liveMay.count(liveKeys)) << "live wall split " << liveKeys;
        EXPECT_TRUE(presetMay.count(presetKeys)) << "preset split " << presetKeys;
        EXPECT_EQ(blockSplit("/mnt/qelconfVWin_%02d.ini"), liveKeys);
        // The decoders' splits land in the same commit as the wall's.
        EXPECT_EQ(storedSplit(ctrl->path("/mnt/qeldevDecoder.ini"), "decoder%02d_splitnum"),
                  liveKeys);
        EXPECT_EQ(blockSplit("/mnt/sence/qelconfVWinSence_00_00_%02d.ini"), presetKeys);
        if (liveKeys > 0) live = liveKeys;
        if (presetKeys > 0) preset = presetKeys;
        datagrams(0);
    }
    EXPECT_EQ(server->stop(), 0);
}

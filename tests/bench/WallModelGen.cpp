// A full wall model for tests and benchmarks: every window of every family, every cell set.
#include "WallModelGen.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "wall/WinBlock.h"

namespace wallgen {

namespace {

// prefix, then letters up to exactly len bytes.
std::string padded(const std::string& prefix, size_t len) {
    // A prefix longer than len is cut to len bytes; a shorter one is extended one letter at a
    // time, each letter chosen by the current length, so padded("ab", 4) appends 'c' at size 2 and
    // 'd' at size 3, giving "abcd".
    std::string s = prefix.substr(0, len);
    while (s.size() < len) s += static_cast<char>('a' + s.size() % 26);
    return s;
}

// Formats one int into a 64-byte buffer, and snprintf cuts anything longer; "unicastip_%02d" with
// 7 gives "unicastip_07".
std::string numbered(const char* format, int n) {
    char text[64];
    snprintf(text, sizeof text, format, n);
    return text;
}

using Keys = std::vector<std::pair<std::string, Json::Value>>;

// One configuration file: its path below the root and its keys. A vector of pairs rather than a
// map keeps the order the keys were added in and keeps duplicates, and writeFiles reproduces that
// order in the JSON array.
struct KeyFile {
    std::string path;
    Keys keys;
};

// Appends three keys for each of the GRID * GRID cells, suffixed with the two-digit cell index.
// Cell 5 gives screenIP_05, screenSplitnum_05 and screenName_05, whose values come from cellIp,
// cellSplit and cellName with the same family, s and p.
void cellKeys(Keys& k, int family, int s, int p) {
    for (int c = 0; c < GRID * GRID; ++c) {
        k.emplace_back(numbered("screenIP_%02d", c), cellIp(family, s, p, c));
        k.emplace_back(numbered("screenSplitnum_%02d", c), cellSplit(c));
        k.emplace_back(numbered("screenName_%02d", c), cellName(family, s, p, c));
    }
}

// Builds every key file's contents from fixed numbers and the cell helpers, so each call returns
// the same list. writeFiles and fill both call it, which keeps the files put on disk and the
// values put into the stores alike.
std::vector<KeyFile> keyFiles() {
    std::vector<KeyFile> files;
    {
        KeyFile f{"/mnt/qelconfVscreen.ini", {}};
        f.keys = {{"screenRows", GRID}, {"screenColumns", GRID}, {"screenHorCut", 3},
                  {"screenVerCut", 4},  {"screenWidth", 7680},   {"screenHeight", 4320}};
        // The live wall file takes family LIVE with scene and preset 0.
        cellKeys(f.keys, LIVE, 0, 0);
        files.push_back(f);
    }
    {
        KeyFile f{"/mnt/qelconfUnicast.ini", {}};
        f.keys = {{"screenWidth", 1920}, {"screenHeight", 1080}};
        // Each of the UNICAST_SLOTS slots gets an address, a name and a split count, in that key
        // order.
        for (int i = 0; i < UNICAST_SLOTS; ++i) {
            f.keys.emplace_back(numbered("unicastip_%02d", i), cellIp(UNICAST, 0, 0, i));
            f.keys.emplace_back(numbered("unicastname_%02d", i), cellName(UNICAST, 0, 0, i));
            f.keys.emplace_back(numbered("unicastsplitnum_%02d", i), cellSplit(i));
        }
        f.keys.emplace_back("unicastCurIndex", UNICAST_CURRENT);
        files.push_back(f);
    }
    // One file per scene and preset, VS_SCENES * VS_PRESETS in all, named by both two-digit
    // numbers.
    for (int s = 0; s < VS_SCENES; ++s) {
        for (int p = 0; p < VS_PRESETS; ++p) {
            char path[64];
            snprintf(path, sizeof path, "/mnt/sence/qelconfVSence_%02d_%02d.ini", s, p);
            KeyFile f{path, {}};
            // The scene name and picture path are padded to 39 and 60 bytes, so the stored strings
            // have fixed lengths.
            f.keys = {{"screensenceName", padded("scene-" + std::to_string(s) + "-", 39)},
                      {"screensenceId", s},
                      {"screensenceValid", 1},
                      {"screensencePicSrc", padded("/var/www/pic" + std::to_string(s), 60)},
                      {"screensenceCurPreset", 1},
                      {"screenRows", GRID},
                      {"screenColumns", GRID},
                      {"screenHorCut", 5},
                      {"screenVerCut", 6},
                      {"screenWidth", 7680},
                      {"screenHeight", 4320}};
            // The cell keys come before the display keys. The display loop runs WALL_CELLS times
            // with family DISPLAY rather than GRID * GRID times.
            cellKeys(f.keys, SCENE, s, p);
            f.keys.emplace_back("disWidth", 1920);
            f.keys.emplace_back("disHeight", 1080);
            for (int d = 0; d < WALL_CELLS; ++d) {
                f.keys.emplace_back(numbered("disIP_%02d", d), cellIp(DISPLAY, s, p, d));
                f.keys.emplace_back(numbered("disSplitnum_%02d", d), cellSplit(d));
                f.keys.emplace_back(numbered("disName_%02d", d), cellName(DISPLAY, s, p, d));
            }
            files.push_back(f);
        }
    }
    files.push_back(KeyFile{"/mnt/qelconfHVratio.ini",
                            {{"HVratioCurIndex", 2},
                             {"HVratioHor", 4},
                             {"HVratioVer", 3},
                             {"HVratioHorUserDef", 21},
                             {"HVratioVerUserDef", 9}}});
    files.push_back(KeyFile{"/mnt/qelconfMulticast.ini",
                            {{"winUrl", padded("rtsp://10.77.0.9/multicast/", 127)},
                             {"winUrlName", padded("multicast-", 39)}}});
    files.push_back(KeyFile{"/mnt/qelconfVWinModeAll.ini", {{"modeMax", 4}, {"modeActive", 2}}});
    return files;
}

// Every block file with the window it holds.
template <class F>
void forEachWindow(F f) {
    // Visits files in a fixed order: the live wall windows, the unicast windows, then for each
    // scene and preset each window's wall file followed by its display file.
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        f(numbered("/mnt/qelconfVWin_%02d.ini", w), window(LIVE, 0, 0, w));
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w)
        f(numbered("/mnt/qelconfUWin_%02d.ini", w), window(UNICAST, 0, 0, w));
    for (int s = 0; s < VS_SCENES; ++s) {
        for (int p = 0; p < VS_PRESETS; ++p) {
            for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
                // snprintf cuts a path that would not fit in these 80 bytes.
                char path[80];
                snprintf(path, sizeof path, "/mnt/sence/qelconfVWinSence_%02d_%02d_%02d.ini", s, p,
                         w);
                f(std::string(path), window(SCENE, s, p, w));
                snprintf(path, sizeof path, "/mnt/sence/qelconfDisWin_%02d_%02d_%02d.ini", s, p, w);
                f(std::string(path), window(DISPLAY, s, p, w));
            }
        }
    }
}

}  // namespace

// The third number is 10 + 15 * family + 3 * s + p and the fourth is c + 1. For family 1, s 2, p 1
// and c 0 these are 32 and 1.
std::string cellIp(int family, int s, int p, int c) {
    return "10.77." + std::to_string(10 + family * 15 + s * 3 + p) + "." + std::to_string(c + 1);
}

// The name joins family, scene, preset and cell with dashes, then is padded to 39 bytes.
std::string cellName(int family, int s, int p, int c) {
    return padded("dec-" + std::to_string(family) + "-" + std::to_string(s) + "-" +
                      std::to_string(p) + "-" + std::to_string(c) + "-",
                  39);
}

// Cycles through 1, 4 and 5 by c % 3, so cells 0, 1, 2 and 3 get 1, 4, 5 and 1.
int cellSplit(int c) {
    static const int splits[3] = {1, 4, 5};
    return splits[c % 3];
}

// set folds scene and preset into one number: s 2 and p 1 give 7. Every constructor argument is
// computed from f, w and set. With family value 2, s 1, p 0 and w 3, set is 3 and the ninth
// argument is 200000 + 3000 + 3 = 203003. Both strings carry the tag of all four numbers and are
// padded to 127 and 39 bytes.
VWin window(Family f, int s, int p, int w) {
    const int set = 3 * s + p;
    const std::string tag = std::to_string(f) + "-" + std::to_string(s) + "-" + std::to_string(p) +
                            "-" + std::to_string(w);
    return VWin(static_cast<uint8_t>(w), static_cast<uint8_t>(w % 2), static_cast<uint8_t>(w % 3),
                static_cast<uint8_t>(w % 4 != 0), static_cast<uint32_t>(10 * w + f),
                static_cast<uint32_t>(10 * w + 1919), static_cast<uint32_t>(20 * set + w),
                static_cast<uint32_t>(20 * set + 1079),
                static_cast<uint32_t>(100000 * f + 1000 * set + w),
                padded("rtsp://10.77.0.200:554/" + tag + "/", 127), padded("src-" + tag + "-", 39));
}

// Writes every key file as JSON, then every window as a raw block. Key files stop at the first
// failure. Window writes all run, and only the first failing path is reported. error may be null.
bool writeFiles(const std::string& root, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // mkdir does not create parents, so each parent is made before its child. Its result is
    // ignored, so an existing directory is no problem, and a real failure shows up below as a
    // failed write.
    mkdir(root.c_str(), 0755);
    mkdir((root + "/mnt").c_str(), 0755);
    mkdir((root + "/mnt/sence").c_str(), 0755);
    for (const KeyFile& f : keyFiles()) {
        // Each key becomes its own one-member object in the config array, so key order and
        // duplicates survive, as in {"config":[{"screenRows":...},{"screenColumns":...}]}.
        Json::Value doc(Json::objectValue);
        doc["config"] = Json::Value(Json::arrayValue);
        for (const auto& kv : f.keys) {
            Json::Value e(Json::objectValue);
            e[kv.first] = kv.second;
            doc["config"].append(e);
        }
        std::ofstream out(root + f.path);
        out << doc.toStyledString();
        // The stream's state after writing the styled text shows whether the open or the write
        // failed.
        if (!out) return fail("cannot write " + root + f.path);
    }
    bool ok = true;
    std::string bad;
    forEachWindow([&](const std::string& path, const VWin& win) {
        unsigned char block[WIN_BLOCK_SIZE];
        // The whole WIN_BLOCK_SIZE buffer is written, in binary mode.
        encodeWinBlock(win, block);
        std::ofstream out(root + path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(block), WIN_BLOCK_SIZE);
        // The lambda cannot stop forEachWindow, so it records only the first failing path and lets
        // the remaining writes run.
        if (!out && ok) {
            ok = false;
            bad = root + path;
        }
    });
    return ok ? true : fail("cannot write " + bad);
}

// Puts the same model into a VSServer instead of onto disk. Key files go through the stores with
// matching file names, and windows go through the model's save calls.
void fill(VSServer& model) {
    // The key files' stores, found by file name among the stores of every registered family.
    std::map<std::string, QelConfig*> stores;
    // Stores are keyed by fileName. If two share a name, the last one visited wins, and null
    // stores are skipped.
    for (WallFamily* family : model.families())
        family->forEachStore([&](ConfStore& store) {
            if (store) stores[store->fileName()] = store.get();
        });
    for (const KeyFile& f : keyFiles()) {
        const auto found = stores.find(f.path);
        // A key file with no store of that name is left out without any error.
        if (found == stores.end()) continue;
        QelConfig* store = found->second;
        for (const auto& kv : f.keys) {
            // The value's type picks the call: string values go through WriteString, and all
            // others go through WriteInt via asInt.
            if (kv.second.isString())
                store->WriteString(kv.first, kv.second.asString(), false);
            else
                store->WriteInt(kv.first, kv.second.asInt(), false);
        }
        // Each store is saved once, after all of its keys are set.
        store->Save();
    }
    // Each window is assigned before its save call, so what is saved is the generated window.
    // These loops cover the same families and counts as forEachWindow.
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
        *model.liveWall.win[w] = window(LIVE, 0, 0, w);
        model.saveIniWin(w);
    }
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
        *model.unicast.win[w] = window(UNICAST, 0, 0, w);
        model.saveIniUniWin(w);
    }
    for (int s = 0; s < VS_SCENES; ++s) {
        for (int p = 0; p < VS_PRESETS; ++p) {
            for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
                *model.scenes.wallWin[s][p][w] = window(SCENE, s, p, w);
                model.saveIniWinSence(s, p, w);
                *model.scenes.disWin[s][p][w] = window(DISPLAY, s, p, w);
                model.saveIniDisWin(s, p, w);
            }
        }
    }
}

}  // namespace wallgen

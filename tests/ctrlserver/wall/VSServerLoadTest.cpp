// Building the wall model from its files: what a first start writes, that a later start
// writes nothing and reads each file once, the stored-value rules and corrupt files.
#include <sys/resource.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <set>

#include "WallModelFixture.h"
#include "WallFiles.h"
#include "WallModelGen.h"
#include "wall/ModeFile.h"

using namespace wallgen;

namespace {

// Orders a key list by key name alone, so two files holding the same keys written in a different
// order compare equal; std::sort is not stable, so pairs sharing a name keep no fixed order.
KeyList sortedCopy(KeyList k) {
    std::sort(k.begin(), k.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return k;
}

}  // namespace

// Starts a model on an empty root, then checks three things: the set of files it leaves, the keys
// of each key file and the bytes of each live-wall block, and the globals and records it holds in
// memory.
TEST_F(WallModelTest, FirstStartWritesTheDefaultFilesExactly) {
    // /mnt/sence does not exist yet: the model makes it.
    VSServer& m = start();
    // modelFiles is a std::map, so this loop yields the names in sorted order, and the comparison
    // with firstStartFiles relies on that list being in the same order.
    std::map<std::string, FileState> files = modelFiles();
    std::vector<std::string> found;
    for (const auto& f : files) found.push_back(f.first);
    EXPECT_EQ(found, firstStartFiles());

    EXPECT_EQ(readKeys("/mnt/qelconfUnicast.ini"), firstStartUnicast());
    EXPECT_EQ(readKeys("/mnt/qelconfHVratio.ini"), firstStartRatio());
    EXPECT_EQ(readKeys("/mnt/qelconfVscreen.ini"), firstStartVscreen());
    // There are five scenes with three presets each, so fifteen scene key files; every preset file
    // of a scene must hold the same first-start keys, which depend on the scene index s alone.
    for (int s = 0; s < 5; ++s)
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(readKeys(scenePath(s, p)), firstStartScene(s)) << s << p;

    // Window 5's block is compared byte for byte with the 36-byte head below followed by zeros.
    const std::string w05 = readBytes("/mnt/qelconfVWin_05.ini");
    const unsigned char head[36] = {5,    0,    0, 0, 5, 0, 0, 0, 1,    0, 0, 0,
                                    0,    0,    0, 0, 1, 0, 0, 0, 0x80, 7, 0, 0,
                                    0xff, 0x0e, 0, 0, 0, 0, 0, 0, 0x37, 4, 0, 0};
    // 36 head bytes plus 168 zero bytes make 204, the block size the loop below requires of all 80
    // windows.
    EXPECT_EQ(w05, std::string(reinterpret_cast<const char*>(head), 36) + std::string(168, '\0'));
    // For each of the 80 live-wall blocks, the words up to offset 36 must match
    // firstStartWindow(w), and the 168 bytes from offset 36 (the url and name fields) must all be
    // zero.
    for (uint32_t w = 0; w < 80; ++w) {
        const std::string bytes = readBytes(num("/mnt/qelconfVWin_%02d.ini", w));
        EXPECT_EQ(bytes.size(), 204u);
        EXPECT_EQ(words(bytes), firstStartWindow(w)) << "window " << w;
        EXPECT_EQ(bytes.substr(36), std::string(168, '\0')) << "window " << w;
    }

    // The model in memory: the same defaults.
    EXPECT_EQ(iScreenRows, 2);
    EXPECT_EQ(iVScreenWidth, 3840);
    EXPECT_EQ(m.liveWall.record->splitnum[3], 1);
    EXPECT_EQ(m.liveWall.record->splitnum[4], 5);  // cells past the grid keep the fresh record's 5
    EXPECT_EQ(m.unicast.record->splitnum[199], 1);
    EXPECT_EQ(m.ratio.record->hor, 16);
    EXPECT_EQ(m.modes.counts.modeMax, 4);
    // The extra record dbl carries number 80, one past the last live window 79, with every other
    // field zero.
    EXPECT_TRUE(sameWin(m.liveWall.dbl, VWin(80, 0, 0, 0, 0, 0, 0, 0, 0, "", "")));
}

// Counts writes during a first start, then checks that a second start on those files changes
// nothing and opens each file at most once.
TEST_F(WallModelTest, FirstStartSavesEachFileOnceAndALaterStartWritesNothing) {
    // Unlike the first test, the scene directory exists before the start; mkdir returning 0 proves
    // it did not exist before.
    ASSERT_EQ(mkdir(file("/mnt/sence").c_str(), 0755), 0);
    Watch watch(root);
    start();
    const std::map<std::string, FileState> first = modelFiles();
    // A first start leaves exactly 98 files, and this map is the baseline for the second start.
    ASSERT_EQ(first.size(), 98u);
    // Temporary files of the replacing writes and the commit list are not model files, so they are
    // skipped; every other path seen must be a model file written exactly once.
    for (const auto& e : watch.take()) {
        // The replacing writes and the list that lands them together.
        if (e.first.find(".tmp-") != std::string::npos) continue;
        if (e.first.find("qelcommit.list") != std::string::npos) continue;
        EXPECT_TRUE(first.count(e.first)) << e.first << " touched";
        EXPECT_EQ(e.second.written, 1) << e.first;
    }

    start();
    // An overflowed watch may have dropped events, and then an empty event list would prove
    // nothing, so the test stops here.
    ASSERT_FALSE(watch.overflowed);
    // These events belong to the second start: none may write or change a file, and none may open
    // a file twice.
    for (const auto& e : watch.take()) {
        EXPECT_EQ(e.second.written + e.second.other, 0) << e.first << " changed";
        EXPECT_LE(e.second.opened, 1) << e.first;
    }
    EXPECT_EQ(modelFiles(), first);
}

// The destructor neither saves nor brings back a file deleted under the model (as the factory
// reset deletes them).
TEST_F(WallModelTest, DestroyingTheModelWritesNoFile) {
    start();
    // Two files are deleted under a running model; the destructor must neither recreate nor
    // rewrite them.
    ASSERT_EQ(unlink(file("/mnt/qelconfVscreen.ini").c_str()), 0);
    ASSERT_EQ(unlink(file("/mnt/sence/qelconfVSence_02_01.ini").c_str()), 0);
    // WriteInt with false leaves the change held in the store only; after the reset the file still
    // reads 0, so destroying the model does not write pending store changes to disk.
    model->unicast.store->WriteInt("unicastCurIndex", 9, false);  // a change never saved
    const std::map<std::string, FileState> before = modelFiles();
    // reset() runs the VSServer destructor while the deleted files are still absent.
    model.reset();
    EXPECT_EQ(modelFiles(), before);
    EXPECT_EQ(value("/mnt/qelconfUnicast.ini", "unicastCurIndex"), Json::Value(0));
}

namespace {

// Checks a model loaded from the full model's files.
void expectFullModel(VSServer& m) {
    using namespace wallgen;
    // In a void helper, ASSERT only returns from the helper; that still keeps the dereferences
    // below from running on a null record.
    ASSERT_TRUE(m.liveWall.record && m.unicast.record && m.ratio.record && m.multicast.record);
    // GRID and the cell and window helpers come from wallgen, so every expectation here is what
    // the generator wrote, read back through the model.
    EXPECT_EQ(iScreenRows, GRID);
    EXPECT_EQ(iScreenColumns, GRID);
    EXPECT_EQ(iScreenHorCut, 3);
    EXPECT_EQ(iScreenVerCut, 4);
    EXPECT_EQ(iVScreenWidth, 7680);
    EXPECT_EQ(iVScreenHeight, 4320);
    EXPECT_EQ(iRScreenWidth, 1920);
    EXPECT_EQ(iRScreenHeight, 1080);
    const VScreen& wall = *m.liveWall.record;
    EXPECT_EQ(int(wall.rows), GRID);
    EXPECT_EQ(int(wall.columns), GRID);
    EXPECT_EQ(wall.width, 7680u);
    // The first 16 live-wall cells must carry the generator's LIVE values for scene 0, preset 0.
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(wall.ip[c], cellIp(LIVE, 0, 0, c));
        EXPECT_EQ(wall.name[c], cellName(LIVE, 0, 0, c));
        EXPECT_EQ(wall.splitnum[c], cellSplit(c));
    }
    EXPECT_EQ(iUnicastCurIndex, UNICAST_CURRENT);
    EXPECT_EQ(m.unicast.record->curIndex, UNICAST_CURRENT);
    // All 200 unicast cells are compared, not only those inside the grid.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(m.unicast.record->ip[i], cellIp(UNICAST, 0, 0, i));
        EXPECT_EQ(m.unicast.record->name[i], cellName(UNICAST, 0, 0, i));
        EXPECT_EQ(m.unicast.record->splitnum[i], cellSplit(i));
    }
    EXPECT_EQ(m.ratio.record->index, 2);
    EXPECT_EQ(m.ratio.record->hor, 4);
    EXPECT_EQ(m.ratio.record->ver, 3);
    EXPECT_EQ(m.ratio.record->horUserDef, 21);
    EXPECT_EQ(m.ratio.record->verUserDef, 9);
    // The five globals must agree with the ratio record, so the load must fill both from the same
    // file.
    EXPECT_EQ(std::vector<int>({iHVratioIndex, iHVratioHor, iHVratioVer, iHVratioHorUserDef,
                                iHVratioVerUserDef}),
              std::vector<int>({2, 4, 3, 21, 9}));
    EXPECT_EQ(int(wall.horCut), 3);
    EXPECT_EQ(int(wall.verCut), 4);
    EXPECT_EQ(wall.height, 4320u);
    EXPECT_EQ(m.unicast.record->width, 1920);
    EXPECT_EQ(m.unicast.record->height, 1080);
    // The multicast texts come back cut to 127 and 39 bytes, the same lengths the url and name
    // fields of a window block keep.
    EXPECT_EQ(m.multicast.record->winUrl.size(), 127u);
    EXPECT_EQ(m.multicast.record->winUrlName.size(), 39u);
    EXPECT_EQ(m.modes.counts.modeActive, 2);
    // Each scene's cut is 5 x 6 while the live wall's is 3 x 4, so a load that mixed up the two
    // families would show here.
    for (int s = 0; s < 5; ++s) {
        ASSERT_TRUE(m.scenes.record[s]);
        EXPECT_EQ(int(m.scenes.record[s]->id), s);
        EXPECT_EQ(int(m.scenes.record[s]->valid), 1);
        EXPECT_EQ(int(m.scenes.record[s]->curPreset), 1);
        EXPECT_EQ(m.scenes.record[s]->name.size(), 39u);
        EXPECT_EQ(sSenceScreenName[s], m.scenes.record[s]->name);
        EXPECT_EQ(sSenceScreenPicSrc[s], m.scenes.record[s]->picSrc);
        EXPECT_EQ(m.scenes.record[s]->picSrc.size(), 60u);
        // Each scene's globals must match the values its preset records carry below.
        EXPECT_EQ(
            std::vector<int>({iSenceScreenRows[s], iSenceScreenColumns[s], iSenceScreenHorCut[s],
                              iSenceScreenVerCut[s], iSenceVScreenWidth[s], iSenceVScreenHeight[s],
                              iSenceScreenId[s], iSenceScreenValid[s], iSenceScreenCurPreset[s]}),
            std::vector<int>({GRID, GRID, 5, 6, 7680, 4320, s, 1, 1}));
        for (int p = 0; p < 3; ++p) {
            const VSenceScreen& rec = *m.scenes.presets[s][p];
            EXPECT_EQ(int(rec.rows), GRID);
            EXPECT_EQ(int(rec.columns), GRID);
            EXPECT_EQ(int(rec.horCut), 5);
            EXPECT_EQ(int(rec.verCut), 6);
            EXPECT_EQ(rec.width, 7680u);
            EXPECT_EQ(rec.height, 4320u);
            EXPECT_EQ(rec.disWidth, 1920u);
            EXPECT_EQ(rec.disHeight, 1080u);
            for (int c = 0; c < 16; ++c) {
                EXPECT_EQ(rec.screenIP[c], cellIp(SCENE, s, p, c));
                EXPECT_EQ(rec.screenName[c], cellName(SCENE, s, p, c));
                EXPECT_EQ(rec.screenSplitnum[c], cellSplit(c));
                EXPECT_EQ(rec.disIP[c], cellIp(DISPLAY, s, p, c));
                EXPECT_EQ(rec.disName[c], cellName(DISPLAY, s, p, c));
                EXPECT_EQ(rec.disSplitnum[c], cellSplit(c));
            }
            // Both the working records (wallWin, disWin) and the Org copies must equal what the
            // generator wrote, so one load fills both.
            for (int w = 0; w < 80; ++w) {
                EXPECT_TRUE(sameWin(*m.scenes.wallWin[s][p][w], window(SCENE, s, p, w)));
                EXPECT_TRUE(sameWin(*m.scenes.wallWinOrg[s][p][w], window(SCENE, s, p, w)));
                EXPECT_TRUE(sameWin(*m.scenes.disWin[s][p][w], window(DISPLAY, s, p, w)));
                EXPECT_TRUE(sameWin(*m.scenes.disWinOrg[s][p][w], window(DISPLAY, s, p, w)));
            }
        }
    }
    for (int w = 0; w < 80; ++w) {
        EXPECT_TRUE(sameWin(*m.liveWall.win[w], window(LIVE, 0, 0, w)));
        EXPECT_TRUE(sameWin(*m.liveWall.winOrg[w], window(LIVE, 0, 0, w)));
    }
    // All 1000 unicast windows, including those whose number exceeds one byte, are compared with
    // their Org copies.
    for (int w = 0; w < 1000; ++w) {
        EXPECT_TRUE(sameWin(*m.unicast.win[w], window(UNICAST, 0, 0, w)));
        EXPECT_TRUE(sameWin(*m.unicast.winOrg[w], window(UNICAST, 0, 0, w)));
    }
}

// Calls every block save of the four families, 80 live, 1000 unicast and 5 × 3 × 80 = 1200 each of
// scene and display windows, 3480 in all, and sums the results; a save returns 1 only when it
// wrote, so a total of 0 means nothing on disk changed.
int saveEverything(VSServer& m) {
    int written = 0;
    for (int w = 0; w < 80; ++w) written += m.saveIniWin(w);
    for (int w = 0; w < 1000; ++w) written += m.saveIniUniWin(w);
    for (int s = 0; s < 5; ++s)
        for (int p = 0; p < 3; ++p)
            for (int w = 0; w < 80; ++w)
                written += m.saveIniWinSence(s, p, w) + m.saveIniDisWin(s, p, w);
    return written;
}

}  // namespace

// A full model, written by the generator or by a model through its own stores and saves,
// loads back whole, reads each block file once, and saving it again changes nothing.
TEST_F(WallModelTest, FullModelRoundTrip) {
    // Each case fills an empty root with a full model in its own way: the generator writes the
    // files directly, or a started model is filled in memory and saved through its own stores.
    struct Case {
        const char* writer;
        std::function<void(WallModelTest&)> write;
    };
    const Case cases[] = {
        {"generator",
         [](WallModelTest& t) {
             std::string error;
             ASSERT_TRUE(wallgen::writeFiles(t.root, &error)) << error;
         }},
        {"model",
         [](WallModelTest& t) {
             VSServer& m = t.start();
             wallgen::fill(m);
             // A total of 0 means fill has already stored every block, so a second round of saves
             // finds nothing to write.
             EXPECT_EQ(saveEverything(m), 0);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.writer);
        model.reset();
        // Removes every /mnt file starting with q and the whole scene directory, so each case
        // starts from nothing; the model is reset first so that no model from the previous case is
        // still alive.
        ASSERT_EQ(::system(("rm -rf '" + root + "/mnt/'q* '" + root + "/mnt/sence'").c_str()), 0);
        k.write(*this);
        const std::map<std::string, FileState> files = modelFiles();
        // 3480 block files, one for each save in saveEverything, plus 20 key files.
        ASSERT_EQ(files.size(), 3480u + 20u);  // blocks and key files
        {
            Watch watch(root);
            VSServer& m = start();
            expectFullModel(m);
            ASSERT_FALSE(watch.overflowed);
            int blocks = 0;
            // Here each file must be opened exactly once and written never; paths containing Win
            // count as blocks, except the mode list file, whose name also contains Win.
            for (const auto& e : watch.take()) {
                EXPECT_EQ(e.second.written + e.second.other, 0) << e.first << " changed";
                EXPECT_EQ(e.second.opened, 1) << e.first;
                blocks += e.first.find("Win") != std::string::npos &&
                          e.first.find("ModeAll") == std::string::npos;
            }
            EXPECT_EQ(blocks, 3480);
            // Saving again after the load writes nothing, so every loaded record equals its bytes
            // on disk.
            EXPECT_EQ(saveEverything(m), 0);
        }
        // Once the watch scope ends, the file map must be the same as before the start.
        EXPECT_EQ(modelFiles(), files);
    }
}

// A start after a factory reset finds emptied and deleted files and must build from them
// exactly the files and keys of a first start, for every family: no key of the full model
// before it survives, and none is missing.
TEST_F(WallModelTest, AStartAfterAFactoryResetWritesTheFirstStartKeys) {
    std::string error;
    ASSERT_TRUE(wallgen::writeFiles(root, &error)) << error;
    // Runs the factory reset on a model started from the full files, then destroys that model, so
    // the next start sees only what the reset left.
    ASSERT_TRUE(start().blFactoryResetToDefault());
    model.reset();

    VSServer& m = start();
    std::vector<std::string> expected = firstStartFiles();
    // The mode list file stays after the reset in addition to the first-start files, and it must
    // hold no keys.
    expected.push_back("/mnt/qelconfVWinModeAll.ini");  // emptied, never written at a start
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found;
    for (const auto& f : modelFiles()) found.push_back(f.first);
    EXPECT_EQ(found, expected);

    EXPECT_EQ(readKeys("/mnt/qelconfUnicast.ini"), firstStartUnicast());
    EXPECT_EQ(readKeys("/mnt/qelconfHVratio.ini"), firstStartRatio());
    EXPECT_EQ(readKeys("/mnt/qelconfVscreen.ini"), firstStartVscreen());
    EXPECT_EQ(readKeys("/mnt/qelconfVWinModeAll.ini"), KeyList{});
    for (int s = 0; s < 5; ++s)
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(readKeys(scenePath(s, p)), firstStartScene(s)) << s << p;

    // The families without a file read their defaults.
    EXPECT_EQ(m.multicast.record->winUrl, "");
    // No file restores the multicast texts or the mode counts, so they come back as empty texts, a
    // capacity of 4 and no active modes.
    EXPECT_EQ(m.multicast.record->winUrlName, "");
    EXPECT_EQ(m.modes.counts.modeMax, 4);
    EXPECT_EQ(m.modes.counts.modeActive, 0);
}

// Every file of the full model belongs to a registered family, a start opens every store of
// every family, and the factory reset leaves each of their files deleted or without keys: a
// family is loaded and reset by its registration alone.
TEST_F(WallModelTest, StartAndFactoryResetWalkEveryRegisteredFamily) {
    std::string error;
    ASSERT_TRUE(wallgen::writeFiles(root, &error)) << error;
    const std::map<std::string, FileState> full = modelFiles();
    VSServer& m = start();
    // An empty family list would let the loops below pass without checking anything.
    ASSERT_FALSE(m.families().empty());
    std::set<std::string> stored;
    // forEachStore visits each store of a family; a store that tests false was never opened by the
    // start.
    for (WallFamily* family : m.families())
        family->forEachStore([&](ConfStore& store) {
            EXPECT_TRUE(store) << "a store the start left unopened";
            if (store) stored.insert(store->fileName());
        });
    // Every file of the full model must belong to some store; a file that no family registers
    // would fail here.
    for (const auto& f : full) EXPECT_EQ(stored.count(f.first), 1u) << f.first;
    // A registered store the full model leaves without a file (a family the generator does not
    // know, the window modes' slots) gets one, so that the reset must remove it too.
    for (WallFamily* family : m.families())
        family->forEachStore([&](ConfStore& store) {
            // Skips unopened stores and stores whose file already exists, so only stores the
            // generator left without a file are probed.
            if (!store || exists(store->fileName())) return;
            // Block stores get a 204-byte block with its first byte 1 and the rest zero; an
            // all-zero block could be skipped as equal to a missing file's record.
            if (store->fileMode() == QelConfig::MODE_BLOCK) {
                unsigned char bytes[204] = {1};
                EXPECT_EQ(store->SaveBlock(0, bytes, sizeof bytes), 1) << store->fileName();
            } else {
                // Key stores get a probe key, with true this time, unlike the held change in the
                // destructor test, so the file appears on disk.
                store->WriteInt("probe", 1, true);
            }
            EXPECT_TRUE(exists(store->fileName())) << store->fileName();
        });

    // After the reset, every store file must be gone, or be a JSON text starting with { that has
    // no keys; rfind with position 0 is a prefix test.
    ASSERT_TRUE(m.blFactoryResetToDefault());
    for (const std::string& name : stored)
        EXPECT_TRUE(!exists(name) || (readBytes(name).rfind("{", 0) == 0 && readKeys(name).empty()))
            << name;
}

namespace {

// Builds a 204-byte block with little-endian words at offsets 0, 4, 8 and 20 and the url from
// offset 36, all else zero; a url longer than 128 bytes would run into the name field.
std::string block(uint32_t win, uint32_t winId, uint32_t used, uint32_t hStart,
                  const std::string& url) {
    std::string b(204, '\0');
    auto put = [&](int at, uint32_t v) {
        // Byte i takes bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
    };
    put(0, win);
    put(4, winId);
    put(8, used);
    put(20, hStart);
    b.replace(36, url.size(), url);
    return b;
}

// A stored-value or corrupt-file case: files changed after a first start, then a restart.
struct LoadCase {
    // Shown through SCOPED_TRACE so that a failure names its case.
    const char* name;
    // Runs after a first start has laid down its files and before the restart, so it edits real
    // first-start files.
    std::function<void(WallModelTest&)> prepare;
    // Gets the fixture and the restarted model to check the files and records.
    std::function<void(WallModelTest&, VSServer&)> check;
    const char* log;  // a text the restart must print, or null
};

}  // namespace

// Runs each case through the same steps: wipe the files, start once, destroy that model, let the
// case edit the files, then restart with stderr captured.
class WallModelLoadTable : public WallModelTest {
public:
    void run(const std::vector<LoadCase>& cases) {
        for (const LoadCase& k : cases) {
            SCOPED_TRACE(k.name);
            model.reset();
            ASSERT_EQ(::system(("rm -rf '" + root + "/mnt/'q* '" + root + "/mnt/sence'").c_str()),
                      0);
            start();
            model.reset();
            k.prepare(*this);
            ::testing::internal::CaptureStderr();
            // createNew is called directly rather than through start() so that the capture covers
            // only this load.
            VSServer* m = VSServer::createNew(*env, *server);
            const std::string log = ::testing::internal::GetCapturedStderr();
            // The model takes ownership before the null check, so the new model is still destroyed
            // if the assertion returns.
            model.reset(m);
            ASSERT_TRUE(m);
            if (k.log) {
                EXPECT_NE(log.find(k.log), std::string::npos) << log;
            }
            k.check(*this, *m);
        }
    }
};

TEST_F(WallModelLoadTable, StoredValueRules) {
    run({
        {"a wall of 3 rows and 0 columns counts as new",
         [](WallModelTest& t) {
             // Three rows by zero columns is no valid grid, so the file is treated as new: the
             // grid becomes 2 × 2, the stored address is emptied, and the log names the file.
             t.writeKeys("/mnt/qelconfVscreen.ini",
                         {{"screenRows", 3}, {"screenColumns", 0}, {"screenIP_00", "10.0.0.1"}});
         },
         [](WallModelTest& t, VSServer& m) {
             EXPECT_EQ(iScreenRows, 2);
             EXPECT_EQ(iScreenColumns, 2);
             EXPECT_EQ(m.liveWall.record->ip[0], "");
             EXPECT_EQ(t.value("/mnt/qelconfVscreen.ini", "screenRows"), Json::Value(2));
             EXPECT_EQ(t.value("/mnt/qelconfVscreen.ini", "screenColumns"), Json::Value(2));
             EXPECT_EQ(t.value("/mnt/qelconfVscreen.ini", "screenIP_00"), Json::Value(""));
         },
         "/mnt/qelconfVscreen.ini"},
        {"the last preset's grid decides: an empty preset 0 is loaded as it stands",
         [](WallModelTest& t) {
             // Preset 0's file is empty, and preset 2 holds scene 1's first-start keys with an
             // edited name; the scene record takes its name and valid flag from preset 2, while
             // preset 0 stays empty on disk and loads 0 rows.
             t.writeBytes(scenePath(1, 0), "");
             KeyList k = firstStartScene(1);
             k[0].second = "from preset 2";
             k[2].second = 1;
             t.writeKeys(scenePath(1, 2), k);
         },
         [](WallModelTest& t, VSServer& m) {
             EXPECT_EQ(t.readBytes(scenePath(1, 0)), "");
             EXPECT_EQ(int(m.scenes.presets[1][0]->rows), 0);
             EXPECT_EQ(int(m.scenes.presets[1][2]->rows), 2);
             EXPECT_EQ(m.scenes.record[1]->name, "from preset 2");
             EXPECT_EQ(int(m.scenes.record[1]->valid), 1);
         },
         nullptr},
        {"a last preset without a grid rebuilds the scene",
         [](WallModelTest& t) {
             // Presets 0 and 1 hold full keys, but preset 2 holds only a name and so no grid; the
             // restart rewrites all three presets with first-start keys (preset 2 in another
             // order, hence sortedCopy) and deletes the scene's window blocks, including those of
             // presets 1 and 2.
             for (int p = 0; p < 2; ++p) {
                 KeyList k = firstStartScene(3);
                 k[0].second = "old";
                 t.writeKeys(scenePath(3, p), k);
             }
             t.writeKeys(scenePath(3, 2), {{"screensenceName", "old"}});
             t.writeBytes("/mnt/sence/qelconfVWinSence_03_01_05.ini", block(5, 5, 1, 0, "u"));
             t.writeBytes("/mnt/sence/qelconfDisWin_03_02_79.ini", block(79, 79, 1, 0, "u"));
         },
         [](WallModelTest& t, VSServer& m) {
             KeyList expected = firstStartScene(3);
             for (int p = 0; p < 2; ++p) EXPECT_EQ(t.readKeys(scenePath(3, p)), expected);
             EXPECT_EQ(sortedCopy(t.readKeys(scenePath(3, 2))), sortedCopy(expected));
             EXPECT_EQ(m.scenes.record[3]->name, "");
             EXPECT_FALSE(t.exists("/mnt/sence/qelconfVWinSence_03_01_05.ini"));
             EXPECT_FALSE(t.exists("/mnt/sence/qelconfDisWin_03_02_79.ini"));
         },
         nullptr},
        {"an empty unicast address keeps its stored split; a missing one loads 0",
         [](WallModelTest& t) {
             // Slot 3 has an empty address but a name and split 4; it keeps the split and loses
             // the name. Slot 4 has an address and keeps both, and slot 5, with no keys at all,
             // loads split 0.
             t.writeKeys("/mnt/qelconfUnicast.ini", {{"unicastCurIndex", 0},
                                                     {"unicastip_03", ""},
                                                     {"unicastname_03", "n3"},
                                                     {"unicastsplitnum_03", 4},
                                                     {"unicastip_04", "10.1.1.4"},
                                                     {"unicastname_04", "n4"},
                                                     {"unicastsplitnum_04", 4}});
         },
         [](WallModelTest&, VSServer& m) {
             EXPECT_EQ(m.unicast.record->splitnum[3], 4);
             EXPECT_EQ(m.unicast.record->name[3], "");
             EXPECT_EQ(m.unicast.record->splitnum[4], 4);
             EXPECT_EQ(m.unicast.record->name[4], "n4");
             EXPECT_EQ(m.unicast.record->splitnum[5], 0);
         },
         nullptr},
        {"the current unicast slot alone is laid out",
         [](WallModelTest& t) {
             // With current slot 7 and split 4, only windows 35 to 38 (7 × 5 = 35) get positions;
             // window 39 and all windows of other slots stay unused and zero.
             t.writeKeys(
                 "/mnt/qelconfUnicast.ini",
                 {{"unicastCurIndex", 7}, {"unicastip_07", "10.1.1.7"}, {"unicastsplitnum_07", 4}});
         },
         [](WallModelTest&, VSServer& m) {
             // The quadrants of a 1920 × 1080 area: x spans 0–959 and 960–1919, y spans 0–535 and
             // 536–1079.
             const int expected[4][4] = {{0, 0, 959, 535},
                                         {960, 0, 1919, 535},
                                         {0, 536, 959, 1079},
                                         {960, 536, 1919, 1079}};
             for (int k = 0; k < 4; ++k) {
                 const WinPos& p = *m.unicast.winPos[35 + k];
                 EXPECT_EQ(p.used, 1);
                 EXPECT_EQ(std::vector<int>({p.x0, p.y0, p.x1, p.y1}),
                           std::vector<int>(expected[k], expected[k] + 4));
             }
             EXPECT_EQ(m.unicast.winPos[39]->used, 0);
             for (int w : {0, 34, 40, 999}) {
                 const WinPos& p = *m.unicast.winPos[w];
                 EXPECT_EQ(std::vector<int>({p.used, p.x0, p.y0, p.x1, p.y1}),
                           std::vector<int>(5, 0))
                     << w;
             }
         },
         nullptr},
        {"a stored unicast window keeps its number, a missing one gets its own",
         [](WallModelTest& t) {
             // The file of unicast window 120 stores number 12.
             t.writeBytes("/mnt/qelconfUWin_120.ini", block(12, 0, 1, 7, "rtsp://x"));
         },
         [](WallModelTest&, VSServer& m) {
             // In these expectations VWin takes the window number first and winId last, so
             // block(12, 0, 1, 7, …) reads as win 12, used 1, hStart 7 and winId 0.
             EXPECT_TRUE(
                 sameWin(*m.unicast.win[120], VWin(12, 1, 0, 0, 7, 0, 0, 0, 0, "rtsp://x", "")));
             EXPECT_TRUE(sameWin(*m.unicast.winOrg[120], *m.unicast.win[120]));
             // Window 121 has no file and gets its own number 121.
             EXPECT_TRUE(sameWin(*m.unicast.win[121], VWin(121, 0, 0, 0, 0, 0, 0, 0, 0, "", "")));
             // The number is held in a byte, so window 999 carries 999 % 256 = 231.
             EXPECT_EQ(int(m.unicast.win[999]->win), 999 % 256);
             EXPECT_EQ(m.unicast.win[999]->winId, 0u);
         },
         nullptr},
        {"no ratio index: the ratio file is written with its defaults",
         [](WallModelTest& t) {
             // Without HVratioCurIndex the whole file is rewritten with its defaults, and the
             // stored HVratioHor 4 is dropped in favour of 16.
             t.writeKeys("/mnt/qelconfHVratio.ini", {{"HVratioHor", 4}});
         },
         [](WallModelTest& t, VSServer& m) {
             EXPECT_EQ(sortedCopy(t.readKeys("/mnt/qelconfHVratio.ini")),
                       sortedCopy(firstStartRatio()));
             EXPECT_EQ(m.ratio.record->hor, 16);
             EXPECT_EQ(iHVratioVer, 9);
         },
         nullptr},
        {"a stored ratio reads missing keys as 0",
         [](WallModelTest& t) {
             // With an index present the file stays as stored, two keys, and the missing
             // HVratioHor loads as 0.
             t.writeKeys("/mnt/qelconfHVratio.ini", {{"HVratioCurIndex", 1}, {"HVratioVer", 3}});
         },
         [](WallModelTest& t, VSServer& m) {
             EXPECT_EQ(t.readKeys("/mnt/qelconfHVratio.ini").size(), 2u);
             EXPECT_EQ(m.ratio.record->index, 1);
             EXPECT_EQ(m.ratio.record->hor, 0);
             EXPECT_EQ(m.ratio.record->ver, 3);
         },
         nullptr},
        {"a stored wall of 1 x 3 with the cell size of the last preset",
         [](WallModelTest& t) {
             // A live wall of 1 × 3 with width 3000, and preset 2 of scene 4 given a cell size of
             // 1000 × 500; the last preset sets iRScreenWidth.
             t.writeKeys("/mnt/qelconfVscreen.ini", {{"screenRows", 1},
                                                     {"screenColumns", 3},
                                                     {"screenWidth", 3000},
                                                     {"screenSplitnum_01", 4},
                                                     {"screenIP_02", "10.2.2.2"},
                                                     {"screenSplitnum_02", 5}});
             KeyList k = firstStartScene(4);
             k[k.size() - 50].second = 1000;  // disWidth of scene 4, preset 2
             k[k.size() - 49].second = 500;
             ASSERT_EQ(k[k.size() - 50].first, "disWidth");
             t.writeKeys(scenePath(4, 2), k);
         },
         [](WallModelTest&, VSServer& m) {
             EXPECT_EQ(iRScreenWidth, 1000);
             EXPECT_EQ(m.liveWall.record->width, 3000u);
             EXPECT_EQ(m.liveWall.record->splitnum[0], 1);
             EXPECT_EQ(m.liveWall.record->splitnum[1],
                       4);  // a cell without a decoder keeps its split
             EXPECT_EQ(m.liveWall.record->splitnum[2], 5);
             EXPECT_EQ(m.liveWall.record->splitnum[3], 5);
             // Cell 2 of a grid with cells 1000 wide starts at x = 2 × 1000 = 2000 and ends at
             // 2999; the first of its five windows spans rows 0 to 367.
             const WinPos& p = *m.liveWall.winPos[10];  // cell 2, split 5, 1000 x 500 cells
             EXPECT_EQ(std::vector<int>({p.used, p.x0, p.y0, p.x1, p.y1}),
                       std::vector<int>({1, 2000, 0, 2999, 367}));
             // The scene's own display windows use the preset's cell width too: 1000 wide ends at
             // x 999.
             EXPECT_EQ(m.scenes.disWinPos[4][2][0]->x1, 999);
         },
         nullptr},
        {"a scene cell without a decoder keeps its stored split",
         [](WallModelTest& t) {
             // Every screenSplitnum key of scene 2 is set to 4 in all three presets, and each must
             // load as 4.
             KeyList k = firstStartScene(2);
             for (auto& kv : k)
                 if (kv.first.rfind("screenSplitnum_", 0) == 0) kv.second = 4;
             for (int p = 0; p < 3; ++p) t.writeKeys(scenePath(2, p), k);
         },
         [](WallModelTest&, VSServer& m) {
             for (int p = 0; p < 3; ++p)
                 for (int c = 0; c < 4; ++c)
                     EXPECT_EQ(m.scenes.presets[2][p]->screenSplitnum[c], 4);
         },
         nullptr},
        {"over-long names and addresses are cut, never inside a UTF-8 sequence",
         [](WallModelTest& t) {
             // Texts longer than their fields: a 400-byte address, a name of 62 bytes plus the two
             // bytes of an e-acute, a 300-byte multicast url and a 400-byte scene name.
             t.writeKeys("/mnt/qelconfVscreen.ini",
                         {{"screenRows", 2},
                          {"screenColumns", 2},
                          {"screenIP_00", std::string(400, '1')},
                          {"screenName_00", std::string(62, 'n') + "\xc3\xa9"}});
             t.writeKeys("/mnt/qelconfMulticast.ini",
                         {{"winUrl", std::string(300, 'u')}, {"winUrlName", "m"}});
             KeyList k = firstStartScene(1);
             k[0].second = std::string(400, 's');
             for (int p = 0; p < 3; ++p) t.writeKeys(scenePath(1, p), k);
         },
         [](WallModelTest&, VSServer& m) {
             // 400 bytes are cut to 63; the name's 64 bytes are cut to 62, dropping the whole
             // e-acute rather than leaving one byte of it.
             EXPECT_EQ(m.liveWall.record->ip[0], std::string(63, '1'));
             EXPECT_EQ(m.liveWall.record->name[0], std::string(62, 'n'));
             EXPECT_EQ(m.multicast.record->winUrl, std::string(127, 'u'));
             EXPECT_EQ(m.multicast.record->winUrlName, "m");
             EXPECT_EQ(m.scenes.record[1]->name, std::string(63, 's'));
         },
         "bytes cut to"},
    });
}

// Window-mode counts that address no slot: the capacity is taken as the four slots, the count
// as the slots up to the last valid mode file, so that an add never overwrites a stored mode.
TEST_F(WallModelLoadTable, OutOfRangeModeCountsFollowTheModeFiles) {
    // Encodes a snapshot that has only its name set into the bytes of a mode file.
    auto mode = [](const char* name) {
        std::unique_ptr<ModeSnapshot> snap(new ModeSnapshot());
        snap->name = name;
        const std::vector<unsigned char> b = encodeModeFile(*snap);
        return std::string(b.begin(), b.end());
    };
    const std::string one = mode("one"), two = mode("two");
    struct Counts {
        int modeMax, modeActive, slots, wantMax, wantActive;
    };
    // Each row gives stored modeMax and modeActive, the number of slot files written, and the
    // expected counts: -3/-1 with two slot files gives 4 and 2, 9/7 with one gives 4 and 1, 4/-1
    // with none gives 4 and 0, and 3/1 is in range and kept.
    for (const Counts& c : {Counts{-3, -1, 2, 4, 2}, Counts{9, 7, 1, 4, 1}, Counts{4, -1, 0, 4, 0},
                            Counts{3, 1, 1, 3, 1}}) {
        run({{"mode counts",
              [&](WallModelTest& t) {
                  t.writeKeys("/mnt/qelconfVWinModeAll.ini",
                              {{"modeMax", c.modeMax}, {"modeActive", c.modeActive}});
                  if (c.slots > 0) t.writeBytes("/mnt/qelconfVWinMode_00.ini", one);
                  if (c.slots > 1) t.writeBytes("/mnt/qelconfVWinMode_01.ini", two);
              },
              [&](WallModelTest& t, VSServer& m) {
                  SCOPED_TRACE(std::to_string(c.modeMax) + " " + std::to_string(c.modeActive));
                  EXPECT_EQ(m.modes.counts.modeMax, c.wantMax);
                  EXPECT_EQ(m.modes.counts.modeActive, c.wantActive);
                  // The list query writes nothing.
                  const std::string list = t.readBytes("/mnt/qelconfVWinModeAll.ini");
                  VWMode got;
                  EXPECT_EQ(m.modeCommands.blGetWinMode(got), 1);
                  EXPECT_EQ(got.modeMax, c.wantMax);
                  EXPECT_EQ(t.readBytes("/mnt/qelconfVWinModeAll.ini"), list);
                  if (c.slots > 0 && c.wantActive > 0) {
                      EXPECT_EQ(got.modeName[0], "one");
                  }
                  std::string name = "three";
                  // An add needs a free slot, so the active count must stay below the capacity.
                  ASSERT_LT(c.wantActive, c.wantMax);
                  EXPECT_EQ(m.modeCommands.blAddWinMode(&name[0]), 1);
                  if (c.slots > 0) {
                      EXPECT_EQ(t.readBytes("/mnt/qelconfVWinMode_00.ini"), one);
                  }
                  if (c.slots > 1) {
                      EXPECT_EQ(t.readBytes("/mnt/qelconfVWinMode_01.ini"), two);
                  }
                  // The added mode must land in slot wantActive, right after the stored ones,
                  // while slots 0 and 1 keep their bytes.
                  std::string added;
                  const std::string bytes =
                      t.readBytes("/mnt/qelconfVWinMode_0" + std::to_string(c.wantActive) + ".ini");
                  EXPECT_TRUE(modeFileName(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           bytes.size(), added));
                  EXPECT_EQ(added, "three");
              },
              nullptr}});
    }
}

// A FIFO where a key file or a window block belongs neither stops the start nor is replaced:
// it loads as missing, and a save of that window fails at once.
TEST_F(WallModelLoadTable, FifosLoadAsMissingAndAreNeverWritten) {
    // The ratio file and live block 3 are replaced by FIFOs; the load must notice they are no
    // regular files and log that.
    run({{"FIFOs at the ratio file and at a live-wall block",
          [](WallModelTest& t) {
              ASSERT_EQ(unlink(t.file("/mnt/qelconfHVratio.ini").c_str()), 0);
              ASSERT_EQ(mkfifo(t.file("/mnt/qelconfHVratio.ini").c_str(), 0644), 0);
              ASSERT_EQ(unlink(t.file("/mnt/qelconfVWin_03.ini").c_str()), 0);
              ASSERT_EQ(mkfifo(t.file("/mnt/qelconfVWin_03.ini").c_str(), 0644), 0);
          },
          [](WallModelTest& t, VSServer& m) {
              // The ratio loads its default 16, the save of window 3 fails at once, and both paths
              // remain FIFOs afterwards.
              EXPECT_EQ(m.ratio.record->hor, 16);
              m.liveWall.win[3]->url = "rtsp://10.0.0.9/x";
              EXPECT_EQ(m.saveIniWin(3), 0);
              for (const char* f : {"/mnt/qelconfHVratio.ini", "/mnt/qelconfVWin_03.ini"}) {
                  struct stat st;
                  ASSERT_EQ(stat(t.file(f).c_str(), &st), 0);
                  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << f;
              }
          },
          "not a regular file"}});
}

// A block file shorter than a block loads as missing; the next save of its window writes it
// whole, even when the record equals the short file's bytes padded with zeros.
TEST_F(WallModelTest, AShortBlockFileIsRepairedByTheNextSave) {
    // Window 9's record is all zeros, and its file is 100 zero bytes, which padded would equal the
    // record; the save still writes because a short file counts as missing.
    VSServer& m = start();
    *m.liveWall.win[9] = VWin();
    writeBytes("/mnt/qelconfVWin_09.ini", std::string(100, '\0'));
    EXPECT_EQ(m.saveIniWin(9), 1);
    // The file now holds the full 204 zero bytes, and a second save finds nothing changed.
    EXPECT_EQ(readBytes("/mnt/qelconfVWin_09.ini"), std::string(204, '\0'));
    EXPECT_EQ(m.saveIniWin(9), 0);
}

TEST_F(WallModelLoadTable, CorruptFilesLoadAsMissing) {
    auto zeroWin = VWin();
    run({
        {"a wall file that is not JSON",
         [](WallModelTest& t) { t.writeBytes("/mnt/qelconfVscreen.ini", "{\"config\": [ {"); },
         [](WallModelTest& t, VSServer&) {
             // A file that is not JSON is rewritten with the first-start keys.
             EXPECT_EQ(t.readKeys("/mnt/qelconfVscreen.ini"), firstStartVscreen());
         },
         nullptr},
        {"a wall grid stored as text",
         [](WallModelTest& t) {
             // A row count stored as the text "2" makes the file invalid; it comes back with the
             // number 2 and 18 keys.
             t.writeKeys("/mnt/qelconfVscreen.ini", {{"screenRows", "2"}, {"screenColumns", 2}});
         },
         [](WallModelTest& t, VSServer&) {
             EXPECT_EQ(t.value("/mnt/qelconfVscreen.ini", "screenRows"), Json::Value(2));
             EXPECT_EQ(t.readKeys("/mnt/qelconfVscreen.ini").size(), 18u);
         },
         nullptr},
        {"a unicast file that is not JSON",
         [](WallModelTest& t) { t.writeBytes("/mnt/qelconfUnicast.ini", "\xff\xfe garbage"); },
         [](WallModelTest& t, VSServer& m) {
             EXPECT_EQ(t.readKeys("/mnt/qelconfUnicast.ini"), firstStartUnicast());
             EXPECT_EQ(m.unicast.record->splitnum[0], 1);
         },
         nullptr},
        {"a wall of 5 x 4 cells",
         [](WallModelTest& t) {
             // The first two keys, the grid, are set to 5 × 4; the grid is refused, logged, and
             // the file rewritten as at a first start.
             KeyList k = firstStartVscreen();
             k[0].second = 5;
             k[1].second = 4;
             t.writeKeys("/mnt/qelconfVscreen.ini", k);
         },
         [](WallModelTest& t, VSServer& m) {
             EXPECT_EQ(iScreenRows, 2);
             EXPECT_EQ(int(m.liveWall.record->rows), 2);
             EXPECT_EQ(t.readKeys("/mnt/qelconfVscreen.ini"), firstStartVscreen());
         },
         "/mnt/qelconfVscreen.ini: grid 5 x 4"},
        {"a wall of 1 x -4 cells",
         [](WallModelTest& t) {
             t.writeKeys("/mnt/qelconfVscreen.ini", {{"screenRows", 1}, {"screenColumns", -4}});
         },
         [](WallModelTest&, VSServer&) { EXPECT_EQ(iScreenColumns, 2); },
         "/mnt/qelconfVscreen.ini: grid 1 x -4"},
        {"a scene whose last preset holds 5 x 4 cells",
         [](WallModelTest& t) {
             // A 5 × 4 grid in scene 2's last preset rebuilds that preset's file and clears the
             // scene name, and the scene's rows go back to 2.
             KeyList k = firstStartScene(2);
             k[0].second = "big";
             k[5].second = 5;
             k[6].second = 4;
             t.writeKeys(scenePath(2, 2), k);
         },
         [](WallModelTest& t, VSServer& m) {
             EXPECT_EQ(t.readKeys(scenePath(2, 2)), firstStartScene(2));
             EXPECT_EQ(m.scenes.record[2]->name, "");
             EXPECT_EQ(iSenceScreenRows[2], 2);
         },
         "/mnt/sence/qelconfVSence_02_02.ini: grid 5 x 4"},
        {"an earlier preset of 300 x 1 cells loads no cell",
         [](WallModelTest& t) {
             // An oversized grid in preset 1 leaves that file's key count alone and loads no cell
             // from it: its window 0 stays unused, while preset 2, which decides the grid,
             // positions its window 0.
             KeyList k = firstStartScene(0);
             k[5].second = 300;
             k[6].second = 1;
             t.writeKeys(scenePath(0, 1), k);
         },
         [](WallModelTest& t, VSServer& m) {
             EXPECT_EQ(t.readKeys(scenePath(0, 1)).size(), firstStartScene(0).size());
             EXPECT_EQ(iSenceScreenRows[0], 2);
             EXPECT_EQ(m.scenes.presets[0][1]->screenSplitnum[0], 1);
             EXPECT_EQ(m.scenes.wallWinPos[0][1][0]->used, 0);
             EXPECT_EQ(m.scenes.wallWinPos[0][2][0]->used, 1);
         },
         "/mnt/sence/qelconfVSence_00_01.ini: grid 300 x 1"},
        {"a current unicast slot of 250",
         [](WallModelTest& t) {
             // The last key is set to 250, past the 200 unicast cells; the value is kept and
             // logged, but no window gets a position.
             KeyList k = firstStartUnicast();
             k.back().second = 250;
             t.writeKeys("/mnt/qelconfUnicast.ini", k);
         },
         [](WallModelTest&, VSServer& m) {
             EXPECT_EQ(iUnicastCurIndex, 250);
             EXPECT_EQ(m.unicast.record->curIndex, 250);
             for (int w = 0; w < 1000; ++w) ASSERT_EQ(m.unicast.winPos[w]->used, 0) << w;
         },
         "unicastCurIndex 250"},
        {"window blocks of 0, 10 and 203 bytes",
         [](WallModelTest& t) {
             // Blocks of 0, 10 and 203 bytes load as zero windows; the short unicast block 11
             // leaves the window its own number 11, and only the 203-byte case is logged here.
             t.writeBytes("/mnt/qelconfVWin_07.ini", "");
             t.writeBytes("/mnt/qelconfVWin_08.ini", block(8, 8, 1, 5, "rtsp://a").substr(0, 10));
             t.writeBytes("/mnt/qelconfVWin_09.ini", block(9, 9, 1, 5, "rtsp://a").substr(0, 203));
             t.writeBytes("/mnt/qelconfUWin_11.ini", block(3, 3, 1, 5, "rtsp://a").substr(0, 203));
             t.writeBytes("/mnt/sence/qelconfDisWin_04_02_79.ini", std::string(10, 'x'));
         },
         [zeroWin](WallModelTest& t, VSServer& m) {
             for (int w : {7, 8, 9}) {
                 EXPECT_TRUE(sameWin(*m.liveWall.win[w], zeroWin)) << w;
                 EXPECT_TRUE(sameWin(*m.liveWall.winOrg[w], zeroWin)) << w;
             }
             EXPECT_TRUE(sameWin(*m.unicast.win[11], VWin(11, 0, 0, 0, 0, 0, 0, 0, 0, "", "")));
             EXPECT_TRUE(sameWin(*m.scenes.disWin[4][2][79], zeroWin));
             // Loading a short file never rewrites it, so the empty file is still empty.
             EXPECT_EQ(t.readBytes("/mnt/qelconfVWin_07.ini"), "");  // read, never written
         },
         "/mnt/qelconfVWin_09.ini: 203 bytes"},
        {"a block of 204 bytes 0xFF",
         [](WallModelTest& t) {
             t.writeBytes("/mnt/qelconfVWin_03.ini", std::string(204, '\xff'));
             t.writeBytes("/mnt/qelconfUWin_04.ini", std::string(204, '\xff'));
         },
         [](WallModelTest&, VSServer& m) {
             // All word fields read 0xFFFFFFFF, the byte fields 255, and the texts stop at 127 and
             // 39 bytes, the last byte of each field not taken as text.
             EXPECT_TRUE(
                 sameWin(*m.liveWall.win[3],
                         VWin(255, 255, 255, 255, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                              0xFFFFFFFF, std::string(127, '\xff'), std::string(39, '\xff'))));
             // The stored number reads as "no block", so the window keeps its own.
             EXPECT_EQ(int(m.unicast.win[4]->win), 4);
             EXPECT_EQ(m.unicast.win[4]->url, std::string(127, '\xff'));
         },
         nullptr},
        {"a block of 300 bytes",
         [](WallModelTest& t) {
             // 204 bytes of block followed by 96 extra bytes; only the first 204 are loaded.
             t.writeBytes("/mnt/qelconfVWin_02.ini",
                          block(2, 40, 1, 77, "rtsp://b") + std::string(96, '\x7f'));
         },
         [](WallModelTest&, VSServer& m) {
             EXPECT_TRUE(
                 sameWin(*m.liveWall.win[2], VWin(2, 1, 0, 0, 77, 0, 0, 0, 40, "rtsp://b", "")));
         },
         nullptr},
        {"a directory where a block file belongs",
         [](WallModelTest& t) {
             // A directory replaces block 6 and another sits at unicast block 10; both load as
             // missing, so window 6 is all zeros and unicast window 10 keeps its own number.
             ASSERT_EQ(unlink(t.file("/mnt/qelconfVWin_06.ini").c_str()), 0);
             ASSERT_EQ(mkdir(t.file("/mnt/qelconfVWin_06.ini").c_str(), 0755), 0);
             ASSERT_EQ(mkdir(t.file("/mnt/qelconfUWin_10.ini").c_str(), 0755), 0);
         },
         [zeroWin](WallModelTest&, VSServer& m) {
             EXPECT_TRUE(sameWin(*m.liveWall.win[6], zeroWin));
             EXPECT_EQ(int(m.unicast.win[10]->win), 10);
             m.liveWall.win[6]->used = 1;
             EXPECT_EQ(m.saveIniWin(6), 0);  // a directory cannot be replaced
         },
         "/mnt/qelconfVWin_06.ini: not a regular file"},
    });
}

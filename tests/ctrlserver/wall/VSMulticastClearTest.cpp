// The multicast screen and the clears: the decoder texts in order, the records and the files.
#include <chrono>
#include <cstdio>

#include "SourcesFixture.h"

namespace {

const char kMain[] = "rtsp://10.0.1.1/main";
const char kWallFile[] = "/mnt/qelconfVscreen.ini";
const char kUnicastFile[] = "/mnt/qelconfUnicast.ini";
const char kMulticastFile[] = "/mnt/qelconfMulticast.ini";

// Keeps key order so that a file's key layout can be compared as a list.
std::vector<std::string> keyNames(const KeyList& keys) {
    std::vector<std::string> names;
    for (const auto& k : keys) names.push_back(k.first);
    return names;
}

}  // namespace

class MulticastTest : public SourcesTest {
public:
    bool multicast(const std::string& args) {
        // Sends the full command line to the handler and returns whether it was accepted.
        return run(&MulticastScreen::cmdMulticastSetUrl, "config set multicast url params " + args);
    }
    // Cell 2 free; cellIp(1) also holds unicast slot 7, freeIp(0) slot 3.
    VSServer& screens() {
        VSServer& m = wall();
        // Also sets splits 3 and 7 to 4 and every wall and unicast window, both win and winOrg, to
        // "old", so resets and untouched windows show up.
        m.liveWall.record->ip[2].clear();
        m.unicast.record->ip[3] = freeIp(0);
        m.unicast.record->ip[7] = cellIp(1);
        m.unicast.record->splitnum[3] = m.unicast.record->splitnum[7] = 4;
        for (int w = 0; w < 40; ++w) {
            m.unicast.win[w]->url = m.unicast.winOrg[w]->url = "old";
            m.liveWall.win[w]->url = m.liveWall.winOrg[w]->url = "old";
        }
        return m;
    }
    // Wall cells in cell order (the free one skipped), slots in slot order, then every other
    // decoder in table order.
    static std::vector<std::string> order(const std::string& u) {
        std::vector<std::string> t;
        for (const std::string& ip : {cellIp(0), cellIp(1), cellIp(3), freeIp(0), cellIp(1),
                                      cellIp(2), freeIp(1), freeIp(2), freeIp(3)})
            append(t, multicastTexts(ip, u));
        return t;
    }
};

TEST_F(MulticastTest, EveryDecoderGetsSplitOneAndTheSource) {
    struct Case {
        const char* args;
        std::string sent;    // the url decoders get in window 0
        std::string stored;  // window 0's url
        std::string name;
        std::string record;  // the multicast record's url
    } cases[] = {
        {"0 esource 10.0.1.1 0", kMain, kMain, "ENC1", kMain},
        // The window token only has to be 0 or more.
        {"5 ipsource 10.0.2.1 1", "rtsp://10.0.2.1/cam1", "rtsp://10.0.2.1/cam1", "CAM1",
         "rtsp://10.0.2.1/cam1"},
        {"0 esource CLEAR 0", VS_UNUSED_WINDOW, VS_UNUSED_WINDOW, "", ""},
        // Stream 2: an empty url everywhere.
        {"0 esource 10.0.1.1 2", "", "", "ENC1", ""},
    };
    for (const Case& c : cases) {
        VSServer& m = screens();
        EXPECT_TRUE(multicast(c.args)) << c.args;
        EXPECT_EQ(take(), order(c.sent)) << c.args;
        // Windows 0, 5, 10 and 15 are the first windows of cells 0 to 3. For example, window 15 is
        // cell 3: x from 1920 to 3839, y from 1080 to 2159.
        for (int first : {0, 5, 10, 15}) {
            EXPECT_TRUE(rectIs(*m.liveWall.win[first], (first / 5 % 2) * 1920,
                               (first / 5 % 2) * 1920 + 1919, (first / 10) * 1080,
                               (first / 10) * 1080 + 1079));
            EXPECT_EQ(m.liveWall.win[first]->url, c.stored) << c.args << " " << first;
            EXPECT_EQ(m.liveWall.winOrg[first]->name, c.name) << c.args;
            // Split one leaves windows 1 to 4 of each cell without a url.
            for (int k = 1; k < 5; ++k) EXPECT_EQ(m.liveWall.win[first + k]->url, "") << first + k;
        }
        // Slots 3 and 7 start at windows 15 and 35, five windows per slot.
        for (int first : {15, 35}) {
            EXPECT_EQ(m.unicast.win[first]->url, c.stored) << c.args << " " << first;
            EXPECT_EQ(m.unicast.win[first + 1]->url, "") << c.args << " " << first;
            EXPECT_TRUE(rectIs(*m.unicast.win[first], 0, 1919, 0, 1079));
        }
        EXPECT_EQ(m.unicast.win[0]->url, "old") << "a free slot is left alone";
        // The split of 1 reaches the unicast record and both files.
        EXPECT_EQ(m.unicast.record->splitnum[3], 1);
        EXPECT_EQ(value(kUnicastFile, "unicastsplitnum_07"), 1);
        EXPECT_EQ(value(kWallFile, "screenSplitnum_03"), 1);
        EXPECT_EQ(m.multicast.record->winUrl, c.record) << c.args;
        EXPECT_EQ(value(kMulticastFile, "winUrl"), c.record) << c.args;
        EXPECT_EQ(value(kMulticastFile, "winUrlName"), c.name) << c.args;
    }
}

TEST_F(MulticastTest, RefusedSourcesChangeNothing) {
    // These are refused: an address used with the other source kind, a negative window and an
    // unknown address.
    for (const char* args : {"0 esource 10.0.2.1 0", "0 ipsource 10.0.1.1 0",
                             "-1 esource 10.0.1.1 0", "0 esource 10.0.9.9 0"}) {
        VSServer& m = screens();
        // A source is set first, so the test can show it survives a refusal.
        setMulticast("rtsp://multi", "M");
        EXPECT_FALSE(multicast(args)) << args;
        EXPECT_TRUE(take().empty()) << args;
        EXPECT_EQ(m.liveWall.win[0]->url, "old");
        EXPECT_EQ(m.multicast.record->winUrl, "rtsp://multi");
    }
}

TEST_F(MulticastTest, AFailedMulticastFileWriteLeavesTheOldFile) {
    screens();
    setMulticast("rtsp://multi", "M");
    const std::string before = readBytes(kMulticastFile);
    {
        FileWritesFail fail;
        EXPECT_FALSE(multicast("0 esource CLEAR 0"));
    }
    // The failed write leaves the file byte for byte as it was.
    EXPECT_EQ(readBytes(kMulticastFile), before);
}

class ClearTest : public MulticastTest {
public:
    // The decoder table's split number of ip, -1 for no record.
    static int splitOf(DevServer& dev, const std::string& ip) {
        ArrayList<Decoder> list;
        dev.iGetQelDecoderDevices(list);
        for (ArrayListNode<Decoder>* n = list.head->next; n && n->data; n = n->next)
            if (n->data->ip == ip) return n->data->status;
        return -1;
    }
};

TEST_F(ClearTest, WallClearResetsKnownDecodersAndEmptiesTheCells) {
    // Words after the command are ignored; both forms must act alike.
    for (const char* extra : {"", " 10.0.1.1 more words"}) {
        VSServer& m = wall();
        // Cell 2 is empty, cell 3 has an address with no decoder record, and window 20 lies past
        // the 4 cells times 5 windows.
        m.liveWall.record->ip[2].clear();
        m.liveWall.record->ip[3] = "10.0.0.99";  // no decoder record
        m.liveWall.win[20]->url = m.liveWall.winOrg[20]->url = "beyond the grid";
        for (int w = 0; w < 20; ++w) m.liveWall.win[w]->url = m.liveWall.winOrg[w]->url = "old";
        // Gives cellIp(0) split 4 in the table, so the reset to 1 can be seen.
        server->iUpdateQelDevice(1, cellIp(0), "RX0", 4);
        const KeyList gridBefore = readKeys(kWallFile);
        EXPECT_TRUE(run(&ScreenClears::cmdVSSetClearScreen,
                        std::string("config set clear vs screen params") + extra));
        // Only the two cells with known decoders get reset texts.
        std::vector<std::string> expected = vsResetTexts(cellIp(0));
        append(expected, vsResetTexts(cellIp(1)));
        EXPECT_EQ(take(), expected) << extra;
        EXPECT_EQ(splitOf(*server, cellIp(0)), 1);
        // All four cells are emptied, including the one with an unknown address.
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m.liveWall.record->ip[c], "");
            EXPECT_EQ(m.liveWall.record->splitnum[c], 1);
            EXPECT_TRUE(rectIs(*m.liveWall.win[5 * c], (c % 2) * 1920, (c % 2) * 1920 + 1919,
                               (c / 2) * 1080, (c / 2) * 1080 + 1079));
            for (int k = 0; k < 5; ++k) EXPECT_EQ(m.liveWall.win[5 * c + k]->url, "");
            EXPECT_EQ(m.liveWall.win[5 * c + 1]->used, 0);
        }
        EXPECT_EQ(m.liveWall.win[20]->url, "beyond the grid");
        const KeyList keys = readKeys(kWallFile);
        std::vector<std::string> names{"screenRows",   "screenColumns", "screenHorCut",
                                       "screenVerCut", "screenWidth",   "screenHeight"};
        for (int c = 0; c < 4; ++c)
            for (const char* k : {"screenIP_%02d", "screenSplitnum_%02d", "screenName_%02d"})
                names.push_back(vsNumbered(k, c));
        // The file keeps its exact key layout.
        EXPECT_EQ(keyNames(keys), names);
        // The first six keys, the grid geometry, are unchanged.
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(keys[i], gridBefore[i]) << keys[i].first;
        EXPECT_EQ(value(kWallFile, "screenIP_03"), "");
    }
}

TEST_F(ClearTest, AFailedWallFileWriteLeavesTheOldFile) {
    VSServer& m = wall();
    // Writes a key directly, so the file differs from any default before the failing clear.
    m.liveWall.store->WriteString("screenIP_00", cellIp(0), true);
    const std::string before = readBytes(kWallFile);
    {
        FileWritesFail fail;
        EXPECT_FALSE(run(&ScreenClears::cmdVSSetClearScreen, "config set clear vs screen params"));
    }
    EXPECT_EQ(readBytes(kWallFile), before);
}

TEST_F(ClearTest, UnicastClearDeletesEveryBlockAndFreesKnownSlots) {
    VSServer& m = wall();
    m.unicast.record->ip[3] = freeIp(1);
    m.unicast.record->ip[7] = freeIp(0);
    m.unicast.record->ip[9] = "10.8.0.9";
    m.unicast.record->name[9] = "GONE";
    m.unicast.record->splitnum[9] = 4;
    m.unicast.record->curIndex = 7;
    // A step of 37 reaches window 999 (27 times 37), whose file is asserted next.
    for (int w = 0; w < VS_UNICAST_WINDOWS; w += 37) {
        m.unicast.win[w]->url = m.unicast.winOrg[w]->url = "old";
        m.saveIniUniWin(w);
    }
    m.unicast.store->WriteInt("unicastCurIndex", 7, true);
    ASSERT_TRUE(exists("/mnt/qelconfUWin_999.ini"));
    EXPECT_TRUE(
        run(&ScreenClears::cmdVSSetClearUnicast, "config set clear unicast screen params x"));
    // Table order: freeIp(0) before freeIp(1).
    std::vector<std::string> expected = vsResetTexts(freeIp(0));
    append(expected, vsResetTexts(freeIp(1)));
    EXPECT_EQ(take(), expected);
    // Every block file is removed and every url is emptied.
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
        ASSERT_FALSE(exists(vsNumbered("/mnt/qelconfUWin_%02d.ini", w))) << w;
        ASSERT_EQ(m.unicast.win[w]->url, "") << w;
    }
    // Each window as a start loads it without its file: its own number, nothing else.
    EXPECT_TRUE(rectIs(*m.unicast.win[45], 0, 0, 0, 0));
    EXPECT_EQ(m.unicast.win[45]->win, 45);
    EXPECT_EQ(m.unicast.win[45]->used, 0);
    // Slots 3 and 7 hold known decoders and are freed with split 1; slot 9's unknown decoder and
    // the current index of 7 are kept.
    for (int s : {3, 7}) {
        EXPECT_EQ(m.unicast.record->ip[s], "");
        EXPECT_EQ(value(kUnicastFile, vsNumbered("unicastip_%02d", s)), "");
        EXPECT_EQ(value(kUnicastFile, vsNumbered("unicastsplitnum_%02d", s)), 1);
    }
    EXPECT_EQ(m.unicast.record->ip[9], "10.8.0.9");
    EXPECT_EQ(m.unicast.record->splitnum[9], 4);
    EXPECT_EQ(value(kUnicastFile, "unicastCurIndex"), 7);
    EXPECT_EQ(splitOf(*server, freeIp(0)), 1);
}

TEST_F(ClearTest, UnicastClearOfAFullTablePrintsItsTime) {
    // 200 known decoders, one per slot, and all 1000 block files: the whole work of the
    // clear. The figure is printed, not judged (goal: under 1 s).
    std::vector<DevSpec> decoders;
    for (int s = 0; s < UNICAST_SLOTS; ++s) {
        char mac[32];
        snprintf(mac, sizeof mac, "00:44:00:00:%02x:%02x", s / 256, s % 256);
        const std::string ip =
            "10.7." + std::to_string(s / 100) + "." + std::to_string(s % 100 + 10);
        decoders.push_back(DevSpec{"D" + std::to_string(s), "d", ip, mac, "1.0", "", ""});
    }
    loadDevices(decoders, {}, {});
    VSServer& m = startWatched();
    for (int s = 0; s < UNICAST_SLOTS; ++s) m.unicast.record->ip[s] = decoders[s].ip;
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
        m.unicast.win[w]->url = "rtsp://x";
        m.saveIniUniWin(w);
    }
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(run(&ScreenClears::cmdVSSetClearUnicast, "config set clear unicast screen params"));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("unicast clear: 200 slots, 1000 block files: %.3f s (goal under 1 s)\n", s);
    // Seven texts per decoder for each of the 200 slots.
    EXPECT_EQ(texts.size(), 200u * 7);
    EXPECT_EQ(m.unicast.record->ip[199], "");
}

TEST_F(ClearTest, MulticastClearActsOnlyWhileASourceIsSet) {
    VSServer& m = screens();
    const auto before = modelFiles();
    // With no multicast source set, both clears are accepted but send nothing and write nothing.
    EXPECT_TRUE(
        run(&ScreenClears::cmdVSSetClearMulticast, "config set clear multicast screen params"));
    EXPECT_TRUE(run(&ScreenClears::cmdVSSetClearMulticastTX,
                    "config set clear multicast screen tx params"));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(modelFiles(), before);
    EXPECT_EQ(m.liveWall.win[0]->url, "old");

    // Once a source is set, the transmitter clear acts.
    setMulticast(kMain, "ENC1");
    EXPECT_TRUE(run(&ScreenClears::cmdVSSetClearMulticastTX,
                    "config set clear multicast screen tx params"));
    // Every decoder of the table, in table order, whatever holds it.
    std::vector<std::string> expected;
    for (const std::string& ip :
         {cellIp(0), cellIp(1), cellIp(2), cellIp(3), freeIp(0), freeIp(1), freeIp(2), freeIp(3)})
        append(expected, vsResetTexts(ip));
    EXPECT_EQ(take(), expected);
    EXPECT_TRUE(multicastEmpty());
    // Only the windows of slots 3 and 7 are emptied; slot 0's window keeps "old".
    for (int w = 15; w < 20; ++w) EXPECT_EQ(m.unicast.win[w]->url, "") << w;
    for (int w = 35; w < 40; ++w) EXPECT_EQ(m.unicast.win[w]->url, "") << w;
    EXPECT_EQ(m.unicast.win[0]->url, "old");
    EXPECT_EQ(m.unicast.record->ip[3], freeIp(0)) << "slots stay";
    EXPECT_EQ(m.unicast.record->splitnum[3], 4);
    for (int w = 0; w < 20; ++w) EXPECT_EQ(m.liveWall.win[w]->url, "") << w;
    EXPECT_EQ(m.liveWall.record->ip[0], cellIp(0)) << "cells stay";
    // Done once: the next clear finds no source.
    EXPECT_TRUE(
        run(&ScreenClears::cmdVSSetClearMulticast, "config set clear multicast screen params"));
    EXPECT_TRUE(take().empty());
}

TEST_F(ClearTest, SourceClearsEmptyOnlyTheWindowsOfKnownDecoders) {
    // Any trailing words give the same result.
    for (const char* extra : {"", " 10.0.1.1", " anything"}) {
        VSServer& m = wall();
        // With cells 1 and 2 empty, only the windows of cells 0 and 3 (0 to 4 and 15 to 19) are
        // cleared.
        m.liveWall.record->ip[1].clear();
        m.liveWall.record->ip[2].clear();
        for (int w = 0; w < 20; ++w) {
            m.liveWall.win[w]->url = m.liveWall.winOrg[w]->url = "old";
            m.liveWall.win[w]->name = m.liveWall.winOrg[w]->name = "old";
        }
        // A maximised window keeps its rectangle.
        place(m.liveWall.win[15], 0, 3839, 0, 2159);
        const std::string wallBefore = readBytes(kWallFile);
        EXPECT_TRUE(run(&ScreenClears::cmdVSSetClearScreenTX,
                        std::string("config set clear vs screen tx params") + extra));
        std::vector<std::string> expected = vsResetUrlTexts(cellIp(0));
        append(expected, vsResetUrlTexts(cellIp(3)));
        EXPECT_EQ(take(), expected) << extra;
        for (int w = 0; w < 20; ++w) {
            const bool cleared = w < 5 || w >= 15;
            EXPECT_EQ(m.liveWall.win[w]->url, cleared ? "" : "old") << w;
            EXPECT_EQ(m.liveWall.winOrg[w]->name, cleared ? "" : "old") << w;
        }
        EXPECT_TRUE(rectIs(*m.liveWall.win[15], 0, 3839, 0, 2159));
        // A source clear does not rewrite the wall file.
        EXPECT_EQ(readBytes(kWallFile), wallBefore);
    }
    VSServer& m = wall();
    // Slot 2 holds a known decoder and slot 4 an unknown one, so windows 10 and 14 are cleared and
    // window 20 keeps "old".
    m.unicast.record->ip[2] = freeIp(0);
    m.unicast.record->ip[4] = "10.8.0.4";
    for (int w : {10, 14, 20}) m.unicast.win[w]->url = m.unicast.winOrg[w]->url = "old";
    const std::string unicastBefore = readBytes(kUnicastFile);
    EXPECT_TRUE(
        run(&ScreenClears::cmdVSSetClearUnicastTX, "config set clear unicast screen tx params"));
    EXPECT_EQ(take(), vsResetUrlTexts(freeIp(0)));
    EXPECT_EQ(m.unicast.win[10]->url, "");
    EXPECT_EQ(m.unicast.win[14]->url, "");
    EXPECT_EQ(m.unicast.win[20]->url, "old");
    // The unicast file is not rewritten.
    EXPECT_EQ(readBytes(kUnicastFile), unicastBefore);
}

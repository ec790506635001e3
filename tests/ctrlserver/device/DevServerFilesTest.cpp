// Tests of the device server's table files: loading, defaults, bounds and rewrites.
#include <unistd.h>

#include <thread>

#include "DevServerFixture.h"
#include "box/StoreTxn.h"

namespace {

using KV = std::vector<std::pair<std::string, Json::Value>>;

// Starts a DevServer from table files the fixture writes beforehand, then checks what it loaded
// into its decoder, encoder, controller and IP source tables and what its writers put back into
// those files. Two writers are exercised. The whole rewrite lays out every field of each record in
// a fixed order, with the count key last. The changes-only write stores nothing when table and
// file already agree. The last two tests bind a StoreTxn to the server's writes: table writes made
// on the binding thread are staged until commit or discard, while another thread's writes land at
// once. The key helper builds an expected key name, e.g. ("decoder%02d_", 0, "ip") gives
// "decoder00_ip".
std::string key(const char* format, int i, const char* field) {
    // %02d is only a minimum width, so index 100 formats as "100"; snprintf truncates rather than
    // overruns if a prefix ever exceeds 64 bytes.
    char buf[64];
    snprintf(buf, sizeof buf, format, i);
    return std::string(buf) + field;
}

// With no files written, every count is zero, the first decoder slot stays empty and the system
// texts come from values set in code.
TEST_F(DevServerTest, FirstStartHasEmptyTablesAndStatusTexts) {
    DevServer& s = start();
    EXPECT_EQ(s.decoderCount, 0);
    EXPECT_EQ(s.encoderCount, 0);
    EXPECT_EQ(s.controllerCount, 0);
    EXPECT_EQ(s.ipSourceCount, 0);
    EXPECT_EQ(s.deviceCount, 0);
    EXPECT_EQ(s.decoders[0], nullptr);
    EXPECT_EQ(s.sysInfo.info, "ARM & Embeded Linux");
    EXPECT_EQ(s.sysInfo.status, "System Is Running");
    EXPECT_EQ(s.sysInfo.statistics, "Serial supported | Controller & Encoder");
    EXPECT_EQ(s.serverIP, "");
}

// A file that gives only a count still yields that many records, each filled with its table's
// defaults and indexed by its position.
TEST_F(DevServerTest, CountOnlyFilesLoadDefaults) {
    writeFile(QEL_DECODER_FILE, {{"decoder_count", 2}});
    writeFile(QEL_ENCODER_FILE, {{"encoder_count", 1}});
    writeFile(QEL_CONTROLLER_FILE, {{"controller_count", 1}});
    // The IP source record is given an address because records without one are skipped, as the two
    // tests below show.
    writeFile(QEL_IPSOURCE_FILE, {{"ipsource_count", 1}, {"ipsource00_ip", "10.0.0.9"}});
    DevServer& s = start();

    ASSERT_EQ(s.decoderCount, 2);
    for (int i = 0; i < 2; i++) {
        const Decoder& d = *s.decoders[i];
        EXPECT_EQ(d.index, i);
        EXPECT_EQ(d.dtype, 1);
        EXPECT_EQ(d.ip, "0.0.0.0");
        EXPECT_EQ(d.name, "unnamed");
        EXPECT_EQ(d.mac, "");
        EXPECT_EQ(d.luma, 50);
        EXPECT_EQ(d.contrast, 50);
        EXPECT_EQ(d.hue, 50);
        EXPECT_EQ(d.saturation, 50);
        EXPECT_EQ(d.audiooutput, 0);
        EXPECT_EQ(d.status, 1);
        EXPECT_EQ(d.baud, 115200);
        EXPECT_EQ(d.databits, 8);
        EXPECT_EQ(d.parity, 0);
        EXPECT_EQ(d.stopbits, 1);
        EXPECT_EQ(d.bynetswitch, 0);
        EXPECT_EQ(d.bynetip, "255.255.255.255");
        EXPECT_EQ(d.version, "Version 1.0");
    }
    ASSERT_EQ(s.encoderCount, 1);
    const Encoder& e = *s.encoders[0];
    EXPECT_EQ(e.dtype, 0);
    EXPECT_EQ(e.name, "unnamed");
    EXPECT_EQ(e.fps, 0);
    EXPECT_EQ(e.url0, "");
    EXPECT_EQ(e.baud, 115200);
    EXPECT_EQ(e.stopbits, 1);
    EXPECT_EQ(e.bynetip, "255.255.255.255");
    EXPECT_EQ(e.version, "Version 1.0");
    ASSERT_EQ(s.controllerCount, 1);
    const Controller& c = *s.controllers[0];
    EXPECT_EQ(c.dtype, 2);
    EXPECT_EQ(c.ip, "0.0.0.0");
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.version, "");
    EXPECT_EQ(c.baud, 0);
    EXPECT_EQ(c.bynetip, "");
    ASSERT_EQ(s.ipSourceCount, 1);
    EXPECT_EQ(s.ipSources[0]->ip, "10.0.0.9");
    EXPECT_EQ(s.ipSources[0]->channel, 2);
    EXPECT_EQ(s.ipSources[0]->name, "");
}

TEST_F(DevServerTest, FilledFilesLoadAndOverlongNamesFallBack) {
    // A 40-character name loads as it is, while a 41-character one falls back to its table's
    // default (RX, TX or CAM), so 40 is the longest name kept.
    const std::string n40(40, 'n'), n41(41, 'n');
    writeFile(QEL_DECODER_FILE, {{"decoder00_ip", "10.0.0.2"},
                                 {"decoder00_name", n40},
                                 {"decoder00_luma", 7},
                                 {"decoder00_splitnum", 4},
                                 {"decoder01_name", n41},
                                 {"decoder_count", 2}});
    writeFile(QEL_ENCODER_FILE, {{"encoder00_name", n41},
                                 {"encoder00_url0", "rtsp://10.0.0.3/stream1?multicast"},
                                 {"encoder00_vbrbitrate", 1},
                                 {"encoder_count", 1}});
    // Only record 3 is given, yet records 0 to 2 exist too, and each index equals its position.
    writeFile(QEL_CONTROLLER_FILE, {{"controller03_ip", "10.0.0.4"}, {"controller_count", 4}});
    writeFile(QEL_IPSOURCE_FILE, {{"ipsource00_ip", "10.0.0.5"},
                                  {"ipsource00_name", n41},
                                  {"ipsource00_port", 554},
                                  {"ipsource00_channel", 0},
                                  {"ipsource_count", 1}});
    DevServer& s = start();
    ASSERT_EQ(s.decoderCount, 2);
    EXPECT_EQ(s.decoders[0]->ip, "10.0.0.2");
    EXPECT_EQ(s.decoders[0]->name, n40);
    EXPECT_EQ(s.decoders[0]->luma, 7);
    EXPECT_EQ(s.decoders[0]->status, 4);
    EXPECT_EQ(s.decoders[1]->name, "RX");
    EXPECT_EQ(s.encoders[0]->name, "TX");
    EXPECT_EQ(s.encoders[0]->url0, "rtsp://10.0.0.3/stream1?multicast");
    EXPECT_EQ(s.encoders[0]->vbrbitrate, 1);
    ASSERT_EQ(s.controllerCount, 4);
    EXPECT_EQ(s.controllers[3]->ip, "10.0.0.4");
    EXPECT_EQ(s.controllers[3]->index, 3);
    ASSERT_EQ(s.ipSourceCount, 1);
    EXPECT_EQ(s.ipSources[0]->name, "CAM");
    EXPECT_EQ(s.ipSources[0]->port, 554);
    EXPECT_EQ(s.ipSources[0]->channel, 0);
}

// Counts are clamped: 100000 becomes QEL_MAX_DEVICES with every slot filled, and -3 becomes zero.
TEST_F(DevServerTest, StoredCountsAreBounded) {
    writeFile(QEL_DECODER_FILE, {{"decoder_count", 100000}});
    writeFile(QEL_ENCODER_FILE, {{"encoder_count", -3}});
    writeFile(QEL_IPSOURCE_FILE, {{"ipsource_count", 100000}, {"ipsource00_ip", "10.0.0.5"}});
    DevServer& s = start();
    EXPECT_EQ(s.decoderCount, QEL_MAX_DEVICES);
    EXPECT_NE(s.decoders[QEL_MAX_DEVICES - 1], nullptr);
    EXPECT_EQ(s.encoderCount, 0);
    EXPECT_EQ(s.ipSourceCount, 1);  // the records without an address are skipped
}

TEST_F(DevServerTest, IPSourceWithoutAddressIsSkippedNotTheWholeTable) {
    writeFile(QEL_IPSOURCE_FILE, {{"ipsource00_ip", "10.0.0.5"},
                                  {"ipsource00_name", "door"},
                                  {"ipsource01_name", "lost"},
                                  {"ipsource02_ip", "10.0.0.7"},
                                  {"ipsource02_name", "hall"},
                                  {"ipsource_count", 3}});
    DevServer& s = start();
    // Record 1 has no address and is dropped, and the records after it close up, so hall takes
    // position and index 1 rather than 2.
    ASSERT_EQ(s.ipSourceCount, 2);
    EXPECT_EQ(s.ipSources[0]->name, "door");
    EXPECT_EQ(s.ipSources[1]->name, "hall");
    EXPECT_EQ(s.ipSources[1]->index, 1);
    // A skipped record does not make the load of the IP source table report failure.
    EXPECT_TRUE(s.blGetQelEncoderFromConfig());
}

TEST_F(DevServerTest, WholeRewriteWritesEveryKeyInOrderAndTheCountLast) {
    DevServer& s = start();
    {
        box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
        // 101 decoders carry the index past two digits, which checks that decoder100 keys are
        // written with three.
        for (int i = 0; i < 101; i++) {
            Decoder* d = new Decoder();
            d->index = i;
            d->ip = "10.1.0." + std::to_string(i);
            d->luma = i;
            s.decoders[i].reset(d);
        }
        s.decoderCount = 101;
    }
    ASSERT_TRUE(s.blSaveQelDeviceToConfig(1));
    KV kv = readFile(QEL_DECODER_FILE);
    // Each decoder record writes 20 keys in the order listed below, and one count key follows: 101
    // × 20 + 1 = 2021.
    ASSERT_EQ(kv.size(), 101u * 20u + 1u);
    const char* order[] = {"ip",          "name",        "mac",       "hostname",   "netmask",
                           "gateway",     "luma",        "contrast",  "saturation", "hue",
                           "audiooutput", "splitnum",    "baud",      "databits",   "parity",
                           "stopbits",    "bynetswitch", "bynetmode", "bynetip",    "version"};
    for (int i = 0; i < 20; i++) EXPECT_EQ(kv[i].first, key("decoder%02d_", 0, order[i]));
    // Record 11's last key sits at 11 × 20 + 19 = 239, showing that records follow one another
    // without gaps.
    EXPECT_EQ(kv[11 * 20 + 19].first, "decoder11_version");
    EXPECT_EQ(kv[100 * 20].first, "decoder100_ip");
    EXPECT_EQ(kv[100 * 20].second.asString(), "10.1.0.100");
    // Offset 6 within a record is luma, and it is stored as an integer, not as text.
    EXPECT_EQ(kv[100 * 20 + 6].second.asInt(), 100);  // luma, an integer
    EXPECT_EQ(kv.back().first, "decoder_count");
    EXPECT_EQ(kv.back().second.asInt(), 101);

    // "type" is never written; it reads back as the table's kind.
    start();
    EXPECT_EQ(server->decoderCount, 101);
    EXPECT_EQ(server->decoders[100]->ip, "10.1.0.100");
    // The type was not in the file, yet the reloaded decoder has dtype 1.
    EXPECT_EQ(server->decoders[100]->dtype, 1);
}

TEST_F(DevServerTest, WholeRewriteOfAnEmptyTableLeavesTheCount) {
    writeFile(QEL_ENCODER_FILE, {{"encoder00_ip", "10.0.0.3"}, {"encoder_count", 1}});
    DevServer& s = start();
    {
        box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
        s.encoders[0].reset();
        s.encoderCount = 0;
    }
    // With no records left, the rewrite leaves only the count key, set to zero; the records' old
    // keys are gone.
    s.blSaveQelDeviceToConfig(0);
    KV kv = readFile(QEL_ENCODER_FILE);
    ASSERT_EQ(kv.size(), 1u);
    EXPECT_EQ(kv[0].first, "encoder_count");
    EXPECT_EQ(kv[0].second.asInt(), 0);
}

TEST_F(DevServerTest, ControllerRewriteKeepsTheControllerSettings) {
    writeFile(QEL_CONTROLLER_FILE, {{"master_ip", "10.0.0.1"},
                                    {"controller00_ip", "10.0.0.8"},
                                    {"master_en", "1"},
                                    {"pass", "secret"},
                                    {"controller_count", 4}});
    DevServer& s = start();
    {
        box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
        s.controllers[3]->ip = "10.0.0.11";
        s.controllers[3]->mac = "00:11:22:33:44:55";
    }
    s.blSaveQelDeviceToConfig(4);  // all three files
    KV kv = readFile(QEL_CONTROLLER_FILE);
    // Each controller record has 4 keys, so 4 records give 16. Then come the three settings that
    // belong to no record, kept in their original order, and the count last: 20 in all.
    ASSERT_EQ(kv.size(), 4u * 4u + 4u);
    EXPECT_EQ(kv[12].first, "controller03_ip");
    EXPECT_EQ(kv[12].second.asString(), "10.0.0.11");
    EXPECT_EQ(kv[16].first, "master_ip");
    EXPECT_EQ(kv[16].second.asString(), "10.0.0.1");
    EXPECT_EQ(kv[17].first, "master_en");
    EXPECT_EQ(kv[17].second.asString(), "1");
    EXPECT_EQ(kv[18].first, "pass");
    EXPECT_EQ(kv[18].second.asString(), "secret");
    EXPECT_EQ(kv[19].first, "controller_count");
    EXPECT_TRUE(exists(QEL_DECODER_FILE));
    // The rewrite of all kinds also creates the decoder file, holding a zero count.
    EXPECT_EQ(value(QEL_DECODER_FILE, "decoder_count").asInt(), 0);

    start();
    // The controller's new address and MAC survive a restart, so the rewritten file reads back.
    EXPECT_EQ(server->controllers[3]->ip, "10.0.0.11");
    EXPECT_EQ(server->controllers[3]->mac, "00:11:22:33:44:55");
}

TEST_F(DevServerTest, ChangesOnlyWriteSavesNothingWhenNothingDiffers) {
    DevServer& s = start();
    {
        box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
        s.decoders[0] = std::make_unique<Decoder>();
        s.decoders[0]->ip = "10.0.0.2";
        s.decoderCount = 1;
    }
    // This first write saves because the file did not yet hold the decoder's keys.
    s.blNewSaveQelDeviceToConfig(1);
    ASSERT_EQ(value(QEL_DECODER_FILE, "decoder00_ip").asString(), "10.0.0.2");
    // Remove the file behind the store's back: a write with nothing to change saves nothing,
    // so the file stays gone.
    ASSERT_EQ(unlink(file(QEL_DECODER_FILE).c_str()), 0);
    s.blNewSaveQelDeviceToConfig(1);
    s.blNewSaveQelDeviceToConfig(4);
    EXPECT_FALSE(exists(QEL_DECODER_FILE));
    EXPECT_FALSE(exists(QEL_ENCODER_FILE));  // an empty table writes nothing

    {
        box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
        // One changed field is enough for the next write to save it again.
        s.decoders[0]->hue = 9;
    }
    s.blNewSaveQelDeviceToConfig(1);
    EXPECT_EQ(value(QEL_DECODER_FILE, "decoder00_hue").asInt(), 9);
}

TEST_F(DevServerTest, ChangesOnlyWriteKeepsValuesEqualToTheDefaultsAcrossARestart) {
    writeFile(QEL_DECODER_FILE, {{"decoder_count", 1}});
    DevServer& s = start();
    {
        box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
        ASSERT_EQ(s.decoders[0]->luma, 50);
        s.decoders[0]->luma = 0;
        s.decoders[0]->name = "";
    }
    // A value equal to its default is still written when its key is missing. Otherwise a restart
    // would load the default (luma 50) in place of the 0 set here.
    s.blNewSaveQelDeviceToConfig(1);
    EXPECT_EQ(value(QEL_DECODER_FILE, "decoder00_luma").asInt(), 0);
    EXPECT_EQ(value(QEL_DECODER_FILE, "decoder00_name").asString(), "");
    KV kv = readFile(QEL_DECODER_FILE);
    // 20 record keys plus the count key.
    EXPECT_EQ(kv.size(), 21u);  // every key was missing, so every key was written

    start();
    EXPECT_EQ(server->decoders[0]->luma, 0);
    EXPECT_EQ(server->decoders[0]->name, "");
    // Contrast was never changed, and it reads back as 50 because the write stored it as well.
    EXPECT_EQ(server->decoders[0]->contrast, 50);
}

TEST_F(DevServerTest, ChangesOnlyWriteMatchesByPositionAndKeepsWhatLiesBeyond) {
    writeFile(QEL_ENCODER_FILE,
              {{"encoder00_ip", "10.0.0.3"}, {"encoder01_ip", "10.0.0.4"}, {"encoder_count", 2}});
    writeFile(QEL_CONTROLLER_FILE,
              {{"controller00_ip", "10.0.0.8"}, {"pass", "secret"}, {"controller_count", 1}});
    DevServer& s = start();
    // This first write fills in every missing key, so the second write below changes only what the
    // table changed.
    s.blNewSaveQelDeviceToConfig(4);  // fills in the missing keys
    {
        box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
        s.encoders[1].reset();
        s.encoderCount = 1;
        s.encoders[0]->fps = 25;
        s.controllers[0]->ip = "10.0.0.9";
    }
    // Keys are matched to records by position: dropping encoder 1 lowers the count to 1, but
    // encoder01_ip stays in the file, as does the controller's pass setting, which belongs to no
    // record.
    s.blNewSaveQelDeviceToConfig(4);
    EXPECT_EQ(value(QEL_ENCODER_FILE, "encoder00_fps").asInt(), 25);
    EXPECT_EQ(value(QEL_ENCODER_FILE, "encoder01_ip").asString(), "10.0.0.4");
    EXPECT_EQ(value(QEL_ENCODER_FILE, "encoder_count").asInt(), 1);
    EXPECT_EQ(value(QEL_CONTROLLER_FILE, "controller00_ip").asString(), "10.0.0.9");
    EXPECT_EQ(value(QEL_CONTROLLER_FILE, "pass").asString(), "secret");
}

TEST_F(DevServerTest, IPSourceWritersNumberByPosition) {
    writeFile(QEL_IPSOURCE_FILE, {{"ipsource00_ip", "10.0.0.5"},
                                  {"ipsource00_url1", "rtsp://a/sub"},
                                  {"ipsource01_ip", "10.0.0.6"},
                                  {"ipsource01_url1", "rtsp://b/sub"},
                                  {"ipsource02_ip", "10.0.0.7"},
                                  {"ipsource02_url1", "rtsp://c/sub"},
                                  {"ipsource_count", 3}});
    DevServer& s = start();
    {
        // Remove the camera at position 0, as the remove operation does.
        box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
        // The later records move down a slot and their indexes are renumbered, so the writer sees
        // two records at positions 0 and 1.
        s.ipSources[0] = std::move(s.ipSources[1]);
        s.ipSources[1] = std::move(s.ipSources[2]);
        s.ipSourceCount = 2;
        s.ipSources[0]->index = 0;
        s.ipSources[1]->index = 1;
    }
    s.blSaveQelIPSourceFileToConfig();
    KV kv = readFile(QEL_IPSOURCE_FILE);
    // Each IP source record writes 13 keys: 2 × 13 + 1 = 27 with the count.
    ASSERT_EQ(kv.size(), 2u * 13u + 1u);
    const char* order[] = {"ip",   "id",   "mac",  "netmask", "gateway", "etype",  "name",
                           "port", "user", "pass", "url0",    "url1",    "channel"};
    for (int i = 0; i < 13; i++) EXPECT_EQ(kv[13 + i].first, key("ipsource%02d_", 1, order[i]));
    // kv[1] and kv[14] are the id keys of records 0 and 1, and they follow the new positions.
    EXPECT_EQ(kv[1].second.asInt(), 0);
    EXPECT_EQ(kv[14].second.asInt(), 1);
    EXPECT_EQ(value(QEL_IPSOURCE_FILE, "ipsource00_url1").asString(), "rtsp://b/sub");
    EXPECT_EQ(value(QEL_IPSOURCE_FILE, "ipsource01_url1").asString(), "rtsp://c/sub");
    EXPECT_EQ(kv.back().first, "ipsource_count");
    EXPECT_EQ(kv.back().second.asInt(), 2);

    // Changes only: nothing differs now, so nothing is saved.
    ASSERT_EQ(unlink(file(QEL_IPSOURCE_FILE).c_str()), 0);
    // The file was rewritten above to match the table, and this call does not bring back the
    // unlinked IP source file.
    s.blSaveQelEncoderToConfig();
    EXPECT_FALSE(exists(QEL_IPSOURCE_FILE));
}

TEST_F(DevServerTest, UpdateDeviceTakesTheFirstMatchDecodersFirst) {
    writeFile(QEL_DECODER_FILE,
              {{"decoder00_ip", "10.0.0.1"}, {"decoder01_ip", "10.0.0.2"}, {"decoder_count", 2}});
    writeFile(QEL_ENCODER_FILE, {{"encoder00_ip", "10.0.0.2"}, {"encoder_count", 1}});
    writeFile(QEL_CONTROLLER_FILE, {{"controller00_ip", "10.0.0.7"},
                                    {"controller01_ip", "10.0.0.8"},
                                    {"controller_count", 2}});
    DevServer& s = start();
    EXPECT_EQ(s.iUpdateQelDevice(4, "10.0.0.2", "wall", 4), 1);
    EXPECT_EQ(s.decoders[1]->name, "wall");
    EXPECT_EQ(s.decoders[1]->status, 4);
    EXPECT_EQ(s.encoders[0]->name, "unnamed");
    // The encoder match returns 0, the same as no match at all below, so the return alone does not
    // tell a miss from an encoder hit.
    EXPECT_EQ(s.iUpdateQelDevice(0, "10.0.0.2", "cam", 1), 0);
    EXPECT_EQ(s.encoders[0]->name, "cam");
    EXPECT_EQ(s.iUpdateQelDevice(2, "10.0.0.8", "ctl", 0), 1);
    EXPECT_EQ(s.controllers[1]->name, "ctl");
    EXPECT_EQ(s.iUpdateQelDevice(4, "10.0.0.99", "none", 9), 0);
    // With 1, a controller's address changes no record.
    EXPECT_EQ(s.iUpdateQelDevice(1, "10.0.0.7", "none", 9), 0);  // a controller's address
    EXPECT_EQ(s.controllers[0]->name, "");
    EXPECT_EQ(s.decoders[0]->name, "unnamed");
    // No file is written.
    EXPECT_EQ(value(QEL_DECODER_FILE, "decoder01_name").isNull(), true);
}

// The table writes made on the thread of an open transaction are only staged: the files keep
// their content until the transaction ends. A commit lands them all; a discard leaves every
// file as it was, and the tables and documents loaded again show the files, a file that was
// missing before included.
TEST_F(DevServerTest, TableWritesOfAnOpenTransactionLandWithItOrNotAtAll) {
    // The same script runs twice, once ending in a commit and once in a discard, on a fresh server
    // each time.
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "discard");
        server.reset();  // its documents are saved as it goes
        // The controller file is removed so the test can see a file that was missing before the
        // transaction come into being only on commit.
        unlink(file(QEL_CONTROLLER_FILE).c_str());
        writeFile(QEL_DECODER_FILE, {{"decoder00_ip", "10.0.0.2"},
                                     {"decoder00_name", "RX0"},
                                     {"decoder00_splitnum", 1},
                                     {"decoder_count", 1}});
        writeFile(
            QEL_IPSOURCE_FILE,
            {{"ipsource00_ip", "10.0.0.9"}, {"ipsource00_name", "CAM"}, {"ipsource_count", 1}});
        DevServer& s = start();
        // Writing every key first makes `before` the complete file, so the staged write below
        // changes values only.
        s.blNewSaveQelDeviceToConfig(QEL_KIND_ALL);  // every key in the file
        const KV before = readFile(QEL_DECODER_FILE);

        StoreTxn txn;
        // Only writes made on this thread are staged in txn from here on.
        s.writes.bind(&txn);
        {
            box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
            s.decoders[0]->status = 4;
            s.decoders[0]->name = "Lobby";
            s.ipSources[0]->name = "Gate";
        }
        s.blNewSaveQelDeviceToConfig(QEL_KIND_DECODER);
        s.blSaveQelIPSourceFileToConfig();
        char pass[] = "p1";
        s.blSetSysPass(pass);
        EXPECT_FALSE(txn.empty());
        EXPECT_EQ(readFile(QEL_DECODER_FILE), before);
        EXPECT_FALSE(exists(QEL_CONTROLLER_FILE));
        EXPECT_TRUE(s.blCheckSysPass(pass));  // reads see the staged change

        if (commit) {
            EXPECT_TRUE(txn.commit());
        } else {
            txn.discard();
            // After a discard the in-memory tables still hold the changed values; reloading them
            // from the files is what brings status and name back.
            s.reloadFromFiles();
        }
        s.writes.unbind(&txn);
        EXPECT_EQ(value(QEL_DECODER_FILE, "decoder00_splitnum").asInt(), commit ? 4 : 1);
        EXPECT_EQ(value(QEL_DECODER_FILE, "decoder00_name").asString(), commit ? "Lobby" : "RX0");
        EXPECT_EQ(exists(QEL_CONTROLLER_FILE), commit);
        EXPECT_EQ(s.decoders[0]->status, commit ? 4 : 1);
        EXPECT_EQ(s.decoders[0]->name, commit ? "Lobby" : "RX0");
        EXPECT_EQ(value(QEL_IPSOURCE_FILE, "ipsource00_name").asString(), commit ? "Gate" : "CAM");
        ASSERT_EQ(s.ipSourceCount, 1);
        EXPECT_EQ(s.ipSources[0]->name, commit ? "Gate" : "CAM");
        char none[] = "";
        // After a discard, p1 no longer passes and the empty text does, so the staged password did
        // not survive.
        EXPECT_EQ(s.blCheckSysPass(pass), commit);
        EXPECT_EQ(s.blCheckSysPass(none), !commit);
    }
}

// While a transaction is open on one thread, another thread's table writes land at once (it
// has no part in the change); the later commit writes the documents as they are then, so it
// does not write an older state back over them.
TEST_F(DevServerTest, AnotherThreadsTableWriteLandsAtOnceAndTheCommitKeepsIt) {
    writeFile(QEL_DECODER_FILE,
              {{"decoder00_ip", "10.0.0.2"}, {"decoder00_splitnum", 1}, {"decoder_count", 1}});
    writeFile(QEL_IPSOURCE_FILE,
              {{"ipsource00_ip", "10.0.0.9"}, {"ipsource00_name", "CAM"}, {"ipsource_count", 1}});
    DevServer& s = start();
    StoreTxn txn;
    s.writes.bind(&txn);
    {
        box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
        s.decoders[0]->status = 4;
    }
    s.blNewSaveQelDeviceToConfig(QEL_KIND_DECODER);
    // The bound thread's write is staged, so the file still shows splitnum 1.
    EXPECT_EQ(value(QEL_DECODER_FILE, "decoder00_splitnum").asInt(), 1);

    // This thread has no txn bound, so its decoder write and the rename reach the files before
    // join returns.
    std::thread other([&s] {
        {
            box::LockGuard<box::RecursiveMutex> lock(s.tableMutex);
            s.decoders[0]->hue = 7;
        }
        s.blNewSaveQelDeviceToConfig(QEL_KIND_DECODER);
        char rename[] = "config set ipsource name 10.0.0.9 Door";
        s.cmdQelNoDevInternal(rename);
    });
    other.join();
    EXPECT_EQ(value(QEL_DECODER_FILE, "decoder00_hue").asInt(), 7);
    EXPECT_EQ(value(QEL_IPSOURCE_FILE, "ipsource00_name").asString(), "Door");
    // The other thread's rename left nothing staged for the IP source file.
    EXPECT_EQ(txn.find(QEL_IPSOURCE_FILE), nullptr);

    EXPECT_TRUE(txn.commit());
    s.writes.unbind(&txn);
    EXPECT_EQ(value(QEL_DECODER_FILE, "decoder00_hue").asInt(), 7);
    // The commit writes the decoder document as it is now: the other thread's hue 7 stays, and the
    // staged splitnum 4 is added.
    EXPECT_EQ(value(QEL_DECODER_FILE, "decoder00_splitnum").asInt(), 4);
    EXPECT_EQ(value(QEL_IPSOURCE_FILE, "ipsource00_name").asString(), "Door");
}

}  // namespace

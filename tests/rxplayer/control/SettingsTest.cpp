// Tests of the decoder's settings files: first start, reading, defaults and saving.
#include <cstring>

#include "ControlFixture.h"

using ctltest::mainFile;

namespace {

class Settings : public ctltest::ControlFixture {};

// A null text means the case writes no file at all, while "" writes an empty one, so the two cases
// reach different paths of the start.
const char* const kMissing = nullptr;

// The network identity the start reads from the live interface.
void setNetworkIdentity() {
    // Each copy is bounded by 50, the size passed for every MyNetParam field; checkNetIni and the
    // start take these as the box's live identity.
    copyText(MyNetParam.IP, 50, "10.77.0.2");
    copyText(MyNetParam.Mac, 50, "02:00:00:00:00:02");
    copyText(MyNetParam.Netmask, 50, "255.255.255.0");
    copyText(MyNetParam.Gateway, 50, "10.77.0.254");
}

// One row of the checkIni table: the texts of the main file and its backup, then the version, slot
// 0 URL and window layout expected once the start has settled.
struct IniCase {
    const char* name;
    const char* mainText;  // nullptr: missing
    const char* copyText;
    int version;
    const char* slot0;
    int windows;
};

}  // namespace

TEST_F(Settings, CheckIniSettlesOnTheBetterCopy) {
    const std::string fresh = mainFile(1);
    const std::string seven = mainFile(7, "rtsp://192.0.2.7/a");
    const std::string five = mainFile(5, "rtsp://192.0.2.5/a");
    // A 600-character URL in slot 0 does not fit a slot, so that row expects slot 0 to be left
    // empty ("") while the version 3 on the line before is still read.
    const std::string longToken = mainFile(3, std::string(600, 'u'));
    // Worked row "backup newer": main holds version 5, the backup version 7, and the result is 7
    // with the backup's URL. Rows where neither copy yields a version end at version 1 with
    // "unused_window", the first-start values.
    const IniCase cases[] = {
        {"both missing", kMissing, kMissing, 1, "unused_window", 18},
        {"backup newer", five.c_str(), seven.c_str(), 7, "rtsp://192.0.2.7/a", 18},
        {"main newer", seven.c_str(), five.c_str(), 7, "rtsp://192.0.2.7/a", 18},
        {"main missing", kMissing, five.c_str(), 5, "rtsp://192.0.2.5/a", 18},
        {"copy missing", seven.c_str(), kMissing, 7, "rtsp://192.0.2.7/a", 18},
        {"main not a number", "garbage\n", five.c_str(), 5, "rtsp://192.0.2.5/a", 18},
        {"main empty", "", five.c_str(), 5, "rtsp://192.0.2.5/a", 18},
        {"both not numbers", "garbage\n", "trash\n", 1, "unused_window", 18},
        {"both empty", "", "", 1, "unused_window", 18},
        {"token too long for a slot", longToken.c_str(), longToken.c_str(), 3, "", 18},
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp restarts the fixture inside the loop, so each row starts without the
        // files and values the row before left.
        TearDown();
        SetUp();
        if (c.mainText) write("/mnt/config.ini", c.mainText);
        if (c.copyText) write("/mnt/config.bak", c.copyText);
        // checkIni returns 0 in every row, even when both copies are missing, empty or not
        // numbers.
        ASSERT_EQ(checkIni(), 0);
        EXPECT_EQ(version, c.version);
        EXPECT_STREQ(param[0].data(), c.slot0);
        EXPECT_EQ(layoutCode, c.windows);
        EXPECT_EQ(video_out, 10);
        // The two copies agree afterwards.
        EXPECT_EQ(read("/mnt/config.ini"), read("/mnt/config.bak"));
        // Version 1 marks the rows where no copy was usable; the main file written then must match
        // mainFile(1) exactly.
        if (c.version == 1) {
            EXPECT_EQ(read("/mnt/config.ini"), fresh);
        }
    }
}

TEST_F(Settings, FirstStartFilesAreExact) {
    ASSERT_EQ(checkIni(), 0);
    // The first-start text is the version line, 32 slot lines and two more lines: 1 + 32 + 2 = 36
    // lines, layout 18 and output timing 10.
    std::string expected = "1\n";
    for (int i = 0; i < 32; ++i) expected += "unused_window\n";
    expected += "18\n10\n";
    EXPECT_EQ(read("/mnt/config.ini"), expected);
    EXPECT_EQ(read("/mnt/config.bak"), expected);
    EXPECT_STREQ(param[1].data(), "unused_window");
    EXPECT_EQ(chnipDisplayenable, 0);

    // With no file present, each small settings file is made from its defaults and returns 0; the
    // texts below are those defaults.
    EXPECT_EQ(startSettingsFile(settingsfiles::kCutEdge), 0);
    EXPECT_EQ(startSettingsFile(settingsfiles::kAudio), 0);
    EXPECT_EQ(startSettingsFile(settingsfiles::kSerial), 0);
    EXPECT_EQ(startSettingsFile(settingsfiles::kName), 0);
    EXPECT_EQ(startSettingsFile(settingsfiles::kSplit), 0);
    EXPECT_EQ(startSettingsFile(settingsfiles::kCsc), 0);
    EXPECT_EQ(read("/mnt/cutedge.ini"), "0\n0\n");
    EXPECT_EQ(read("/mnt/audiooutput.ini"), "1\n");
    // Six lines in order: baud rate, data bits, parity, stop bits, serial destination, enable.
    EXPECT_EQ(read("/mnt/serialconfig.ini"), "115200\n8\n0\n1\n255.255.255.255\n0\n");
    EXPECT_EQ(read("/mnt/decodername.ini"), "RX\n");
    EXPECT_EQ(read("/mnt/spiltnum.ini"), "1\n");
    EXPECT_EQ(read("/mnt/csc.ini"), "50\n50\n50\n50\n");
}

// The start walks the table of settings files: every file it owns is read, or made when missing.
TEST_F(Settings, StartReadsOrMakesEveryFileOfTheTable) {
    setNetworkIdentity();
    write("/mnt/cutedge.ini", "16\n8\n");
    // The start runs with true and then with false and must succeed both times; the cutedge.ini
    // written first is read, not replaced, giving 16 and 8.
    ASSERT_TRUE(startSettingsFiles(true));
    ASSERT_TRUE(startSettingsFiles(false));
    EXPECT_EQ(CutEdgeHor, 16);
    EXPECT_EQ(CutEdgeVer, 8);
    for (const settingsfiles::File& f : settingsfiles::kFiles) {
        // The player's and the windows' files are made by their owners when they start.
        if (f.start == settingsfiles::Start::Player || f.start == settingsfiles::Start::Windows)
            continue;
        EXPECT_TRUE(exists(f.path)) << f.path;
    }
}

TEST_F(Settings, WindowModelSetsTheCyclingCountOnlyForItsSizes) {
    // The three lines after the slots are layout 16, output timing 9 and badge 1; layout 16 also
    // sets the cycling count to 16.
    write("/mnt/config.ini", mainFile(2, "unused_window", "16\n9\n1\n"));
    write("/mnt/config.bak", mainFile(2, "unused_window", "16\n9\n1\n"));
    ASSERT_EQ(checkIni(), 0);
    EXPECT_EQ(layoutCode, 16);
    EXPECT_EQ(circle_broadcast_enable_num, 16u);
    EXPECT_EQ(video_out, 9);
    EXPECT_EQ(chnipDisplayenable, 1);

    // The reset comes first so the 16 from the first half cannot linger; with the layout at
    // kWindowLayout the cycling count stays 4.
    resetSettingsDefaults();
    write("/mnt/config.ini", mainFile(3));
    write("/mnt/config.bak", mainFile(3));
    ASSERT_EQ(checkIni(), 0);
    EXPECT_EQ(layoutCode, kWindowLayout);
    EXPECT_EQ(circle_broadcast_enable_num, 4u);
}

TEST_F(Settings, SmallFilesReadInOrderAndStopAtTheFirstBadNumber) {
    // Only the baud line exists: 9600 is taken and every later value keeps its default, as checked
    // below.
    write("/mnt/serialconfig.ini", "9600");
    EXPECT_EQ(startSettingsFile(settingsfiles::kSerial), 0);
    EXPECT_EQ(Serial_BaudRate, 9600);
    EXPECT_EQ(Serial_DataBits, 8);
    EXPECT_EQ(Serial_Parity, 0);
    EXPECT_EQ(Serial_StopBits, 1);
    EXPECT_EQ(std::string(Serial_DestIP.data()), "255.255.255.255");
    EXPECT_EQ(Serial_Enable, 0);

    write("/mnt/csc.ini", "60\nbad\n30\n20\n");
    EXPECT_EQ(startSettingsFile(settingsfiles::kCsc), 0);
    EXPECT_EQ(Luma, 60);
    EXPECT_EQ(Contrast, 50);
    EXPECT_EQ(Hue, 50);

    // A complete six-line file replaces every serial value, the destination text included.
    write("/mnt/serialconfig.ini", "4800\n7\n2\n2\n10.77.0.9\n1\n");
    EXPECT_EQ(startSettingsFile(settingsfiles::kSerial), 0);
    EXPECT_EQ(Serial_DataBits, 7);
    EXPECT_EQ(std::string(Serial_DestIP.data()), "10.77.0.9");
    EXPECT_EQ(Serial_Enable, 1);
}

TEST_F(Settings, EmptyOrCutFilesTakeTheirDefaults) {
    // One empty or cut-short file: the text left in it, the text the next save must write, and the
    // words the check prints after the path.
    struct Case {
        const char* file;
        settingsfiles::Id id;
        const char* text;     // what a save cut short left
        const char* loaded;   // what the next save writes: the values taken
        const char* message;  // the line the check prints
    } cases[] = {
        {"/mnt/csc.ini", settingsfiles::kCsc, "", "50\n50\n50\n50\n", "is empty"},
        {"/mnt/csc.ini", settingsfiles::kCsc, "60\n40\n", "60\n40\n50\n50\n", "holds 2 of its 4"},
        {"/mnt/cutedge.ini", settingsfiles::kCutEdge, " \n", "0\n0\n", "is empty"},
        {"/mnt/cutedge.ini", settingsfiles::kCutEdge, "16\n", "16\n0\n", "holds 1 of its 2"},
        {"/mnt/audiooutput.ini", settingsfiles::kAudio, "", "1\n", "is empty"},
        {"/mnt/spiltnum.ini", settingsfiles::kSplit, "\n", "1\n", "is empty"},
        {"/mnt/decodername.ini", settingsfiles::kName, "", "RX\n", "is empty"},
        {"/mnt/decodername.ini", settingsfiles::kName, "\nHall\n", "RX\n", "holds 0 of its 1"},
        {"/mnt/serialconfig.ini", settingsfiles::kSerial, "",
         "115200\n8\n0\n1\n255.255.255.255\n0\n", "is empty"},
        {"/mnt/serialconfig.ini", settingsfiles::kSerial, "9600\n7\n2\n2\n10.77.0.9\n",
         "9600\n7\n2\n2\n10.77.0.9\n0\n", "holds 5 of its 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " holding \"" + c.text + "\"");
        TearDown();
        SetUp();
        write(c.file, c.text);
        // Stdout is captured so the line "<path> <message>" can be looked for, e.g. "/mnt/csc.ini
        // holds 2 of its 4".
        testing::internal::CaptureStdout();
        EXPECT_EQ(startSettingsFile(c.id), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string(c.file) + " " + c.message), std::string::npos) << out;
        // An empty file is written again with the defaults, as a missing one would be.
        if (c.text[strspn(c.text, " \n")] == 0) {
            EXPECT_EQ(read(c.file), c.loaded);
        }
        // A save writes the values now held. For "60\n40\n" that gives "60\n40\n50\n50\n": the two
        // read values and the two defaults.
        ASSERT_EQ(saveSettingsFile(c.id), 0);
        EXPECT_EQ(read(c.file), c.loaded);
    }
}

TEST_F(Settings, StartSweepsAwayUnfinishedSaves) {
    write("/mnt/csc.ini", "60\n40\n30\n20\n");
    // Files named after a settings file plus ".tmp-" and six characters are removed and named in
    // the output; notes.tmp lacks that form and is kept, and csc.ini is left as it was.
    write("/mnt/csc.ini.tmp-Ab12Cd", "7");
    write("/mnt/winpara_03.ini.tmp-000000", "");
    write("/mnt/notes.tmp", "kept");
    testing::internal::CaptureStdout();
    sweepSettingsTemporaries();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("/mnt/csc.ini.tmp-Ab12Cd"), std::string::npos) << out;
    EXPECT_NE(out.find("/mnt/winpara_03.ini.tmp-000000"), std::string::npos) << out;
    EXPECT_FALSE(exists("/mnt/csc.ini.tmp-Ab12Cd"));
    EXPECT_FALSE(exists("/mnt/winpara_03.ini.tmp-000000"));
    EXPECT_EQ(read("/mnt/notes.tmp"), "kept");
    EXPECT_EQ(read("/mnt/csc.ini"), "60\n40\n30\n20\n");
}

TEST_F(Settings, DecoderNameKeepsItsBlanksAndIsBounded) {
    // The blank inside the name is kept, so the name line is read whole rather than as one word.
    write("/mnt/decodername.ini", "Left wall\n");
    EXPECT_EQ(startSettingsFile(settingsfiles::kName), 0);
    EXPECT_STREQ(decoder_Name.data(), "Left wall");

    // A 100-character name is cut to 31 characters.
    write("/mnt/decodername.ini", std::string(100, 'n') + "\n");
    EXPECT_EQ(startSettingsFile(settingsfiles::kName), 0);
    EXPECT_EQ(strlen(decoder_Name.data()), 31u);
}

TEST_F(Settings, SaveIniKeepsOnlyTheStreamWindowsAndBothCopies) {
    // checkIni first makes the first-start files at version 1, so the save below can be seen to
    // raise it to 2.
    ASSERT_EQ(checkIni(), 0);
    copyText(param[2].data(), QEL_URL_SIZE, "rtsp://192.0.2.2/a");
    copyText(param[8].data(), QEL_URL_SIZE, "rtsp://192.0.2.8/a");
    copyText(param[17].data(), QEL_URL_SIZE, "rtsp://192.0.2.17/a");
    // The save writes the URLs of slots 2 and 17 but not slot 8's; read back, slot 8 holds
    // "unused_window".
    ASSERT_EQ(saveIni(), 0);
    EXPECT_EQ(version, 2);
    std::string t = read("/mnt/config.ini");
    EXPECT_EQ(t, read("/mnt/config.bak"));
    EXPECT_NE(t.find("\nrtsp://192.0.2.2/a\n"), std::string::npos);
    EXPECT_NE(t.find("\nrtsp://192.0.2.17/a\n"), std::string::npos);
    EXPECT_EQ(t.find("192.0.2.8"), std::string::npos);
    // The last 9 characters are "\n18\n10\n0\n": layout 18, output timing 10 and badge 0 close the
    // saved file.
    EXPECT_EQ(t.substr(t.size() - 9), "\n18\n10\n0\n");

    resetSettingsDefaults();
    ASSERT_EQ(checkIni(), 0);
    EXPECT_EQ(version, 2);
    EXPECT_STREQ(param[2].data(), "rtsp://192.0.2.2/a");
    EXPECT_STREQ(param[8].data(), "unused_window");
    EXPECT_STREQ(param[17].data(), "rtsp://192.0.2.17/a");
}

TEST_F(Settings, CheckNetIniCreatesAndRepairsTheStartupFiles) {
    setNetworkIdentity();
    // Four start-up files in four states: IPConfig with odd text is kept as it is, and MacConfig,
    // one character short of a MAC, is rewritten. The empty NetmaskConfig is rewritten and the
    // missing GatewayConfig is made.
    write("/mnt/IPConfig", "left as it is");
    write("/mnt/MacConfig", "ifconfig eth0 hw ether 02:00:00:00:00:0");  // 16 characters
    write("/mnt/NetmaskConfig", "");
    ASSERT_EQ(checkNetIni(), 0);
    EXPECT_EQ(read("/mnt/IPConfig"), "left as it is");
    EXPECT_EQ(read("/mnt/MacConfig"), "ifconfig eth0 hw ether 02:00:00:00:00:02");
    EXPECT_EQ(read("/mnt/NetmaskConfig"), "ifconfig eth0 netmask 255.255.255.0");
    EXPECT_EQ(read("/mnt/GatewayConfig"), "route add default gw 10.77.0.254");
    EXPECT_TRUE(executable("/mnt/MacConfig"));
    EXPECT_TRUE(executable("/mnt/GatewayConfig"));

    // A good MAC file is kept even when the box's MAC differs.
    copyText(MyNetParam.Mac, 50, "02:00:00:00:00:99");
    ASSERT_EQ(checkNetIni(), 0);
    EXPECT_EQ(read("/mnt/MacConfig"), "ifconfig eth0 hw ether 02:00:00:00:00:02");
}

TEST_F(Settings, CheckNetIniWithoutAValidMacLeavesAnEmptyFile) {
    copyText(MyNetParam.IP, 50, "10.77.0.2");
    // "empty" is no MAC, so checkNetIni returns -1 and leaves MacConfig empty. IPConfig is still
    // written and NetmaskConfig is never made: the IP file comes before the MAC step and the
    // netmask file after it.
    copyText(MyNetParam.Mac, 50, "empty");
    EXPECT_EQ(checkNetIni(), -1);
    EXPECT_EQ(read("/mnt/MacConfig"), "");
    EXPECT_FALSE(exists("/mnt/NetmaskConfig"));
    EXPECT_EQ(read("/mnt/IPConfig"), "ifconfig eth0 10.77.0.2");
    EXPECT_TRUE(executable("/mnt/IPConfig"));
}

TEST_F(Settings, ScriptLineEditors) {
    EXPECT_EQ(iWriteTofile("ifconfig eth0 10.77.0.5 netmask 255.255.255.0", 1), 0);
    EXPECT_EQ(read("/mnt/ifconfig.sh"), "\nifconfig eth0 10.77.0.5 netmask 255.255.255.0\n\n\n");
    EXPECT_TRUE(executable("/mnt/ifconfig.sh"));
    write("/mnt/ifconfig.sh", "a\nb\nc\nd\n");
    // Index 2 replaces only the third line ("c"), and the other lines stay as they were.
    EXPECT_EQ(iWriteTofile("ifconfig eth1 10.77.0.6", 2), 0);
    EXPECT_EQ(read("/mnt/ifconfig.sh"), "a\nb\nifconfig eth1 10.77.0.6\nd\n");
    EXPECT_EQ(iWriteTofile("x", 4), -1);
    EXPECT_EQ(iWriteTofile("x", -1), -1);

    // The gateway script has two lines, indexes 0 and 1, so index 2 returns -1.
    EXPECT_EQ(iWrite_GW("route add default gw 10.77.0.254", 0), 0);
    EXPECT_EQ(read("/mnt/gateway.sh"), "route add default gw 10.77.0.254\n\n");
    EXPECT_EQ(iWrite_GW("x", 2), -1);
}

// The main file is read a value a line, as it is written: what one line holds never moves the
// values of the lines after it, and a line that cannot be its value is said in the log.
TEST_F(Settings, MainFileIsReadAValueALine) {
    const std::string door = "rtsp://10.77.9.50/front door";
    const std::string second = "rtsp://10.77.9.51/b";
    // The slots of a file whose slot 0 and 1 hold the URLs given, then the rest unused.
    auto slots = [](const std::string& s0, const std::string& s1, const char* end = "\n") {
        std::string t = s0 + end + s1 + end;
        for (int i = 2; i < 32; ++i) t += std::string("unused_window") + end;
        return t;
    };
    // One main-file text and what the start must take from it; badge is the value expected in
    // chnipDisplayenable.
    const struct Case {
        const char* name;
        std::string text;
        std::string slot0, slot1;
        int layout, videoOut, badge;
        const char* logged;  // a line the start prints, or nullptr
    } cases[] = {
        {"a blank inside a URL", "4\n" + slots(door, second) + "18\n9\n1\n", door, second, 18, 9, 1,
         nullptr},
        {"a tab and blanks closing a URL",
         "4\n" + slots("rtsp://10.77.9.52/a\t ", second) + "16\n9\n", "rtsp://10.77.9.52/a", second,
         16, 9, 0, nullptr},
        {"a URL an earlier version kept with its line end",
         "4\n" + slots(door + " \n", second) + "18\n9\n1\n", door, second, 18, 9, 1, nullptr},
        {"CRLF line ends", "4\r\n" + slots(door, second, "\r\n") + "18\r\n9\r\n1\r\n", door, second,
         18, 9, 1, nullptr},
        {"a line too long for a slot",
         "4\n" + slots("rtsp://" + std::string(600, 'u'), second) + "18\n9\n", "", second, 18, 9, 0,
         "/mnt/config.ini line 2 (a window slot's URL) does not fit"},
        {"a layout line that is not a number",
         "4\n" + slots(door, second) + "unused_window\n9\n1\n", door, second, kWindowLayout, 9, 1,
         "/mnt/config.ini line 34 (window layout) is not a number"},
        {"a file that ends among the slots", "4\n" + door + "\n" + second + "\n", door, second,
         kWindowLayout, 10, 0, "has no line for the window layout"},
        {"an output timing that is not a number", "4\n" + slots(door, second) + "18\nfast\n1\n",
         door, second, 18, 10, 1, "line 35 (output timing) is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write("/mnt/config.ini", c.text);
        write("/mnt/config.bak", c.text);
        testing::internal::CaptureStdout();
        ASSERT_EQ(checkIni(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        // Every text starts with version 4, and a bad later line never changes it.
        EXPECT_EQ(version, 4);
        EXPECT_EQ(param[0].data(), c.slot0);
        EXPECT_EQ(param[1].data(), c.slot1);
        EXPECT_EQ(layoutCode, c.layout);
        EXPECT_EQ(video_out, c.videoOut);
        EXPECT_EQ(chnipDisplayenable, c.badge);
        if (c.logged) {
            EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        }
        // Read back as written: the next save writes every slot where it was.
        ASSERT_EQ(saveIni(), 0);
        write("/mnt/config.bak", read("/mnt/config.ini"));
        resetSettingsDefaults();
        ASSERT_EQ(checkIni(), 0);
        EXPECT_EQ(param[0].data(), c.slot0.empty() ? "unused_window" : c.slot0);
        EXPECT_EQ(param[1].data(), c.slot1);
        EXPECT_EQ(layoutCode, c.layout);
    }
}

// A small file's line is its value: a number line holding more than one number, or a word line
// holding more than one word, is not read (it and the values after it keep theirs) and is said.
TEST_F(Settings, SmallFilesTakeALineForEachValue) {
    // CRLF line ends are accepted in the small files too: 4 and 6 are read.
    write("/mnt/cutedge.ini", "4\r\n6\r\n");
    EXPECT_EQ(startSettingsFile(settingsfiles::kCutEdge), 0);
    EXPECT_EQ(CutEdgeHor, 4);
    EXPECT_EQ(CutEdgeVer, 6);

    resetSettingsDefaults();
    write("/mnt/csc.ini", "60\n40 30\n20\n10\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(startSettingsFile(settingsfiles::kCsc), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Luma, 60);
    EXPECT_EQ(Contrast, 50);
    EXPECT_EQ(Hue, 50);
    EXPECT_NE(out.find("/mnt/csc.ini line 2 (a number) is not a number"), std::string::npos) << out;

    write("/mnt/serialconfig.ini", "9600\n7\n2\n2\n10.77.0.9 10.77.0.10\n1\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(startSettingsFile(settingsfiles::kSerial), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Serial_StopBits, 2);
    EXPECT_STREQ(Serial_DestIP.data(), "255.255.255.255");
    EXPECT_EQ(Serial_Enable, 0);
    EXPECT_NE(out.find("/mnt/serialconfig.ini line 5 (a word) is not one word"), std::string::npos)
        << out;

    write("/mnt/serialconfig.ini", "9600\n7\n2\n2\n 10.77.0.9\t\n1\n");
    EXPECT_EQ(startSettingsFile(settingsfiles::kSerial), 0);
    EXPECT_STREQ(Serial_DestIP.data(), "10.77.0.9");
    EXPECT_EQ(Serial_Enable, 1);
}

// The upload and update commands: blocks and their refusals, names kept inside the upload
// area, abandoned uploads, picture and archive checks, device lists, firmware updates and the
// server address.
#include <arpa/inet.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "DispatchFixture.h"
#include "box/Box.h"
#include "box/Text.h"
#include "dispatch/UploadArchive.h"
#include "support/JpegBuilder.h"
#include "support/UploadTexts.h"

namespace {

using Shape = std::vector<std::string>;
using qeltest::JpegBuilder;

using qeltest::hexOf;

class DispatchUpload : public DispatchTest {
public:
    // The replies to one command sent from connection tag.
    std::vector<Reply> from(const std::string& tag, const std::string& cmd) {
        return run(tag + "|" + cmd).replies;
    }
    Shape shapeFrom(const std::string& tag, const std::string& cmd, std::string* echo = nullptr) {
        return shape(from(tag, cmd), echo);
    }

    // A whole upload from one connection: start, blocks of at most 30000 bytes, stop. The
    // shape of the stop's replies.
    Shape upload(const std::string& name, const std::string& bytes, const std::string& tag = "9") {
        EXPECT_EQ(shapeFrom(tag, "update data start " + name), Shape{"ack+"}) << name;
        for (size_t at = 0; at < bytes.size(); at += 30000) {
            const std::string part = bytes.substr(at, 30000);
            EXPECT_EQ(shapeFrom(tag, "update data block " + std::to_string(at) + "," +
                                         std::to_string(part.size()) + "|" + hexOf(part)),
                      Shape{"ack+"});
        }
        return shapeFrom(tag, "update data stop " + name);
    }

    std::string area(const std::string& name) const { return root + "/dev/tftpboot/" + name; }
    std::string content(const std::string& path) const { return qeltest::readAll(path); }
    bool present(const std::string& path) const {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    void put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // The names in a directory of the box, sorted, hidden ones included.
    std::vector<std::string> list(const std::string& boxDir) const {
        return qeltest::dirNames(root + boxDir);
    }
    static std::string bytes(const JpegBuilder::Bytes& b) {
        return std::string(b.begin(), b.end());
    }
    // A gzip tar of one file of 5000 bytes, made beside the box root.
    std::string smallArchive() {
        const std::string work = root + "/../" + std::string("qel-tar-") + std::to_string(getpid());
        EXPECT_EQ(mkdir(work.c_str(), 0755), 0);
        put(work + "/fw.bin", std::string(5000, 'f'));
        EXPECT_EQ(::system(("tar -czf '" + work + "/a.tar' -C '" + work + "' fw.bin").c_str()), 0);
        const std::string archive = content(work + "/a.tar");
        ::system(("rm -rf '" + work + "'").c_str());
        return archive;
    }
    // The names the device list import sent to the devices, in order: what follows the
    // netmask and gateway in each "config qel set netandname params" text on stderr.
    static std::vector<std::string> sentNames(const std::string& stderrText) {
        std::vector<std::string> out;
        const std::string kSend = "Send config qel set netandname params ";
        for (size_t at = stderrText.find(kSend); at != std::string::npos;
             at = stderrText.find(kSend, at + 1)) {
            size_t p = at + kSend.size();
            for (int word = 0; word < 4 && p != std::string::npos; ++word) {
                p = stderrText.find(' ', p);
                if (p != std::string::npos) ++p;
            }
            if (p == std::string::npos) continue;
            out.push_back(stderrText.substr(p, stderrText.find('\n', p) - p));
        }
        return out;
    }
};

TEST_F(DispatchUpload, BlocksDecodeEitherCaseAndAreAcknowledgedUpToTheBar) {
    ASSERT_EQ(shapeFrom("9", "update data start a.bin"), Shape{"ack+"});
    // The gate lets uploads through before any login.
    EXPECT_EQ(ctrl->loggedIn, 0);
    EXPECT_EQ(jsonOf(from("9", "update data block 0,3|414243")),
              std::vector<Json::Value>{oldAck("update data block 0,3", true)});
    EXPECT_EQ(jsonOf(from("9", "update data block 3,3|616263")),
              std::vector<Json::Value>{oldAck("update data block 3,3", true)});
    EXPECT_EQ(jsonOf(from("9", "update data block 6,3|6a6B6C")),
              std::vector<Json::Value>{oldAck("update data block 6,3", true)});
    // A count of 0 writes nothing; digits past 2n are not read.
    EXPECT_EQ(shapeFrom("9", "update data block 9,0|"), Shape{"ack+"});
    // Nor does a block without a count and without bytes.
    EXPECT_EQ(shapeFrom("9", "update data block 9|"), Shape{"ack+"});
    EXPECT_EQ(shapeFrom("9", "update data block 9,1|7AZZ"), Shape{"ack+"});
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{".upload.part"});
    EXPECT_EQ(jsonOf(from("9", "update data stop a.bin")),
              std::vector<Json::Value>{oldAck("update data stop a.bin", true)});
    EXPECT_EQ(content(area("a.bin")), "ABCabcjklz");
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{"a.bin"});
}

// A block of the upload's own client that is refused ends the upload: its next blocks and its
// stop are refused, nothing is kept under its name (an earlier file of that name stays as it
// was), and no update is sent for it.
TEST_F(DispatchUpload, ARefusedBlockEndsItsUploadAndNothingIsKept) {
    // Without an open upload every block and stop is refused.
    EXPECT_EQ(shapeFrom("9", "update data block 0,1|41"), Shape{"ack-"});
    EXPECT_EQ(shapeFrom("9", "update data stop a.bin"), Shape{"ack-"});
    ASSERT_TRUE(box::makeDirs("/dev/tftpboot"));
    put(area("old.bin"), "old");
    const struct {
        const char* cmd;
        const char* echo;
    } refused[] = {
        {"update data block 1,1 41", "update data block 1,1 41"},   // no bar
        {"update data block 1,4|414243", "update data block 1,4"},  // n past the payload
        {"update data block 1,2|41G1", "update data block 1,2"},    // not hexadecimal
        {"update data block 1,1| 41", "update data block 1,1"},     // a blank is no digit
        {"update data block 1|4142", "update data block 1"},        // no count for its bytes
        {"update data block x,y|41", "update data block x,y"},      // a count that is no number
        {"update data block 1,-1|41", "update data block 1,-1"},    // a count below 0
    };
    for (const auto& r : refused) {
        for (const char* name : {"a.bin", "old.bin"}) {
            SCOPED_TRACE(std::string(r.cmd) + " " + name);
            ASSERT_EQ(shapeFrom("9", std::string("update data start ") + name), Shape{"ack+"});
            EXPECT_EQ(shapeFrom("9", "update data block 0,1|5a"), Shape{"ack+"});
            std::string echo;
            EXPECT_EQ(shapeFrom("9", r.cmd, &echo), Shape{"ack-"});
            EXPECT_EQ(echo, r.echo);
            EXPECT_EQ(shapeFrom("9", "update data block 2,1|5a"), Shape{"ack-"});
            EXPECT_EQ(shapeFrom("9", std::string("update data stop ") + name), Shape{"ack-"});
            EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{"old.bin"});
            EXPECT_EQ(content(area("old.bin")), "old");
        }
        EXPECT_EQ(shapeFrom("9", "update firmware all with a.bin filesize 2 type dec"),
                  Shape{"ack-"});
    }
    ASSERT_EQ(shapeFrom("9", "update data start a.bin"), Shape{"ack+"});
    EXPECT_EQ(shapeFrom("9", "update data block 0,1|5a"), Shape{"ack+"});
    EXPECT_EQ(shapeFrom("9", "update data stop a.bin"), Shape{"ack+"});
    EXPECT_EQ(content(area("a.bin")), "Z");
}

TEST_F(DispatchUpload, NamesStayInsideTheUploadArea) {
    put(file("/mnt/x"), "mine");
    EXPECT_EQ(upload("../mnt/x", "new"), Shape{"ack+"});
    EXPECT_EQ(content(file("/mnt/x")), "mine");
    EXPECT_EQ(content(area("x")), "new");
    EXPECT_EQ(upload("..\\..\\y.bin", "y"), Shape{"ack+"});
    EXPECT_EQ(content(area("y.bin")), "y");

    const std::string refused[] = {"a$(id).jpg",
                                   "..",
                                   ".",
                                   "-r.tar",
                                   ".upload.part",
                                   ".hidden",
                                   "dir/",
                                   "a b.bin",
                                   "a;b.bin",
                                   std::string(246, 'n'),
                                   ""};
    for (const std::string& name : refused) {
        EXPECT_EQ(shapeFrom("9", "update data start " + name), Shape{"ack-"}) << name;
        EXPECT_EQ(shapeFrom("9", "update data block 0,1|41"), Shape{"ack-"}) << name;
    }
    EXPECT_EQ(shapeFrom("9", "update data start"), Shape{"ack-"});
    EXPECT_EQ(upload(std::string(245, 'n'), "long"), Shape{"ack+"});
    EXPECT_EQ(list("/dev/tftpboot"),
              (std::vector<std::string>{std::string(245, 'n'), "x", "y.bin"}));
    EXPECT_EQ(content(file("/mnt/x")), "mine");
}

TEST_F(DispatchUpload, AbandonedUploadsDestroyNothing) {
    ASSERT_EQ(upload("TX_Update_1.bin", "old"), Shape{"ack+"});
    // A second start abandons the first upload; a stop of another name abandons the second.
    ASSERT_EQ(shapeFrom("9", "update data start TX_Update_2.bin"), Shape{"ack+"});
    EXPECT_EQ(shapeFrom("9", "update data block 0,1|41"), Shape{"ack+"});
    ASSERT_EQ(shapeFrom("9", "update data start TX_Update_3.bin"), Shape{"ack+"});
    EXPECT_EQ(shapeFrom("9", "update data block 0,1|42"), Shape{"ack+"});
    EXPECT_EQ(list("/dev/tftpboot"), (std::vector<std::string>{".upload.part", "TX_Update_1.bin"}));
    EXPECT_EQ(shapeFrom("9", "update data stop TX_Update_2.bin"), Shape{"ack-"});
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{"TX_Update_1.bin"});
    EXPECT_EQ(shapeFrom("9", "update data block 1,1|43"), Shape{"ack-"});
    ASSERT_EQ(shapeFrom("9", "update data start TX_Update_3.bin"), Shape{"ack+"});
    EXPECT_EQ(shapeFrom("9", "update data block 0,1|42"), Shape{"ack+"});
    EXPECT_EQ(shapeFrom("9", "update data block 1,1|43"), Shape{"ack+"});
    // A start whose name is refused changes nothing.
    EXPECT_EQ(shapeFrom("9", "update data start ../"), Shape{"ack-"});
    EXPECT_EQ(shapeFrom("9", "update data block 2,1|44"), Shape{"ack+"});
    EXPECT_EQ(shapeFrom("9", "update data stop TX_Update_3.bin"), Shape{"ack+"});
    EXPECT_EQ(content(area("TX_Update_3.bin")), "BCD");
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{"TX_Update_3.bin"});

    // A part file left behind (a restart) is swept by the next start.
    put(area(".upload.part"), "stale");
    EXPECT_EQ(upload("TX_Update_4.bin", "new"), Shape{"ack+"});
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{"TX_Update_4.bin"});
    EXPECT_EQ(content(area("TX_Update_4.bin")), "new");
}

// One upload at a time, owned by the host that started it: blocks and the stop from any of
// that host's connections go into it (a script that sends each command on a connection of its
// own, a page that reconnects; the tags here are no sockets, so no connection is watched);
// another host's blocks and stops are refused and change nothing, and a stop of another file
// from the host ends the upload. Any host's start replaces it, its part file removed; the
// replaced host is refused from then on, however many starts came since, until it starts anew.
// Blocks taken from several connections of a host, one of whose connections' upload was
// replaced by another's start, cannot be told apart: that upload is not kept.
TEST_F(DispatchUpload, AnUploadBelongsToTheHostThatStartedIt) {
    const uint32_t kA = htonl(0x0a4d0002), kB = htonl(0x0a4d0004);
    const struct Step {
        uint32_t host;
        const char* tag;
        const char* cmd;
        const char* want;
    } steps[] = {
        // A script on A, each command on a connection of its own.
        {kA, "9", "update data start a.bin", "ack+"},
        {kA, "12", "update data block 0,1|41", "ack+"},
        // Another host's block, start-less stop, or stop of another name: refused, no change.
        {kB, "30", "update data block 1,1|58", "ack-"},
        {kB, "30", "update data block 1,0|", "ack-"},
        {kB, "31", "update data stop a.bin", "ack-"},
        {kB, "31", "update data stop z.bin", "ack-"},
        {kA, "13", "update data block 1,1|42", "ack+"},
        {kA, "14", "update data stop a.bin", "ack+"},
        // B's start replaces A's upload in progress; A's blocks and stop are refused after it.
        {kA, "9", "update data start b.bin", "ack+"},
        {kA, "9", "update data block 0,1|43", "ack+"},
        {kB, "30", "update data start c.bin", "ack+"},
        {kA, "9", "update data block 1,1|44", "ack-"},
        {kA, "15", "update data block 1,1|44", "ack-"},
        {kA, "9", "update data stop b.bin", "ack-"},
        {kA, "15", "update data stop c.bin", "ack-"},
        {kB, "32", "update data block 0,1|45", "ack+"},
        {kB, "33", "update data block 1,1|46", "ack+"},
        {kB, "30", "update data stop c.bin", "ack+"},
        // Once it starts anew, A uploads again.
        {kA, "9", "update data start d.bin", "ack+"},
        {kA, "9", "update data block 0,1|47", "ack+"},
        {kA, "9", "update data stop d.bin", "ack+"},
        // Within a host, a connection's start replaces another's, whose blocks are refused.
        {kA, "12", "update data start e.bin", "ack+"},
        {kA, "12", "update data block 0,1|48", "ack+"},
        {kA, "16", "update data start f.bin", "ack+"},
        {kA, "12", "update data block 1,1|48", "ack-"},
        {kA, "16", "update data block 0,1|49", "ack+"},
        {kA, "16", "update data stop f.bin", "ack+"},
        // A stop of another file from the host ends its upload.
        {kA, "18", "update data start g.bin", "ack+"},
        {kA, "19", "update data block 0,1|4a", "ack+"},
        {kA, "20", "update data stop z.bin", "ack-"},
        {kA, "21", "update data block 1,1|4a", "ack-"},
        {kA, "21", "update data stop g.bin", "ack-"},
        // Two clients of one host: blocks from its other connections may be either's.
        {kA, "22", "update data start h.bin", "ack+"},
        {kA, "23", "update data start i.bin", "ack+"},
        {kA, "24", "update data block 0,1|4b", "ack+"},
        {kA, "25", "update data stop i.bin", "ack-"},
    };
    for (const Step& step : steps) {
        ctrl->commandPeer = step.host;
        EXPECT_EQ(shapeFrom(step.tag, step.cmd), Shape{step.want}) << step.tag << " " << step.cmd;
    }
    EXPECT_EQ(content(area("a.bin")), "AB");
    EXPECT_EQ(content(area("c.bin")), "EF");
    EXPECT_EQ(content(area("d.bin")), "G");
    EXPECT_EQ(content(area("f.bin")), "I");
    EXPECT_EQ(list("/dev/tftpboot"),
              (std::vector<std::string>{"a.bin", "c.bin", "d.bin", "f.bin"}));
}

// However many starts another host sends (one connection each, as a client that never logged
// in may), the replaced operator's blocks and stop never land in their file.
TEST_F(DispatchUpload, AReplacedHostStaysRefusedHoweverManyStartsCameSince) {
    const uint32_t kOperator = htonl(0x0a4d0002), kOther = htonl(0x0a4d0004);
    for (int starts : {17, 40}) {
        SCOPED_TRACE(starts);
        ctrl->commandPeer = kOperator;
        ASSERT_EQ(shapeFrom("9", "update data start op.bin"), Shape{"ack+"});
        ASSERT_EQ(shapeFrom("9", "update data block 0,1|41"), Shape{"ack+"});
        ctrl->commandPeer = kOther;
        for (int i = 0; i < starts; ++i)
            ASSERT_EQ(shapeFrom(std::to_string(100 + i), "update data start x.bin"), Shape{"ack+"});
        // Its last start's connection sends the file.
        const std::string last = std::to_string(100 + starts - 1);
        ASSERT_EQ(shapeFrom(last, "update data block 0,1|58"), Shape{"ack+"});
        ctrl->commandPeer = kOperator;
        for (int b = 1; b < 6; ++b)
            EXPECT_EQ(shapeFrom("9", "update data block " + std::to_string(b) + ",1|42"),
                      Shape{"ack-"});
        EXPECT_EQ(shapeFrom("9", "update data stop op.bin"), Shape{"ack-"});
        EXPECT_EQ(shapeFrom("9", "update data stop x.bin"), Shape{"ack-"});
        ctrl->commandPeer = kOther;
        EXPECT_EQ(shapeFrom(last, "update data stop x.bin"), Shape{"ack+"});
        EXPECT_EQ(content(area("x.bin")), "X");
        EXPECT_FALSE(present(area("op.bin")));
    }
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{"x.bin"});
}

TEST_F(DispatchUpload, KeptFilesReplaceTheirFamily) {
    ASSERT_TRUE(box::makeDirs("/dev/tftpboot/keep.jpg.d"));
    for (const char* n : {"RX_Update_old.tar", "TX_Update_old.tar", "a.csv", "b.jpg", "c.bin"})
        put(area(n), "old");
    EXPECT_EQ(upload("d.csv", "x"), Shape{"ack+"});
    EXPECT_EQ(upload("RX_Update_new.bin", "x"), Shape{"ack+"});
    EXPECT_EQ(list("/dev/tftpboot"),
              (std::vector<std::string>{"RX_Update_new.bin", "TX_Update_old.tar", "b.jpg", "c.bin",
                                        "d.csv", "keep.jpg.d"}));
    // A refused picture leaves the stored one; an accepted one replaces it.
    EXPECT_EQ(upload("e.jpg", bytes(JpegBuilder::picture(1280, 720))), Shape{"ack-"});
    EXPECT_TRUE(present(area("b.jpg")));
    EXPECT_EQ(upload("f.jpg", bytes(JpegBuilder::picture(1920, 1080))), Shape{"ack+"});
    EXPECT_EQ(list("/dev/tftpboot"),
              (std::vector<std::string>{"RX_Update_new.bin", "TX_Update_old.tar", "c.bin", "d.csv",
                                        "f.jpg", "keep.jpg.d"}));
}

TEST_F(DispatchUpload, PicturesMustBeFullScreenAndAtMostTwoMebibytes) {
    const size_t limit = 2097152;
    EXPECT_EQ(upload("max.jpg", bytes(JpegBuilder::picture(1920, 1080, 0x22, limit))),
              Shape{"ack+"});
    EXPECT_EQ(content(area("max.jpg")).size(), limit);
    EXPECT_EQ(upload("big.jpg", bytes(JpegBuilder::picture(1920, 1080, 0x22, limit + 1))),
              Shape{"ack-"});
    EXPECT_FALSE(present(area("big.jpg")));
    EXPECT_EQ(upload("small.jpg", bytes(JpegBuilder::picture(1280, 720))), Shape{"ack-"});
    EXPECT_FALSE(present(area("small.jpg")));
    // A header the reader does not take: refused, and not kept either.
    JpegBuilder exif;
    exif.soi().app1().app0().dqt().sof(1920, 1080).dht().sos().eoi();
    EXPECT_EQ(upload("exif.jpg", exif.text()), Shape{"ack-"});
    EXPECT_EQ(list("/dev/tftpboot"), (std::vector<std::string>{"max.jpg"}));
}

TEST_F(DispatchUpload, ArchivesAreTestedByExtractionAndKept) {
    const std::string archive = smallArchive();
    ASSERT_GT(archive.size(), 40u);

    put(area("RX_Update_old.tar"), "old");
    EXPECT_EQ(upload("RX_Update_a.tar", archive), Shape{"ack+"});
    EXPECT_EQ(content(area("RX_Update_a.tar")), archive);
    EXPECT_FALSE(present(area("RX_Update_old.tar")));
    EXPECT_EQ(list("/dev/tftpbootuntar"), std::vector<std::string>{});

    EXPECT_EQ(upload("cut.tar", archive.substr(0, archive.size() / 2)), Shape{"ack-"});
    EXPECT_FALSE(present(area("cut.tar")));
    EXPECT_EQ(list("/dev/tftpbootuntar"), std::vector<std::string>{});
}

// The listing's sum: each member in whole 4 KiB blocks, one block for its entry and its name's
// length; only regular files are unpacked, never one that reads as an option.
TEST(ArchiveListing, SumsMembersAndGathersRegularFiles) {
    const std::string listing =
        "drwxrwxrwx root/root         0 2026-12-12 15:35 ./\n"
        "-rw-r--r-- root/root         3 2026-12-12 15:35 ./h\n"
        "lrwxrwxrwx root/root         0 2026-12-12 15:35 ./s -> a\n"
        "hrw-r--r-- root/root         0 2026-12-12 15:35 ./a link to ./h\n"
        "crw-r--r-- root/root       1,3 2026-12-12 15:35 ./null\n"
        "-rw-r--r-- 0/0 4097 2026-12-12 15:35:00 d/two words\n"
        "-rw-r--r-- root/root         0 2026-12-12 15:35 -x";
    const unsigned long long entries = 7 * 4096 + 2 + 3 + 8 + 15 + 6 + 11 + 2;
    const struct {
        std::string text;
        unsigned long long bound;
        bool ok;
        unsigned long long bytes;
        std::vector<std::string> files;
    } cases[] = {
        {listing, 1ull << 30, true, entries + 4096 + 8192, {"./h", "d/two words"}},
        {listing, entries + 4096 + 8192 - 1, false, entries + 4096 + 8192, {"./h", "d/two words"}},
        // The 512 MiB of zeros stops the reading at its own line.
        {"-rw-r--r-- root/root 536870912 2026-12-12 15:35 zeros\n" + listing,
         128ull << 20,
         false,
         536870912ull + 4096 + 5,
         {}},
        {"-rw-r--r-- root/root  x12 2026-12-12 15:35 bad\n", 1ull << 30, false, 0, {}},
        {"-rw-r--r-- root/root 12\n", 1ull << 30, false, 0, {}},
        {"-rw-r--r-- root/root 1 2026-12-12 15:35 " + std::string(5000, 'n') + "\n",
         1ull << 30,
         false,
         0,
         {}},
        {"", 1ull << 30, true, 0, {}},
    };
    for (const auto& c : cases) {
        FILE* in = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
        ASSERT_NE(in, nullptr);
        uploadarchive::Listing got;
        EXPECT_EQ(uploadarchive::readListing(in, c.bound, got), c.ok) << c.text.substr(0, 60);
        fclose(in);
        EXPECT_EQ(got.bytes, c.bytes) << c.text.substr(0, 60);
        EXPECT_EQ(got.files, c.files) << c.text.substr(0, 60);
        EXPECT_EQ(got.why.empty(), c.ok) << got.why;
    }
}

TEST_F(DispatchUpload, DeviceListLinesAreCheckedBeforeTheyAreSent) {
    std::string csv =
        "00:11:22:33:44:55,10.77.0.9,abc,255.255.255.0,10.77.0.1\r\n"
        "00:11:22:33:44:56,10.77.0.10,ninechars,255.255.255.0,10.77.0.1\r\n"
        "00-11-22-33-44-57,10.77.0.11,d,255.255.255.0,10.77.0.1\n"
        "00:11:22:33:44:58,,e,255.255.255.0,10.77.0.1\n"
        "00:11:22:33:44:59,10.77.0.12," +
        std::string(64, 'f') +
        ",255.255.255.0,10.77.0.1\n"
        "00:11:22:33:44:5a,999.1.1.1,g,255.0.0.0,10.0.0.1\t\n"
        "a\n"
        "\n";
    for (int i = 9; i < 200; ++i) csv += "not a device line\n";
    csv += "00:11:22:33:44:5b,10.77.0.13,L200,255.255.255.0,10.77.0.1\n";
    csv += "00:11:22:33:44:5c,10.77.0.14,L201,255.255.255.0,10.77.0.1\n";
    ASSERT_EQ(upload("list.csv", csv), Shape{"ack+"});

    testing::internal::CaptureStderr();
    const std::vector<Reply> r = from("9", "update csv with list.csv");
    const std::string sent = testing::internal::GetCapturedStderr();
    EXPECT_EQ(jsonOf(r), std::vector<Json::Value>{oldAck("update csv with list.csv", true)});
    std::vector<std::string> lines;
    std::istringstream in(sent);
    for (std::string l; std::getline(in, l);)
        if (l.find("netandname") != std::string::npos) lines.push_back(l);
    const std::string kSend = "Send config qel set netandname params ";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         kSend + "00:11:22:33:44:55 10.77.0.9 255.255.255.0 10.77.0.1 abc",
                         kSend + "00:11:22:33:44:5a 999.1.1.1 255.0.0.0 10.0.0.1 g",
                         kSend + "00:11:22:33:44:5b 10.77.0.13 255.255.255.0 10.77.0.1 L200"}))
        << sent;

    EXPECT_EQ(shapeFrom("9", "update csv with missing.csv"), Shape{"ack-"});
    // A path is reduced to its file name in the upload area.
    put(file("/mnt/other.csv"), csv);
    EXPECT_EQ(shapeFrom("9", "update csv with ../mnt/other.csv"), Shape{"ack-"});
    EXPECT_EQ(shapeFrom("9", "update csv list.csv"), Shape{"ack-"});
}

TEST_F(DispatchUpload, UpdatesTakeAPlainFileAndAShortTarget) {
    ASSERT_TRUE(box::makeDirs("/dev/tftpboot"));
    put(area("RX_Update_a.tar"), "firmware");
    put(area("logo.jpg"), "picture");
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        jsonOf(from("9", "update firmware 10.77.0.2 with RX_Update_a.tar filesize 10 type dec")),
        std::vector<Json::Value>{
            oldAck("update firmware 10.77.0.2 with RX_Update_a.tar filesize 10 type dec", true)});
    EXPECT_EQ(shapeFrom("9", "update res 10.77.0.2 with ../../etc/logo.jpg filesize 7 type dec"),
              Shape{"ack+"});
    EXPECT_EQ(shapeFrom("9", "update firmware 10.77.0.2 with a$(id) filesize 1 type dec"),
              Shape{"ack-"});
    EXPECT_EQ(shapeFrom("9", "update firmware 10.77.0.2 filesize 1 type dec"), Shape{"ack-"});
    // Only a file the upload area keeps is sent for.
    EXPECT_EQ(shapeFrom("9", "update firmware 10.77.0.2 with RX_Update_b.tar filesize 1 type dec"),
              Shape{"ack-"});
    EXPECT_EQ(shapeFrom("9", "update res 10.77.0.2 with logo2.jpg filesize 1 type dec"),
              Shape{"ack-"});
    EXPECT_EQ(shapeFrom("9", "update firmware " + std::string(20, '1') + " with a.tar"),
              Shape{"ack-"});
    const std::string sent = testing::internal::GetCapturedStderr();
    EXPECT_NE(sent.find("config qel set update file 10.77.0.2 RX_Update_a.tar 10 type dec"),
              std::string::npos)
        << sent;
    EXPECT_NE(sent.find("config qel set update file 10.77.0.2 logo.jpg 7 type dec"),
              std::string::npos)
        << sent;
    EXPECT_EQ(sent.find("$(id)"), std::string::npos) << sent;

    EXPECT_EQ(shapeFrom("9", "update set serverip 10.77.0.1"), Shape{"ack+"});
    EXPECT_EQ(server->serverIP, "10.77.0.1");
    for (const char* bad : {"update set serverip 10.77.0", "update set serverip",
                            "update set serverip 10.77.0.1 x", "update set serverip 10.77.0.300"})
        EXPECT_EQ(shapeFrom("9", bad), Shape{"ack-"}) << bad;
    EXPECT_EQ(server->serverIP, "10.77.0.1");
}

// A refused upload leaves nothing of its own behind, so the area's bound, which counts the
// files that stay, is not passed by files it never took; the stored files it would have
// replaced stay as they were. An accepted one replaces its family.
TEST_F(DispatchUpload, ARefusedUploadLeavesNothingBehind) {
    const std::string archive = smallArchive();
    JpegBuilder exif;
    exif.soi().app1().app0().dqt().sof(1920, 1080).dht().sos().eoi();
    const std::vector<std::string> stored = {"RX_Update_old.tar", "b.jpg", "c.bin"};
    const struct {
        std::string name;
        std::string bytes;
        bool taken;
        std::vector<std::string> after;
    } rows[] = {
        {"junk0.jpg", std::string(70000, 'j'), false, stored},
        {"exif.jpg", exif.text(), false, stored},
        {"small.jpg", bytes(JpegBuilder::picture(1280, 720)), false, stored},
        {"RX_Update_cut.tar",
         archive.substr(0, archive.size() / 2),
         false,
         {"RX_Update_old.tar", "b.jpg", "c.bin", "log"}},
        {"RX_Update_junk.tar",
         "not an archive",
         false,
         {"RX_Update_old.tar", "b.jpg", "c.bin", "log"}},
        {"f.jpg",
         bytes(JpegBuilder::picture(1920, 1080)),
         true,
         {"RX_Update_old.tar", "c.bin", "f.jpg"}},
        {"RX_Update_new.tar", archive, true, {"RX_Update_new.tar", "b.jpg", "c.bin", "log"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::system(("rm -rf '" + root + "/dev/tftpboot'").c_str());
        ASSERT_TRUE(box::makeDirs("/dev/tftpboot"));
        for (const std::string& n : stored) put(area(n), "old");
        EXPECT_EQ(upload(row.name, row.bytes), Shape{row.taken ? "ack+" : "ack-"});
        EXPECT_EQ(list("/dev/tftpboot"), row.after);
        for (const std::string& n : row.after) {
            if (n != row.name && n != "log") {
                EXPECT_EQ(content(area(n)), "old") << n;
            }
        }
        if (row.taken) {
            EXPECT_EQ(content(area(row.name)), row.bytes);
        }
    }
}

// The archive test lists at most 4096 members: a larger archive is refused before anything is
// unpacked, and its listing is not read to the end.
TEST(ArchiveListing, MembersAreCountedToTheirBound) {
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += "-rw-r--r-- root/root 0 2026-12-12 15:35 m" + std::to_string(i) + "\n";
    for (size_t bound : {4, 5}) {
        FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        ASSERT_NE(in, nullptr);
        uploadarchive::Listing got;
        EXPECT_EQ(uploadarchive::readListing(in, 1ull << 30, got, bound), bound == 5) << bound;
        fclose(in);
        EXPECT_EQ(got.members, bound) << bound;
        EXPECT_EQ(got.why, bound == 5 ? "" : "more than 4 members") << bound;
    }
}

// The device list export reads back: names with quotes, commas, blanks and formula leaders
// come back the same through "update csv"; the file is UTF-8 throughout and no cell of it
// starts as a spreadsheet formula.
TEST_F(DispatchUpload, TheExportedDeviceListReadsBackTheSameNames) {
    const std::vector<std::string> names = {
        "q\"x", "a,b", "a b", "=1+2", "-x", "@x", "+x", "'=x", "'x", "x'", "\"q\"", "\xc3\xa9,\"",
        // Leads a spreadsheet trims or maps before a formula, and the pipe of a command.
        " =1", "\xc2\xa0=1", "\xe2\x80\x8b=1", "\xef\xbb\xbf=1", "\xef\xbc\x9d=1", "|x", " x"};
    std::vector<qeltest::SeedDevice> decoders;
    for (size_t i = 0; i < names.size(); ++i) {
        char mac[32];
        snprintf(mac, sizeof mac, "00:11:22:33:44:%02zx", i + 16);
        decoders.push_back({"10.77.0." + std::to_string(20 + i),
                            names[i],
                            "DEC",
                            mac,
                            "Version 1.0",
                            {{"netmask", "255.255.255.0"}, {"gateway", "10.77.0.254"}}});
    }
    seed(decoders, {{"10.77.0.90",
                     "e\xff",
                     "ENC",
                     "00:11:22:33:44:90",
                     "Version 1.0",
                     {{"netmask", "255.255.255.0"}, {"gateway", "10.77.0.254"}}}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(box::makeDirs("/var/www"));
    ASSERT_TRUE(ctrl->devServer->blSaveQelDeviceToCsvConfig());
    const std::string csv = content(root + "/var/www/qeldevNet.csv");
    EXPECT_TRUE(box::isUtf8(csv)) << csv;
    for (const char* cell :
         {",'=1+2,", ",'-x,", ",'@x,", ",'+x,", ",''=x,", ",'x,", ",\"q\"\"x\",", ",\"a,b\",",
          ",e\xef\xbf\xbd,", ",' =1,", ",'\xc2\xa0=1,", ",'\xe2\x80\x8b=1,", ",'\xef\xbb\xbf=1,",
          ",'\xef\xbc\x9d=1,", ",'|x,", ", x,"})
        EXPECT_NE(csv.find(cell), std::string::npos) << cell << " in\n" << csv;

    ASSERT_TRUE(box::makeDirs("/dev/tftpboot"));
    put(area("back.csv"), csv);  // as an operator uploads it again
    testing::internal::CaptureStderr();
    const std::vector<Reply> r = from("9", "update csv with back.csv");
    const std::string sent = testing::internal::GetCapturedStderr();
    EXPECT_EQ(jsonOf(r), std::vector<Json::Value>{oldAck("update csv with back.csv", true)});
    std::vector<std::string> want = names;
    want.push_back("e\xef\xbf\xbd");
    EXPECT_EQ(sentNames(sent), want) << sent;
}

// The import reads RFC 4180 records from elsewhere (quoted fields, doubled quotes, a line end
// inside quotes, which no name takes), and lists without quotes as it always has, names that
// hold or start with a quote included.
TEST_F(DispatchUpload, TheImportReadsQuotedRecordsAndOlderListsAsBefore) {
    const std::string csv =
        "MAC,IP,NAME,NETMASK,GATEWAY,\n"
        "00:11:22:33:44:61,10.77.0.31,q\"x,255.255.255.0,10.77.0.1,\n"
        "00:11:22:33:44:62,10.77.0.32,\"ab,255.255.255.0,10.77.0.1,\n"
        "00:11:22:33:44:63,10.77.0.33,a\"b\"c,255.255.255.0,10.77.0.1,\n"
        "00:11:22:33:44:64,10.77.0.34,\"a\"b,255.255.255.0,10.77.0.1,\n"
        "00:11:22:33:44:65,10.77.0.35,x,y,255.255.255.0,10.77.0.1,\n"
        "00:11:22:33:44:66,10.77.0.36,\"open,255.255.255.0,10.77.0.1,\r\n"
        "00:11:22:33:44:67,10.77.0.37,next,255.255.255.0,10.77.0.1 \n"
        "\"00:11:22:33:44:68\",\"10.77.0.38\",\"two\nlines\",\"255.255.255.0\",\"10.77.0.1\"\n"
        "\"00:11:22:33:44:69\",\"10.77.0.39\",\"q\"\"y\",\"255.255.255.0\",\"10.77.0.1\"\r\n"
        "00:11:22:33:44:6a,10.77.0.40,\"c,d\",255.255.255.0,10.77.0.1\n";
    ASSERT_TRUE(box::makeDirs("/dev/tftpboot"));
    put(area("mixed.csv"), csv);
    testing::internal::CaptureStderr();
    EXPECT_EQ(shapeFrom("9", "update csv with mixed.csv"), Shape{"ack+"});
    const std::string sent = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sentNames(sent), (std::vector<std::string>{"q\"x", "\"ab", "a\"b\"c", "\"a\"b",
                                                         "\"open", "next", "q\"y", "c,d"}))
        << sent;
    EXPECT_NE(sent.find("00:11:22:33:44:67 10.77.0.37 255.255.255.0 10.77.0.1 next"),
              std::string::npos)
        << sent;
}

}  // namespace

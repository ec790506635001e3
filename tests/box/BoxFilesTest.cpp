// Tests of the box's whole-file writes: replacement, failed writes and the startup sweep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "box/Box.h"
#include "support/FileText.h"

namespace {

class BoxFilesTest : public ::testing::Test {
protected:
    // Each test gets its own fresh directory from mkdtemp, so file names never clash between
    // tests.
    void SetUp() override {
        char tmpl[] = "/tmp/qelboxfiles-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // Removes the directory and everything left in it, also after a failed assertion.
    void TearDown() override { ::system(("rm -rf '" + dir + "'").c_str()); }

    // Every name in the directory but "." and "..", sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // ls -A leaves out . and .., and the sort makes comparisons independent of listing order.
        std::string cmd = "ls -A '" + dir + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        char line[512];
        while (p && fgets(line, sizeof line, p)) {
            std::string s = line;
            // Strips the trailing newline that fgets keeps.
            if (!s.empty() && s.back() == '\n') s.pop_back();
            out.push_back(s);
        }
        if (p) ::pclose(p);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dir;
};

TEST_F(BoxFilesTest, ReplacesWholeFileKeepingItsModeAndLeavesNothingBeside) {
    const std::string target = dir + "/csc.ini";
    // Both durability modes must behave alike.
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        // Each round starts with no file, so the first write creates it.
        unlink(target.c_str());
        ASSERT_TRUE(box::replaceFile(target, "50\n", 3, sync));
        EXPECT_EQ(readFile(target), "50\n");
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);

        // After the chmod, the replacement must keep 0600, so the new file takes the old one's
        // mode.
        chmod(target.c_str(), 0600);
        ASSERT_TRUE(box::replaceFile(target, "7\n8\n", 4, sync));
        EXPECT_EQ(readFile(target), "7\n8\n");
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // A zero-length write still replaces the content, leaving an empty file.
        ASSERT_TRUE(box::replaceFile(target, "", 0, sync));
        EXPECT_EQ(readFile(target), "");
        // Only the target remains, so no temporary is left beside it.
        EXPECT_EQ(names(), std::vector<std::string>{"csc.ini"});
    }
}

TEST_F(BoxFilesTest, FailedWriteLeavesTheOldFile) {
    const std::string target = dir + "/config.ini";
    std::ofstream(target) << "old\n";
    // A file size limit stands in for a full disk: the write beside fails part way.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going past the limit makes the write fail instead of ending the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 16 bytes is far below the 4096 bytes written, so the write beside fails part way.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(4096, 'x');
    std::string why;
    bool ok = box::replaceFile(target, big.data(), big.size(), true, &why);
    // The limit and the signal are restored before any expectation runs, so the test framework can
    // write freely.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(why.empty());
    // The old content and the listing show that the failed write left no trace.
    EXPECT_EQ(readFile(target), "old\n");
    EXPECT_EQ(names(), std::vector<std::string>{"config.ini"});

    // A directory that does not exist: nothing to write beside.
    EXPECT_FALSE(box::replaceFile(dir + "/gone/x.ini", "1\n", 2, false, &why));
}

TEST_F(BoxFilesTest, RefusesToReplaceWhatIsNotARegularFile) {
    const std::string sub = dir + "/sub";
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& target : {sub, fifo}) {
        SCOPED_TRACE(target);
        std::string why;
        EXPECT_FALSE(box::replaceFile(target, "1\n", 2, true, &why));
        EXPECT_EQ(why, "not a regular file");
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
    // Something put there after the write beside is refused by the rename step too.
    const std::string late = dir + "/late";
    std::string tmp;
    // The write beside succeeds while nothing is at the target. The FIFO is put there afterwards.
    ASSERT_TRUE(box::writeBeside(late, "1\n", 2, false, tmp));
    ASSERT_EQ(mkfifo(late.c_str(), 0644), 0);
    EXPECT_FALSE(box::installBeside(tmp, late, false));
    // No temporary appears in the listing, so the refused install left none behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "late", "sub"}));
}

TEST_F(BoxFilesTest, StartupSweepRemovesOnlyStrayTemporaries) {
    // The cases fix the temporary name: a non-empty base, then .tmp- and exactly six letters or
    // digits. A suffix of three or seven characters, a dot in it, or an empty base is rejected.
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {"csc.ini.tmp-a1B2c3", true},
        {"winpara_03.ini.tmp-ZZZZZZ", true},
        {"csc.ini", false},
        {"csc.ini.tmp-abc", false},
        {"csc.ini.tmp-abcdefg", false},
        {"csc.ini.tmp-ab.def", false},
        {".tmp-abcdef", false},
        {"csc.ini.bak", false},
    };
    std::vector<std::string> expectKept, expectRemoved;
    for (const Case& c : cases) {
        EXPECT_EQ(box::isTemporaryBeside(c.name), c.temporary) << c.name;
        // Every case is also made as a file, to check that the sweep agrees with
        // isTemporaryBeside.
        std::ofstream(dir + "/" + c.name) << "x";
        (c.temporary ? expectRemoved : expectKept).push_back(c.name);
    }
    // A directory or a link with a temporary's name is not something the writer made.
    ASSERT_EQ(mkdir((dir + "/d.ini.tmp-AAAAAA").c_str(), 0755), 0);
    ASSERT_EQ(symlink("csc.ini", (dir + "/l.ini.tmp-BBBBBB").c_str()), 0);
    expectKept.push_back("d.ini.tmp-AAAAAA");
    expectKept.push_back("l.ini.tmp-BBBBBB");

    // The sweep returns the names it removed, in no stated order, hence the sorts.
    std::vector<std::string> removed = box::removeStrayTemporaries(dir);
    std::sort(removed.begin(), removed.end());
    std::sort(expectRemoved.begin(), expectRemoved.end());
    std::sort(expectKept.begin(), expectKept.end());
    EXPECT_EQ(removed, expectRemoved);
    EXPECT_EQ(names(), expectKept);
    // A missing directory gives an empty result rather than an error.
    EXPECT_TRUE(box::removeStrayTemporaries(dir + "/missing").empty());
}

}  // namespace

// Store transactions: staged writes, commits, discards, and recovery after a kill.
#include "box/StoreTxn.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BoxRootTest.h"
#include "core/QelConfig.h"

namespace {

class StoreTxnTest : public BoxRootTest {
protected:
    StoreTxnTest() : BoxRootTest({"/mnt", "/mnt/sence"}) {}

    int temporaries() const {
        int n = 0;
        for (const char* dir : {"/mnt", "/mnt/sence"})
            for (const std::string& name : entries(dir))
                if (name.find(".tmp-") != std::string::npos) ++n;
        return n;
    }
};

// Stores bound to an open transaction only stage: reads through them see the staged content,
// the files keep the old one until the end. A commit lands every file (removals included); a
// discard, or a commit with one file that cannot be written (a directory at its path), leaves
// every file as it was. No temporary file or commit list is ever left.
TEST_F(StoreTxnTest, StagedWritesLandAllOrNone) {
    enum class End { Commit, Discard, Blocked };
    for (End end : {End::Commit, End::Discard, End::Blocked}) {
        SCOPED_TRACE(static_cast<int>(end));
        put("/mnt/keys.ini", "{\"config\":[{\"n\":1}]}");
        put("/mnt/blk.bin", "old");
        put("/mnt/sence/gone.bin", "kept");
        if (end == End::Blocked) {
            ASSERT_EQ(mkdir(real("/mnt/sence/z.bin").c_str(), 0755), 0);
        }

        StoreTxn txn;
        TxnBinding open;
        open.bind(&txn);
        {
            QelConfig keys("/mnt/keys.ini", QelConfig::MODE_KEYVALUE, &open);
            keys.SetSaveOnDestroy(false);
            EXPECT_EQ(keys.WriteInt("n", 7, true), 1);
            QelConfig again("/mnt/keys.ini", QelConfig::MODE_KEYVALUE, &open);
            again.SetSaveOnDestroy(false);
            EXPECT_EQ(again.ReadInt("n", 0), 7);
            QelConfig unbound("/mnt/keys.ini", QelConfig::MODE_KEYVALUE);
            unbound.SetSaveOnDestroy(false);
            EXPECT_EQ(unbound.ReadInt("n", 0), 1);
        }
        QelConfig block("/mnt/blk.bin", QelConfig::MODE_BLOCK, &open);
        unsigned char abc[] = {'a', 'b', 'c'}, de[] = {'d', 'e'};
        EXPECT_EQ(block.SaveBlock(0, abc, 3), 1);
        EXPECT_EQ(block.SaveBlock(-1, de, 2), 1);
        unsigned char back[8] = {};
        int got = 0;
        EXPECT_EQ(block.LoadBlock(1, back, 8, &got), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), got), "bcde");
        QelConfig gone("/mnt/sence/gone.bin", QelConfig::MODE_BLOCK, &open);
        EXPECT_EQ(gone.Remove(), 1);
        EXPECT_EQ(gone.LoadBlock(0, back, 8), 0);
        QelConfig z("/mnt/sence/z.bin", QelConfig::MODE_BLOCK, &open);
        EXPECT_EQ(z.SaveBlock(0, de, 2), 1);
        EXPECT_FALSE(txn.empty());
        EXPECT_EQ(get("/mnt/blk.bin"), "old");
        EXPECT_TRUE(exists("/mnt/sence/gone.bin"));

        if (end == End::Discard)
            txn.discard();
        else
            EXPECT_EQ(txn.commit(), end == End::Commit);
        EXPECT_TRUE(txn.empty());
        const bool landed = end == End::Commit;
        EXPECT_EQ(QelConfig("/mnt/keys.ini", QelConfig::MODE_KEYVALUE).ReadInt("n", 0),
                  landed ? 7 : 1);
        EXPECT_EQ(get("/mnt/blk.bin"), landed ? "abcde" : "old");
        EXPECT_EQ(exists("/mnt/sence/gone.bin"), !landed);
        if (landed) {
            EXPECT_EQ(get("/mnt/sence/z.bin"), "de");
        }
        EXPECT_EQ(temporaries(), 0);
        EXPECT_FALSE(exists(StoreTxn::kCommitList));
        if (end == End::Blocked) {
            ASSERT_EQ(rmdir(real("/mnt/sence/z.bin").c_str()), 0);
        }
        ::system(("rm -f '" + real("/mnt/sence/z.bin") + "'").c_str());
    }
    // Without a transaction a store commits each write on its own.
    QelConfig alone("/mnt/alone.bin", QelConfig::MODE_BLOCK);
    unsigned char x[] = {'x'};
    EXPECT_EQ(alone.SaveBlock(0, x, 1), 1);
    EXPECT_EQ(get("/mnt/alone.bin"), "x");
}

// A commit list a kill left behind is finished at start: renames not yet made are made, the
// ones made before the kill (their temporary file gone) are skipped, removals are done; then
// the list is gone. Temporary files no list names are deleted, whatever their directory;
// anything else stays.
TEST_F(StoreTxnTest, StartFinishesACutCommitAndRemovesStrayTemporaries) {
    put("/mnt/a.ini", "old-a");
    put("/mnt/a.ini.tmp-AAAAAA", "new-a");
    put("/mnt/sence/b.bin", "new-b");  // renamed before the kill
    put("/mnt/gone.bin", "old");
    put("/mnt/qelcommit.list",
        "rename\t/mnt/a.ini.tmp-AAAAAA\t/mnt/a.ini\n"
        "rename\t/mnt/sence/b.bin.tmp-BBBBBB\t/mnt/sence/b.bin\n"
        "remove\t/mnt/gone.bin\n"
        "end\n");
    put("/mnt/c.ini", "old-c");
    put("/mnt/c.ini.tmp-Qx9z1a", "half");
    put("/mnt/sence/d.bin.tmp-123456", "half");
    put("/mnt/qelcommit.list.tmp-abcdef", "rename\t");
    put("/mnt/keep.tmp-12", "not one of ours");
    ASSERT_EQ(mkdir(real("/mnt/dir.tmp-ZZZZZZ").c_str(), 0755), 0);

    testing::internal::CaptureStderr();
    StoreTxn::recoverAtStart({"/mnt", "/mnt/sence"});
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(get("/mnt/a.ini"), "new-a");
    EXPECT_EQ(get("/mnt/sence/b.bin"), "new-b");
    EXPECT_FALSE(exists("/mnt/gone.bin"));
    EXPECT_FALSE(exists(StoreTxn::kCommitList));
    EXPECT_EQ(get("/mnt/c.ini"), "old-c");
    EXPECT_FALSE(exists("/mnt/c.ini.tmp-Qx9z1a"));
    EXPECT_FALSE(exists("/mnt/sence/d.bin.tmp-123456"));
    EXPECT_FALSE(exists("/mnt/qelcommit.list.tmp-abcdef"));
    EXPECT_TRUE(exists("/mnt/keep.tmp-12"));
    EXPECT_TRUE(exists("/mnt/dir.tmp-ZZZZZZ"));
    for (const char* name : {"c.ini.tmp-Qx9z1a", "d.bin.tmp-123456", "qelcommit.list.tmp-abcdef"})
        EXPECT_NE(log.find(name), std::string::npos) << log;
    EXPECT_NE(log.find("finishing"), std::string::npos) << log;
}

// A list that does not end with its last line is not a decided change: nothing of it is done.
TEST_F(StoreTxnTest, ACutListChangesNothing) {
    put("/mnt/a.ini", "old-a");
    put("/mnt/a.ini.tmp-AAAAAA", "new-a");
    put("/mnt/qelcommit.list", "rename\t/mnt/a.ini.tmp-AAAAAA\t/mnt/a.ini\nremo");
    StoreTxn::recoverAtStart({"/mnt"});
    EXPECT_EQ(get("/mnt/a.ini"), "old-a");
    EXPECT_FALSE(exists("/mnt/a.ini.tmp-AAAAAA"));
    EXPECT_FALSE(exists(StoreTxn::kCommitList));
}

// What a commit list records of a file: inode, size and modification time, "-" when absent.
std::string listState(const std::string& host) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return "-";
    char text[96];
    snprintf(text, sizeof text, "i%llu:s%lld:m%lld.%09ld",
             static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
             static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return text;
}

// A commit cut after its list and its first rename (a.ini still to rename, b.bin renamed, gone.bin
// still to remove); then, before the next start, something else (an earlier version of the
// program, which ignores the list) writes one of its files, or nothing does. The start rolls the
// change forward only over files as the commit found them; otherwise the newer file stands, the
// rest of the change is dropped with its temporary files, and the log says why. A list of the
// previous layout (no states) is rolled forward only when no target is newer than the list.
TEST_F(StoreTxnTest, ACutCommitNeverLandsOverNewerFiles) {
    enum class Behind {
        Nothing,
        PendingRewritten,
        PendingReplaced,
        DoneRewritten,
        RemovedBack,
        OldListNothing,
        OldListTargetNewer
    };
    for (Behind behind :
         {Behind::Nothing, Behind::PendingRewritten, Behind::PendingReplaced, Behind::DoneRewritten,
          Behind::RemovedBack, Behind::OldListNothing, Behind::OldListTargetNewer}) {
        SCOPED_TRACE(static_cast<int>(behind));
        const bool oldList =
            behind == Behind::OldListNothing || behind == Behind::OldListTargetNewer;
        put("/mnt/a.ini", "old-a");
        put("/mnt/a.ini.tmp-AAAAAA", "new-a");
        put("/mnt/sence/b.bin", "old-b");
        const std::string bFound = listState(real("/mnt/sence/b.bin"));
        put("/mnt/sence/b.bin.tmp-BBBBBB", "new-b");
        const std::string bWritten = listState(real("/mnt/sence/b.bin.tmp-BBBBBB"));
        ASSERT_EQ(
            rename(real("/mnt/sence/b.bin.tmp-BBBBBB").c_str(), real("/mnt/sence/b.bin").c_str()),
            0);
        put("/mnt/gone.bin", "gone");
        auto states = [oldList](const std::string& found, const std::string& written) {
            return oldList ? std::string() : "\t" + found + (written.empty() ? "" : "\t" + written);
        };
        put("/mnt/qelcommit.list",
            "rename\t/mnt/a.ini.tmp-AAAAAA\t/mnt/a.ini" +
                states(listState(real("/mnt/a.ini")), listState(real("/mnt/a.ini.tmp-AAAAAA"))) +
                "\nrename\t/mnt/sence/b.bin.tmp-BBBBBB\t/mnt/sence/b.bin" +
                states(bFound, bWritten) + "\nremove\t/mnt/gone.bin" +
                states(listState(real("/mnt/gone.bin")), "") + "\nend\n");
        if (oldList) {
            // The list was written a while ago, after its files.
            const timespec past[2] = {{time(nullptr) - 10, 0}, {time(nullptr) - 10, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, real("/mnt/qelcommit.list").c_str(), past, 0), 0);
            for (const char* f : {"/mnt/a.ini", "/mnt/sence/b.bin", "/mnt/gone.bin"})
                ASSERT_EQ(utimensat(AT_FDCWD, real(f).c_str(), past, 0), 0);
        }
        usleep(20 * 1000);  // the writes behind come later, as they would
        std::string newer;
        switch (behind) {
            case Behind::PendingRewritten:  // in place, same size
            case Behind::OldListTargetNewer:
                newer = "pre-a";
                put("/mnt/a.ini", newer);
                break;
            case Behind::PendingReplaced:
                newer = "a preset saved meanwhile";
                put("/mnt/a.ini.new", newer);
                ASSERT_EQ(rename(real("/mnt/a.ini.new").c_str(), real("/mnt/a.ini").c_str()), 0);
                break;
            case Behind::DoneRewritten:
                put("/mnt/sence/b.bin", "newer-b");
                break;
            case Behind::RemovedBack:
                put("/mnt/gone.bin", "back");
                break;
            default:
                break;
        }

        testing::internal::CaptureStderr();
        StoreTxn::recoverAtStart({"/mnt", "/mnt/sence"});
        const std::string log = testing::internal::GetCapturedStderr();

        const bool rolled = behind == Behind::Nothing || behind == Behind::OldListNothing;
        EXPECT_FALSE(exists(StoreTxn::kCommitList));
        EXPECT_EQ(temporaries(), 0);
        if (rolled) {
            EXPECT_EQ(get("/mnt/a.ini"), "new-a");
            EXPECT_EQ(get("/mnt/sence/b.bin"), "new-b");
            EXPECT_FALSE(exists("/mnt/gone.bin"));
            EXPECT_NE(log.find("finishing"), std::string::npos) << log;
            EXPECT_EQ(log.find("without the files' states") != std::string::npos, oldList) << log;
            continue;
        }
        EXPECT_EQ(get("/mnt/a.ini"), newer.empty() ? "old-a" : newer);
        EXPECT_EQ(get("/mnt/sence/b.bin"), behind == Behind::DoneRewritten ? "newer-b" : "new-b");
        EXPECT_EQ(get("/mnt/gone.bin"), behind == Behind::RemovedBack ? "back" : "gone");
        EXPECT_NE(log.find("dropping the store change a stop cut short"), std::string::npos) << log;
        const char* named = behind == Behind::DoneRewritten ? "/mnt/sence/b.bin"
                            : behind == Behind::RemovedBack ? "/mnt/gone.bin"
                                                            : "/mnt/a.ini";
        EXPECT_NE(log.find(named), std::string::npos) << log;
    }
}

// A child commits two versions of a set of files in turn and is killed at a random moment;
// after the start's recovery every file holds the same version and no temporary file is left.
TEST_F(StoreTxnTest, KilledCommitsLandAllOrNoneAfterRecovery) {
    const int kFiles = 12;
    auto file = [](int i) {
        return std::string(i % 2 ? "/mnt/sence/f" : "/mnt/f") + std::to_string(i) + ".bin";
    };
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int v = 0;; ++v) {
                StoreTxn txn;
                for (int i = 0; i < kFiles; ++i)
                    txn.stage(file(i), std::string(3000 + i, static_cast<char>('a' + v % 24)));
                if (v % 3 == 2) txn.stageRemove("/mnt/extra.bin");
                if (v % 3 == 0) txn.stage("/mnt/extra.bin", "x");
                txn.commit();
            }
        }
        usleep(1000 + (rand() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        StoreTxn::recoverAtStart({"/mnt", "/mnt/sence"});
        EXPECT_EQ(temporaries(), 0) << "round " << round;
        EXPECT_FALSE(exists(StoreTxn::kCommitList));
        if (!exists(file(0))) {
            for (int i = 0; i < kFiles; ++i) EXPECT_FALSE(exists(file(i))) << "round " << round;
            continue;
        }
        const char version = get(file(0))[0];
        for (int i = 0; i < kFiles; ++i) {
            const std::string v = get(file(i));
            ASSERT_EQ(v.size(), static_cast<size_t>(3000 + i)) << "round " << round;
            EXPECT_EQ(v.find_first_not_of(version), std::string::npos) << "round " << round;
        }
        // The extra file is there exactly for the versions that stage it.
        const int v = version - 'a';
        if (v % 3 != 1) {
            EXPECT_EQ(exists("/mnt/extra.bin"), v % 3 == 0) << "round " << round;
        }
    }
}

}  // namespace

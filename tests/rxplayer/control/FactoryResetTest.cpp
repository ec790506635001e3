// The factory reset, derived from the table of settings files: the network start-up files and
// every settings file by its suffix removed, each factory copy put in place, all as one commit
// (no shell command; a copy that cannot be written leaves every file as it was), then the
// reboot; a file the table gives no factory copy is removed whatever its name; and every
// settings row names a file of that table, so that no settings file escapes the reset.
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "display/qelSettingsFiles.h"
#include "display/qel_misc.h"

namespace {

using FactoryReset = ctltest::ControlFixture;

}  // namespace

TEST_F(FactoryReset, PutsTheFactoryFilesInPlaceAsOneCommitThenReboots) {
    ASSERT_TRUE(box::makeDirs("/usr/backup"));
    ASSERT_TRUE(box::makeDirs("/mnt"));
    for (const settingsfiles::File& f : settingsfiles::kFiles)
        if (f.factory)
            write(std::string("/usr/backup/") + f.factory, std::string(f.factory) + "\n");
    const std::vector<std::string> olds = {
        "/mnt/GatewayConfig", "/mnt/IPConfig",       "/mnt/NetmaskConfig", "/mnt/csc.ini",
        "/mnt/spiltnum.ini",  "/mnt/winpara_05.ini", "/mnt/config.bak",    "/mnt/ifconfig.sh",
        "/mnt/MacConfig",     "/mnt/notes.txt"};
    for (const std::string& old : olds) write(old, "old\n");
    // A factory copy that cannot be written (a directory stands in its place): the commit fails
    // before anything lands, so no file is removed either, and the box does not restart.
    ASSERT_TRUE(box::makeDirs("/mnt/audiooutput.ini"));
    {
        box::MutexLock verb(gVerbLock);
        key_func(1);
    }
    for (const std::string& old : olds) EXPECT_EQ(read(old), "old\n") << old;
    EXPECT_EQ(ctltest::reboots(), 0);
    ASSERT_EQ(rmdir(box::path("/mnt/audiooutput.ini").c_str()), 0);
    {
        box::MutexLock verb(gVerbLock);
        key_func(1);
    }
    for (const settingsfiles::File& f : settingsfiles::kFiles) {
        if (!f.factory) continue;
        const std::string target = f.how == settingsfiles::Factory::OntoPath
                                       ? std::string(f.path)
                                       : std::string("/mnt/") + f.factory;
        EXPECT_EQ(read(target), std::string(f.factory) + "\n") << target;
    }
    // Removed and not copied back: the split file (its copy lands as splitnum.ini), the other
    // windows' files, the scripts. Kept: the MAC file and what is no settings file.
    for (const char* gone : {"/mnt/spiltnum.ini", "/mnt/winpara_05.ini", "/mnt/ifconfig.sh"})
        EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_EQ(read("/mnt/MacConfig"), "old\n");
    EXPECT_EQ(read("/mnt/notes.txt"), "old\n");
    // No shell command: the door saw only the reboot.
    EXPECT_EQ(read("/var/log/commands.log").find("rm -rf"), std::string::npos);
    EXPECT_EQ(read("/var/log/commands.log").find("cp -R"), std::string::npos);
    EXPECT_EQ(ctltest::reboots(), 1);
}

TEST_F(FactoryReset, RemovesAFileWithoutAFactoryCopyWhateverItsName) {
    using settingsfiles::Factory;
    using settingsfiles::Start;
    const settingsfiles::File table[] = {
        {settingsfiles::kCsc, "/mnt/csc.ini", "csc.ini", Factory::UnderItsName, Start::Rows},
        {settingsfiles::kName, "/mnt/tourlist.cfg", nullptr, Factory::None, Start::Rows},
    };
    ASSERT_TRUE(box::makeDirs("/usr/backup"));
    write("/usr/backup/csc.ini", "1\n2\n3\n4\n");
    write("/mnt/tourlist.cfg", "a list\n");
    write("/mnt/other.cfg", "kept\n");
    StoreTxn txn;
    ASSERT_TRUE(settingsfiles::stageFactoryReset(txn, table, 2));
    ASSERT_TRUE(txn.commit());
    EXPECT_FALSE(exists("/mnt/tourlist.cfg"));
    EXPECT_EQ(read("/mnt/csc.ini"), "1\n2\n3\n4\n");
    EXPECT_EQ(read("/mnt/other.cfg"), "kept\n");
}

TEST_F(FactoryReset, EverySettingsRowNamesAFileOfTheTable) {
    std::set<std::string> table;
    for (const settingsfiles::File& f : settingsfiles::kFiles) {
        EXPECT_TRUE(table.insert(f.path).second) << f.path << " twice";
        EXPECT_EQ(f.factory == nullptr, f.how == settingsfiles::Factory::None) << f.path;
    }
    // The rows come first in settingsValues(), each as "<file> <value>".
    int rows = 0;
    for (const std::string& v : settingsValues()) {
        if (v.empty() || v[0] != '/') continue;
        ++rows;
        EXPECT_EQ(table.count(v.substr(0, v.find(' '))), 1u) << v;
    }
    EXPECT_GT(rows, 0);
}

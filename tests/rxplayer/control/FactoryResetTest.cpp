// The factory reset's shell commands, derived from the table of settings files: the exact list
// and order the box relies on, run by the reset; and every settings row names a file of that
// table, so that no settings file escapes the reset's list.
#include <set>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "display/qelSettingsFiles.h"
#include "display/qel_misc.h"

namespace {

using FactoryReset = ctltest::ControlFixture;

const std::vector<std::string> kFactoryCommands = {
    "rm -rf /mnt/GatewayConfig",
    "rm -rf /mnt/IPConfig",
    "rm -rf /mnt/NetmaskConfig",
    "rm -rf /mnt/*.ini",
    "rm -rf /mnt/*.bak",
    "rm -rf /mnt/*.sh",
    "cp -R /usr/backup/GatewayConfig /mnt/",
    "cp -R /usr/backup/IPConfig /mnt/",
    "cp -R /usr/backup/NetmaskConfig /mnt/",
    "cp -R /usr/backup/power.ini /mnt/",
    "cp -R /usr/backup/csc.ini /mnt/",
    "cp -R /usr/backup/config.ini /mnt/",
    "cp -R /usr/backup/config.ini /mnt/config.bak",
    "cp -R /usr/backup/audiooutput.ini /mnt/",
    "cp -R /usr/backup/cutedge.ini /mnt/",
    "cp -R /usr/backup/decodername.ini /mnt/",
    "cp -R /usr/backup/serialconfig.ini /mnt/",
    "cp -R /usr/backup/splitnum.ini /mnt/",
    "cp -R /usr/backup/winpara_00.ini /mnt/",
};

}  // namespace

TEST_F(FactoryReset, RunsTheFactoryCommandsInOrderThenReboots) {
    EXPECT_EQ(settingsfiles::factoryResetCommands(), kFactoryCommands);
    ASSERT_TRUE(box::makeDirs("/usr/backup"));
    for (const settingsfiles::File& f : settingsfiles::kFiles)
        if (f.factory) write(std::string("/usr/backup/") + f.factory, "1\n");
    {
        box::MutexLock verb(gVerbLock);
        key_func(1);
    }
    // The door logs each command it is given; the commands of the reset appear in their order.
    const std::string log = read("/var/log/commands.log");
    size_t at = 0;
    for (const std::string& cmd : kFactoryCommands) {
        const size_t found = log.find(cmd, at);
        ASSERT_NE(found, std::string::npos) << cmd << " missing or out of order in\n" << log;
        at = found + cmd.size();
    }
    EXPECT_EQ(ctltest::reboots(), 1);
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

// Tests of the box root and shell door: paths, file commands, logged machine commands.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "box/Box.h"
#include "support/FileText.h"

namespace {

// stat follows links, so a dangling link counts as missing.
bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Counts calls of the reboot handler, which takes the place of a real reboot in these tests.
int gReboots = 0;
void countReboot() {
    ++gReboots;
}

class BoxTest : public ::testing::Test {
protected:
    // Each test gets its own root in QEL_ROOT, overwriting any earlier value. The reboot counter
    // is reset after the handler is set.
    void SetUp() override {
        char tmpl[] = "/tmp/qelbox-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        rootDir = tmpl;
        setenv("QEL_ROOT", rootDir.c_str(), 1);
        box::setRebootHandler(countReboot);
        gReboots = 0;
    }
    void TearDown() override {
        ::system(("rm -rf '" + rootDir + "'").c_str());
        // Clearing the variable keeps a later test from seeing a removed root.
        unsetenv("QEL_ROOT");
    }
    std::string rootDir;
};

TEST_F(BoxTest, PathsAreTakenUnderTheRoot) {
    // An absolute path is put under the root, and a relative one is returned unchanged.
    EXPECT_EQ(box::path("/mnt/x.ini"), rootDir + "/mnt/x.ini");
    EXPECT_EQ(box::path("relative/x"), "relative/x");
    // A trailing slash on the root is not doubled, so /mnt comes out as the root followed by /mnt.
    setenv("QEL_ROOT", (rootDir + "/").c_str(), 1);
    EXPECT_EQ(box::path("/mnt"), rootDir + "/mnt");
}

TEST_F(BoxTest, FileCommandsRunUnderTheRoot) {
    ASSERT_TRUE(box::makeDirs("/usr/backup"));
    ASSERT_TRUE(box::makeDirs("/mnt"));
    std::ofstream(rootDir + "/usr/backup/config.ini") << "7\n";
    std::ofstream(rootDir + "/usr/backup/csc.ini") << "50\n";
    // Both the glob and the target are taken under the root, so both files land in the root's
    // /mnt.
    EXPECT_EQ(box::system("cp /usr/backup/* /mnt/"), 0);
    EXPECT_EQ(readFile(rootDir + "/mnt/config.ini"), "7\n");
    EXPECT_TRUE(exists(rootDir + "/mnt/csc.ini"));
    EXPECT_EQ(box::system("chmod 777 /mnt/csc.ini"), 0);
    EXPECT_EQ(box::system("rm -f /mnt/csc.ini"), 0);
    EXPECT_EQ(box::system("mkdir -p /mnt/sence"), 0);
    EXPECT_FALSE(exists(rootDir + "/mnt/csc.ini"));
    EXPECT_TRUE(exists(rootDir + "/mnt/sence"));

    // popen maps paths the same way and gives the command's output as a stream.
    FILE* f = box::popen("cat /mnt/config.ini");
    ASSERT_NE(f, nullptr);
    char line[32] = {0};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "7\n");
    box::pclose(f);
}

// A command read through popen can be ended at once: a reader that stops need not wait for
// it. Here cat waits on a FIFO no one writes to; pkill ends it and pclose returns at once.
TEST_F(BoxTest, APopenCommandCanBeKilled) {
    ASSERT_TRUE(box::makeDirs("/mnt"));
    ASSERT_EQ(mkfifo((rootDir + "/mnt/fifo").c_str(), 0644), 0);
    FILE* f = box::popen("cat /mnt/fifo");
    ASSERT_NE(f, nullptr);
    const auto began = std::chrono::steady_clock::now();
    // pkill is given the stream, not a process id, and ends the command behind it.
    EXPECT_TRUE(box::pkill(f));
    char line[8];
    // Once the command is killed, the reader sees end of file instead of waiting on the FIFO.
    EXPECT_EQ(fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(box::pclose(f), -1);  // it did not exit by itself
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    FILE* text = box::popen("route");  // answered by the door: no command to kill
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(box::pkill(text));
    box::pclose(text);
}

// The blocked-signal mask of process pid, as /proc shows it ("" when it has gone).
std::string blockedSignals(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
    return "";
}

// The children of this process, from /proc.
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        // Non-numeric entries such as self give atoi 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        // Keeps each pid whose PPid line names this process.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("PPid:", 0) == 0 && atoi(line.c_str() + 5) == getpid())
                out.push_back(pid);
    }
    closedir(d);
    return out;
}

// The decoder blocks its stop signals in every thread but one; a command it starts must not
// inherit that, or it could not be stopped the usual way.
TEST_F(BoxTest, ACommandStartsWithNoSignalBlocked) {
    ASSERT_TRUE(box::makeDirs("/mnt"));
    ASSERT_EQ(mkfifo((rootDir + "/mnt/fifo").c_str(), 0644), 0);
    sigset_t stop, old;
    // TERM and INT are blocked only in this thread and only around popen; the old mask is restored
    // right after.
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &old), 0);
    FILE* f = box::popen("cat /mnt/fifo");
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<pid_t> children;
    // Polls up to 100 times at 10 ms, about a second, for the child to appear in /proc.
    for (int i = 0; i < 100 && children.empty(); ++i) {
        children = childrenOfThisProcess();
        if (children.empty()) usleep(10 * 1000);
    }
    // Exactly one child is expected, the cat. Its mask must be all zero, although the calling
    // thread had two signals blocked when it was started.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(blockedSignals(children[0]), "0000000000000000");
    // The cat would wait on the FIFO with no end, so it is killed before pclose.
    EXPECT_TRUE(box::pkill(f));
    box::pclose(f);
}

TEST_F(BoxTest, MachineCommandsAreOnlyLogged) {
    const char* cmds[] = {"ifconfig eth0 10.0.0.9 netmask 255.255.255.0",
                          "route add default gw 10.0.0.1",
                          "udpsvd -vE 0 69 tftpd -c /dev/tftpboot/", "halt"};
    // Each machine command reports success, yet it only shows up in the log.
    for (const char* c : cmds) EXPECT_EQ(box::system(c), 0) << c;
    EXPECT_EQ(box::system("reboot"), 0);
    // reboot goes to the handler set in SetUp, exactly once.
    EXPECT_EQ(gReboots, 1);
    std::string log = readFile(box::commandLogPath());
    // Each command is logged as its own line ending in a newline.
    for (const char* c : cmds) EXPECT_NE(log.find(std::string(c) + "\n"), std::string::npos) << c;
    EXPECT_NE(log.find("reboot\n"), std::string::npos);
}

TEST_F(BoxTest, RemoteTextsAreOnlyLogged) {
    ASSERT_TRUE(box::makeDirs("/mnt"));
    std::ofstream(rootDir + "/mnt/keep.ini") << "1\n";
    // The remote text is logged with an internalcmd: prefix, and no part of it runs: the file
    // stays and no reboot happens.
    EXPECT_EQ(box::remoteCommand("rm -rf /mnt/keep.ini; reboot", 5), 0);
    EXPECT_TRUE(exists(rootDir + "/mnt/keep.ini"));
    EXPECT_EQ(gReboots, 0);
    EXPECT_NE(readFile(box::commandLogPath()).find("internalcmd: rm -rf /mnt/keep.ini; reboot\n"),
              std::string::npos);
}

TEST_F(BoxTest, CommandsThatWouldLeaveTheRootAreRefused) {
    ASSERT_TRUE(box::makeDirs("/mnt"));
    // Leaving by .., a relative path, and command substitution in both forms are each refused.
    const char* bad[] = {"rm -rf /mnt/../../..", "rm -rf relative", "cp $(id) /mnt/", "cat `id`"};
    for (const char* c : bad) EXPECT_NE(box::system(c), 0) << c;
    // The refused rm left the root's /mnt in place.
    EXPECT_TRUE(exists(rootDir + "/mnt"));
    EXPECT_NE(readFile(box::commandLogPath()).find("refused"), std::string::npos);
}

// A box root with a canary file beside it (outside the root): no command text may read,
// change or remove the canary, and a refused command runs nothing.
class DoorTest : public ::testing::Test {
protected:
    // top holds the root, outside and the canary. Inside the root, up links to top, canarylink
    // links to the canary, and dangling links to a missing top/none, so each link could lead a
    // command outside.
    void SetUp() override {
        char tmpl[] = "/tmp/qeldoor-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        top = tmpl;
        rootDir = top + "/root";
        outside = top + "/outside";
        ASSERT_EQ(mkdir(rootDir.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        canary = top + "/canary";
        std::ofstream(canary) << "canary\n";
        ASSERT_EQ(chmod(canary.c_str(), 0644), 0);
        setenv("QEL_ROOT", rootDir.c_str(), 1);
        box::setRebootHandler(countReboot);
        ASSERT_TRUE(box::makeDirs("/mnt"));
        ASSERT_TRUE(box::makeDirs("/usr/backup"));
        std::ofstream(rootDir + "/mnt/x") << "x\n";
        std::ofstream(rootDir + "/usr/backup/config.ini") << "7\n";
        std::ofstream(rootDir + "/usr/backup/csc.ini") << "50\n";
        ASSERT_EQ(symlink(top.c_str(), (rootDir + "/mnt/up").c_str()), 0);
        ASSERT_EQ(symlink(canary.c_str(), (rootDir + "/mnt/canarylink").c_str()), 0);
        ASSERT_EQ(symlink((top + "/none").c_str(), (rootDir + "/mnt/dangling").c_str()), 0);
    }
    void TearDown() override {
        ::system(("rm -rf '" + top + "'").c_str());
        unsetenv("QEL_ROOT");
    }
    // Checks the canary's text and mode, and that none of the names a refused command could create
    // outside exist.
    void expectCanaryUnchanged(const std::string& cmd) {
        EXPECT_EQ(readFile(canary), "canary\n") << cmd;
        struct stat st;
        ASSERT_EQ(stat(canary.c_str(), &st), 0) << cmd;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << cmd;
        EXPECT_FALSE(exists(outside + "/x")) << cmd;
        EXPECT_FALSE(exists(top + "/none")) << cmd;
        EXPECT_FALSE(exists(top + "/made")) << cmd;
    }
    std::string top, rootDir, outside, canary;
};

TEST_F(DoorTest, TextsThatReachOutsideTheRootAreRefused) {
    // Covers reaching outside through wildcards, .., option forms, link following, chained
    // commands, substitution, redirection, escapes, variables, an unclosed quote, a newline, tar
    // options and error output sent out of the root.
    const std::string bad[] = {
        "cat /.?/canary",
        "chmod 600 /.?/canary",
        "chmod 600 /../canary",
        "cp /mnt/x --target-directory=" + outside,
        "cp -t" + outside + " /mnt/x",
        "cp -t /outside /mnt/x",
        // -L follows links: a read of the canary through the link in the root.
        "cp -L /mnt/canarylink /mnt/read",
        "cp -rL /mnt/canarylink /mnt/read",
        "rm -f /*/../../canary",
        "rm -f /mnt/up/canary",
        "chmod 600 /mnt/canarylink",
        "cat /mnt/up/canary",
        "cp /mnt/x /mnt/up/outside/x",
        "cp /mnt/x /mnt/dangling",
        "mkdir -p /mnt/up/made",
        "mkdir -p /mnt/dangling/made",
        "rm -rf /mnt/u?/canary",
        "chmod 600 /mnt/*/canary",
        "cat /mnt/x; rm -f /mnt/up/canary",
        "cat /mnt/x | chmod 600 /mnt/up/canary",
        "cat /mnt/x & chmod 600 /mnt/up/canary",
        "cat /mnt/x && chmod 600 /mnt/up/canary",
        "cat $(echo /mnt/up/canary)",
        "cat `echo /mnt/up/canary`",
        "cat /mnt/x > /mnt/up/canary",
        "cat /mnt/x >> /mnt/up/canary",
        "cat < /mnt/up/canary",
        "cat /mnt/up/cana\\ry",
        "cat \"/mnt/up/$HOME\"",
        "cat '/mnt/x",
        "cat /mnt/x\nchmod 600 /mnt/up/canary",
        "rm -rf relative",
        "tar -xf /mnt/x -C" + outside,
        "tar -xPf /mnt/x",
        "tar -czf /mnt/y.tgz -T /mnt/x",
        "cat --show-all /mnt/x",
        "cat /mnt/none 2> /mnt/up/canary",
        "cat /mnt/none 2> /mnt/canarylink",
        "cat /mnt/none 2> /mnt/../../canary",
        "cat /mnt/none 2> relative",
        "cat /mnt/none 2> /mnt/$HOME",
        "cat /mnt/none 2> /mnt/a 2> /mnt/b",
        "reboot 2> /mnt/log",
    };
    // Each text goes through system, popen and planCommand, and all three must refuse it.
    for (const std::string& cmd : bad) {
        EXPECT_NE(box::system(cmd), 0) << cmd;
        FILE* f = box::popen(cmd);
        ASSERT_NE(f, nullptr) << cmd;
        char buf[64];
        // A refused popen still returns a stream, but one with no output.
        EXPECT_EQ(fgets(buf, sizeof buf, f), nullptr) << cmd;
        box::pclose(f);
        expectCanaryUnchanged(cmd);
        EXPECT_EQ(box::planCommand(cmd).kind, box::DoorPlan::Refused) << cmd;
        // No cp -L text made its copy.
        EXPECT_FALSE(exists(rootDir + "/mnt/read")) << cmd;
    }
    // Texts made of several parts ran none of them, so /mnt/x remains.
    EXPECT_TRUE(exists(rootDir + "/mnt/x")) << "a refused text ran part of itself";
    std::string log = readFile(box::commandLogPath());
    // A refused text is logged followed by four spaces and # refused.
    EXPECT_NE(log.find("cat /.?/canary    # refused"), std::string::npos) << log;
}

TEST_F(DoorTest, CommandsTheProgramsUseStillRun) {
    // udpsvd is a machine command, so it is only logged and reports success.
    EXPECT_EQ(box::system("udpsvd -vE 0 69 tftpd -c /dev/tftpboot/"), 0);
    EXPECT_EQ(box::system("cp -R /usr/backup/config.ini /mnt/config.bak"), 0);
    EXPECT_EQ(readFile(rootDir + "/mnt/config.bak"), "7\n");
    EXPECT_EQ(box::system("cp /usr/backup/*.ini /mnt/"), 0);
    EXPECT_TRUE(exists(rootDir + "/mnt/csc.ini"));
    // Quoting and -R are allowed for a path under the root, and the mode check shows the chmod
    // ran.
    EXPECT_EQ(box::system("chmod -R 600 '/mnt/csc.ini'"), 0);
    struct stat st;
    ASSERT_EQ(stat((rootDir + "/mnt/csc.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(box::system("mkdir -p /var/www/up"), 0);
    EXPECT_TRUE(exists(rootDir + "/var/www/up"));
    // tar refuses a relative member name with exit status 1.
    EXPECT_EQ(box::system("tar -czf /mnt/b.tgz -C /usr/backup config.ini"), 1)
        << "a relative member name is refused";
    EXPECT_EQ(box::system("tar -czf /mnt/b.tgz /usr/backup"), 0);
    EXPECT_EQ(box::system("mkdir -p /mnt/unpack"), 0);
    EXPECT_EQ(box::system("tar -xzf /mnt/b.tgz -C /mnt/unpack"), 0);
    // A -T name list is refused when creating an archive, as in the refused list, but allowed when
    // extracting.
    EXPECT_EQ(box::planCommand("tar -zxvf /mnt/b.tgz -C /mnt/unpack/ -T /mnt/list").kind,
              box::DoorPlan::Run)
        << "a name list when extracting";
    // The three globs remove the .ini and .bak files and leave /mnt/x, which matches none of them.
    EXPECT_EQ(box::system("rm -rf /mnt/*.ini /mnt/*.bak /mnt/*.sh"), 0);
    EXPECT_FALSE(exists(rootDir + "/mnt/csc.ini"));
    EXPECT_FALSE(exists(rootDir + "/mnt/config.bak"));
    EXPECT_TRUE(exists(rootDir + "/mnt/x"));
    // A file command's error output may go to a file under the root.
    EXPECT_NE(box::system("tar -zxvf '/mnt/x' -C /mnt/unpack/ 2> /mnt/tar.log"), 0);
    EXPECT_NE(readFile(rootDir + "/mnt/tar.log").find("tar"), std::string::npos);
    EXPECT_EQ(box::system("cat /mnt/x 2>/mnt/cat.log"), 0);
    EXPECT_TRUE(exists(rootDir + "/mnt/cat.log"));
    // A cat that succeeds leaves its error file empty.
    EXPECT_EQ(readFile(rootDir + "/mnt/cat.log"), "");
    // A glob that matches nothing is passed on as it stands, as the shell would.
    EXPECT_EQ(box::system("rm -f /mnt/nothing*"), 0);
    // A quoted path and a trailing newline are accepted, and pclose returns 0 for a command that
    // exits normally.
    FILE* f = box::popen("cat \"/mnt/x\"\n");
    ASSERT_NE(f, nullptr);
    char line[16] = {0};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "x\n");
    EXPECT_EQ(box::pclose(f), 0);
    expectCanaryUnchanged("programs' commands");
    std::string log = readFile(box::commandLogPath());
    EXPECT_NE(log.find("udpsvd -vE 0 69 tftpd -c /dev/tftpboot/\n"), std::string::npos);
    // A command that runs is logged followed by four spaces and # ran.
    EXPECT_NE(log.find("cp -R /usr/backup/config.ini /mnt/config.bak    # ran"), std::string::npos);
}

TEST_F(BoxTest, RouteIsAnsweredInItsOwnFormat) {
    FILE* f = box::popen("route");
    ASSERT_NE(f, nullptr);
    char line[512];
    // The door's answer gives the routing table title first, then a column header starting with
    // Destination.
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "Kernel IP routing table\n");
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(std::string(line).rfind("Destination", 0), 0u);
    EXPECT_EQ(box::pclose(f), 0);
}

TEST(BoxRoot, MissingRootIsRefusedWithAClearMessage) {
    unsetenv("QEL_ROOT");
    testing::internal::CaptureStderr();
    // With no root set, requireRoot fails and prints a message naming QEL_ROOT on stderr.
    EXPECT_FALSE(box::requireRoot("ctrlserver"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QEL_ROOT is not set"), std::string::npos);
    // Without a root, file commands are not run on the real machine.
    EXPECT_NE(box::system("rm -rf /mnt/nothing-here"), 0);
}

// Once the timed commands are killed for a program that ends, a thread that was about to start
// one starts nothing: what it started would outlive the program.
TEST_F(BoxTest, NoTimedCommandStartsOnceTheyAreKilled) {
    ASSERT_TRUE(box::makeDirs("/mnt"));
    std::ofstream(rootDir + "/mnt/a") << "x\n";
    // A timed command runs normally before the kill.
    ASSERT_EQ(box::systemWithin("cat /mnt/a", 5), 0);
    // EXPECT_EXIT runs the body in a child process, so killTimedCommands does not reach other
    // tests. The child exits 0 only if the later systemWithin returns -1.
    EXPECT_EXIT(
        {
            box::killTimedCommands();
            _exit(box::systemWithin("cat /mnt/a", 5) == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// A thread that still plans commands (a file read the stop has not yet killed) while the program
// ends reads no table the exit handlers have freed. Only AddressSanitizer tells such a read.
#if defined(__SANITIZE_ADDRESS__)
TEST(BoxExitDeathTest, ACommandPlannedWhileTheProgramEndsReadsNoFreedTable) {
    // A detached thread keeps planning commands while exit runs the exit handlers. The child must
    // still exit with 0, and AddressSanitizer would report any read of a freed table.
    EXPECT_EXIT(
        {
            std::thread([] {
                for (;;) box::planCommand("cat /a");
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

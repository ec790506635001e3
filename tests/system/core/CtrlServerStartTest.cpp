// ctrlserver started for real in a box of the test network: its command line, its start-up
// line and its end on a signal.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestNet.h"
#include "support/UploadTexts.h"

using namespace std::chrono_literals;

namespace {

// Collects the names in a directory other than "." and "..", in readdir order; a directory that
// cannot be opened gives an empty list, the same answer as an empty one.
std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// Each test gets its own TestNet, made in SetUp, so boxes from one test never carry over into the
// next.
class CtrlServerStart : public ::testing::Test {
protected:
    void SetUp() override {
        QEL_REQUIRE_TEST_NETWORK();
        net = std::make_unique<qeltest::TestNet>();
        ASSERT_TRUE(net->ok()) << net->error();
    }

    // Numbers boxes from how many the net already holds, so every call in a loop gets a fresh box:
    // the first is "ctrl1" on host 1, the next "ctrl2" on host 2.
    qeltest::Box& newBox() {
        const int n = static_cast<int>(net->boxes().size()) + 1;
        return net->addBox("ctrl" + std::to_string(n), n);
    }

    std::unique_ptr<qeltest::TestNet> net;
};

// The line shows the base port + 4, the base cut to 16 bits.
TEST_F(CtrlServerStart, ShowsTheWebPortOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    // Worked numbers: no -c and "-c 0" both expect 6670, so 0 falls back to a base of 6666; 70000
    // cut to 16 bits is 70000 - 65536 = 4464, plus 4 gives 4468; the last case shows other options
    // do not disturb -c.
    for (const Case& k :
         {Case{{}, "webServer Started @ Port6670!\n"},
          Case{{"-c", "0"}, "webServer Started @ Port6670!\n"},
          Case{{"-c", "7000"}, "webServer Started @ Port7004!\n"},
          Case{{"-c", "70000"}, "webServer Started @ Port4468!\n"},
          Case{{"-s", "-f", "a", "-g", "b", "-c", "6000"}, "webServer Started @ Port6004!\n"}}) {
        // Labels any failure inside this pass with the arguments of its case.
        SCOPED_TRACE(::testing::PrintToString(k.args));
        qeltest::Box& box = newBox();
        auto server = box.start(qeltest::programPath("ctrlserver"), k.args);
        ASSERT_TRUE(server);
        // The expected text includes the trailing newline, so the whole line must appear as given.
        EXPECT_TRUE(server->waitForStderr(k.line, 5s)) << server->output();
        EXPECT_TRUE(server->running()) << server->output();
    }
}

TEST_F(CtrlServerStart, EndsWithStatusZeroOnSigterm) {
    qeltest::Box& box = newBox();
    auto server = box.start(qeltest::programPath("ctrlserver"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started @ Port6670!", 15s)) << server->output();
    // The test expects stop to return exit status 0 and stdout to carry the signal handler's
    // closing message.
    EXPECT_EQ(server->stop(5s), 0);
    EXPECT_NE(server->stdoutText().find("sighandler exit(0)! \n"), std::string::npos)
        << server->output();
}

TEST_F(CtrlServerStart, RefusesBadOptionsAndCreatesNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* word;
    };
    // "-c" with no value is reported by its own flag; "-s -x" shows that an accepted option before
    // a bad one does not hide it.
    for (const Case& k : {Case{{"-x"}, "-x"}, Case{{"-c"}, "-c"}, Case{{"-s", "-x"}, "-x"}}) {
        SCOPED_TRACE(::testing::PrintToString(k.args));
        qeltest::Box& box = newBox();
        auto server = box.start(qeltest::programPath("ctrlserver"), k.args);
        ASSERT_TRUE(server);
        // The run must end within 5 s with status 255, printing only the two refusal lines and
        // never the start-up line.
        EXPECT_EQ(server->waitExit(5s), 255) << server->output();
        EXPECT_EQ(server->stdoutText(),
                  "unknown command " + std::string(k.word) + " \ninit param failed \n");
        EXPECT_EQ(server->output().find("webServer Started"), std::string::npos);
        // An empty root shows the options are checked before anything is written.
        EXPECT_TRUE(entriesOf(box.root()).empty()) << "the box root was written";
    }
}

// The start sweeps the temporaries of the two files the controller writes under the outside web
// server's folders, and nothing else of that server's, however alike its names.
TEST_F(CtrlServerStart, SweepsOnlyItsOwnTemporariesOfTheWebFolders) {
    qeltest::Box& box = newBox();
    ASSERT_EQ(qeltest::runCommand({"mkdir", "-p", box.path("/var/www/umap")}), 0);
    // Each of ours is a known file name plus a six-character suffix; each of theirs differs by a
    // seventh suffix character, a leading "x", the other folder or another base name.
    const std::vector<std::string> ours = {"/var/www/qeldevNet.csv.tmp-Ab12Cd",
                                           "/var/www/umap/extrainfo.txt.tmp-x1y2z3"};
    const std::vector<std::string> theirs = {
        "/var/www/index.html.tmp-backup",     "/var/www/index.html.tmp-abcdef",
        "/var/www/qeldevNet.csv.tmp-Ab12Cd7", "/var/www/xqeldevNet.csv.tmp-Ab12Cd",
        "/var/www/umap/stats.txt.tmp-123456", "/var/www/umap/qeldevNet.csv.tmp-Ab12Cd"};
    auto put = [&](const std::string& f, const char* text) {
        // The temporary stream is flushed and closed at the end of the statement, so each file is
        // complete before the server starts.
        std::ofstream(box.path(f), std::ios::binary) << text;
    };
    for (const std::string& f : ours) put(f, "half");
    for (const std::string& f : theirs) put(f, "web");
    auto server = box.start(qeltest::programPath("ctrlserver"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 15s)) << server->output();
    for (const std::string& f : ours)
        EXPECT_NE(access(box.path(f).c_str(), F_OK), 0) << f << " was kept";
    for (const std::string& f : theirs)
        EXPECT_EQ(qeltest::readAll(box.path(f)), "web") << f << " was swept";
    EXPECT_EQ(server->stop(5s), 0);
}

// Without a box root it refuses at once. That check comes before any socket, so without the
// test network it may run in the host's network.
TEST(CtrlServerWithoutRoot, RefusesToStart) {
    // Passed to each start as the only variable listed; the failure message treats a run started
    // this way as one without QEL_ROOT.
    const std::vector<std::string> noRoot{"QEL_ROOT"};
    const std::string program = qeltest::programPath("ctrlserver");
    std::unique_ptr<qeltest::TestNet> net;
    std::unique_ptr<qeltest::Process> server;
    // An empty reason means the test network can be used, so the server runs in a box; otherwise
    // it starts directly on the host.
    if (qeltest::testNetworkUnavailable().empty()) {
        net = std::make_unique<qeltest::TestNet>();
        ASSERT_TRUE(net->ok()) << net->error();
        server = net->addBox("ctrl", 1).start(program, {}, noRoot);
    } else {
        std::string error;
        server = qeltest::Process::start({program}, noRoot, "", &error);
        ASSERT_TRUE(server) << error;
    }
    ASSERT_TRUE(server);
    const auto status = server->waitExit(5s);
    // An empty result means the process was still running when the 5 s ran out.
    ASSERT_TRUE(status) << "still running without QEL_ROOT: " << server->output();
    EXPECT_NE(*status, 0);
    EXPECT_NE(server->stderrText().find("QEL_ROOT is not set"), std::string::npos)
        << server->output();
    EXPECT_EQ(server->output().find("webServer Started"), std::string::npos);
}

}  // namespace

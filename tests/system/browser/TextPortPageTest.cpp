// A real browser (Debian's chromium, headless, in a box of the test network) opens a page of
// another site (served by Python's http.server) whose script posts a text body to the
// controller's text port, as any page may without asking (fetch with mode "no-cors"). The
// controller closes that connection and runs nothing of it; a plain text client on the same port is
// served as before. Skipped with the reason when chromium is not installed.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "support/Clients.h"
#include "support/JsonTexts.h"
#include "support/Process.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;

namespace {

const char kBrowser[] = "/usr/bin/chromium";

TEST(BrowserPage, CannotDriveTheTextPort) {
    QEL_REQUIRE_TEST_NETWORK();
    if (access(kBrowser, X_OK) != 0)
        GTEST_SKIP() << "no browser: " << kBrowser << " is not installed (scripts/setup installs "
                     << "Debian's chromium)";
    qeltest::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    qeltest::Box& ctrl = net.addBox("ctrl", 1);
    qeltest::Box& op = net.addBox("op", 5);
    ASSERT_TRUE(ctrl.ok() && op.ok());
    ASSERT_EQ(mkdir(ctrl.path("/mnt").c_str(), 0755), 0);
    auto server = ctrl.start(qeltest::programPath("ctrlserver"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 15s)) << server->output();

    qeltest::TcpClient text;
    qeltest::JsonTexts replies(text);
    ASSERT_TRUE(op.run([&] { return text.connect(ctrl.ip(), 8886, 3s); })) << text.error();
    // The screen the query answers with (its first text).
    auto screen = [&] {
        Json::Value v;
        EXPECT_TRUE(text.send("config get vs screen params;"));
        auto t = replies.next(3s);
        EXPECT_TRUE(t && Json::Reader().parse(*t, v, false));
        while (replies.next(300ms)) {
        }
        return v;
    };
    ASSERT_TRUE(text.send("config set vs screen params 2 2 0 0;"));
    ASSERT_TRUE(replies.next(3s));
    const Json::Value before = screen();

    // A page of another site (the operator's own box here), served by Python's web server.
    const std::string site = op.path("/site");
    ASSERT_EQ(mkdir(site.c_str(), 0755), 0);
    {
        std::ofstream index(site + "/index.html");
        index << "<!doctype html><script>fetch('http://" << ctrl.ip()
              << ":8886/',{method:'POST',mode:'no-cors',"
                 "body:';config set vs screen params 4 2 0 0;'}).catch(()=>{});</script>\n";
    }
    auto pages = op.start("/usr/bin/python3", {"-u", "-m", "http.server", "8080", "--bind", op.ip(),
                                               "--directory", site});
    ASSERT_TRUE(pages);
    ASSERT_TRUE(pages->waitForOutput("Serving HTTP", 10s)) << pages->output();
    const std::string page = "http://" + op.ip() + ":8080/";
    const std::string profile = op.path("/chromium-profile");
    const std::string home = op.path("/home");
    ASSERT_EQ(mkdir(profile.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    auto browser =
        op.start(kBrowser,
                 {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--user-data-dir=" + profile, page},
                 {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                  "XDG_CACHE_HOME=" + home + "/.cache"});
    ASSERT_TRUE(browser);
    const bool refused = server->waitForStderr("an HTTP request from 10.77.0.5", 60s);
    browser->stop(2s);
    pages->stop(2s);
    ASSERT_TRUE(refused) << "page server:\n"
                         << pages->output() << "\nbrowser:\n"
                         << browser->output().substr(0, 4000) << "\ncontroller:\n"
                         << server->output();
    EXPECT_EQ(screen(), before);

    // The plain client still changes the wall.
    ASSERT_TRUE(text.send("config set vs screen params 1 2 0 0;"));
    ASSERT_TRUE(replies.next(3s));
    EXPECT_NE(screen(), before);
    EXPECT_TRUE(server->running()) << server->output();
}

}  // namespace

// Tests of the decoder's main loop: which slots open, URL changes, stops, retries and wake-ups.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ControlFixture.h"

namespace {

// A player that records what the main loop asks of it; slots "play" after a successful show.
struct FakePlayer {
    // Guards calls, which the mainLoopRun thread appends to while waitShows reads the list from
    // the test thread.
    std::mutex lock;
    std::vector<std::string> calls;
    // Set from show's result and cleared by stop. isVideoExisted reports it back, so the loop sees
    // a slot running only after a show that returned 0.
    bool playing[kWindowCount] = {};
    // Zero by default, so every show succeeds unless a test sets -1 for a slot.
    int showResult[kWindowCount] = {};
    int activityChecks = 0;

    void record(const std::string& c) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(c);
    }
    // An empty prefix matches every call. The whole list is cleared, including calls that did not
    // match, so each later check sees only calls made since the previous take.
    std::vector<std::string> take(const std::string& prefix) {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        calls.clear();
        return out;
    }
};

// The ops below are captureless lambdas that reach the fake through this pointer. SetUp sets it
// and TearDown clears it.
FakePlayer* gFake = nullptr;

PlayerOps fakeOps() {
    PlayerOps p;
    p.show = [](int slot, const char* url, int iFull) {
        gFake->record("show " + std::to_string(slot) + " " + url + " " + std::to_string(iFull));
        int r = gFake->showResult[slot];
        gFake->playing[slot] = r == 0;
        return r;
    };
    p.stop = [](int slot) {
        gFake->record("stop " + std::to_string(slot));
        gFake->playing[slot] = false;
    };
    p.decodeJpg = [](int slot) { gFake->record("jpg " + std::to_string(slot)); };
    p.detectVideoActive = [] { gFake->activityChecks++; };
    p.getVideoWinMax = [] { return kWindowCount; };
    // Reports a fixed 1920x1080 and kWindowCount windows. It returns 1 only while the slot is
    // playing.
    p.isVideoExisted = [](int slot, int* count, int* w, int* h) {
        *count = kWindowCount;
        *w = 1920;
        *h = 1080;
        return gFake->playing[slot] ? 1 : 0;
    };
    // No window is full screen: both outputs are 0.
    p.detectFullScreen = [](int* full, int* win) {
        *full = 0;
        *win = 0;
        return kWindowCount;
    };
    p.resumeChn = [] {};
    return p;
}

class MainLoop : public ctltest::ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        gFake = &fake;
        gPlayer = fakeOps();
        // Window i is fed by slot use[i], so windows 0-5 show slots 0-4 and 17. memcpy sets only
        // these six entries of ChannelUse.
        const int use[6] = {0, 1, 2, 3, 4, 17};
        box::MutexLock g(gWinLock);
        memcpy(ChannelUse, use, sizeof use);
        for (int i = 0; i < QEL_SLOTS; ++i)
            copyText(param[i].data(), QEL_URL_SIZE, "unused_window");
        // Clears any change left pending by an earlier test.
        memset(update_info, 0, sizeof update_info);
    }
    void TearDown() override {
        gFake = nullptr;
        ControlFixture::TearDown();
    }
    void setUrl(int slot, const std::string& url) {
        box::MutexLock g(gWinLock);
        copyText(param[slot].data(), QEL_URL_SIZE, url.c_str());
    }
    // The lock is released at the end of the inner block, before the loop is woken.
    void post(int slot, int code, int arg) {
        {
            box::MutexLock g(gWinLock);
            update_info[slot][0] = code;
            update_info[slot][1] = arg;
        }
        wakeMainLoop();
    }
    // Starts with the given slots playing their URLs.
    void startWith(const std::vector<int>& slots) {
        for (int s : slots) setUrl(s, "rtsp://192.0.2." + std::to_string(s) + "/a");
        openStoredStreams();
        // Discards the start-up calls so each test sees only what comes after.
        fake.take("");
    }

    FakePlayer fake;
};

}  // namespace

TEST_F(MainLoop, StartOpensStoredWindowsOfThePlayerOnly) {
    setUrl(0, "rtsp://192.0.2.1/a");
    setUrl(20, "rtsp://192.0.2.20/a");  // the stored table has 32 slots, the player 18
    openStoredStreams();
    auto shows = fake.take("show");
    // The trailing 2 is the iFull argument every show in these tests receives.
    EXPECT_EQ(shows, std::vector<std::string>{"show 0 rtsp://192.0.2.1/a 2"});
    EXPECT_EQ(open_result[0], 0);
    // Slot 1 still holds "unused_window", so it was never opened and keeps -1.
    EXPECT_EQ(open_result[1], -1);
    EXPECT_EQ(open_result[20], -1);
}

// Every slot given a URL: start-up and the later passes open only the slots that feed a
// window (0-4 and 17); standby slots and slots 11-16 keep their URL unopened.
TEST_F(MainLoop, OnlySlotsThatFeedAWindowAreOpened) {
    for (int s = 0; s < kWindowCount; ++s) setUrl(s, "rtsp://192.0.2." + std::to_string(s) + "/a");
    const std::vector<std::string> feeding = {
        "show 0 rtsp://192.0.2.0/a 2", "show 1 rtsp://192.0.2.1/a 2",
        "show 2 rtsp://192.0.2.2/a 2", "show 3 rtsp://192.0.2.3/a 2",
        "show 4 rtsp://192.0.2.4/a 2", "show 17 rtsp://192.0.2.17/a 2"};
    openStoredStreams();
    EXPECT_EQ(fake.take("show"), feeding);
    for (int s : {5, 10, 11, 15, 16}) EXPECT_EQ(open_result[s], -1) << s;
    mainLoopPass();
    mainLoopPass();
    EXPECT_TRUE(fake.take("show").empty());
}

TEST_F(MainLoop, UrlChangeReopensOnlyTheSlotInUseForTheWindow) {
    startWith({0, 1, 2, 3});
    setUrl(2, "rtsp://192.0.2.102/b");
    // Code 1 with argument 2 is the URL change the loop acts on. A 0 in update_info[slot][0] after
    // the pass shows the post was consumed.
    post(2, 1, 2);
    mainLoopPass();
    EXPECT_EQ(fake.take("show"), std::vector<std::string>{"show 2 rtsp://192.0.2.102/b 2"});
    EXPECT_EQ(update_info[2][0], 0);

    // Window 2 shown by its standby slot 7: a change posted for 7 reopens 7, one posted for the
    // idle slot 2 reopens nothing.
    {
        box::MutexLock g(gWinLock);
        // Window 2 now reads from slot 7, so slot 2 is no longer in use for any window.
        ChannelUse[2] = 7;
    }
    setUrl(7, "rtsp://192.0.2.107/c");
    post(7, 1, 2);
    mainLoopPass();
    EXPECT_EQ(fake.take("show"), std::vector<std::string>{"show 7 rtsp://192.0.2.107/c 2"});
    post(2, 1, 2);
    mainLoopPass();
    EXPECT_TRUE(fake.take("show").empty());
}

TEST_F(MainLoop, UnusedWindowStopsAPlayingSlotOnce) {
    startWith({3});
    setUrl(3, "unused_window");
    post(3, 1, 2);
    mainLoopPass();
    auto calls = fake.take("");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "stop 3"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "jpg 3"), calls.end());
    // The slot is no longer playing after the first stop, so a second pass sends no further stop.
    mainLoopPass();
    EXPECT_TRUE(fake.take("stop").empty());
}

TEST_F(MainLoop, FailingOpenIsRetriedEveryPass) {
    fake.showResult[1] = -1;
    startWith({1});
    // While show returns -1, every pass shows the slot again and decodes a jpg for it.
    for (int pass = 0; pass < 3; ++pass) {
        mainLoopPass();
        auto calls = fake.take("");
        EXPECT_NE(std::find(calls.begin(), calls.end(), "show 1 rtsp://192.0.2.1/a 2"),
                  calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "jpg 1"), calls.end());
    }
    fake.showResult[1] = 0;
    // One successful show marks the slot as playing, so the next pass opens nothing.
    mainLoopPass();
    EXPECT_EQ(fake.take("show").size(), 1u);
    mainLoopPass();
    EXPECT_TRUE(fake.take("show").empty());
}

TEST_F(MainLoop, RunWakesOnAPostAndOnTheTick) {
    // Slot 0 never starts playing, so each pass of the run thread records a show. That call is how
    // waitShows detects that a pass has happened.
    fake.showResult[0] = -1;
    startWith({0});
    // mainLoopRun keeps going while loop is 1. Setting it to 0 and joining stops the thread.
    loop = 1;
    std::thread t(mainLoopRun);
    auto waitShows = [&](size_t n) {
        // Polls for up to 200 times 10 ms, about two seconds, before giving up.
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> g(fake.lock);
                if (fake.calls.size() >= n) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    wakeMainLoop();
    EXPECT_TRUE(waitShows(1));
    fake.take("");
    // The calls were just cleared, so a new show can only come from a pass this tick caused.
    mainLoopTick();
    EXPECT_TRUE(waitShows(1));
    loop = 0;
    t.join();
    EXPECT_GE(fake.activityChecks, 1);
}

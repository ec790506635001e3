// The order of queued device texts, on a clock of the test's own: per-decoder pace and order,
// decoders not waiting for each other, broadcasts as barriers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/DevSendPlan.h"

namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::pair<std::string, std::string>>;  // target, text
using Sent = std::vector<std::pair<int, std::string>>;           // ms after the start, text

const char kAll[] = "255.255.255.255";

// Adds the texts at once, then lets the clock jump to each time the plan names until it is
// empty: what left when.
Sent run(const Texts& texts) {
    DevSendPlan plan(15ms);
    for (const auto& t : texts) plan.add(t.first, t.second);
    const DevSendPlan::Time start{};
    DevSendPlan::Time now = start;
    Sent sent;
    for (int guard = 0; !plan.empty() && guard < 1000; ++guard) {
        std::string target, text;
        DevSendPlan::Time next;
        while (plan.take(now, target, text, next))
            sent.emplace_back(
                static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count()),
                text);
        if (!plan.empty()) {
            EXPECT_GT(next, now);
            now = next;
        }
    }
    return sent;
}

TEST(DevSendPlan, PacesEachDecoderAndKeepsItsOrder) {
    struct Case {
        const char* what;
        Texts texts;
        Sent want;
    } cases[] = {
        {"one decoder: one text every 15 ms, in order",
         {{"10.0.0.2", "a1"}, {"10.0.0.2", "a2"}, {"10.0.0.2", "a3"}},
         {{0, "a1"}, {15, "a2"}, {30, "a3"}}},
        {"decoders do not wait for each other",
         {{"10.0.0.2", "a1"},
          {"10.0.0.2", "a2"},
          {"10.0.0.3", "b1"},
          {"10.0.0.4", "c1"},
          {"10.0.0.3", "b2"}},
         {{0, "a1"}, {0, "b1"}, {0, "c1"}, {15, "a2"}, {15, "b2"}}},
        {"a broadcast waits for what came before it, a gap after the last text",
         {{"10.0.0.2", "a1"}, {"10.0.0.3", "b1"}, {kAll, "all"}},
         {{0, "a1"}, {0, "b1"}, {15, "all"}}},
        {"what comes after a broadcast waits a gap behind it, whatever its decoder",
         {{"10.0.0.2", "a1"}, {kAll, "all"}, {"10.0.0.3", "b1"}, {"10.0.0.2", "a2"}},
         {{0, "a1"}, {15, "all"}, {30, "b1"}, {30, "a2"}}},
        {"a broadcast waits for a long queue of one decoder; others queued after it wait too",
         {{"10.0.0.2", "a1"},
          {"10.0.0.2", "a2"},
          {"10.0.0.2", "a3"},
          {kAll, "all"},
          {"10.0.0.3", "b1"}},
         {{0, "a1"}, {15, "a2"}, {30, "a3"}, {45, "all"}, {60, "b1"}}},
        {"two broadcasts in a row",
         {{kAll, "x"}, {kAll, "y"}, {"10.0.0.2", "a1"}},
         {{0, "x"}, {15, "y"}, {30, "a1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.texts), c.want);
    }
}

// A text added while others wait is paced against what already left its decoder.
TEST(DevSendPlan, LaterTextsArePacedAgainstWhatLeft) {
    DevSendPlan plan(15ms);
    const DevSendPlan::Time t0{};
    std::string target, text;
    DevSendPlan::Time next;
    EXPECT_FALSE(plan.take(t0, target, text, next));
    EXPECT_EQ(next, DevSendPlan::Time::max());
    plan.add("10.0.0.2", "a1");
    ASSERT_TRUE(plan.take(t0, target, text, next));
    EXPECT_EQ(target, "10.0.0.2");
    plan.add("10.0.0.2", "a2");
    plan.add("10.0.0.3", "b1");
    ASSERT_TRUE(plan.take(t0 + 5ms, target, text, next));
    EXPECT_EQ(text, "b1");
    EXPECT_FALSE(plan.take(t0 + 5ms, target, text, next));
    EXPECT_EQ(next, t0 + 15ms);
    ASSERT_TRUE(plan.take(t0 + 15ms, target, text, next));
    EXPECT_EQ(text, "a2");
    EXPECT_TRUE(plan.empty());
}

// The gap counts from when a text left, not from when it was taken; a text of another road
// (held, then sent by its caller) takes its turn: what it would wait behind is held back, and
// what follows it waits a gap behind it.
TEST(DevSendPlan, GapsCountFromLeavingAndOtherRoadsTakeTheirTurn) {
    DevSendPlan plan(15ms);
    const DevSendPlan::Time t0{};
    std::string target, text;
    DevSendPlan::Time next;
    plan.add("10.0.0.2", "a1");
    ASSERT_TRUE(plan.take(t0, target, text, next));
    plan.sent("10.0.0.2", t0 + 4ms);  // sending it took 4 ms
    plan.add("10.0.0.2", "a2");
    EXPECT_FALSE(plan.take(t0 + 15ms, target, text, next));
    EXPECT_EQ(next, t0 + 19ms);
    ASSERT_TRUE(plan.take(t0 + 19ms, target, text, next));
    EXPECT_EQ(text, "a2");

    // A broadcast of another road: nothing is taken while it waits; it may leave a gap after
    // the last text, and everything waits a gap behind it.
    plan.add("10.0.0.3", "b1");
    plan.hold(kAll);
    EXPECT_FALSE(plan.take(t0 + 20ms, target, text, next));
    EXPECT_EQ(plan.due(kAll), t0 + 34ms);
    plan.sent(kAll, t0 + 34ms);
    plan.release(kAll);
    EXPECT_FALSE(plan.take(t0 + 48ms, target, text, next));
    EXPECT_EQ(next, t0 + 49ms);
    ASSERT_TRUE(plan.take(t0 + 49ms, target, text, next));
    EXPECT_EQ(text, "b1");

    // A text of another road to one decoder holds back that decoder's texts and the
    // broadcasts, not the other decoders'.
    plan.add("10.0.0.2", "a3");
    plan.add("10.0.0.4", "c1");
    plan.add(kAll, "all");
    plan.hold("10.0.0.2");
    ASSERT_TRUE(plan.take(t0 + 100ms, target, text, next));
    EXPECT_EQ(text, "c1");
    EXPECT_FALSE(plan.take(t0 + 100ms, target, text, next));
    EXPECT_EQ(plan.due("10.0.0.2"), t0 + 49ms);
    plan.sent("10.0.0.2", t0 + 101ms);
    plan.release("10.0.0.2");
    EXPECT_FALSE(plan.take(t0 + 115ms, target, text, next));
    ASSERT_TRUE(plan.take(t0 + 116ms, target, text, next));
    EXPECT_EQ(text, "a3");
    EXPECT_FALSE(plan.take(t0 + 116ms, target, text, next));
    EXPECT_EQ(next, t0 + 131ms);
}

}  // namespace

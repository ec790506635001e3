// Unit tests of the command queue: order, bounds, many producers and waking the waiter.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/CommandQueue.h"

namespace {

void add(CommandQueue& q, const std::string& s) {
    q.AddNode(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
              static_cast<int>(s.size()));
}

// Takes one entry as text; "<empty>" when nothing was taken.
std::string take(CommandQueue& q) {
    std::vector<unsigned char> buf(QEL_MAX_ENTRY);
    CommandQueueNode out{buf.data(), -1, nullptr, QEL_MAX_ENTRY};
    if (q.DelNode(out) == 0) return "<empty>";
    return std::string(reinterpret_cast<char*>(buf.data()), out.size);
}

TEST(CommandQueue, EmptyTakeLeavesTheOutRecordAlone) {
    CommandQueue q;
    unsigned char buf[8] = {'x'};
    CommandQueueNode out{buf, 42, nullptr, sizeof buf};
    EXPECT_EQ(q.DelNode(out), 0);
    EXPECT_EQ(out.size, 42);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(q.IsEmpty(), 1);
    EXPECT_EQ(q.QueueLength(), 0);
}

TEST(CommandQueue, EntriesComeOutInOrderAndTheQueueRefillsAfterEmptying) {
    CommandQueue q;
    add(q, "7|config get devices");
    add(q, "");
    add(q, "8|vw add 1");
    EXPECT_EQ(q.QueueLength(), 3);
    EXPECT_EQ(take(q), "7|config get devices");
    EXPECT_EQ(take(q), "");  // a zero-length entry is an entry like any other
    EXPECT_EQ(take(q), "8|vw add 1");
    EXPECT_EQ(take(q), "<empty>");
    add(q, "again");
    EXPECT_EQ(q.IsEmpty(), 0);
    EXPECT_EQ(take(q), "again");
}

TEST(CommandQueue, BlocksAreCopiedWithoutATerminatingZero) {
    CommandQueue q;
    add(q, "abc");
    unsigned char buf[8];
    memset(buf, 'z', sizeof buf);
    CommandQueueNode out{buf, 0, nullptr, sizeof buf};
    ASSERT_EQ(q.DelNode(out), 1);
    EXPECT_EQ(out.size, 3);
    EXPECT_EQ(buf[3], 'z');
}

TEST(CommandQueue, OversizeEntriesNeverOverrunABuffer) {
    CommandQueue q;
    std::string big(QEL_MAX_ENTRY + 1, 'a');
    add(q, big);  // refused at the door
    EXPECT_EQ(q.IsEmpty(), 1);

    std::string full(QEL_MAX_ENTRY, 'b');
    add(q, full);
    EXPECT_EQ(take(q), full);

    // A caller with a smaller buffer never gets more than it can hold.
    add(q, "0123456789");
    unsigned char small[4];
    CommandQueueNode out{small, 0, nullptr, sizeof small};
    EXPECT_EQ(q.DelNode(out), 0);
    EXPECT_EQ(q.IsEmpty(), 1);
}

// An entry given as a head and a text is the two joined, counted under the head's tag, and
// refused as a whole when the two together would not fit an entry.
TEST(CommandQueue, AnEntryGivenInTwoPartsIsTheTwoJoined) {
    struct Case {
        std::string head, text;
        bool taken;
    };
    const std::string most(QEL_MAX_ENTRY - 3, 'q');
    for (const Case& c :
         {Case{"7|", "config a", true}, Case{"", "12|vw b", true}, Case{"7|", "", true},
          Case{"12|", most, true}, Case{"123|", most, false}}) {
        CommandQueue q(true);
        q.AddNode(c.head.data(), static_cast<int>(c.head.size()), c.text.data(),
                  static_cast<int>(c.text.size()), CommandOrigin{3, 0});
        if (!c.taken) {
            EXPECT_EQ(q.IsEmpty(), 1) << c.head;
            continue;
        }
        const std::string whole = c.head + c.text;
        const int origin = CommandQueue::originOf(
            reinterpret_cast<const unsigned char*>(whole.data()), static_cast<int>(whole.size()));
        EXPECT_EQ(q.WaitingFrom(origin, 3).bytes, whole.size()) << whole.substr(0, 20);
        EXPECT_EQ(take(q), whole);
    }
}

TEST(CommandQueue, ManyProducersKeepEachProducersOrder) {
    CommandQueue q;
    const int producers = 4, perProducer = 500;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&q, p] {
            for (int i = 0; i < perProducer; ++i)
                add(q, std::to_string(p) + "|" + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    std::vector<int> next(producers, 0);
    for (int n = 0; n < producers * perProducer; ++n) {
        std::string e = take(q);
        size_t bar = e.find('|');
        ASSERT_NE(bar, std::string::npos) << e;
        int p = std::stoi(e.substr(0, bar));
        EXPECT_EQ(std::stoi(e.substr(bar + 1)), next[p]++);
    }
    EXPECT_EQ(take(q), "<empty>");
}

TEST(CommandQueue, LengthAndEmptinessCanBeAskedWhileOthersAddAndTake) {
    // The command thread polls IsEmpty and tests poll QueueLength while front ends add and a
    // consumer frees entries; the sanitizer build sees a walk into a freed node.
    CommandQueue q;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < 20000; ++i) add(q, "entry");
        done = true;
    });
    std::thread consumer([&] {
        while (!done || q.IsEmpty() == 0) take(q);
    });
    int longest = 0;
    while (!done) {
        int n = q.QueueLength();
        ASSERT_GE(n, 0);
        if (n > longest) longest = n;
        q.IsEmpty();
    }
    producer.join();
    consumer.join();
    EXPECT_LE(longest, 20000);
    EXPECT_EQ(q.QueueLength(), 0);
}

TEST(CommandQueue, ClearAndDestroyFreeEveryEntry) {
    // The leak checker of the sanitizer build sees any entry left behind.
    CommandQueue q;
    for (int i = 0; i < 10; ++i) add(q, "entry");
    q.ClearQueue();
    EXPECT_EQ(q.IsEmpty(), 1);
    add(q, "after clear");
    EXPECT_EQ(take(q), "after clear");
    auto* doomed = new CommandQueue();
    for (int i = 0; i < 10; ++i) add(*doomed, "left over");
    delete doomed;
}

TEST(CommandQueue, AnEntryAddedWakesTheWaiterAndAWakeUpGivenEarlyIsKept) {
    CommandQueue q;
    auto signal = std::make_shared<QueueSignal>();
    q.SetSignal(signal);
    EXPECT_FALSE(signal->wait(0));  // nothing added yet

    // Added before the wait starts (the waiter was busy): the wait returns at once.
    add(q, "early");
    EXPECT_TRUE(signal->wait(0));
    EXPECT_FALSE(signal->wait(0));  // taken by the wait above

    // Added while the thread waits: it wakes long before its (generous) limit.
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        add(q, "late");
    });
    EXPECT_TRUE(signal->wait(20000));
    producer.join();

    q.SetSignal(nullptr);
    add(q, "unwatched");
    EXPECT_FALSE(signal->wait(0));
    EXPECT_EQ(q.QueueLength(), 3);
}

// Taken by origin, one origin after the other: each keeps its order, and a backlog of one
// holds up no other. What waits and what was taken is counted per origin.
TEST(CommandQueue, OriginsTakeTurns) {
    CommandQueue q(true);
    for (int i = 0; i < 3; ++i) add(q, "7|flood " + std::to_string(i));
    add(q, "12|operator");
    add(q, "untagged");
    add(q, "7|flood 3");
    EXPECT_EQ(q.WaitingFrom(7).entries, 4);
    EXPECT_EQ(q.WaitingFrom(7).bytes, 4 * std::string("7|flood 0").size());
    EXPECT_EQ(q.WaitingFrom(-1).entries, 1);
    const std::vector<std::string> expected = {"7|flood 0", "12|operator", "untagged",
                                               "7|flood 1", "7|flood 2",   "7|flood 3"};
    for (const std::string& e : expected) EXPECT_EQ(take(q), e);
    EXPECT_EQ(q.TakenFrom(7), 4u);
    EXPECT_EQ(q.TakenFrom(12), 1u);
    EXPECT_EQ(q.WaitingFrom(7).entries, 0);
    EXPECT_EQ(q.WaitingFrom(7).bytes, 0u);

    // Without turns the queue stays first-in first-out, whatever the tags.
    CommandQueue fifo;
    add(fifo, "7|a");
    add(fifo, "7|b");
    add(fifo, "12|c");
    for (const char* e : {"7|a", "7|b", "12|c"}) EXPECT_EQ(take(fifo), e);

    struct Tag {
        std::string entry;
        int origin;
    };
    for (const Tag& t : {Tag{"5|x", 5}, Tag{"12345678901|x", -1}, Tag{"|x", -1}, Tag{"a5|x", -1},
                         Tag{"55", -1}, Tag{"2147483647|", 2147483647}})
        EXPECT_EQ(CommandQueue::originOf(reinterpret_cast<const unsigned char*>(t.entry.data()),
                                         static_cast<int>(t.entry.size())),
                  t.origin)
            << t.entry;
}

// Hosts take turns, however many connections each has: a host's connections together get one
// turn, taken by each of them in turn, and each connection's entries keep their order.
TEST(CommandQueue, HostsTakeTurnsAndAHostsConnectionsShareOne) {
    CommandQueue q(true);
    const uint32_t kBusyA = 0x0a4d000a, kBusyB = 0x0b4d000a, kOperator = 0x0c4d000a;
    auto addFrom = [&](const std::string& s, unsigned long connection, uint32_t host) {
        q.AddNode(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                  static_cast<int>(s.size()), CommandOrigin{connection, host});
    };
    // Two busy hosts, each with many connections of two commands, then the operator's two.
    unsigned long connection = 1;
    for (int c = 0; c < 20; ++c, ++connection) {
        const std::string n = std::to_string(c);
        addFrom(std::to_string(10 + c) + "|a" + n + ".1", connection, kBusyA);
        addFrom(std::to_string(10 + c) + "|a" + n + ".2", connection, kBusyA);
    }
    for (int c = 0; c < 20; ++c, ++connection) {
        const std::string n = std::to_string(c);
        addFrom(std::to_string(40 + c) + "|b" + n + ".1", connection, kBusyB);
        addFrom(std::to_string(40 + c) + "|b" + n + ".2", connection, kBusyB);
    }
    addFrom("90|op 1", connection, kOperator);
    addFrom("90|op 2", connection, kOperator);
    const std::vector<std::string> first = {"10|a0.1", "40|b0.1", "90|op 1",
                                            "11|a1.1", "41|b1.1", "90|op 2"};
    for (const std::string& e : first) EXPECT_EQ(take(q), e);
    // Within a host its connections take turns, each in its own order.
    std::vector<std::string> rest;
    for (std::string e = take(q); e != "<empty>"; e = take(q)) rest.push_back(e);
    ASSERT_EQ(rest.size(), 76u);
    EXPECT_EQ(rest[0], "12|a2.1");
    EXPECT_EQ(rest[1], "42|b2.1");
    auto at = [&](const std::string& e) { return std::find(rest.begin(), rest.end(), e); };
    for (int c = 2; c < 20; ++c) {
        const std::string n = std::to_string(c);
        EXPECT_LT(at(std::to_string(10 + c) + "|a" + n + ".1"),
                  at(std::to_string(10 + c) + "|a" + n + ".2"));
    }
}

// Lanes belong to connections: a later connection on the same socket number has its own, a
// gone connection's entries are dropped without touching the others', and dropped entries count
// as taken for the socket. What the turn-taking queues hold together is counted.
TEST(CommandQueue, ConnectionsHaveTheirOwnLanes) {
    CommandQueue q(true);
    const size_t before = CommandQueue::WaitingInAll();
    auto addFrom = [&](const std::string& s, unsigned long connection) {
        q.AddNode(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                  static_cast<int>(s.size()), CommandOrigin{connection, 0x0100000a});
    };
    addFrom("7|old 1", 1);
    addFrom("7|old 2", 1);
    addFrom("7|new 1", 2);
    addFrom("9|other", 3);
    EXPECT_EQ(q.WaitingFrom(7, 1).entries, 2);
    EXPECT_EQ(q.WaitingFrom(7, 2).entries, 1);
    EXPECT_EQ(q.WaitingFrom(7).entries, 0);
    // Each entry counts with its record, so that many short commands are bounded by memory.
    const size_t cost = std::string("7|old 1").size() + CommandQueue::kEntryOverhead;
    EXPECT_EQ(CommandQueue::WaitingInAll() - before, 4 * cost);

    EXPECT_EQ(q.DropFrom(7, 1), 2);
    EXPECT_EQ(q.DropFrom(7, 1), 0);
    EXPECT_EQ(q.TakenFrom(7), 2u);
    EXPECT_EQ(q.QueueLength(), 2);
    EXPECT_EQ(CommandQueue::WaitingInAll() - before, 2 * cost);
    std::vector<unsigned char> buf(QEL_MAX_ENTRY);
    CommandQueueNode out{buf.data(), 0, nullptr, QEL_MAX_ENTRY};
    ASSERT_EQ(q.DelNode(out), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), out.size), "7|new 1");
    EXPECT_EQ(out.origin.connection, 2u);
    EXPECT_EQ(out.origin.peer, 0x0100000au);
    EXPECT_EQ(take(q), "9|other");
    EXPECT_EQ(take(q), "<empty>");
    EXPECT_EQ(q.TakenFrom(7), 3u);
    EXPECT_EQ(CommandQueue::WaitingInAll(), before);

    // A first-in first-out queue is not counted.
    CommandQueue fifo;
    add(fifo, "7|reply");
    EXPECT_EQ(CommandQueue::WaitingInAll(), before);
}

// An entry whose answer comes later keeps its connection unserved past DoneWithTaken, until
// the hold is released; other connections are not held.
TEST(CommandQueue, AHeldEntryKeepsItsConnectionUnservedUntilReleased) {
    CommandQueue q(true);
    const std::string text = "7|stop";
    q.AddNode(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
              static_cast<int>(text.size()), CommandOrigin{4, 0});
    EXPECT_EQ(take(q), "7|stop");
    const CommandQueue::Held hold = q.HoldTaken();
    q.DoneWithTaken();
    EXPECT_TRUE(q.Unserved(7, 4));
    EXPECT_FALSE(q.Unserved(7, 5));
    q.ReleaseHeld(hold);
    EXPECT_FALSE(q.Unserved(7, 4));
}

// A held connection's next entries wait for the release, and an upload start held back while an
// archive test runs waits with everything after it from its connection; other connections are
// served meanwhile.
TEST(CommandQueue, HeldConnectionsAndEntriesTheRuleHoldsBackWaitOthersGoOn) {
    CommandQueue q(true);
    auto addFrom = [&q](const std::string& text, unsigned long connection) {
        q.AddNode(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                  static_cast<int>(text.size()), CommandOrigin{connection, 0});
    };
    addFrom("7|stop", 1);
    addFrom("7|next", 1);
    addFrom("8|update data start a.bin", 2);
    addFrom("8|after start", 2);
    addFrom("9|other", 3);
    UploadStartWait wait;
    wait.archiveTestStarts();
    q.SetUploadStartWait(&wait);
    EXPECT_EQ(take(q), "7|stop");
    const CommandQueue::Held hold = q.HoldTaken();
    q.DoneWithTaken();
    EXPECT_EQ(take(q), "9|other");
    EXPECT_EQ(take(q), "<empty>");
    EXPECT_EQ(q.QueueLength(), 3);
    q.ReleaseHeld(hold);
    EXPECT_EQ(take(q), "7|next");
    EXPECT_EQ(take(q), "<empty>");
    wait.archiveTestEnds();
    EXPECT_EQ(take(q), "8|update data start a.bin");
    EXPECT_EQ(take(q), "8|after start");
    EXPECT_EQ(take(q), "<empty>");
}

// A connection whose client has gone loses its waiting questions only: its changes stay, in
// their order and ahead of what it adds later, and the other connections keep everything.
TEST(CommandQueue, DroppingQuestionsKeepsTheChangesInOrder) {
    CommandQueue q(true);
    auto addFrom = [&](const std::string& s, unsigned long connection) {
        q.AddNode(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                  static_cast<int>(s.size()), CommandOrigin{connection, 0});
    };
    for (const char* s : {"7|get 1", "7|set 1", "7|get 2", "7|set 2", "7|get 3"}) addFrom(s, 1);
    addFrom("7|get other", 2);
    const size_t before = CommandQueue::WaitingInAll();

    // Without a test nothing is a question.
    EXPECT_EQ(q.DropQuestionsFrom(7, 1), 0);
    CommandQueue::SetQuestionTest(
        [](const char* command, int len) { return len >= 3 && memcmp(command, "get", 3) == 0; });
    size_t bytes = 0;
    EXPECT_EQ(q.DropQuestionsFrom(7, 1, &bytes), 3);
    CommandQueue::SetQuestionTest(nullptr);
    EXPECT_EQ(bytes, 3 * std::string("7|get 1").size());
    EXPECT_EQ(before - CommandQueue::WaitingInAll(), bytes + 3 * CommandQueue::kEntryOverhead);
    EXPECT_EQ(q.WaitingFrom(7, 1).entries, 2);
    EXPECT_EQ(q.QueueLength(), 3);
    EXPECT_EQ(q.TakenFrom(7), 3u);
    addFrom("7|set 3", 1);
    std::vector<std::string> got;
    for (std::string t = take(q); t != "<empty>"; t = take(q)) got.push_back(t);
    std::vector<std::string> own;
    for (const std::string& t : got)
        if (t != "7|get other") own.push_back(t);
    EXPECT_EQ(own, (std::vector<std::string>{"7|set 1", "7|set 2", "7|set 3"}));
    EXPECT_EQ(got.size(), 4u);
    q.DoneWithTaken();
    EXPECT_FALSE(q.Unserved(7, 1));
}

}  // namespace

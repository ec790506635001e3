// Unit tests of the turn order within a front end's queue (HostRotation), on its own: lanes
// entering, the order in which they are handed out, lanes that wait passed over.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/HostTurns.h"

namespace {

// One entry added: the host (a letter) and its connection.
struct Add {
    char host;
    unsigned long connection;
};

struct RotationCase {
    const char* what;
    std::vector<Add> adds;
    std::set<unsigned long> waiting;  // connections whose next entry may not go on
    std::string order;                // connections of the entries handed out, in order
};

// Adds the entries as a queue does (a lane enters when it gets its first entry), then takes
// until nothing may go on; the connections taken, space-separated.
std::string handOut(const RotationCase& c) {
    HostRotation rotation;
    std::map<unsigned long, int> entries;
    for (const Add& a : c.adds)
        if (entries[a.connection]++ == 0) rotation.enter({7, a.connection}, a.host);
    const HostRotation::MayGoOn mayGoOn = [&](const HostRotation::LaneKey& lane) {
        return c.waiting.count(lane.second) == 0;
    };
    std::string order;
    uint32_t host = 0;
    HostRotation::LaneKey lane;
    while (rotation.next(mayGoOn, host, lane)) {
        order += (order.empty() ? "" : " ") + std::to_string(lane.second);
        rotation.taken(host, lane, --entries[lane.second] > 0);
    }
    return order;
}

TEST(HostRotation, HostsTakeTurnsAndWithinAHostItsConnections) {
    const std::vector<RotationCase> cases = {
        {"one connection keeps its order", {{'A', 1}, {'A', 1}, {'A', 1}}, {}, "1 1 1"},
        {"hosts in turn, a host's connections in turn within its one",
         {{'A', 1}, {'A', 1}, {'A', 2}, {'A', 2}, {'B', 3}, {'B', 3}},
         {},
         "1 3 2 3 1 2"},
        {"a host with many connections takes one turn",
         {{'A', 1}, {'A', 2}, {'A', 3}, {'B', 4}, {'B', 4}},
         {},
         "1 4 2 4 3"},
        {"a waiting connection is passed over, its host's other goes on",
         {{'A', 1}, {'A', 1}, {'B', 3}, {'A', 2}},
         {1},
         "2 3"},
        {"a host whose lanes all wait is passed over",
         {{'A', 1}, {'A', 2}, {'B', 3}, {'B', 3}, {'C', 4}},
         {1, 2},
         "3 4 3"},
        {"nothing may go on", {{'A', 1}}, {1}, ""},
    };
    for (const RotationCase& c : cases) EXPECT_EQ(handOut(c), c.order) << c.what;
}

// A host passed over keeps its place: once it may go on it is served before those served
// meanwhile. A lane leaving takes its host out only with its last lane; the ranked choice
// takes the lowest rank, among equals the first in turn.
TEST(HostRotation, APassedOverHostKeepsItsPlaceAndTheLowestRankGoesFirst) {
    HostRotation rotation;
    rotation.enter({5, 1}, 'A');
    rotation.enter({6, 2}, 'B');
    rotation.enter({6, 3}, 'B');
    rotation.enter({8, 4}, 'C');
    bool aWaits = true;
    const HostRotation::MayGoOn mayGoOn = [&](const HostRotation::LaneKey& lane) {
        return !(aWaits && lane.second == 1);
    };
    uint32_t host = 0;
    HostRotation::LaneKey lane;
    ASSERT_TRUE(rotation.next(mayGoOn, host, lane));
    EXPECT_EQ(host, uint32_t('B'));
    rotation.taken(host, lane, true);
    aWaits = false;
    ASSERT_TRUE(rotation.next(mayGoOn, host, lane));
    EXPECT_EQ(host, uint32_t('A'));
    EXPECT_FALSE(rotation.nextOf('D', mayGoOn, lane));
    ASSERT_TRUE(rotation.nextOf('B', mayGoOn, lane));
    EXPECT_EQ(lane.second, 3u);  // B's lane 2 went to the back when it was served

    const std::map<uint32_t, unsigned long long> ranks = {{'A', 5}, {'B', 2}, {'C', 2}};
    const HostRotation::Rank rankOf = [&](uint32_t h) { return ranks.at(h); };
    unsigned long long rank = 0;
    ASSERT_TRUE(rotation.lowestRanked(mayGoOn, rankOf, host, rank));
    EXPECT_EQ(host, uint32_t('C'));  // C's turn comes before B's, who was served
    EXPECT_EQ(rank, 2u);

    rotation.leave({8, 4}, 'C');
    rotation.leave({6, 3}, 'B');
    ASSERT_TRUE(rotation.lowestRanked(mayGoOn, rankOf, host, rank));
    EXPECT_EQ(host, uint32_t('B'));  // its lane 2 is left
    rotation.leave({6, 2}, 'B');
    ASSERT_TRUE(rotation.next(mayGoOn, host, lane));
    EXPECT_EQ(host, uint32_t('A'));
    rotation.leave({5, 1}, 'A');
    EXPECT_FALSE(rotation.next(mayGoOn, host, lane));
}

}  // namespace

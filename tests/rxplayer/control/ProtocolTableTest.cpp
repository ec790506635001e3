// The decoder's command list against the shared protocol table: every verb the table gives to the
// decoder is served on exactly the transports it names, and no other verb is.
#include <set>
#include <string>

#include "VerbFixture.h"
#include "box/DeviceProtocol.h"

namespace {

using Protocol = ctltest::VerbFixture;

const unsigned kTransports[] = {devproto::kUdp, devproto::kTcp};

const char* transportName(unsigned t) {
    return t == devproto::kUdp ? "udp" : "tcp";
}

}  // namespace

TEST_F(Protocol, EveryVerbIsServedOnTheTransportsTheTableNames) {
    for (const devproto::Verb& v : devproto::kVerbs) {
        for (unsigned t : kTransports) {
            SCOPED_TRACE(std::string(v.wire) + " over " + transportName(t));
            const CommandRow* row = matchCommandOn(t, v.wire);
            const bool named = v.by == devproto::Answerer::Decoder && (v.transports & t) != 0;
            if (!named) {
                EXPECT_EQ(row, nullptr);
                continue;
            }
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->verb, v.id);
            EXPECT_STREQ(row->literal, v.wire);
            EXPECT_NE(row->handlerOn(t), nullptr);
        }
    }
}

TEST_F(Protocol, EveryRowIsADecoderVerbOnce) {
    std::set<int> seen;
    for (int i = 0; i < kCommandRowCount; ++i) {
        const CommandRow& r = kCommandRows[i];
        SCOPED_TRACE(r.literal);
        EXPECT_TRUE(seen.insert(static_cast<int>(r.verb)).second);
        EXPECT_EQ(devproto::verb(r.verb).by, devproto::Answerer::Decoder);
        EXPECT_NE(r.transports, 0u);
    }
    int decoderVerbs = 0;
    for (const devproto::Verb& v : devproto::kVerbs)
        if (v.by == devproto::Answerer::Decoder) ++decoderVerbs;
    EXPECT_EQ(kCommandRowCount, decoderVerbs);
}

TEST_F(Protocol, TheSplitAndUrlVerbsHaveTcpFormsOfTheirOwn) {
    const struct {
        devproto::V verb;
        CommandHandler udp, tcp;
    } cases[] = {
        {devproto::V::SetSplitParams, cmdSplitParams, cmdTcpSplitParams},
        {devproto::V::SetSplitUndisParams, cmdSplitUndisParams, cmdTcpSplitUndisParams},
        {devproto::V::SetUrlParams, cmdUrlParams, cmdTcpUrlParams},
        {devproto::V::SetLayerParams, cmdLayerParams, cmdLayerParams},
    };
    for (const auto& c : cases) {
        const char* wire = devproto::wire(c.verb);
        SCOPED_TRACE(wire);
        const CommandRow* udp = matchCommandOn(devproto::kUdp, wire);
        const CommandRow* tcp = matchCommandOn(devproto::kTcp, wire);
        ASSERT_NE(udp, nullptr);
        ASSERT_EQ(tcp, udp);
        EXPECT_EQ(udp->handlerOn(devproto::kUdp), c.udp);
        EXPECT_EQ(tcp->handlerOn(devproto::kTcp), c.tcp);
    }
}

// The decoder's command list against the shared protocol table: every verb the table gives to the
// decoder is served on exactly the transports it names, and no other verb is.
#include <cstring>
#include <set>
#include <string>

#include "VerbFixture.h"
#include "box/DeviceProtocol.h"
#include "control/qelVerbWorker.h"
#include "support/IdlePlayer.h"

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
            EXPECT_TRUE(row->handlerOn(t).served());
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
        LockedHandler udp, tcp;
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
        EXPECT_EQ(udp->handlerOn(devproto::kUdp).locked, c.udp);
        EXPECT_EQ(tcp->handlerOn(devproto::kTcp).locked, c.tcp);
    }
}

namespace {

// A player whose window calls all succeed, and the windows on their first slots.
class ProtocolAnswers : public ctltest::VerbFixture {
protected:
    void SetUp() override {
        VerbFixture::SetUp();
        gPlayer = qeltest::idlePlayer();
        windowsOnFirstSlots();
    }
    void TearDown() override {
        gPlayer = PlayerOps();
        VerbFixture::TearDown();
    }
};

}  // namespace

// Each decoder verb the controller sends, with fields it accepts, answers with its own row's
// acknowledgement and " #SUCCEED ", so a handler that answers with another row's text is caught.
// The reboot and the timed hide of one window answer with the verb's own text instead.
TEST_F(ProtocolAnswers, EveryControllerVerbTheDecoderAcceptsAnswersWithItsOwnRow) {
    using devproto::V;
    const struct {
        V verb;
        const char* fields;
    } cases[] = {
        {V::SetNetParams, "02:00:00:00:00:02 10.77.0.2 255.255.0.0 10.77.0.1"},
        {V::GetUrlParams, "10.77.0.2 2"},
        {V::SetConnect, "10.77.0.2"},
        {V::SetReboot, "10.77.0.2"},
        {V::SetSplitParams, "10.77.0.2 4 0"},
        {V::SetUrlParams, "10.77.0.2 2 rtsp://192.0.2.9/a"},
        {V::SetLayerParams, "10.77.0.2 5 1"},
        {V::SetDisplayParams, "10.77.0.2 17 0"},
        {V::SetClipParams, "10.77.0.2 3 0 50 0 50 0 1"},
        {V::SetPosParams, "10.77.0.2 2 0 960 0 540 0 1"},
        {V::SetVideoParams, "10.77.0.2 4 0 1920 0 1080 10 90 10 90 1 0"},
        {V::SetDecoderParams, "10.77.0.2 60 40 30 20 1"},
        {V::SetDecodersDisplayIp, ""},
        {V::SetCutEdgeParams, "10.77.0.2 8 2"},
        {V::SetSerialParams, "10.77.0.2 1234 9 7 3 2 0 10.77.0.1"},
        {V::SetSerialByNet, "10.77.0.2 1 0 10.77.0.9"},
        {V::SetDecoderName, "10.77.0.2 Hall"},
        {V::SetSplitUndisParams, "10.77.0.2 16 0"},
        {V::SetNormalHideParams, "10.77.0.2 5 2"},
        {V::SetRestoreFactory, "10.77.0.2"},
        {V::FlashLed, "10.77.0.2"},
        {V::SetSerialSend, "10.77.0.2 hex 1 41 42"},
        {V::ShowDevice, "255.255.255.255"},
        {V::SetRxDisplayIp, "10.77.0.2"},
        {V::SetNetAndNameParams, "02:00:00:00:00:02 10.77.0.2 255.255.0.0 10.77.0.1 Hall2"},
        {V::SetInternalCmd, "10.77.0.2 echo done"},
        {V::SetHdmiOut, "10.77.0.2 on"},
    };
    for (const auto& c : cases) {
        const devproto::Verb& row = devproto::verb(c.verb);
        SCOPED_TRACE(row.wire);
        const bool withoutAck = c.verb == V::SetReboot || c.verb == V::SetNormalHideParams;
        const std::string want = std::string(withoutAck ? row.wire : row.ack) + " #SUCCEED ";
        std::string text = row.wire;
        if (c.fields[0] != 0) text = text + " " + c.fields;
        const ctltest::Texts got = texts(text);
        ASSERT_FALSE(got.empty());
        if (c.verb == V::GetUrlParams)
            EXPECT_EQ(got.front().rfind(want + "#", 0), 0u) << got.front();
        else
            EXPECT_EQ(got.front(), want);
    }
}

// A verb the worker may group must be one whose texts the worker queues to run under the verb
// lock: served by the decoder, on every transport it is served on through a handler that takes
// the lock, never through one that runs without it (a question is never grouped).
TEST_F(Protocol, EveryGroupableVerbTakesTheVerbLockWhereverItIsServed) {
    int groupable = 0;
    for (const devproto::Verb& v : devproto::kVerbs) {
        if (!groupsItsStore(v.id)) continue;
        ++groupable;
        SCOPED_TRACE(v.wire);
        EXPECT_EQ(v.by, devproto::Answerer::Decoder);
        int served = 0;
        for (unsigned t : kTransports) {
            if ((v.transports & t) == 0) continue;
            const CommandRow* row = matchCommandOn(t, v.wire);
            ASSERT_NE(row, nullptr) << transportName(t);
            ASSERT_EQ(row->verb, v.id) << transportName(t);
            const VerbHandler h = row->handlerOn(t);
            EXPECT_NE(h.locked, nullptr) << transportName(t);
            EXPECT_EQ(h.free, nullptr) << transportName(t);
            ++served;
        }
        EXPECT_GT(served, 0);
    }
    EXPECT_GT(groupable, 0);
}

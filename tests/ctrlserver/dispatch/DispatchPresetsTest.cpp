// The preset, window-mode, matrix and multiview entries: what each answers, with which echo,
// and which numbers reach the handlers.
#include "DispatchFixture.h"

// Adds nothing to DispatchTest; it only groups these tests under their own name, with the same
// fixture, `ask`, `shape` and model.
class DispatchPresets : public DispatchTest {};

// A script, not a table: each step runs on the modes the steps before it left.
TEST_F(DispatchPresets, WindowModeScript) {
    // Each `shape` entry names one reply in order: a JSON key for a data reply, or "ack+" or
    // "ack-" for a successful or failed acknowledgement. An empty `echo` means the ack must echo
    // the whole command.
    struct Step {
        std::string cmd;
        std::vector<std::string> shape;
        std::string echo;
    };
    // Traced state: Evening is mode 0 and "Late night" is mode 1. "1 byIndex Late" renames mode 1
    // to Late, while "byIndex 1" is refused. Deleting needs the name before byName, which leaves
    // Late alone. A, B and C then fill four places, so D is refused. An empty name is refused, and
    // so is a 1000-character name.
    const Step script[] = {
        {"config get winmodes", {"winmode", "ack+"}, "config get winmodes"},
        {"config set add winmode Evening", {"winmode", "ack+"}, "config set add winmode Evening"},
        {"config set add winmode Late night", {"winmode", "ack+"}, ""},  // mode 1
        {"config set add winmode ", {"ack-"}, ""},
        {"config set modify winmode 1 byIndex Late", {"ack+"}, ""},  // renames mode 1
        {"config set modify winmode byIndex 1 Late", {"ack-"}, ""},
        {"config set del winmode byName Evening", {"ack-"}, ""},
        {"config set del winmode Evening byName", {"winmode", "ack+"}, ""},  // Late is left
        {"config set add winmode A", {"winmode", "ack+"}, ""},
        {"config set add winmode B", {"winmode", "ack+"}, ""},
        {"config set add winmode C", {"winmode", "ack+"}, ""},
        // Late, A, B and C fill the four places.
        {"config set add winmode D", {"ack-"}, "config set add winmode D"},
        {"config set add winmode " + std::string(1000, 'x'), {"ack-"}, ""},
    };
    // `shape` writes the ack's echoed cmd into `echo`. Each step therefore checks both the reply
    // kinds and the echo.
    for (const Step& c : script) {
        std::string echo;
        const auto replies = ask(c.cmd);
        EXPECT_EQ(shape(replies, &echo), c.shape) << c.cmd;
        EXPECT_EQ(echo, c.echo.empty() ? c.cmd : c.echo) << c.cmd;
    }
    // Deleting Evening moved Late to the first place. Every listed mode reports 4 active and a
    // maximum of 4.
    const auto replies = ask("config get winmodes");
    ASSERT_EQ(replies.size(), 2u);
    const Json::Value& list = replies[0].json["winmode"];
    ASSERT_EQ(list.size(), 4u);
    const char* names[] = {"Late", "A", "B", "C"};
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i]["modename"], names[i]) << i;
        EXPECT_EQ(list[i]["modeactive"], 4);
        EXPECT_EQ(list[i]["modemax"], 4);
    }
}

// A script, not a table: each step runs on the scene the steps before it left, and
// curPreset is what the step leaves behind.
TEST_F(DispatchPresets, PresetCommandsCountFromOne) {
    // The scene is created directly through the scene model, not through a dispatched command, so
    // the script starts with record 0 already named Hall.
    std::string create = "config set sence params Hall";
    ASSERT_EQ(model->sceneCommands.cmdVSSetSence(&create[0], 1), 0);
    struct Step {
        std::string cmd;
        std::string echo;
        bool ok;
        // The preset count is zero-based: "scene load preset Hall 1" leaves 0.
        int curPreset;  // of scene 0 afterwards
    };
    // The scene commands count scenes and presets from one, while the config command counts from
    // zero. So "scene load preset 1 3" and "config load sence preset params 0 2" both leave
    // curPreset 2. Preset 4 and config preset 3 fail. The scene commands echo only their keyword;
    // the config command echoes all of it.
    const Step script[] = {
        {"scene save preset Hall 1 2", "scene save preset", true, 1},
        {"scene save preset Hall 6 1", "scene save preset", false, 1},
        {"scene save preset Hall 1 0", "scene save preset", false, 1},
        {"scene save preset Hall 1", "scene save preset", false, 1},
        {"scene load preset 1 3", "scene load preset", true, 2},
        {"scene load preset 1 3", "scene load preset", true, 2},  // already current: 0
        {"scene load preset Hall 1", "scene load preset", true, 0},
        {"scene load preset Hall 4", "scene load preset", false, 0},
        {"scene load preset Nowhere 1", "scene load preset", false, 0},
        {"scene load preset 1 4", "scene load preset", false, 0},
        {"scene recall preset Hall 2", "scene recall preset", true, 1},
        {"scene recall preset 6 2", "scene recall preset", false, 1},
        {"config load sence preset params 0 2", "config load sence preset params 0 2", true, 2},
        {"config load sence preset params 0 3", "config load sence preset params 0 3", false, 2},
    };
    for (const Step& c : script) {
        // Every step, success or failure, answers with exactly one new-envelope ack.
        EXPECT_EQ(jsonOf(ask(c.cmd)), (std::vector<Json::Value>{newAck(c.echo, c.ok)})) << c.cmd;
        EXPECT_EQ(int(model->scenes.record[0]->curPreset), c.curPreset) << c.cmd;
    }
    // No step may change which scene is current.
    EXPECT_EQ(iSenceCurrent, 0);
}

TEST_F(DispatchPresets, MatrixAndMultiviewQueries) {
    // RXA has one split and RXB has four. The matrix replies list only RXA, and the multiview
    // replies list only RXB.
    seed({{"10.77.0.2", "RXA", "rxa", "00:00:00:00:00:02", "V", {{"splitnum", 1}}},
          {"10.77.0.3", "RXB", "rxb", "00:00:00:00:00:03", "V", {{"splitnum", 4}}}},
         {{"10.77.0.9",
           "TXA",
           "txa",
           "00:00:00:00:00:09",
           "V",
           {{"url0", "rtsp://10.77.0.9/stream0"}}}});
    // Fatal assertions inside `seed` end only `seed` itself, so this check is needed to stop the
    // test here.
    ASSERT_FALSE(HasFatalFailure());
    model->unicast.record->ip[0] = "10.77.0.2";
    model->unicast.win[0]->url = "rtsp://10.77.0.9/stream0";
    model->unicast.record->ip[1] = "10.77.0.3";
    // Window 5 spans 0–959 by 0–539. The mv getrxparams reply below reports it as RXB's first
    // window, with 960 by 540 and source TXA_txa.
    model->unicast.win[5]->url = "rtsp://10.77.0.9/stream1";
    model->unicast.win[5]->hStart = 0;
    model->unicast.win[5]->hEnd = 959;
    model->unicast.win[5]->vStart = 0;
    model->unicast.win[5]->vEnd = 539;

    Json::Value matrix;
    matrix["rxsourceinfo"][0]["txrx_1"] = "TXA_txa, RXA_rxa";
    // The expected ack is taken from newAck, so the whole reply must match it field for field.
    matrix["ack"] = newAck("matrix get", true)["ack"];
    Json::Value mv;
    mv["mvrxinfo"][0]["splitnum"] = 4;
    mv["mvrxinfo"][0]["rxalias"] = "RXB_rxb";
    mv["mvrxinfo"][0]["tx_1"] = "TXA_txa";
    // Only one of RXB's four splits has a source; the other three read "NULL".
    for (int k = 2; k <= 4; ++k) mv["mvrxinfo"][0]["tx_" + std::to_string(k)] = "NULL";
    mv["ack"] = newAck("mv get", true)["ack"];
    Json::Value none;
    none["mvrxinfo"] = Json::Value();  // an empty list renders as null
    none["ack"] = newAck("mv get", true)["ack"];
    struct Case {
        std::string cmd;
        Json::Value reply;
    };
    const Case cases[] = {
        {"matrix get", matrix},
        {"matrix get RXA rxa", matrix},  // the same decoder named twice is listed once
        {"mv get", mv},
        {"mv get RXB", mv},
        {"mv get Nobody", none},
    };
    for (const Case& c : cases) {
        const auto replies = ask(c.cmd);
        ASSERT_EQ(replies.size(), 1u) << c.cmd;
        EXPECT_EQ(replies[0].json, c.reply) << c.cmd << "\n" << replies[0].text;
    }
    // The decoder is named here by its lower-case name, rxb.
    const auto replies = ask("mv getrxparams rxb");
    ASSERT_EQ(replies.size(), 1u);
    const Json::Value& row = replies[0].json["mvrxallinfo"][0];
    EXPECT_EQ(row["alias"], "RXB");
    EXPECT_EQ(row["tx_1"], "TXA_txa");
    EXPECT_EQ(row["winwidth_1"], 960);
    EXPECT_EQ(row["winheight_1"], 540);
    EXPECT_EQ(replies[0].json["ack"], newAck("mv getrxparams", true)["ack"]);

    // "matrix all set": every matrix decoder (RXA) takes the source, or is cleared.
    EXPECT_EQ(jsonOf(ask("matrix all set Nobody")),
              (std::vector<Json::Value>{newAck("matrix all set", false)}));
    // The texts are cleared so that only those sent by the next command are inspected.
    modelTexts.clear();
    EXPECT_EQ(jsonOf(ask("matrix all set TXA")),
              (std::vector<Json::Value>{newAck("matrix all set", true)}));
    bool toRxa = false;
    for (const auto& t : modelTexts)
        if (t.find("url params 10.77.0.2 0 rtsp://10.77.0.9") != std::string::npos) toRxa = true;
    EXPECT_TRUE(toRxa);
    // RXB is a multiview decoder, so no text sent by "matrix all set" may address it.
    for (const auto& t : modelTexts) EXPECT_EQ(t.find("10.77.0.3"), std::string::npos) << t;
    // Without a source the matrix decoders are cleared. This succeeds as long as one exists.
    EXPECT_EQ(jsonOf(ask("matrix all set")),
              (std::vector<Json::Value>{newAck("matrix all set", true)}));
    // Emptying slot 0 leaves no matrix decoder, so the same command now fails.
    model->unicast.record->ip[0].clear();  // no matrix decoder left
    EXPECT_EQ(jsonOf(ask("matrix all set")),
              (std::vector<Json::Value>{newAck("matrix all set", false)}));
}

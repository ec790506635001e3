// The scene, "vw" and scene display entries of both stages over a real device server and
// model without a network: which stage answers, the reply's envelope, data key and echo, and
// what the handler was handed.
#include "DispatchFixture.h"

namespace {

using Texts = std::vector<std::string>;

class DispatchScenes : public DispatchTest {
public:
    void SetUp() override {
        DispatchTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        seed({{"10.77.0.2", "RXA", "host-RXA", "00:11:22:33:44:02"},
              {"10.77.0.3", "RXB", "host-RXB", "00:11:22:33:44:03"}},
             {{"10.77.0.9",
               "TXA",
               "host-TXA",
               "00:11:22:33:44:09",
               "Version 1.0",
               {{"url0", "rtsp://10.77.0.9/stream0"}}}});
        ctrl->loggedIn = 1;
    }

    // The replies in short: data keys, then "new"/"old", '+' or '-', and the echo.
    static std::string describe(const Outcome& o) {
        std::string out;
        for (const Reply& r : o.replies) {
            if (!out.empty()) out += " | ";
            if (!r.parsed || !r.json.isObject() || !r.json.isMember("ack")) {
                out += "unparsed " + r.text;
                continue;
            }
            for (const std::string& k : r.json.getMemberNames())
                if (k != "ack") out += k + " ";
            const bool isNew = r.json["ack"].isArray();
            const Json::Value& a = isNew ? r.json["ack"][0] : r.json["ack"];
            out += std::string(isNew ? "new" : "old") + (a["status"] == "success" ? "+ " : "- ") +
                   a["cmd"].asString();
        }
        return out;
    }
};

TEST_F(DispatchScenes, EntriesAnswerInTheirStageWithTheirEcho) {
    std::string longTail;
    for (int i = 0; i < 150; ++i) longTail += " 7";
    struct Row {
        std::string command;
        int stage;  // the stage that answers
        std::string reply;
    } rows[] = {
        // Stage one: the keyword's length of the command as echo; the handler gets the text
        // from where the keyword begins.
        {"scene create Hall", 1, "senceidinfo new+ scene create"},
        {"xx scene create Yard", 1, "senceidinfo new+ xx scene cre"},
        {"scene create Hall", 1, "new- scene create"},
        {"scene get", 1, "scenelist new+ scene get"},
        {"scene get Hall", 1, "scenemember new+ scene get"},
        {"scene get Nope", 1, "new- scene get"},
        {"scene id get 1", 1, "sceneinfo new+ scene id get"},
        {"scene id get 0", 1, "new- scene id get"},
        {"scene id get 6", 1, "new- scene id get"},
        {"scene id get", 1, "new- scene id get"},
        {"scene id get 99999999999", 1, "new- scene id get"},
        {"vw add Hall x 1 2 TXA RXA RXB", 1, "new+ vw add"},
        // A handler's refusal (here an unknown scene) answers failure.
        {"vw add Nope x 1 2 TXA RXA RXB", 1, "new- vw add"},
        {"vw get", 1, "videowalllist new+ vw get"},
        {"vw get Hall x", 1, "videowalllist new+ vw get Hall x"},
        {"vw get Nope", 1, "new- vw get Nope"},
        {"vw set Hall TXA", 1, "new+ vw set"},
        {"vw set Nope TXA", 1, "new- vw set"},
        {"vw each source Nope 0 TXA", 1, "new- vw each source"},
        {"vw row source Nope 1 TXA", 1, "new- vw row source"},
        {"vw column source Nope 1 TXA", 1, "new- vw column source"},
        {"vw source 1 TXA", 1, "new+ vw source"},
        {"vw source 1 TXA NOPE", 1, "new- vw source"},
        {"vw source 6 TXA", 1, "new- vw source"},
        {"vw source A TXA", 1, "new- vw source"},
        {"vw source 1", 1, "new- vw source"},
        {"vw win source 1 1 TXA", 1, "new+ vw win source"},
        {"vw win source 1 99 TXA", 1, "new- vw win source"},
        {"vw win source 1 1 TXA,x TXA,1 TXA", 1, "new- vw win source"},
        {"scene tx set Hall TXA", 1, "new+ scene tx set"},
        {"scene tx set Nope TXA", 1, "new- scene tx set"},
        {"scene tx set Hall", 1, "new- scene tx set"},
        {"scene tx set Hall RXA", 1, "new- scene tx set"},
        {"scene rx add Hall RXA", 1, "new- scene rx add"},
        {"scene rx remove Hall RXA", 1, "new+ scene rx remove"},
        {"scene rx remove Nope RXA", 1, "new- scene rx remove"},
        {"vw rx remove Hall RXB", 1, "new+ vw rx remove"},
        {"vw rx remove Nope RXB", 1, "new- vw rx remove"},
        {"vw remove Hall", 1, "new+ vw remove"},
        {"vw remove Nope", 1, "new- vw remove"},
        {"scene remove Hall", 1, "new+ scene remove"},
        {"scene remove Hall", 1, "new- scene remove"},
        // Stage two: the command's first 255 characters as echo.
        {"config set sence display src params 1 10.77.0.3", 2,
         "disidinfo new+ config set sence display src params 1 10.77.0.3"},
        {"config get sence display list params 1 0", 2,
         "vsdisplayinfo new+ config get sence display list params 1 0"},
        {"config get sence display wins params 1 0", 2,
         "vswininfo new+ config get sence display wins params 1 0"},
        {"config set sence display win params 1 0 0 0 0 100 0 100", 2,
         "vswininfo new+ config set sence display win params 1 0 0 0 0 100 0 100"},
        {"config set sence display split params 1 0 0 4 0" + longTail, 2,
         "new+ " + ("config set sence display split params 1 0 0 4 0" + longTail).substr(0, 255)},
        {"config set sence display split params 1 0 0 4 0 " + std::string(256, '7'), 2,
         "new- " + ("config set sence display split params 1 0 0 4 0 " + std::string(256, '7'))
                       .substr(0, 255)},
        {"config set sence display url params 1 0 0 0 esource 10.77.0.9 0", 2,
         "new+ config set sence display url params 1 0 0 0 esource 10.77.0.9 0"},
        {"config del sence display params 1 0", 2, "new+ config del sence display params 1 0"},
        {"config del sence display params 1 0", 2, "new- config del sence display params 1 0"},
        {"config get free rx params", 2, "devinfo new+ config get free rx params"},
    };
    for (const Row& row : rows) {
        const Outcome o = run(row.command);
        EXPECT_EQ(o.stageTwo ? 2 : 1, row.stage) << row.command;
        EXPECT_EQ(describe(o), row.reply) << row.command;
    }
}

TEST_F(DispatchScenes, MatrixAndMultiviewEntriesJudgeEveryItem) {
    struct Row {
        std::string command, reply;
    } rows[] = {
        {"matrix set", "new- matrix set"},
        {"matrix set TXA RXA", "new+ matrix set"},
        {"matrix set NOPE RXA", "new- matrix set"},
        {"matrix set TXA RXA,TXA NOPE", "new- matrix set"},  // the first is still applied
        {"matrix set null RXB", "new+ matrix set"},
        {"matrix clear RXA", "new+ matrix clear"},
        {"matrix clear RXA NOPE", "new- matrix clear"},
        {"matrix clear", "new- matrix clear"},
        {"mv set RXA 3-1 1 TXA", "new- mv set"},
        {"mv set NOPE 4-1 1 TXA", "new- mv set"},
        {"mv set RXB 4-1 1 TXA 5 TXA", "new- mv set"},   // index 4 is not below 4
        {"mv set RXB 4-1 1 TXA 2 NOPE", "new+ mv set"},  // an unknown source is skipped
        {"mv change RXB 4-1 3 TXA", "new+ mv change"},
        {"mv change NOPE 4-1 3 TXA", "new- mv change"},
        {"mv change RXB 2-1 3 TXA", "new- mv change"},
        {"mv source clear RXB 6", "new- mv source clear"},
        {"mv source clear RXB 2", "new+ mv source clear"},
        {"mv source clear RXB", "new+ mv source clear"},
        {"mv source clear", "new- mv source clear"},
        {"mv clear RXB", "new+ mv clear"},
        {"mv clear", "new- mv clear"},
    };
    for (const Row& row : rows) {
        const Outcome o = run(row.command);
        EXPECT_EQ(o.stageTwo, 0) << row.command;
        EXPECT_EQ(describe(o), row.reply) << row.command;
    }
    // A decoder of the live wall takes no multiview.
    model->liveWall.record->ip[0] = "10.77.0.2";
    EXPECT_EQ(describe(run("mv set RXA 1-1 1 TXA")), "new- mv set");
}

}  // namespace

namespace {

// A line-based tool (`echo ... | nc`, telnet, a shell's /dev/tcp) ends each command with "\n"
// or "\r\n": no part of the command's last argument. Each round runs the same commands with one
// ending (the names of the round's own scene and mode last) and must answer as the round without
// one does; what it stored is then found by the names as typed, without their line end.
TEST_F(DispatchScenes, ALineEndIsNoPartOfTheLastArgument) {
    const std::vector<std::string> commands = {
        "scene create S",
        "vw add S x 1 2 TXA RXA RXB",
        "scene tx set S TXA",
        "vw rx remove S RXB",
        "scene rx add S RXB",
        "config set add winmode M",
        "config set load winmode 0 byIndex",
        "config set vs src params 0 10.77.0.2",
        "config set controller master 10.77.0.5 1",
        "config set controller master 10.77.0.5 0",
    };
    auto round = [&](const std::string& scene, const std::string& mode, const std::string& end) {
        std::vector<std::string> out;
        for (std::string c : commands) {
            if (c.find(" S") != std::string::npos) c.replace(c.find(" S") + 1, 1, scene);
            if (c.back() == 'M') c.replace(c.size() - 1, 1, mode);
            const std::vector<Reply> replies = run(c + end).replies;
            std::string echo;
            std::vector<std::string> sh = shape(replies, &echo);
            // The old envelope's echo of the whole command quotes it as it came.
            if (c.find("add winmode") != std::string::npos ||
                c.find("vs src") != std::string::npos) {
                EXPECT_EQ(echo, c + end);
            }
            sh.insert(sh.begin(), c.substr(0, c.find(scene)));
            out.insert(out.end(), sh.begin(), sh.end());
        }
        for (const std::string& q :
             {"scene get " + scene, "config set load winmode " + mode + " byName",
              std::string("config get controller master")}) {
            const std::vector<std::string> sh = shape(run(q).replies);
            out.insert(out.end(), sh.begin(), sh.end());
        }
        out.push_back(value("/mnt/qeldevController.ini", "master_en").asString());
        for (const std::string& undo : {"vw remove " + scene, "scene remove " + scene,
                                        "config set del winmode " + mode + " byName"})
            EXPECT_EQ(shape(run(undo).replies).back(), "ack+") << undo;
        return out;
    };
    const std::vector<std::string> plain = round("Sc8", "Dusk", "");
    const std::vector<std::string> want = {"scene create ",
                                           "ack+",
                                           "vw add ",
                                           "ack+",
                                           "scene tx set ",
                                           "ack+",
                                           "vw rx remove ",
                                           "ack+",
                                           "scene rx add ",
                                           "ack+",
                                           "config set add winmode Dusk",
                                           "winmode",
                                           "ack+",
                                           "config set load winmode 0 byIndex",
                                           "ack+",
                                           "config set vs src params 0 10.77.0.2",
                                           "ack+",
                                           "config set controller master 10.77.0.5 1",
                                           "ack+",
                                           "config set controller master 10.77.0.5 0",
                                           "ack+",
                                           "ack+",
                                           "ack+",
                                           "ack-",
                                           "0"};
    EXPECT_EQ(plain, want);
    // One line end, a lone CR (telnet), and the runs a client may leave behind a command when
    // it reaches the dispatcher as one text.
    for (const std::string end : {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n", "\n\r"}) {
        SCOPED_TRACE(testing::PrintToString(end));
        EXPECT_EQ(round("Sc8", "Dusk", end), plain);
    }

    // What is passed on byte for byte keeps its line end: a command no row takes goes to the
    // devices as it came.
    testing::internal::CaptureStderr();
    run("config get url params 10.77.0.2 0\r\n");
    const std::string sent = testing::internal::GetCapturedStderr();
    EXPECT_NE(sent.find("Send config qel get url params 10.77.0.2 0\r\n"), std::string::npos)
        << sent;
}

// Every reply that quotes the whole command, an acknowledgement or a list's own "ack", quotes it
// as it came, line end included; an echo of the keyword alone never held the line end.
TEST_F(DispatchScenes, EchoesOfTheWholeCommandQuoteItsLineEnd) {
    ASSERT_EQ(describe(run("scene create Hall")), "senceidinfo new+ scene create");
    const std::vector<std::string> questions = {
        "config get devices",
        "config get devicelist",
        "config get encoderlist",
        "config get decoderlist",
        "config get ctrl netsetting",
        "ipc get",
        "ipc get params TXA",
        "config get sence list params",
        "config get all sence ip list params",
        "config get sence vs list params 1",
        "config get sence vs wins params 1",
        "config get vs all params",
        "config get controller master",
        "config get login",
        "scene get Hall",
        "vw get Hall x",
        "mv getrxparams RXA",
        "config get nothing known",
    };
    auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    // The plain reply, with the line end after every echo of the whole command.
    auto withEnd = [&](const std::string& plain, const std::string& command,
                       const std::string& end) {
        std::string out;
        size_t from = 0;
        for (;;) {
            const size_t bar = plain.find(" | ", from);
            std::string part = plain.substr(from, bar == std::string::npos ? bar : bar - from);
            if (endsWith(part, "+ " + command) || endsWith(part, "- " + command)) part += end;
            out += part;
            if (bar == std::string::npos) return out;
            out += " | ";
            from = bar + 3;
        }
    };
    size_t quoted = 0;
    for (const std::string& q : questions) {
        const std::string plain = describe(run(q));
        if (plain.find("+ " + q) != std::string::npos || plain.find("- " + q) != std::string::npos)
            ++quoted;
        for (const std::string end : {"\n", "\r\n"})
            EXPECT_EQ(describe(run(q + end)), withEnd(plain, q, end)) << q;
    }
    EXPECT_GE(quoted, 14u);  // the table is about whole-command echoes
}

}  // namespace

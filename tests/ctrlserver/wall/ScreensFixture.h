// The live wall with decoders in its cells, the screen handlers run on command texts and the
// decoder texts they queue taken off in order.
#pragma once

#include <string>
#include <vector>

#include "WallOpsFixture.h"
#include "box/StoreTxn.h"
#include "wall/VSServerTexts.h"
#include "wall/WallParts.h"

class ScreensTest : public WallOpsTest {
public:
    // The default 2 x 2 wall (split 1 in every cell) with decoder cellIp(c) in cell c.
    VSServer& wall() {
        // Each call starts from the first-start wall: the files of an earlier call go.
        const std::string rm = "rm -f '" + file("/mnt") + "'/qelconf*";
        EXPECT_EQ(::system(rm.c_str()), 0);
        VSServer& m = startWatched();
        texts.clear();
        for (int c = 0; c < 4; ++c) m.liveWall.record->ip[c] = cellIp(c);
        return m;
    }
    static std::string cellIp(int c) { return "10.0.0.1" + std::to_string(c); }

    // A handler of the part of the model that owns it (wallPart); the scene tests keep theirs
    // in tables.
    template <class Part>
    using WinHandler = int (Part::*)(char*, ArrayList<VWin>&, unsigned);
    using Handler = int (SceneCommands::*)(char*, unsigned);
    using Setter = bool (SceneCommands::*)(char*, unsigned);
    using PresetHandler = PresetApply (PresetCommands::*)(char*, unsigned);

    // Whether a handler's result is a success, and the result that stands for a refusal.
    static bool succeeded(int r) { return r >= 0; }
    static bool succeeded(bool r) { return r; }
    static int refused(int) { return -1; }
    static bool refused(bool) { return false; }
    static bool succeeded(PresetApply r) { return r != PresetApply::Refused; }
    static PresetApply refused(PresetApply) { return PresetApply::Refused; }

    // Runs a handler as the dispatcher does: its writes staged in one transaction, committed
    // when it succeeds, dropped when it fails; when staged writes do not land, the model is
    // loaded again from its files and the result is a refusal.
    template <typename Call>
    auto inTransaction(Call call) -> decltype(call()) {
        StoreTxn txn;
        model->writes.bind(&txn);
        const size_t textsBefore = texts.size();
        const VSServer::MemoryOnly kept = model->memoryOnly();
        auto r = call();
        model->writes.unbind(&txn);
        const bool staged = !txn.empty();
        const bool landed = succeeded(r) ? txn.commit() : (txn.discard(), false);
        if (staged && !landed) {
            // The decoder texts belong to a change that was not kept.
            texts.resize(textsBefore);
            model->reloadFromFiles(kept);
            r = refused(r);
        }
        return r;
    }

    // Runs a window handler; the reply list's windows land in listed.
    template <class Part>
    int run(WinHandler<Part> h, const std::string& cmd, unsigned flag = 1) {
        std::string text(cmd);
        ArrayList<VWin> list;
        const int r =
            inTransaction([&] { return (wallPart<Part>(*model).*h)(&text[0], list, flag); });
        listed.clear();
        for (ArrayListNode<VWin>* n = list.head->next; n && n->data; n = n->next)
            listed.push_back(*n->data);
        EXPECT_EQ(text, cmd) << "the caller's text changed";
        return r;
    }
    // A Handler, Setter or PresetHandler, with its own result.
    template <class Part, class Result>
    Result run(Result (Part::*h)(char*, unsigned), const std::string& cmd, unsigned flag = 1) {
        std::string text(cmd);
        const Result r = inTransaction([&] { return (wallPart<Part>(*model).*h)(&text[0], flag); });
        EXPECT_EQ(text, cmd) << "the caller's text changed";
        return r;
    }
    int move(int w, int h0, int h1, int v0, int v1, unsigned flag = 1) {
        return run(&VSServer::cmdVSSetWin,
                   "config set vs win params " + std::to_string(w) + " " + std::to_string(h0) +
                       " " + std::to_string(h1) + " " + std::to_string(v0) + " " +
                       std::to_string(v1),
                   flag);
    }
    int dbl(int w) {
        return run(&VSServer::cmdVSSetDbl, "config set vs dbl params " + std::to_string(w));
    }

    // The texts queued since the last take.
    std::vector<std::string> take() {
        std::vector<std::string> t;
        t.swap(texts);
        return t;
    }

    static ::testing::AssertionResult rectIs(const VWin& w, uint32_t h0, uint32_t h1, uint32_t v0,
                                             uint32_t v1) {
        if (w.hStart == h0 && w.hEnd == h1 && w.vStart == v0 && w.vEnd == v1)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "window " << int(w.win) << " at " << w.hStart << ".." << w.hEnd << " x "
               << w.vStart << ".." << w.vEnd;
    }

    std::vector<VWin> listed;
};

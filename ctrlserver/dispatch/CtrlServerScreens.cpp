// The stage-two rows of the screen settings (live wall, unicast screens, multicast screen,
// clears, aspect ratio): each hands the whole command to its handler (with the length of the
// keyword its row matched, where the handler reads arguments behind it) and answers from the
// handler's result. The echo is taken first, so what a handler does with the text never
// reaches the reply.
#include "dispatch/CtrlServerDispatch.h"

#include <cstring>

#include "reply/ReplyBuilders.h"
#include "wall/VSServer.h"
#include "wall/WallParts.h"

namespace dispatch {

namespace {

const unsigned kFromOperator = 1;

// The handlers, of the part of the wall model that owns them (wallPart).
template <class Part>
using Setting = bool (Part::*)(char*, unsigned);
template <class Part>
using KeyedSetting = bool (Part::*)(char*, size_t, unsigned);
template <class Part>
using WindowSetting = int (Part::*)(char*, size_t, ArrayList<VWin>&, unsigned);
using ListBuilder = void (*)(ArrayList<VWin>&, char*, size_t);

int acknowledged(Command& c, const std::string& echo, bool done) {
    c.ack(done, echo);
    return 1;
}

template <class Part>
int setting(Command& c, Setting<Part> handler) {
    const std::string echo = c.head();
    return acknowledged(c, echo, (wallPart<Part>(c.vs()).*handler)(c.cmd, kFromOperator));
}

template <class Part>
int setting(Command& c, const Entry& e, KeyedSetting<Part> handler) {
    const std::string echo = c.head();
    return acknowledged(c, echo,
                        (wallPart<Part>(c.vs()).*handler)(c.cmd, strlen(e.keyword), kFromOperator));
}

// The window list first, then the acknowledgement; a failure (a write that failed too) has
// the acknowledgement only.
template <class Part>
int windowSetting(Command& c, const Entry& e, WindowSetting<Part> handler,
                  ListBuilder builder = BuildVsWinJsonString) {
    const std::string echo = c.head();
    ArrayList<VWin> list;
    const int r = (wallPart<Part>(c.vs()).*handler)(c.cmd, strlen(e.keyword), list, kFromOperator);
    const bool kept = c.settle(r >= 0);
    if (kept) {
        builder(list, c.out(), c.outSize());
        c.queue();
    }
    c.ack(kept, echo);
    return 1;
}

}  // namespace

int setVsScreen(Command& c, const Entry& e) {
    return setting(c, e, &VSServer::cmdVSSetScreen);
}

int setVsCutEdge(Command& c, const Entry& e) {
    // The new cut is stored and sent past a free cell, though the answer is then a failure:
    // the change is kept either way.
    const std::string echo = c.head();
    const bool done = c.vs().cmdVSSetRowColumnCutEdge(c.cmd, strlen(e.keyword), kFromOperator);
    const bool kept = c.settle(true);
    c.ack(kept && done, echo);
    return 1;
}

int setVsSrc(Command& c, const Entry& e) {
    return setting(c, e, &VSServer::cmdVSSetRXScreen);
}

int setVsSplit(Command& c, const Entry& e) {
    return setting(c, e, &VSServer::cmdVSSetSplit);
}

int setVsDbl(Command& c, const Entry& e) {
    return windowSetting(c, e, &VSServer::cmdVSSetDbl);
}

int setVsWin(Command& c, const Entry& e) {
    return windowSetting(c, e, &VSServer::cmdVSSetWin);
}

int setVsUrl(Command& c, const Entry& e) {
    return setting(c, e, &VSServer::cmdVSSetUrl);
}

int setUnicastSrc(Command& c, const Entry& e) {
    const std::string echo = c.head();
    // 0: a decoder that is a live-wall cell is refused.
    const bool done =
        c.vs().unicastCommands.cmdUnicastSetRXScreen(c.cmd, strlen(e.keyword), 0, kFromOperator);
    c.ack(done, echo);
    return 1;
}

int setUnicastSplit(Command& c, const Entry& e) {
    return setting(c, e, &UnicastCommands::cmdUnicastSetSplit);
}

int setUnicastUrl(Command& c, const Entry& e) {
    return setting(c, e, &UnicastCommands::cmdUnicastSetUrl);
}

int setUnicastDbl(Command& c, const Entry& e) {
    return windowSetting(c, e, &UnicastCommands::cmdVSSetUniDbl, BuildUniWinJsonString);
}

int setUnicastWin(Command& c, const Entry& e) {
    return windowSetting(c, e, &UnicastCommands::cmdVSSetUniWin, BuildUniWinJsonString);
}

int setMulticastUrl(Command& c, const Entry& e) {
    return setting(c, e, &MulticastScreen::cmdMulticastSetUrl);
}

int setMulticastSrc(Command& c, const Entry&) {
    const std::string echo = c.head();
    c.vs().cmdMulticastSetRXScreen(c.cmd, kFromOperator);
    c.ack(true, echo);
    return 1;
}

int clearVsScreen(Command& c, const Entry&) {
    return setting(c, &ScreenClears::cmdVSSetClearScreen);
}

int clearUnicastScreen(Command& c, const Entry&) {
    return setting(c, &ScreenClears::cmdVSSetClearUnicast);
}

int clearMulticastScreen(Command& c, const Entry&) {
    return setting(c, &ScreenClears::cmdVSSetClearMulticast);
}

int clearVsScreenTx(Command& c, const Entry&) {
    return setting(c, &ScreenClears::cmdVSSetClearScreenTX);
}

int clearUnicastScreenTx(Command& c, const Entry&) {
    return setting(c, &ScreenClears::cmdVSSetClearUnicastTX);
}

int clearMulticastScreenTx(Command& c, const Entry&) {
    return setting(c, &ScreenClears::cmdVSSetClearMulticastTX);
}

int setRatioUserDef(Command& c, const Entry& e) {
    return setting(c, e, &AspectRatio::cmdVSSetRatioUserDef);
}

int setRatio(Command& c, const Entry& e) {
    return setting(c, e, &AspectRatio::cmdVSSetRatio);
}

}  // namespace dispatch

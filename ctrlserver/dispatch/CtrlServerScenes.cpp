// The stage-two rows of the older scene commands, the scene display commands and the free
// decoder list: each hands the whole command, and the length of the keyword its row matched,
// to its handler and answers in the new envelope echoing the command's first 255 characters,
// a list reply carrying its own acknowledgement.
#include <cstring>
#include <vector>

#include "dispatch/CtrlServerDispatch.h"
#include "reply/ReplyBuilders.h"
#include "wall/VSServer.h"

namespace dispatch {

namespace {

// The origin flag every scene handler in this file is given.
const unsigned kFromOperator = 1;

// A handler that reads its arguments behind the keyword the row matched.
using Setting = bool (SceneCommands::*)(char*, size_t, unsigned);

// The echo as a writable text for the builders.
std::vector<char> echoOf(Command& c) {
    // The head is copied before any handler runs. Copying size() + 1 characters takes the
    // terminator that c_str() guarantees, so the builders get a writable, terminated echo that
    // later changes to c.cmd cannot reach.
    const std::string head = c.head();
    return std::vector<char>(head.c_str(), head.c_str() + head.size() + 1);
}

// The echo is taken first because the handler is given the writable command text itself. Its bool
// result is the acknowledgement's success, so no reply other than the new-envelope acknowledgement
// is sent.
int setting(Command& c, const Entry& e, Setting handler) {
    const std::string echo = c.head();
    const bool done = (c.vs().sceneCommands.*handler)(c.cmd, strlen(e.keyword), kFromOperator);
    c.ack(Envelope::New, done, echo);
    return 1;
}

// A list reply on success, the failure acknowledgement otherwise.
template <class Fill, class Build>
int listed(Command& c, Fill fill, Build build) {
    // The echo is captured before fill runs, for the same reason as in setting: fill may work on
    // c.cmd.
    std::vector<char> echo = echoOf(c);
    const int r = fill();
    // A result of 0 or more counts as success only if settle also agrees. When settle returns
    // false, the reply is the failure acknowledgement alone and build never runs.
    if (!c.settle(r >= 0)) {
        c.ack(Envelope::New, false, echo.data());
        return 1;
    }
    // On success only the built list is queued, with no c.ack call after it, so the list reply
    // must carry the acknowledgement itself.
    build(echo.data());
    c.queue();
    return 1;
}

}  // namespace

// This works like listed, except that the success reply is built from the handler's number rather
// than a list. For example, r = 2 is passed straight into BuildVsAckJsonString.
int setSence(Command& c, const Entry& e) {
    std::vector<char> echo = echoOf(c);
    // A negative r means failure; zero and above are both success.
    const int r = c.vs().sceneCommands.cmdVSSetSence(c.cmd, strlen(e.keyword), kFromOperator);
    if (!c.settle(r >= 0)) {
        c.ack(Envelope::New, false, echo.data());
        return 1;
    }
    BuildVsAckJsonString(r, c.out(), c.outSize(), 1, echo.data());
    c.queue();
    return 1;
}

int delSence(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdVSDelSence);
}

int getSenceList(Command& c, const Entry&) {
    ArrayList<VSence> list;
    // A fixed command text replaces c.cmd, so the list query ignores whatever followed the
    // keyword. It is a char array, not a literal, because the handler takes a writable char*.
    char text[] = "config get sence list params";
    return listed(
        c, [&] { return c.vs().sceneCommands.cmdVSGetSence(text, list, kFromOperator); },
        [&](char* echo) { BuildVsSenceJsonString(list, c.out(), c.outSize(), 1, echo); });
}

int getAllSenceIp(Command& c, const Entry&) {
    ArrayList<VSenceScreen> list;
    // This query is given no command text at all, only the list to fill.
    return listed(
        c, [&] { return c.vs().sceneCommands.cmdVSGetAllSenceIp(list, kFromOperator); },
        [&](char* echo) { BuildVsAllSenceJsonString(list, c.out(), c.outSize(), 1, echo); });
}

int getSenceVsList(Command& c, const Entry& e) {
    ArrayList<VSenceScreen> list;
    return listed(
        c,
        [&] {
            return c.vs().sceneCommands.cmdVSGetSenceScreen(c.cmd, strlen(e.keyword), list,
                                                            kFromOperator);
        },
        [&](char* echo) { BuildVsSenceScreenJsonString(list, c.out(), c.outSize(), 1, echo); });
}

int getSenceVsWins(Command& c, const Entry& e) {
    ArrayList<VWin> list;
    return listed(
        c,
        [&] {
            return c.vs().sceneCommands.cmdVSGetSenceWins(c.cmd, strlen(e.keyword), list,
                                                          kFromOperator);
        },
        [&](char* echo) {
            // Unlike most builders here, this one is also handed the device server along with the
            // window list.
            BuildVsSenceWinsJsonString(c.dev(), list, c.out(), c.outSize(), 1, echo);
        });
}

int setSenceVs(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdVSSetSenceScreen);
}

int setSenceVsCutEdge(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdVSSetSenceRowColumnCutEdge);
}

int delSenceVs(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdVSDelSenceScreen);
}

int setSenceVsSrc(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdVSSetRXSenceScreen);
}

int setSenceVsSplit(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdVSSetSenceSplit);
}

int setSenceVsUrl(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdVSSetSenceUrl);
}

int setSenceVsWin(Command& c, const Entry& e) {
    ArrayList<VWin> list;
    return listed(
        c,
        [&] {
            return c.vs().sceneCommands.cmdVSSetSenceWin(c.cmd, strlen(e.keyword), list,
                                                         kFromOperator);
        },
        [&](char* echo) { BuildVsSenceWinJsonString(list, c.out(), c.outSize(), 1, echo); });
}

// Neither the command text nor the keyword length is used: the free decoder list comes from
// decoderUsage alone.
int getFreeRx(Command& c, const Entry&) {
    ArrayList<Device> list;
    return listed(
        c, [&] { return c.vs().decoderUsage.cmdVSGetFreeRX(list); },
        [&](char* echo) {
            BuildDevFreeDecoderlistJsonString(list, c.out(), c.outSize(), 1, echo);
        });
}

int setSenceDisplaySrc(Command& c, const Entry& e) {
    // The handler's result is returned to listed, which only tests its sign, and is also stored in
    // r so the builder can put that same value in the reply. The initial -1 is never rendered,
    // because build runs only after fill has assigned r.
    int r = -1;
    return listed(
        c,
        [&] {
            return r = c.vs().sceneCommands.cmdDisplaySetRXScreen(c.cmd, strlen(e.keyword),
                                                                  kFromOperator);
        },
        [&](char* echo) { BuildDisplayIdAckJsonString(r, c.out(), c.outSize(), 1, echo); });
}

int getSenceDisplayList(Command& c, const Entry& e) {
    ArrayList<VSenceScreen> list;
    return listed(
        c,
        [&] {
            return c.vs().sceneCommands.cmdVSGetSenceDisplay(c.cmd, strlen(e.keyword), list,
                                                             kFromOperator);
        },
        [&](char* echo) {
            BuildVsSenceDisplayListJsonString(list, c.out(), c.outSize(), 1, echo);
        });
}

int setSenceDisplaySplit(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdDisplaySetSplit);
}

int setSenceDisplayUrl(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdDisplaySetUrl);
}

int delSenceDisplay(Command& c, const Entry& e) {
    return setting(c, e, &SceneCommands::cmdDisplaySetDelRX);
}

int getSenceDisplayWins(Command& c, const Entry& e) {
    ArrayList<VWin> list;
    return listed(
        c,
        [&] {
            // This follows the same shape as getSenceVsWins, but reads the display windows and
            // renders them with the device server too.
            return c.vs().sceneCommands.cmdVSGetDisWins(c.cmd, strlen(e.keyword), list,
                                                        kFromOperator);
        },
        [&](char* echo) { BuildDisWinsJsonString(c.dev(), list, c.out(), c.outSize(), 1, echo); });
}

// The list comes back from a write, so a failed settle drops the list even when the handler
// reported success.
int setSenceDisplayWin(Command& c, const Entry& e) {
    ArrayList<VWin> list;
    return listed(
        c,
        [&] {
            return c.vs().sceneCommands.cmdVSSetDisWin(c.cmd, strlen(e.keyword), list,
                                                       kFromOperator);
        },
        [&](char* echo) {
            BuildSingleDisWinsJsonString(c.dev(), list, c.out(), c.outSize(), 1, echo);
        });
}

}  // namespace dispatch

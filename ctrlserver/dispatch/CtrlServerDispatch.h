// What the two dispatcher stages share: one command on its way through a stage (its origin
// tag, reply buffer and the replies it has built), the bounded word reader, the keyword chains
// and their handlers.
//
// The code is split by concern: CtrlServerDispatch.cpp (the head both stages run: length,
// tag, login, web gate; the chain walk; the pass-through to the devices), CtrlServerChains.cpp
// (the two chains and the gate's keywords), CtrlServerQueries.cpp (the stage-two queries),
// CtrlServerSettings.cpp (the stage-two settings), CtrlServerScreens.cpp (the live wall's
// screen settings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/CommandQueue.h"
#include "core/CtrlServer.h"
#include "box/StoreTxn.h"
#include "wall/VSServer.h"

class DevServer;
class VSServer;

namespace dispatch {

// A reply entry, with its tag, '|' and terminating zero, takes at most this many bytes.
constexpr size_t kReplyBufferSize = 75000;
// Longest text (tag included) a stage takes.
constexpr int kLongestText = kLongestCommandEntry;
// Longest origin tag: the decimal socket number the front ends put in front.
constexpr size_t kLongestTag = 11;
// The echo of most stage-two replies: the command's first characters.
constexpr size_t kEchoHead = 255;

enum class Envelope {
    Old,  // {"ack": {"cmd", "status"}}
    New,  // {"ack": [{"cmd", "status"}]}
};

// One command in one stage. Replies are collected here and reach CtrlServer's reply queue
// only when the stage claims the command (a result of 1 or more): a stage that declines has
// queued nothing, or the command thread would send those replies with a later command, to
// another client.
//
// Every command runs in one store transaction: from construction on, every file write of the
// wall model is only staged in txn. The acknowledgement settles it: a success commits it (all
// files land, or none and the answer turns to failure), a failure discards it, and so does a
// change whose decoder texts the device queue refuses (answered failure: no decoder hears of
// it); whenever staged writes are dropped, the model is loaded again from its files, so it
// shows what they hold. Handlers never undo their own writes.
class Command {
public:
    // text is the whole entry as taken from a front end's queue, NUL-terminated.
    Command(CtrlServer& server, char* text, unsigned int fromWeb);
    ~Command();

    CtrlServer& server;
    // The servers the handlers call; the stages run only when both exist.
    DevServer& dev() { return *server.devServer; }
    VSServer& vs() { return *server.vsServer; }
    // The command proper (after the origin tag); handlers may write into it.
    char* cmd;
    unsigned int fromWeb;

    // Where a builder writes the reply's JSON, behind the tag, and how much room it has there.
    char* out() { return buffer.data() + tagLength; }
    size_t outSize() const { return kReplyBufferSize - tagLength; }
    // Takes what the builder wrote as one reply.
    void queue();
    // Renders and takes an acknowledgement. An echo that is the whole command without its line
    // end gets back a "\n" or "\r\n" it came with (a keyword sent alone by a script).
    void ack(Envelope envelope, bool success, const std::string& echo);
    void ack(bool success, const std::string& echo) { ack(Envelope::Old, success, echo); }

    // The echo kinds: the whole command as it came (its line end included), or its first
    // kEchoHead characters (never ending inside a UTF-8 sequence).
    std::string whole() const;
    std::string head() const;
    // The command ended at end (a position within it).
    std::string upTo(const char* end) const {
        return std::string(cmd, static_cast<size_t>(end - cmd));
    }

    // Hands the collected replies to CtrlServer's reply queue, in order.
    void deliver();
    size_t pending() const { return replies.size(); }
    bool tagged() const { return tagLength > 0; }
    // The origin tag with its '|' ("" without one): which connection sent the command.
    std::string tag() const { return std::string(buffer.data(), tagLength); }
    // Takes the line end a line-based tool ends the command with ("\n", "\r\n", a lone "\r",
    // or a run of them) off it: it is no part of the last argument. The echoes of the whole
    // command still quote it as it came, line end included; an echo that ends at a word
    // (the keyword, a first value) never held it, unless that word ends the command and the
    // line end is "\n" or "\r\n" (see ack).
    void cutLineEnd();
    void restoreLineEnd();

private:
    std::vector<char> buffer;  // tag, '|', JSON, NUL
    size_t tagLength;          // bytes of "tag|"; 0 without a tag
    std::string lineEnd;       // what cutLineEnd took off
    std::vector<std::string> replies;
    StoreTxn txn;
    // The model's fields no file holds, as the last kept change left them: a change that is
    // not kept leaves them so.
    VSServer::MemoryOnly memoryKept;

public:
    // Ends the command's change so far, as the handler judged it: true when it is kept (the
    // staged files landed and the decoder texts were queued); false when the handler failed,
    // a file could not be written or the device queue refused the texts. Acknowledging
    // settles; a handler that queues a reply of what it changed before its acknowledgement
    // settles first, so that reply goes only with a change that was kept.
    bool settle(bool success);
    // Settles what was staged after the last acknowledgement (or by a command that sends
    // none): kept when the stage claimed the command.
    void finish(bool claimed);
};

// --- Login attempts ---------------------------------------------------------------------------
// Failed logins per client address: after kMaxFailures within kWindowMs, the address's logins
// are refused for kBlockMs, so that passwords cannot be tried at the speed of the link. Times
// are milliseconds of a monotonic clock.
class LoginLimiter {
public:
    static constexpr int kMaxFailures = 5;
    static constexpr long long kWindowMs = 60000;
    static constexpr long long kBlockMs = 60000;
    // Whether logins from host are refused at now.
    bool blocked(uint32_t host, long long now);
    // Counts a failed login; true when it starts a block.
    bool failed(uint32_t host, long long now);

private:
    struct Record {
        std::deque<long long> failures;  // within the last kWindowMs
        long long blockedUntil = 0;
    };
    std::map<uint32_t, Record> hosts;
};

// The address of the client that sent the command (network order): the one its connection had
// when it was accepted; a command that came without one (a test's queue) is charged to the peer
// of the socket its tag names. False when neither is known.
bool clientAddress(const Command& c, uint32_t& host);

// --- Reading arguments -----------------------------------------------------------------------
// The words of a command as the "%s" conversion reads them: leading white space skipped, a
// word ends at white space. end points just behind the last word read (at the text's end when
// fewer words were there).
struct Words {
    std::vector<std::string> words;  // the words found, at most the number asked for
    const char* end = nullptr;
    std::string at(size_t i) const { return i < words.size() ? words[i] : std::string(); }
};

// Reads up to count words from text. False when a word is longer than maxLength: it does not
// fit its buffer, and the command fails instead of taking a cut word.
bool readWords(const char* text, size_t count, size_t maxLength, Words& out);

// The argument position of a command: one separator after the keyword, counted from the
// start of the command; the empty text at its end when the command stops earlier.
char* argumentOf(char* cmd, size_t keywordLength);

// text without the line end that closes it ("\n", "\r\n", a lone "\r", or a run of them), as a
// script's command comes (`echo ... | nc`, telnet): the line end is no part of a password or
// name.
std::string withoutLineEnd(const std::string& text);

// --- Chains ----------------------------------------------------------------------------------
struct Entry;
// A handler answers its command and gives the stage's result: 1 claimed (its replies
// collected), -1 (stage one only) refused without a reply so that stage two runs.
using Handler = int (*)(Command& c, const Entry& e);

enum class Match {
    Contains,     // the keyword anywhere in the command
    Exact,        // the whole command
    ContainsHead  // the keyword within the command's first kEchoHead characters
};

struct Entry {
    const char* keyword;
    Match match;
    Handler handler;
    // The envelope of the entry's acknowledgement.
    Envelope envelope;
};

const std::vector<Entry>& stageOneChain();
const std::vector<Entry>& stageTwoChain();
// The gate's own list: a web command refused before login that holds one of these gets the
// new envelope, any other the old one.
const std::vector<const char*>& gateKeywords();
// The keywords of the chain rows whose only effect is their reply (they read the tables, the
// model or the settings, and ask no device): questions. A row left out is taken for a change,
// which is run in any case.
const std::vector<const char*>& questionKeywords();
// Whether the command (without its origin tag) reaches a question row, as the two stages would
// route it ("config get login" is one; a command no row takes goes to the devices and is not).
bool isQuestion(const char* command, int len);

bool matches(const Entry& e, const char* cmd);

// --- Shared replies --------------------------------------------------------------------------
// DevServer::cmdDev with the whole command and the old envelope on its result: below 0
// failure, 0 success, n > 0 the n values, then success. Returns 1.
int passToDevices(Command& c);

// Queues the data reply render(out, outSize) writes when ok, then the old acknowledgement.
// Returns 1.
template <typename Render>
int replyThenAck(Command& c, bool ok, const std::string& echo, Render render) {
    if (ok) {
        render(c.out(), c.outSize());
        c.queue();
    }
    c.ack(ok, echo);
    return 1;
}

// --- Stage-two queries (CtrlServerQueries.cpp) ----------------------------------------------
int getRatio(Command& c, const Entry& e);
int getVsScreen(Command& c, const Entry& e);
int getUnicastScreen(Command& c, const Entry& e);
int getUnicastAll(Command& c, const Entry& e);
int getUnicastWin(Command& c, const Entry& e);
int getMulticastWin(Command& c, const Entry& e);
int getVsWin(Command& c, const Entry& e);
int getVsAllWins(Command& c, const Entry& e);
int getVsAll(Command& c, const Entry& e);
int getWebVersion(Command& c, const Entry& e);
int getNetParams(Command& c, const Entry& e);
int getDecoderParams(Command& c, const Entry& e);
int getEncoderParams(Command& c, const Entry& e);
int getDeviceSerial(Command& c, const Entry& e);
int getSystemStatus(Command& c, const Entry& e);
int getDecoderStatus(Command& c, const Entry& e);
int getEncoderStatus(Command& c, const Entry& e);
int getSerialByNet(Command& c, const Entry& e);

// --- Stage-two settings (CtrlServerSettings.cpp) --------------------------------------------
int setSourceUrl(Command& c, const Entry& e);
int setDeviceName(Command& c, const Entry& e);
int setDeviceParams(Command& c, const Entry& e);
int acknowledgeOnly(Command& c, const Entry& e);
int setDeviceSerial(Command& c, const Entry& e);
int setSystemPass(Command& c, const Entry& e);
int checkSystemPass(Command& c, const Entry& e);
int factoryDefault(Command& c, const Entry& e);
int setControllerMaster(Command& c, const Entry& e);
int getControllerMaster(Command& c, const Entry& e);
// Resets the model and the device tables to the factory state as one change: once it is
// stored, both and every field kept only in memory start from the reset files, as after a
// restart. Whether it was stored.
bool storeFactoryReset(Command& c);
// A new system password: the whole argument but its line end, one word of valid UTF-8 without
// ';' and with nothing around it; false when it is none (the old one then stays).
bool readNewPassword(const char* argument, std::string& pass);
int getUserMode(Command& c, const Entry& e);
int setUserMode(Command& c, const Entry& e);
int setNetParams(Command& c, const Entry& e);

// --- Stage-two device lists, IP cameras and the dispatcher's own commands
// (CtrlServerDevices.cpp) ---------------------------------------------------------------------
int getDevList(Command& c, const Entry& e);
int getControllers(Command& c, const Entry& e);
int getEncoders(Command& c, const Entry& e);
int getDecoders(Command& c, const Entry& e);
int getIpSources(Command& c, const Entry& e);
int getIpSourceParams(Command& c, const Entry& e);
int setIpSource(Command& c, const Entry& e);
int delIpSource(Command& c, const Entry& e);
int getExtraInfo(Command& c, const Entry& e);
int setInternalCmd(Command& c, const Entry& e);

// --- Stage-two live wall settings (CtrlServerScreens.cpp) -----------------------------------
int setVsScreen(Command& c, const Entry& e);
int setVsCutEdge(Command& c, const Entry& e);
int setVsSrc(Command& c, const Entry& e);
int setVsSplit(Command& c, const Entry& e);
int setVsDbl(Command& c, const Entry& e);
int setVsWin(Command& c, const Entry& e);
// Wall sources, unicast, multicast, clear and ratio settings (CtrlServerScreens.cpp).
int setVsUrl(Command& c, const Entry& e);
int setUnicastSrc(Command& c, const Entry& e);
int setUnicastSplit(Command& c, const Entry& e);
int setUnicastUrl(Command& c, const Entry& e);
int setUnicastDbl(Command& c, const Entry& e);
int setUnicastWin(Command& c, const Entry& e);
int setMulticastUrl(Command& c, const Entry& e);
int setMulticastSrc(Command& c, const Entry& e);
int clearVsScreen(Command& c, const Entry& e);
int clearUnicastScreen(Command& c, const Entry& e);
int clearMulticastScreen(Command& c, const Entry& e);
int clearVsScreenTx(Command& c, const Entry& e);
int clearUnicastScreenTx(Command& c, const Entry& e);
int clearMulticastScreenTx(Command& c, const Entry& e);
int setRatioUserDef(Command& c, const Entry& e);
int setRatio(Command& c, const Entry& e);
// Older scene commands (CtrlServerScenes.cpp).
int setSence(Command& c, const Entry& e);
int delSence(Command& c, const Entry& e);
int getSenceList(Command& c, const Entry& e);
int getAllSenceIp(Command& c, const Entry& e);
int getSenceVsList(Command& c, const Entry& e);
int getSenceVsWins(Command& c, const Entry& e);
int setSenceVs(Command& c, const Entry& e);
int setSenceVsCutEdge(Command& c, const Entry& e);
int delSenceVs(Command& c, const Entry& e);
int setSenceVsSrc(Command& c, const Entry& e);
int setSenceVsSplit(Command& c, const Entry& e);
int setSenceVsUrl(Command& c, const Entry& e);
int setSenceVsWin(Command& c, const Entry& e);
// Scene display commands and the free decoder list (CtrlServerScenes.cpp).
int getFreeRx(Command& c, const Entry& e);
int setSenceDisplaySrc(Command& c, const Entry& e);
int getSenceDisplayList(Command& c, const Entry& e);
int setSenceDisplaySplit(Command& c, const Entry& e);
int setSenceDisplayUrl(Command& c, const Entry& e);
int delSenceDisplay(Command& c, const Entry& e);
int getSenceDisplayWins(Command& c, const Entry& e);
int setSenceDisplayWin(Command& c, const Entry& e);

// Preset load and the window-mode rows (CtrlServerPresets.cpp).
int loadSencePreset(Command& c, const Entry& e);
int loadWinMode(Command& c, const Entry& e);
int addWinMode(Command& c, const Entry& e);
int modifyWinMode(Command& c, const Entry& e);
int delWinMode(Command& c, const Entry& e);
int getWinModes(Command& c, const Entry& e);

// --- Upload and update commands (CtrlServerUpload.cpp) --------------------------------------
int updateGetDevices(Command& c, const Entry& e);
int uploadStart(Command& c, const Entry& e);
int uploadBlock(Command& c, const Entry& e);
int uploadStop(Command& c, const Entry& e);
int updateServerIp(Command& c, const Entry& e);
int updateFirmware(Command& c, const Entry& e);
int updateRes(Command& c, const Entry& e);
int updateCsv(Command& c, const Entry& e);

}  // namespace dispatch

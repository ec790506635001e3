// The decoder's settings files under /mnt: read once at start, rewritten whole on change.
#include "control/qelDecodeSettings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "box/Box.h"
#include "control/qelDecode.h"
#include "control/qelGet_ip.h"
#include "display/ControlShared.h"
#include "display/SettingsLines.h"
#include "display/qelSettingsFiles.h"
#include "display/qelStore.h"

namespace {

// Size of each text setting.
constexpr size_t kTextSize = sizeof decoder_Name;
using TextSetting = box::GuardedText<kTextSize>;
static_assert(std::is_same<decltype(Serial_DestIP), TextSetting>::value &&
                  std::is_same<decltype(decoder_Name), TextSetting>::value,
              "the text settings share one size");

// How a setting is read from its file: a number, a word (no blanks), or the whole first line.
enum class Parse { Number, Word, Line };

// One row per setting kept in a small file: the file (rows of one file in its line order),
// how it is read, the value it lives in and its start value. The start values of a box, the
// reset, the loads and the saves are all derived from these rows.
struct Setting {
    settingsfiles::Id file;
    Parse parse;
    std::atomic<int>* number;  // a Number row's value
    // A Word or Line row's value: what it points to is read and written only under gTextLock,
    // which the lock analysis checks at every use through the row.
    TextSetting* text QEL_PT_GUARDED_BY(gTextLock);
    int start;              // a Number row's start value
    const char* startText;  // a Word or Line row's start value
};

// The rows' files, from the table of settings files (which also gives their factory copies and
// how the start treats them).
using settingsfiles::kAudio;
using settingsfiles::kCsc;
using settingsfiles::kCutEdge;
using settingsfiles::kName;
using settingsfiles::kSerial;
using settingsfiles::kSplit;
using settingsfiles::Start;

constexpr Setting numberRow(settingsfiles::Id file, std::atomic<int>& value, int start) {
    return Setting{file, Parse::Number, &value, nullptr, start, nullptr};
}
constexpr Setting textRow(settingsfiles::Id file, Parse parse, TextSetting& value,
                          const char* start) {
    return Setting{file, parse, nullptr, &value, 0, start};
}

// The rows, in the order of kSettings.
enum SettingId {
    kCutEdgeHor,
    kCutEdgeVer,
    kAudioOutput,
    kBaudRate,
    kDataBits,
    kParity,
    kStopBits,
    kDestIp,
    kSerialEnable,
    kDecoderName,
    kSplitNum,
    kLuma,
    kContrast,
    kHue,
    kSaturation,
    kSettingCount
};

constexpr Setting kSettings[] = {
    numberRow(kCutEdge, CutEdgeHor, 0),
    numberRow(kCutEdge, CutEdgeVer, 0),
    numberRow(kAudio, AudioOutput, 1),
    numberRow(kSerial, Serial_BaudRate, 115200),
    numberRow(kSerial, Serial_DataBits, 8),
    numberRow(kSerial, Serial_Parity, 0),
    numberRow(kSerial, Serial_StopBits, 1),
    textRow(kSerial, Parse::Word, Serial_DestIP, "255.255.255.255"),
    numberRow(kSerial, Serial_Enable, 0),
    textRow(kName, Parse::Line, decoder_Name, "RX"),
    numberRow(kSplit, iSplit_Num, 1),
    numberRow(kCsc, Luma, 50),
    numberRow(kCsc, Contrast, 50),
    numberRow(kCsc, Hue, 50),
    numberRow(kCsc, Satuature, 50),
};
static_assert(sizeof kSettings / sizeof kSettings[0] == kSettingCount, "one id for every row");

constexpr bool readIntoRows(settingsfiles::Id file) {
    const Start start = settingsfiles::kFiles[file].start;
    return start == Start::Rows || start == Start::RowsOrStop;
}
// The start reads a Rows file into its rows: such a file has rows, and only such a file.
constexpr bool rowsAndFilesAgree() {
    for (const settingsfiles::File& f : settingsfiles::kFiles) {
        bool hasRows = false;
        for (const Setting& s : kSettings) hasRows = hasRows || s.file == f.id;
        if (hasRows != readIntoRows(f.id)) return false;
    }
    return true;
}
static_assert(rowsAndFilesAgree(), "a file started as Rows has settings rows, and only such files");

// The start value of a Number row: the globals below are initialised from it (a constant, so
// before any code runs), so a box starts from the same values the reset gives.
constexpr int startOf(SettingId id) {
    return kSettings[id].start;
}

// The settings kept in the main file beside the window URLs, with the values of a box before
// the file is read.
constexpr int kVersionStart = 0;
constexpr int kLayoutCodeStart = 4;
constexpr int kVideoOutStart = ZURIR_VO_OUTPUT_1080P60;
constexpr unsigned char kDisplayEnableStart = 0;
constexpr unsigned long kCyclingStart = 4;

}  // namespace

std::atomic<int> CutEdgeHor{startOf(kCutEdgeHor)}, CutEdgeVer{startOf(kCutEdgeVer)};
std::atomic<int> AudioOutput{startOf(kAudioOutput)};
std::atomic<int> Serial_BaudRate{startOf(kBaudRate)}, Serial_DataBits{startOf(kDataBits)},
    Serial_Parity{startOf(kParity)}, Serial_StopBits{startOf(kStopBits)};
std::atomic<int> Serial_Enable{startOf(kSerialEnable)};
std::atomic<int> iSplit_Num{startOf(kSplitNum)};
std::atomic<int> Luma{startOf(kLuma)}, Contrast{startOf(kContrast)}, Hue{startOf(kHue)},
    Satuature{startOf(kSaturation)};
std::atomic<int> version{kVersionStart};
std::atomic<int> layoutCode{kLayoutCodeStart};
std::atomic<int> video_out{kVideoOutStart};
std::atomic<unsigned char> chnipDisplayenable{kDisplayEnableStart};
std::atomic<unsigned long> circle_broadcast_enable_num{kCyclingStart};
box::Mutex gTextLock;
// The texts' start values are the rows' start values too: resetSettingsDefaults writes the
// rows' values, and a test holds the two equal.
box::GuardedText<32> Serial_DestIP = "255.255.255.255";
box::GuardedText<32> decoder_Name = "RX";

namespace {

const char* const kMain = settingsfiles::path(settingsfiles::kMain);
const char* const kCopy = settingsfiles::path(settingsfiles::kMainCopy);
const char* const kNoWrite = "mnt file system can not be written!";
// Largest settings file read whole; the main file holds at most 36 lines of 512 bytes.
const size_t kMaxFile = 64 * 1024;

// Reads values the way "%d" and "%s" would from a stream: blanks and line ends are skipped, a
// number that does not parse fails without moving on.
class Scanner {
public:
    explicit Scanner(std::string text) : s_(std::move(text)) {}

    bool number(int& out) {
        size_t p = skip();
        size_t q = p;
        if (q < s_.size() && (s_[q] == '-' || s_[q] == '+')) ++q;
        size_t digits = q;
        while (q < s_.size() && isdigit(static_cast<unsigned char>(s_[q]))) ++q;
        if (q == digits) return false;
        errno = 0;
        long v = strtol(s_.c_str() + p, nullptr, 10);
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        out = static_cast<int>(v);
        pos_ = q;
        return true;
    }

    bool token(std::string& out) {
        size_t p = skip();
        size_t q = p;
        while (q < s_.size() && !isspace(static_cast<unsigned char>(s_[q]))) ++q;
        if (q == p) return false;
        out = s_.substr(p, q - p);
        pos_ = q;
        return true;
    }

private:
    size_t skip() {
        while (pos_ < s_.size() && isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        return pos_;
    }
    std::string s_;
    size_t pos_ = 0;
};

bool readFile(const char* boxPath, std::string& out) {
    FILE* f = fopen(box::path(boxPath).c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out.size() < kMaxFile)
        out.append(buf, n < kMaxFile - out.size() ? n : kMaxFile - out.size());
    fclose(f);
    return true;
}

// Every settings file is replaced whole (written beside, synced, renamed over), so a power
// loss leaves it holding the values of the last completed save, never an empty or cut file.
bool writeFile(const char* boxPath, const std::string& text) {
    return storeFile(boxPath, text);
}

// Reads a small settings file; false when it is missing, or holds nothing but blanks: an empty
// file carries no value, so it is taken as missing and its defaults are written again.
bool readSettingsFile(const char* boxPath, std::string& out) {
    if (!readFile(boxPath, out)) return false;
    if (out.find_first_not_of(" \t\r\n") != std::string::npos) return true;
    printf("%s is empty: its defaults are taken\n", boxPath);
    return false;
}

// A file that ends before its last value, as one written only in part: the values it lacks keep
// their defaults.
void reportShortFile(const char* boxPath, int got, int want) {
    if (got < want)
        printf("%s holds %d of its %d values: the others keep their defaults\n", boxPath, got,
               want);
}

bool exists(const char* boxPath) {
    FILE* f = fopen(box::path(boxPath).c_str(), "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

std::string line(int v) {
    return std::to_string(v) + "\n";
}

// The pair a first start creates: counter 1, every slot unused, the window layout, 1080p60.
std::string defaultMainFile() {
    std::string t = "1\n";
    for (int i = 0; i < QEL_SLOTS; ++i) t += std::string(kUnusedWindow) + "\n";
    return t + line(kWindowLayout) + line(ZURIR_VO_OUTPUT_1080P60);
}

// The change counter a copy starts with; false when the copy does not begin with a number
// (an empty copy included), so it cannot take part in the comparison.
bool leadingCounter(const std::string& text, int& counter) {
    Scanner s(text);
    return s.number(counter);
}

// A Word or Line row's value.
std::string textOf(const Setting& row) {
    box::MutexLock g(gTextLock);
    return row.text->data();
}

int writeSmall(const char* boxPath, const std::string& text) {
    return writeFile(boxPath, text) ? 0 : -1;
}

}  // namespace

void resetSettingsDefaults() {
    for (const Setting& s : kSettings) {
        if (s.number) {
            *s.number = s.start;
        } else {
            box::MutexLock g(gTextLock);
            copyText(s.text->data(), kTextSize, s.startText);
        }
    }
    version = kVersionStart;
    layoutCode = kLayoutCodeStart;
    video_out = kVideoOutStart;
    chnipDisplayenable = kDisplayEnableStart;
    circle_broadcast_enable_num = kCyclingStart;
    box::MutexLock g(gWinLock);
    for (box::GuardedText<QEL_URL_SIZE>& url : param) memset(url.data(), 0, QEL_URL_SIZE);
}

std::vector<std::string> settingsValues() {
    std::vector<std::string> out;
    for (const Setting& s : kSettings)
        out.push_back(std::string(settingsfiles::path(s.file)) + " " +
                      (s.number ? std::to_string(s.number->load()) : textOf(s)));
    out.push_back("version " + std::to_string(version.load()));
    out.push_back("windows " + std::to_string(layoutCode.load()));
    out.push_back("video_out " + std::to_string(video_out.load()));
    out.push_back("display enable " + std::to_string(chnipDisplayenable.load()));
    out.push_back("cycling " + std::to_string(circle_broadcast_enable_num.load()));
    box::MutexLock g(gWinLock);
    for (int i = 0; i < QEL_SLOTS; ++i) out.push_back("window " + std::string(param[i].data()));
    return out;
}

namespace {

// The text of a file's rows, one line each, in row order.
std::string fileText(settingsfiles::Id file) {
    std::string t;
    for (const Setting& s : kSettings) {
        if (s.file != file) continue;
        t += s.number ? line(*s.number) : textOf(s) + "\n";
    }
    return t;
}

// The value of one row from its line of the file, into the row; false, with a line in the log,
// when the line cannot be the row's one value.
bool loadRow(const Setting& row, settingslines::Reader& lines, const std::string& text) {
    switch (row.parse) {
        case Parse::Number: {
            int n = 0;
            if (!settingslines::numberLine(text, n)) {
                lines.report("a number", "is not a number",
                             "it and the values after it keep theirs");
                return false;
            }
            *row.number = n;
            return true;
        }
        case Parse::Word:
            if (text.empty() || text.find_first_of(" \t") != std::string::npos) {
                lines.report("a word", "is not one word", "it and the values after it keep theirs");
                return false;
            }
            break;
        case Parse::Line:
            if (text.empty()) return false;
            break;
    }
    box::MutexLock g(gTextLock);
    copyText(row.text->data(), kTextSize, text.c_str());
    return true;
}

// Reads a file's rows, a line each in row order; a line that cannot be its row's value keeps
// that value and every later one at theirs. False when the file is missing (or empty).
bool loadFile(settingsfiles::Id file) {
    const char* path = settingsfiles::path(file);
    std::string t;
    if (!readSettingsFile(path, t)) return false;
    settingslines::Reader lines(path, t);
    int got = 0, want = 0;
    bool reading = true;
    for (const Setting& row : kSettings) {
        if (row.file != file) continue;
        ++want;
        std::string text;
        // A Line row (the name) keeps the blanks around its text, so that a name saved with
        // them survives a restart as it was.
        if (reading) reading = row.parse == Parse::Line ? lines.nextWhole(text) : lines.next(text);
        if (reading) reading = loadRow(row, lines, text);
        if (reading) ++got;
    }
    reportShortFile(path, got, want);
    return true;
}

// The line a file's start prints after reading it.
void reportLoaded(settingsfiles::Id file) {
    switch (file) {
        case kCutEdge:
            printf("Read CutEdgeHor: %d   CutEdgeVer: %d \n", CutEdgeHor.load(), CutEdgeVer.load());
            break;
        case kAudio:
            printf("Read AudioOutput: %d \n", AudioOutput.load());
            break;
        case kSerial:
            printf("Serial_BaudRate: %d %d %d %d %s %d \n", Serial_BaudRate.load(),
                   Serial_DataBits.load(), Serial_Parity.load(), Serial_StopBits.load(),
                   textOf(kSettings[kDestIp]).c_str(), Serial_Enable.load());
            break;
        case kName:
            printf("decoder_Name: %s \n", textOf(kSettings[kDecoderName]).c_str());
            break;
        case kSplit:
            printf("iSplit_Num: %d \n", iSplit_Num.load());
            break;
        default:
            break;
    }
}

// Reads a Rows file into its rows, or makes it from them when it is missing or empty.
int startRowsFile(settingsfiles::Id file) QEL_REQUIRES(gVerbLock) {
    if (!loadFile(file)) return saveSettingsFile(file);
    reportLoaded(file);
    return 0;
}

}  // namespace

int saveSettingsFile(settingsfiles::Id file) {
    return writeSmall(settingsfiles::path(file), fileText(file));
}

int startSettingsFile(settingsfiles::Id file) {
    switch (settingsfiles::kFiles[file].start) {
        case Start::MainPair:
            return checkIni();
        case Start::Network:
            return checkNetIni();
        case Start::Rows:
        case Start::RowsOrStop:
            return startRowsFile(file);
        case Start::Player:
        case Start::Windows:
            break;
    }
    return 0;
}

bool startSettingsFiles(bool mainPair) {
    bool ok = true;
    bool mainPairDone = false, networkDone = false;
    for (const settingsfiles::File& f : settingsfiles::kFiles) {
        if ((f.start == Start::MainPair) != mainPair) continue;
        // One step serves each group of files; it runs at the group's first row.
        if (f.start == Start::MainPair || f.start == Start::Network) {
            bool& done = f.start == Start::MainPair ? mainPairDone : networkDone;
            if (done) continue;
            done = true;
        }
        const int result = startSettingsFile(f.id);
        if (result != 0 && (f.start == Start::MainPair || f.start == Start::RowsOrStop)) ok = false;
    }
    return ok;
}

void sweepSettingsTemporaries() {
    for (const std::string& name : box::removeStrayTemporaries(box::path("/mnt")))
        printf("removed the unfinished save /mnt/%s\n", name.c_str());
}

namespace {

// Reads the window slots of the main file, one URL a line after the counter's line. A URL is
// kept whole, blanks inside included (an earlier version stored such URLs), without the blanks,
// tabs and line ends around it; a line too long for a slot leaves its slot empty.
void loadSlots(settingslines::Reader& lines) {
    std::string url;
    for (int i = 0; i < QEL_SLOTS; ++i) {
        if (!lines.next(url, true)) {
            printf("%s ends before window slot %d: the slots from there on are empty\n", kMain, i);
            return;
        }
        if (url.size() >= QEL_URL_SIZE) {
            lines.report("a window slot's URL", "does not fit a slot", "the slot is left empty");
            continue;
        }
        box::MutexLock g(gWinLock);
        copyText(param[i].data(), QEL_URL_SIZE, url.c_str());
    }
}

// Reads the next number line of the main file into value; false, with a line in the log, when
// the line is missing or not a number (value is then left to the caller).
bool mainNumber(settingslines::Reader& lines, const char* what, const char* outcome, int& value) {
    std::string text;
    if (!lines.next(text, true)) {
        printf("%s has no line for the %s: %s\n", kMain, what, outcome);
        return false;
    }
    if (settingslines::numberLine(text, value)) return true;
    lines.report(what, "is not a number", outcome);
    return false;
}

// Reads the main file a value a line: the counter's line, the 32 window slots, the window
// layout, the output timing and the badge flag. Every value is read from its own line, so a line
// that cannot be read costs its own value only.
void loadMainFile(const std::string& text) {
    settingslines::Reader lines(kMain, text);
    std::string counterLine;
    lines.next(counterLine, true);
    loadSlots(lines);
    int v = 0;
    // The window verbs are served only under the window layout and no verb sets the layout, so a
    // layout that cannot be read takes the window layout a first start writes rather than leave
    // the decoder deaf to every window command.
    const std::string layoutTaken =
        "the window layout " + std::to_string(kWindowLayout) + " is taken";
    if (!mainNumber(lines, "window layout", layoutTaken.c_str(), v)) v = kWindowLayout;
    layoutCode = v;
    if (v == 1 || v == 4 || v == 8 || v == 16 || v == 32)
        circle_broadcast_enable_num = static_cast<unsigned long>(v);
    if (mainNumber(lines, "output timing", "the timing keeps its default", v)) video_out = v;
    // A first start's file has no badge line: the flag keeps its default until the first save.
    std::string flag;
    if (!lines.next(flag, true)) return;
    if (settingslines::numberLine(flag, v))
        chnipDisplayenable = static_cast<unsigned char>(v);
    else
        lines.report("badge flag", "is not a number", "the flag keeps its default");
}

}  // namespace

int checkIni() {
    version = 0;
    {
        box::MutexLock g(gWinLock);
        for (box::GuardedText<QEL_URL_SIZE>& url : param) memset(url.data(), 0, QEL_URL_SIZE);
    }
    std::string mainText, copyTextBuf;
    bool haveMain = readFile(kMain, mainText);
    bool haveCopy = readFile(kCopy, copyTextBuf);
    if (!haveMain && !haveCopy) {
        mainText = copyTextBuf = defaultMainFile();
        if (!writeFile(kMain, mainText)) {
            puts(kNoWrite);
            return -1;
        }
        if (!writeFile(kCopy, copyTextBuf)) {
            puts("mnt system unkown issue, and can not write backup file!");
            return -1;
        }
    } else if (!haveMain) {
        mainText = copyTextBuf;
        if (!writeFile(kMain, mainText)) {
            puts(kNoWrite);
            return -1;
        }
    } else if (!haveCopy) {
        copyTextBuf = mainText;
        if (!writeFile(kCopy, copyTextBuf)) {
            puts(kNoWrite);
            return -1;
        }
    }
    int mainCounter = 0, copyCounter = 0;
    bool mainOk = leadingCounter(mainText, mainCounter);
    bool copyOk = leadingCounter(copyTextBuf, copyCounter);
    if (!mainOk && !copyOk) {
        // Neither copy can win: start again from the pair of a first start rather than swap the
        // same bad content back and forth.
        puts("config.ini and config.bak are both unusable, default settings are created!");
        mainText = copyTextBuf = defaultMainFile();
        mainCounter = copyCounter = 1;
        mainOk = copyOk = true;
        if (!writeFile(kMain, mainText) || !writeFile(kCopy, copyTextBuf)) {
            puts(kNoWrite);
            return -1;
        }
    }
    // The higher counter wins; a copy without a counter loses.
    if (!copyOk || (mainOk && mainCounter > copyCounter)) {
        copyTextBuf = mainText;
        copyCounter = mainCounter;
        if (!writeFile(kCopy, copyTextBuf)) {
            puts(kNoWrite);
            return -1;
        }
    } else if (!mainOk || mainCounter < copyCounter) {
        mainText = copyTextBuf;
        mainCounter = copyCounter;
        if (!writeFile(kMain, mainText)) {
            puts(kNoWrite);
            return -1;
        }
    }
    puts("get parameters from ini files!");
    version = mainCounter;
    loadMainFile(mainText);
    return 0;
}

namespace {

// The URLs staged by a change not yet committed, by slot ("" for none).
std::string gStagedUrls[QEL_SLOTS] QEL_GUARDED_BY(gVerbLock);

}  // namespace

void holdStagedUrl(int slot, const char* url) {
    if (slot >= 0 && slot < QEL_SLOTS) gStagedUrls[slot] = url;
}

const char* stagedUrl(int slot) {
    if (slot < 0 || slot >= QEL_SLOTS || gStagedUrls[slot].empty()) return nullptr;
    return gStagedUrls[slot].c_str();
}

void dropStagedUrls() {
    for (std::string& u : gStagedUrls) u.clear();
}

int saveIni() {
    return saveIniWith(-1, nullptr);
}

int saveIniWith(int slot, const char* url) {
    if (version == -1) remove(box::path(kCopy).c_str());
    const int next = version + 1;
    std::string t = line(next);
    {
        box::MutexLock g(gWinLock);
        for (int i = 0; i < QEL_SLOTS; ++i) {
            const char* staged = stagedUrl(i);
            const char* u = i == slot && url != nullptr ? url : staged ? staged : param[i].data();
            // Only the six windows that can carry a stream keep their URL.
            bool kept = hasChannel(i) && u[0] != 0;
            t += std::string(kept ? u : kUnusedWindow) + "\n";
        }
    }
    t += line(layoutCode) + line(video_out) + line(chnipDisplayenable);
    // A new main file beside an old copy would win at the next start (its counter is higher):
    // when the copy cannot be written, the main file gets its old text back.
    std::string before;
    bool haveBefore = readFile(kMain, before);
    if (!writeFile(kMain, t)) {
        puts(kNoWrite);
        return -1;
    }
    if (!writeFile(kCopy, t)) {
        puts(kNoWrite);
        if (!haveBefore || !writeFile(kMain, before)) remove(box::path(kMain).c_str());
        return -1;
    }
    version = next;
    return 0;
}

int saveDecoderName(const char* name) {
    return writeSmall(settingsfiles::path(kName), std::string(name) + "\n");
}

namespace {

// The commands of the network start-up files; each is followed by a blank and its value.
constexpr char kMacCommand[] = "ifconfig eth0 hw ether";
constexpr char kNetmaskCommand[] = "ifconfig eth0 netmask";
constexpr char kGatewayCommand[] = "route add default gw";

// The token of a start-up file's first line that follows the command text given; empty when there
// is none.
template <size_t N>
std::string tokenAfter(const std::string& text, const char (&)[N]) {
    const size_t prefixLen = N - 1;
    std::string first = text.substr(0, text.find('\n'));
    if (first.size() > 255) first.resize(255);
    if (first.size() <= prefixLen) return "";
    Scanner s(first.substr(prefixLen));
    std::string tok;
    s.token(tok);
    return tok;
}

// Writes one network start-up file (no line end) and makes it executable.
bool writeStartupFile(const char* boxPath, const std::string& command) {
    if (!writeFile(boxPath, command)) return false;
    box::system(std::string("chmod +x ") + boxPath);
    return true;
}

}  // namespace

int checkNetIni() {
    netPm net;
    {
        box::MutexLock g(gNetLock);
        net = MyNetParam;
    }
    std::string t;
    if (!exists("/mnt/IPConfig") &&
        !writeStartupFile("/mnt/IPConfig", std::string("ifconfig eth0 ") + net.IP))
        return -1;

    if (readFile("/mnt/MacConfig", t)) {
        std::string mac = tokenAfter(t, kMacCommand);
        if (!(mac.size() > 16 &&
              checkValidMAC(reinterpret_cast<const unsigned char*>(mac.c_str())) == 0)) {
            if (!writeStartupFile("/mnt/MacConfig", std::string(kMacCommand) + " " + net.Mac))
                return -1;
            printf("MyNetParam.Mac: %s \n", net.Mac);
        }
    } else {
        if (checkValidMAC(reinterpret_cast<const unsigned char*>(net.Mac)) != 0) {
            writeFile("/mnt/MacConfig", "");
            return -1;
        }
        if (!writeStartupFile("/mnt/MacConfig", std::string(kMacCommand) + " " + net.Mac))
            return -1;
        printf("MyNetParam.Mac: %s \n", net.Mac);
    }

    if (!readFile("/mnt/NetmaskConfig", t) || tokenAfter(t, kNetmaskCommand).empty()) {
        if (!writeStartupFile("/mnt/NetmaskConfig",
                              std::string(kNetmaskCommand) + " " + net.Netmask))
            return -1;
    }
    if (!readFile("/mnt/GatewayConfig", t) || tokenAfter(t, kGatewayCommand).empty()) {
        if (!writeStartupFile("/mnt/GatewayConfig",
                              std::string(kGatewayCommand) + " " + net.Gateway))
            return -1;
    }
    return 0;
}

namespace {

// Sets line id of a line-indexed script of count lines; a new script is made executable.
int writeScriptLine(const char* boxPath, int count, const char* string, int id) {
    if (id < 0 || id >= count || string == nullptr) return -1;
    std::string old, text;
    if (readFile(boxPath, old)) {
        size_t p = 0;
        for (int i = 0; i < count; ++i) {
            std::string cur;
            if (p < old.size()) {
                size_t nl = old.find('\n', p);
                size_t end = nl == std::string::npos ? old.size() : nl + 1;
                cur = old.substr(p, end - p);
                p = end;
            }
            text += i == id ? std::string(string) + "\n" : cur;
        }
        if (!writeFile(boxPath, text.substr(0, 255))) return -1;
        return 0;
    }
    for (int i = 0; i < count; ++i) text += (i == id ? std::string(string) : "") + "\n";
    if (!writeFile(boxPath, text.substr(0, 255))) return -1;
    box::system(std::string("chmod 777 ") + boxPath);
    return 0;
}

}  // namespace

int iWriteTofile(const char* string, int id) {
    return writeScriptLine("/mnt/ifconfig.sh", 4, string, id);
}

int iWrite_GW(const char* string, int id) {
    return writeScriptLine("/mnt/gateway.sh", 2, string, id);
}

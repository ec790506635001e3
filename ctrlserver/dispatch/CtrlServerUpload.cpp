// The upload and update commands: device discovery, the upload of a file in hexadecimal text
// blocks into /dev/tftpboot (firmware archives, pictures, device lists), the firmware and
// resource updates the devices fetch from there, and the application of a device list.
//
// An upload is written to a hidden part file and takes its name only when its stop accepts it,
// so an abandoned or refused upload leaves every stored file as it was, and nothing of its own:
// the area's bound counts the files that stay, and a refused file would stay uncounted. Operator
// names are reduced to a plain file name of a few safe characters before any path or shell text is
// made of them: the archive test is the one shell command they reach.
//
// The upload area and the archive test's unpack area are RAM on the box, so both are bounded:
// an upload may not take the area past kAreaMax, and an archive is listed before it is
// unpacked, its members summed against kUnpackMax and counted against kMembersMax. The listing
// and the unpack are bounded in time too, and a refused listing's tar is killed at once rather
// than left to read the rest of a stream that may unpack to gigabytes. The test runs beside the
// command thread, so no other operator waits for it; its upload's stop is answered when it
// ends, and its connection's next command, and any new upload start, wait until then. The test
// unpacks only the archive's regular files, by name: no device node, link or directory entry (a
// "./" entry would set the mode of the unpack folder itself) is made.
#include <dirent.h>
#include <ftw.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "box/Box.h"
#include "box/Log.h"
#include "device/DevServer.h"
#include "device/DevServerText.h"
#include "dispatch/CtrlServerDispatch.h"
#include "dispatch/JpegUtil.h"
#include "dispatch/UploadArchive.h"
#include "reply/ReplyBuilders.h"

namespace dispatch {

namespace {

const char* const kUploadDir = CtrlServer::kUploadDir;
const char* const kPartName = CtrlServer::kUploadPartName;
const char kUntarDir[] = "/dev/tftpbootuntar";
const char kTarLog[] = "/dev/tftpboot/log";
const char kUnpackList[] = "/dev/tftpboot/.unpack.list";
// One upload holds at most this much.
const size_t kUploadMax = 64u * 1024 * 1024;
// Everything the upload area keeps, with the upload in progress: two firmware archives of the
// largest size, and room for pictures, lists and the archive test's log.
const size_t kAreaMax = 144u * 1024 * 1024;
// What an archive's members may take unpacked, how many there may be, and how long the
// listing may take.
const unsigned long long kUnpackMax = 128ull * 1024 * 1024;
const size_t kMembersMax = 4096;
const int kListingSeconds = 10;
// A stored path is "/dev/tftpboot/<name>" in a 260-byte buffer on the box.
const size_t kNameMax = 245;
// The decoded bytes of a block are written in pieces of this size.
const size_t kBlockBuffer = 75000;
// Pictures: the wall's full-screen size, and at most 2 MiB.
const unsigned kPictureWidth = 1920;
const unsigned kPictureHeight = 1080;
const long kPictureMax = 2097152;
// Archive test: how much of tar's error output is read.
const size_t kTarLogRead = 1024;
// Device lists: lines, line buffer, field buffer, longest name; pause after each line sent.
const int kCsvLines = 200;
const size_t kCsvLineBuffer = 256;
const size_t kCsvFieldMax = 63;
const size_t kCsvNameMax = 8;
const unsigned kCsvPauseUs = 10000;
// A firmware target is read into a 20-byte buffer.
const size_t kTargetMax = 19;

// The line logged when a file the upload path reads cannot be opened.
void logCannotOpen(const std::string& boxPath) {
    box::logLineTo(stdout, "upload", "cannot open %s", boxPath.c_str());
}

std::string boxFile(const std::string& name) {
    return box::path(std::string(kUploadDir) + "/" + name);
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool holds(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// An operator's file name as stored: the text after its last '/' or '\' (its line end left
// out). Empty when that is not a plain name of at most kNameMax bytes of [A-Za-z0-9._+-], or is
// "." or "..", or starts with '.' (hidden, the part file among them) or '-' (an option to the
// archive test).
std::string uploadNameOf(const char* text) {
    // A script's command comes with its line end, which is no part of the name.
    std::string name = withoutLineEnd(text ? text : "");
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    if (name.empty() || name.size() > kNameMax || name[0] == '.' || name[0] == '-') return "";
    for (char ch : name) {
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                        (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '+' ||
                        ch == '-';
        if (!ok) return "";
    }
    return name;
}

// The text at offset from the command's start; the empty text at its end when shorter.
const char* at(const char* cmd, size_t offset) {
    const size_t n = strlen(cmd);
    return cmd + (offset < n ? offset : n);
}

// Whether the stored file f belongs to one of the new file name's families (older firmware of
// its kind, the other pictures or lists), which the upload area keeps one of each.
bool inFamily(const std::string& name, const std::string& f) {
    if (f.empty() || f[0] == '.') return false;  // as the shell's '*' would
    if (startsWith(name, "TX_Update") && startsWith(f, "TX_Update")) return true;
    if (startsWith(name, "RX_Update") && startsWith(f, "RX_Update")) return true;
    if (holds(name, ".jpg")) return endsWith(f, ".jpg");
    if (holds(name, ".csv")) return endsWith(f, ".csv");
    return false;
}

// Calls f(name in the upload area, its lstat) for every entry but "." and "..".
template <class F>
void eachStored(F f) {
    const std::string dir = box::path(kUploadDir);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (struct dirent* ent = readdir(d))
        if (strcmp(ent->d_name, ".") != 0 && strcmp(ent->d_name, "..") != 0)
            names.push_back(ent->d_name);
    closedir(d);
    for (const std::string& n : names) {
        struct stat st;
        if (lstat((dir + "/" + n).c_str(), &st) == 0) f(n, st);
    }
}

// Removes the stored files of the new file's families.
void removeFamily(const std::string& name) {
    eachStored([&](const std::string& f, const struct stat& st) {
        if (inFamily(name, f) && !S_ISDIR(st.st_mode)) unlink(boxFile(f).c_str());
    });
}

// The bytes the upload area keeps besides the upload in progress and the files its keeping
// would replace.
unsigned long long storedBesides(const std::string& name) {
    unsigned long long total = 0;
    eachStored([&](const std::string& f, const struct stat& st) {
        if (S_ISREG(st.st_mode) && f != kPartName && f != name && !inFamily(name, f))
            total += static_cast<unsigned long long>(st.st_size);
    });
    return total;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW* ftw) {
    if (ftw->level > 0) ::remove(path);
    return 0;
}

// Empties the archive test area (links are removed, never followed).
void emptyUntarDir() {
    const std::string dir = box::path(kUntarDir);
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Which connection sent the command: its tag, and where the front end has one, the connection
// behind it (a socket number passes to later connections; the two front ends count their
// connections each on their own).
std::string connectionOf(const Command& c) {
    const CtrlServer& s = c.server;
    return c.tag() + std::to_string(s.commandOrigin.connection) + "@" +
           std::to_string(reinterpret_cast<uintptr_t>(s.commandFrom));
}

// The host that sent the command (network order); 0 stands for every command that came with no
// address (the serial port).
uint32_t hostOf(const Command& c) {
    uint32_t host = 0;
    return clientAddress(c, host) ? host : 0;
}

// Who may add to or end the upload in progress, told by the connection its client last sent
// on (the feeder). While the client can still send on it, only it may, with one exception:
// a client that sends each command on a connection of its own and leaves them open (a Node.js
// or Python helper) moves on to a connection opened after the feeder, of the same front end,
// while the feeder has carried only the one command. Any other connection, of its host too, is
// another client (another page behind the same address, the same page reloaded), and so is
// every new connection once another client of the host is known to be at work. Once the
// client cannot send on the feeder any more (a script that closes each connection), the host's
// other connections may, but for those whose upload a later start replaced. Another host's
// blocks and stop would mix its bytes into the file or cut it short.
enum class Feed { None, Starter, ByAddress, Handover };

bool movesOn(const CtrlServer& s) {
    return s.uploadFeederCommands == 1 && s.uploadOtherClient.empty() && s.commandFrom &&
           s.commandFrom == s.uploadFeederQueue &&
           s.commandOrigin.connection > s.uploadFeederSerial;
}

Feed feedOf(CtrlServer& s, const Command& c) {
    if (!s.uploadFile || hostOf(c) != s.uploadHost) return Feed::None;
    const std::string who = connectionOf(c);
    if (who == s.uploadTag) return Feed::Starter;
    if (std::find(s.uploadsReplaced.begin(), s.uploadsReplaced.end(), who) !=
        s.uploadsReplaced.end())
        return Feed::None;
    if (!s.uploadStarter.open()) return Feed::ByAddress;
    return movesOn(s) ? Feed::Handover : Feed::None;
}

// Makes the command's connection the one the upload's client last sent on.
void feedFrom(Command& c) {
    CtrlServer& s = c.server;
    s.uploadTag = connectionOf(c);
    s.uploadFeederQueue = s.commandFrom;
    s.uploadFeederSerial = s.commandOrigin.connection;
    s.uploadFeederCommands = 1;
    s.uploadStarter.watch(c.tagged() ? atoi(c.tag().c_str()) : -1, hostOf(c));
}

// Takes a block or stop into the upload as feed says, noting how its client sends. A block or
// stop of the upload's host that is not taken is another client of that host at work: should
// the upload take blocks from the host's other connections, some of them may be that client's.
bool take(Command& c, Feed feed) {
    CtrlServer& s = c.server;
    switch (feed) {
        case Feed::Starter:
            if (++s.uploadFeederCommands > 1) s.uploadKeepsConnections = true;
            return true;
        case Feed::Handover:
        case Feed::ByAddress:
            (feed == Feed::Handover ? s.uploadKeepsConnections : s.uploadClosesConnections) = true;
            s.uploadByAddress = true;
            feedFrom(c);
            return true;
        case Feed::None:
            break;
    }
    if (s.uploadFile && hostOf(c) == s.uploadHost && s.uploadOtherClient.empty())
        s.uploadOtherClient = "another connection of its host sent a block or stop meanwhile";
    return false;
}

// Forgets the upload in progress, if any (its part file is left as it is). The replaced
// connections stay refused.
void forgetUpload(CtrlServer& s) {
    s.uploadFile = nullptr;
    s.uploadName.clear();
    s.uploadTag.clear();
    s.uploadHost = 0;
    s.uploadStarter.reset();
    s.uploadFeederQueue = nullptr;
    s.uploadFeederSerial = 0;
    s.uploadFeederCommands = 0;
    s.uploadKeepsConnections = false;
    s.uploadClosesConnections = false;
    s.uploadByAddress = false;
    s.uploadOtherClient.clear();
    s.uploadBytes = 0;
}

// Drops the upload in progress, if any, and its part file.
void abandonUpload(CtrlServer& s) {
    if (s.uploadFile) fclose(s.uploadFile);
    forgetUpload(s);
    unlink(boxFile(kPartName).c_str());
}

// Whether the client of the upload in progress has gone: it was seen keeping its connections
// open (a page, a script on one connection, a helper that leaves each open), never closing
// one to send on the next, and it can no longer send on the last one it used.
bool uploaderGone(CtrlServer& s) {
    return s.uploadKeepsConnections && !s.uploadClosesConnections && !s.uploadStarter.open();
}

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// Stores the finished upload under its name, first removing the older files it replaces.
bool keepUpload(const std::string& name) {
    removeFamily(name);
    if (rename(boxFile(kPartName).c_str(), boxFile(name).c_str()) == 0) return true;
    unlink(boxFile(kPartName).c_str());
    return false;
}

// Kills the command behind a stream when it has not been stopped within its time.
class CommandTimer {
public:
    CommandTimer(FILE* stream, int seconds)
        : thread([this, stream, seconds] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopped; })) {
                  expired = true;
                  box::pkill(stream);
              }
          }) {}
    ~CommandTimer() { stop(); }
    // Ends the timer; true when the time had run out and the command was killed.
    bool stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
        return expired;
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    bool expired = false;
    std::thread thread;
};

// Lists the archive (a box path) through the door and gathers the regular files the test
// unpacks; false, with the reason logged under the upload's name, when tar cannot list it in
// time or its members would take too much.
bool listArchive(CtrlServer& s, const std::string& name, const std::string& file,
                 uploadarchive::Listing& listing) {
    const std::string cmd = "tar -ztvf '" + file + "' 2> " + kTarLog;
    FILE* in = box::popen(cmd);
    bool ok = false, late = false;
    if (in) {
        CommandTimer timer(in, kListingSeconds);
        ok = uploadarchive::readListing(in, kUnpackMax, listing, kMembersMax);
        late = timer.stop();
        // The rest of a refused listing is not waited for.
        if (!ok) box::pkill(in);
    }
    const int status = in ? box::pclose(in) : -1;
    if (late) {
        ok = false;
        listing.why = "listing took more than " + std::to_string(kListingSeconds) + " s";
    }
    if (ok && status != 0) listing.why = "tar could not list it";
    if (ok && listing.members == 0) listing.why = "no member";
    ok = ok && status == 0 && listing.members > 0;
    if (!ok) s.envir() << "archive test of " << name.c_str() << ": " << listing.why.c_str() << "\n";
    return ok;
}

// The archive test of the upload called name, held in file (a box path): lists the archive,
// then unpacks its regular files into the test area and looks at tar's error output.
bool archiveExtracts(CtrlServer& s, const std::string& name, const std::string& file) {
    uploadarchive::Listing listing;
    if (!listArchive(s, name, file, listing)) return false;
    // An empty name list would unpack everything: nothing is left to unpack then.
    if (listing.files.empty()) return true;
    {
        FILE* list = fopen(box::path(kUnpackList).c_str(), "w");
        if (!list) return false;
        for (const std::string& f : listing.files) fprintf(list, "%s\n", f.c_str());
        if (fclose(list) != 0) {
            unlink(box::path(kUnpackList).c_str());
            return false;
        }
    }
    box::makeDirs(kUntarDir);
    const std::string cmd =
        "tar -zxvf '" + file + "' -C " + kUntarDir + "/ -T " + kUnpackList + " 2> " + kTarLog;
    // The listing bounded what the unpack makes (only its regular files, by name); the unpack is
    // bounded in time as the listing is, and nothing waits after it: the command thread serves
    // every operator meanwhile.
    FILE* out = box::popen(cmd);
    int status = -1;
    bool late = false;
    if (out) {
        CommandTimer timer(out, kListingSeconds);
        char names[4096];
        while (fread(names, 1, sizeof names, out) > 0) {
        }
        late = timer.stop();
        status = box::pclose(out);
    }
    if (late)
        s.envir() << "archive test of " << name.c_str() << ": unpack took more than "
                  << kListingSeconds << " s\n";
    printf("strCmd: %s\n", cmd.c_str());
    fflush(stdout);
    char log[kTarLogRead + 1] = {0};
    if (FILE* f = fopen(box::path(kTarLog).c_str(), "rb")) {
        const size_t n = fread(log, 1, kTarLogRead, f);
        log[n] = '\0';
        fclose(f);
    } else {
        logCannotOpen(kTarLog);
    }
    emptyUntarDir();
    unlink(box::path(kUnpackList).c_str());
    const bool damaged = strstr(log, "crc error") || strstr(log, "tar: Error") ||
                         strstr(log, "tar: invalid tar magic");
    if (status != 0)
        s.envir() << "archive test of " << name.c_str() << " exited " << status << "\n";
    return !damaged && !late && status == 0;
}

// Tests the archive an upload stop closed and keeps it as name when it passes; false, with
// the part file gone, when it is refused.
bool testAndKeepArchive(CtrlServer& s, const std::string& name) {
    // Tested before it is kept: a refused archive leaves the firmware it would have replaced
    // where it was.
    if (archiveExtracts(s, name, std::string(kUploadDir) + "/" + kPartName))
        return keepUpload(name);
    unlink(boxFile(kPartName).c_str());
    return false;
}

// Runs the archive test beside the command thread, which serves every other command
// meanwhile: the stop's answer, the same acknowledgement it would have had at once, is queued
// to its connection when the test ends. That connection's next commands and every new upload
// start are held back until then, so nothing else touches the part file.
void testArchiveBeside(Command& c, const std::string& name, const std::string& echo) {
    CtrlServer& s = c.server;
    if (s.archiveCheck.joinable()) s.archiveCheck.join();  // ended: no upload ran since
    s.uploadStartWait.archiveTestStarts();
    CommandQueue* replies = s.commandReplies;
    const CommandOrigin origin = s.commandOrigin;
    const std::string tag = c.tag();
    // Its connection stays unserved, and its next commands wait, until the answer is queued:
    // its answers keep their order, and a client that closed its side after the stop (a
    // script) is kept until the answer has left.
    CommandQueue* from = s.commandFrom;
    const CommandQueue::Held hold = from ? from->HoldTaken() : CommandQueue::Held();
    s.archiveCheck = std::thread([&s, name, echo, replies, origin, tag, from, hold] {
        const bool ok = testAndKeepArchive(s, name);
        std::string text = echo;
        std::vector<char> out(kReplyBufferSize, '\0');
        BuildAckJsonString(ok ? 1 : 0, &text[0], out.data(), out.size() - tag.size());
        const std::string entry = tag + out.data();
        replies->AddNode(reinterpret_cast<unsigned char*>(const_cast<char*>(entry.data())),
                         static_cast<int>(entry.size()), origin);
        if (from) from->ReleaseHeld(hold);
        s.uploadStartWait.archiveTestEnds();
    });
}

// Whether text matches a stored POSIX basic expression, compiled once.
bool matchesPattern(const char* pattern, regex_t& re, bool& compiled, const std::string& text) {
    if (!compiled) compiled = regcomp(&re, pattern, 0) == 0;
    if (!compiled) return false;
    regmatch_t m[10];
    return regexec(&re, text.c_str(), 10, m, 0) == 0;
}

bool checkValidMAC(const std::string& text) {
    static regex_t re;
    static bool compiled = false;
    return matchesPattern("^[0-9A-Fa-f]\\([0-9A-Fa-f]\\:[0-9A-Fa-f]\\)\\{5\\}[0-9A-Fa-f]$", re,
                          compiled, text);
}

bool checkValidIP(const std::string& text) {
    static regex_t re;
    static bool compiled = false;
    return matchesPattern("^[0-9]\\{1,3\\}\\.[0-9]\\{1,3\\}\\.[0-9]\\{1,3\\}\\.[0-9]\\{1,3\\}$", re,
                          compiled, text);
}

// Applies the fields of one device-list line, in order, empty ones skipped: MAC, IP, name,
// netmask, gateway. False when the line is skipped.
bool applyCsvFields(Command& c, const std::vector<std::string>& fields) {
    std::vector<std::string> f;
    for (size_t i = 0; i < fields.size() && f.size() < 5; ++i) {
        if (fields[i].size() > kCsvFieldMax) return false;
        if (!fields[i].empty()) f.push_back(devtext::csvCell(fields[i]));
    }
    f.resize(5);
    const std::string &mac = f[0], &ip = f[1], &name = f[2], &mask = f[3], &gateway = f[4];
    printf("Mac: %s   Ip: %s   Name :%s   NetMask: %s   Gateway: %s   \n", mac.c_str(), ip.c_str(),
           name.c_str(), mask.c_str(), gateway.c_str());
    printf("NetMask_Len: %d   GatewayLen: %d   \n", int(mask.size()), int(gateway.size()));
    // A line end or another control byte read inside quotes is no part of a name.
    if (!checkValidMAC(mac) || !checkValidIP(ip) || !checkValidIP(mask) || !checkValidIP(gateway) ||
        name.size() > kCsvNameMax || devtext::withoutControlBytes(name) != name)
        return false;
    char text[kCsvLineBuffer + 64];
    snprintf(text, sizeof text, "config set netandname params %s %s %s %s %s", mac.c_str(),
             ip.c_str(), mask.c_str(), gateway.c_str(), name.c_str());
    ArrayList<Param> values;
    c.dev().cmdDev(text, values, 1);
    usleep(kCsvPauseUs);
    return true;
}

// Applies one device-list line as written without quotes (its line end already turned into
// ','): split at every comma.
bool applyCsvLine(Command& c, char* line) {
    std::vector<std::string> f;
    for (char* p = line; *p && f.size() < 5;) {
        char* comma = strchr(p, ',');
        const size_t n = comma ? static_cast<size_t>(comma - p) : strlen(p);
        if (n > kCsvFieldMax) return false;
        if (n > 0) f.emplace_back(p, n);
        p += n + (comma ? 1 : 0);
    }
    return applyCsvFields(c, f);
}

enum class CsvRecord { Whole, Open, Malformed };

// Splits a device-list record as RFC 4180 reads it: a field that starts with '"' runs to the
// next lone '"' (a doubled one stands for one quote; commas and line ends inside are text) and
// must be followed by ',' or the record's end; any other field runs to the next ','. Blanks and
// line ends after the last field are no part of it. Open: a quoted field has not ended.
CsvRecord splitCsvRecord(const std::string& rec, std::vector<std::string>& fields) {
    fields.clear();
    const size_t n = rec.size();
    auto onlyEndAfter = [&](size_t i) {
        return rec.find_first_not_of(" \t\r\n", i) == std::string::npos;
    };
    size_t i = 0;
    for (;;) {
        std::string f;
        if (i < n && rec[i] == '"') {
            for (++i;; ++i) {
                if (i >= n) return CsvRecord::Open;
                if (rec[i] != '"') {
                    f += rec[i];
                } else if (i + 1 < n && rec[i + 1] == '"') {
                    f += '"';
                    ++i;
                } else {
                    break;
                }
            }
            ++i;  // past the closing quote
            fields.push_back(f);
            if (onlyEndAfter(i)) return CsvRecord::Whole;
            if (rec[i] != ',') return CsvRecord::Malformed;
            ++i;
            continue;
        }
        const size_t comma = rec.find(',', i);
        if (comma == std::string::npos) {
            f = rec.substr(i);
            f.erase(f.find_last_not_of(" \t\r\n") + 1);
            fields.push_back(f);
            return CsvRecord::Whole;
        }
        fields.push_back(rec.substr(i, comma - i));
        i = comma + 1;
        if (onlyEndAfter(i)) return CsvRecord::Whole;
    }
}

// The lines of a device list as the import reads them: at most kCsvLines, each at most
// kCsvLineBuffer - 1 bytes with its line end (a longer one is read as a line too long, and
// skipped whole). Lines read ahead can be given back.
class CsvLines {
public:
    struct Line {
        std::string text;
        bool tooLong = false;
    };
    explicit CsvLines(FILE* in) : f(in) {}

    bool next(Line& out) {
        if (!ahead.empty()) {
            out = ahead.front();
            ahead.pop_front();
            return true;
        }
        if (taken >= kCsvLines) return false;
        char line[kCsvLineBuffer] = {0};
        if (!fgets(line, sizeof line, f)) return false;
        ++taken;
        size_t len = strlen(line);
        out.text.assign(line, len);
        out.tooLong = false;
        if (len == sizeof line - 1 && line[len - 1] != '\n' && !feof(f)) {
            int ch;
            while ((ch = fgetc(f)) != EOF && ch != '\n') {
            }
            out.tooLong = true;
        }
        return true;
    }
    void giveBack(const std::vector<Line>& lines) {
        ahead.insert(ahead.begin(), lines.begin(), lines.end());
    }

private:
    FILE* f;
    int taken = 0;
    std::deque<Line> ahead;
};

// Applies one line as the lists without quotes are read: its last four bytes, each that is a
// blank, a tab or a line end, turned into ','.
void applyPlainCsvLine(Command& c, std::string text) {
    const size_t len = text.size();
    for (size_t k = len > 4 ? len - 4 : 0; k < len; ++k)
        if (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n') text[k] = ',';
    printf("strGet:%s \n", text.c_str());
    text.push_back('\0');
    applyCsvLine(c, &text[0]);
}
// The shared part of "update firmware" and "update res": target, file, size and type.
int runUpdate(Command& c, size_t targetOffset, bool firmware) {
    const std::string echo = c.whole();
    Words target;
    const bool targetFits = readWords(at(c.cmd, targetOffset), 1, kTargetMax, target);
    std::string file;
    if (const char* with = strstr(c.cmd, "with")) {
        Words w;
        if (readWords(at(with, 5), 1, kNameMax, w)) file = uploadNameOf(w.at(0).c_str());
    }
    // Size and type point into the command: the size still holds "type ..." after it.
    char* size = nullptr;
    char* type = nullptr;
    if (char* p = strstr(c.cmd, "filesize")) size = const_cast<char*>(at(p, 9));
    if (char* p = strstr(c.cmd, "type")) type = const_cast<char*>(at(p, 5));
    // The devices are sent to fetch only a file the upload area keeps: an upload that was not
    // kept (refused, or not stopped yet) leaves nothing by its name to be sent.
    struct stat st;
    const bool stored =
        !file.empty() && stat(boxFile(file).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!file.empty() && !stored) logCannotOpen(std::string(kUploadDir) + "/" + file);
    bool ok = false;
    if (targetFits && !target.words.empty() && stored) {
        std::string t = target.at(0);
        ok = firmware ? c.dev().blUpdateFirmware(&t[0], &file[0], size, type)
                      : c.dev().blUpdateRes(&t[0], &file[0], size, type);
    }
    c.ack(ok, echo);
    return 1;
}

// Why an upload the command's start replaces may have another client's blocks mixed into the
// new one ("" when none is known to): the replaced client is of the same host and may still be
// at work, or another client of the host was already. A replaced client that has gone is not at
// work, unless the start came on the port it used: there a page whose connection dropped, come
// back on a new one, would be taken for a client that leaves each connection open.
std::string otherClientAtStart(CtrlServer& s, const Command& c) {
    if (!s.uploadFile || s.uploadHost != hostOf(c)) return "";
    if (s.uploadTag == connectionOf(c)) return s.uploadOtherClient;
    if (!uploaderGone(s) || s.uploadFeederQueue == s.commandFrom)
        return "its start replaced another client's upload of its host";
    s.envir() << "upload of " << s.uploadName.c_str() << ": its client has gone\n";
    return s.uploadOtherClient;
}

// Why the block's bytes are not taken, its upload taken to be the command's ("" when they are
// written). The payload must hold the 2n digits, all hexadecimal; the upload and the area stay
// within their bounds.
std::string blockRefusal(CtrlServer& s, const char* bar, int n) {
    if (!bar) return "a block without its bar";
    const char* hex = bar + 1;
    // A count that cannot be read, or is below 0, writes nothing: refused when bytes came with
    // it, which would otherwise be lost under a success.
    if (n < 0) return hex[strspn(hex, " \t\r\n")] ? "a block whose count cannot be read" : "";
    if (n == 0) return "";
    if (static_cast<size_t>(n) > strlen(hex) / 2) return "a block shorter than its count";
    for (size_t i = 0; i < 2 * static_cast<size_t>(n); ++i)
        if (hexValue(hex[i]) < 0) return "a block that is not hexadecimal";
    if (s.uploadBytes + static_cast<size_t>(n) > kUploadMax)
        return "it exceeds " + std::to_string(kUploadMax) + " bytes";
    if (storedBesides(s.uploadName) + s.uploadBytes + static_cast<size_t>(n) > kAreaMax)
        return "the upload area would pass " + std::to_string(kAreaMax) + " bytes";
    if (s.ProcessFile(hex, n) != 1) return "write failed";
    return "";
}

// Why the stop's upload is not kept before its file is looked at ("" when it may be), the stop
// taken to be of the upload's own client.
std::string stopRefusal(CtrlServer& s, const std::string& name) {
    if (name != s.uploadName) return "a stop of another file";
    // Blocks taken by the host's address alone, while another client of the host was at work,
    // may be that client's: the file is not kept rather than kept mixed.
    if (s.uploadByAddress && !s.uploadOtherClient.empty())
        return "its blocks came on several connections of its host, and " + s.uploadOtherClient;
    return "";
}

}  // namespace

int updateGetDevices(Command& c, const Entry&) {
    const std::string echo = c.whole();
    ArrayList<Device> found;
    const int n = c.dev().iFindQelDevices(7, found, 1);
    if (n > 0) {
        BuildDevlistJsonString(found, c.out(), c.outSize());
        c.queue();
    }
    c.ack(n > 0, echo);
    return 1;
}

int uploadStart(Command& c, const Entry&) {
    const std::string echo = c.whole();
    const std::string name = uploadNameOf(at(c.cmd, 18));
    if (name.empty()) {
        c.ack(false, echo);
        return 1;
    }
    CtrlServer& s = c.server;
    // The command thread holds a start back while an archive test runs on the part file; this
    // only collects the test's ended thread (or waits for its last instants).
    if (s.archiveCheck.joinable()) s.archiveCheck.join();
    // One upload at a time: a start from any host replaces the one in progress, whose part file
    // goes with it (a truncated firmware image is never kept). The connection its client last
    // sent on is refused from then on until it starts anew, and its host's other connections
    // are refused as every host's but the new owner's are. When the new owner is the replaced
    // upload's host, the replaced client may go on sending on new connections, which cannot be
    // told from the new owner's own, unless it has gone.
    const std::string who = connectionOf(c);
    const uint32_t host = hostOf(c);
    std::deque<std::string> replaced = s.uploadsReplaced;
    if (s.uploadFile && (s.uploadHost != host || s.uploadTag != who))
        s.envir() << "upload of " << s.uploadName.c_str() << " replaced by another "
                  << (s.uploadHost != host ? "host" : "connection")
                  << "'s start; its part removed\n";
    if (s.uploadFile && s.uploadTag != who) replaced.push_back(s.uploadTag);
    const std::string otherClient = otherClientAtStart(s, c);
    while (replaced.size() > CtrlServer::kUploadsReplacedKept) replaced.pop_front();
    replaced.erase(std::remove(replaced.begin(), replaced.end(), who), replaced.end());
    // An earlier unfinished upload is abandoned, and a part file left behind swept.
    abandonUpload(s);
    s.uploadsReplaced = replaced;
    box::makeDirs(kUploadDir);
    s.uploadFile = fopen(boxFile(kPartName).c_str(), "wb");
    if (s.uploadFile) {
        s.uploadName = name;
        s.uploadHost = host;
        s.uploadOtherClient = otherClient;
        feedFrom(c);
    }
    c.ack(s.uploadFile != nullptr, echo);
    return 1;
}

int uploadBlock(Command& c, const Entry&) {
    char* bar = strchr(c.cmd, '|');
    const std::string echo = bar ? c.upTo(bar) : c.whole();
    CtrlServer& s = c.server;
    if (!take(c, feedOf(s, c))) {
        c.ack(false, echo);
        return 1;
    }
    int first = 0, n = 0;
    if (sscanf(at(c.cmd, 17), "%d,%d", &first, &n) < 2) n = -1;
    // A block of the upload's own client that is refused ends its upload: a file kept at its
    // stop would lack that block.
    const std::string why = blockRefusal(s, bar, n);
    if (!why.empty()) {
        s.envir() << "upload of " << s.uploadName.c_str() << ": " << why.c_str() << ", abandoned\n";
        abandonUpload(s);
    }
    c.ack(why.empty(), echo);
    return 1;
}

int uploadStop(Command& c, const Entry&) {
    const std::string echo = c.whole();
    CtrlServer& s = c.server;
    const std::string name = uploadNameOf(at(c.cmd, 17));
    // A stop naming another file than the open one, from the upload's own client, ends it: it
    // is not kept, and its client is told failure from then on. From another host, from another
    // client of its host, or from a connection whose own upload was replaced, it is refused and
    // changes nothing; a new connection is not taken to be the client's for it.
    Feed feed = feedOf(s, c);
    if (feed == Feed::Handover && name != s.uploadName) feed = Feed::None;
    if (!take(c, feed)) {
        c.ack(false, echo);
        return 1;
    }
    const std::string why = stopRefusal(s, name);
    if (!why.empty()) {
        s.envir() << "upload of " << s.uploadName.c_str() << " not kept: " << why.c_str() << "\n";
        abandonUpload(s);
        c.ack(false, echo);
        return 1;
    }
    const bool closed = fclose(s.uploadFile) == 0;
    forgetUpload(s);
    if (!closed) {
        unlink(boxFile(kPartName).c_str());
        c.ack(false, echo);
        return 1;
    }

    bool ok = true;
    if (holds(name, ".jpg")) {
        unsigned w = 0, h = 0;
        long size = 0;
        const std::string part = boxFile(kPartName);
        if (!checkJpeg(part.c_str(), &w, &h, &size)) {
            ok = false;  // not a picture this reader takes
            unlink(part.c_str());
        } else if (w == kPictureWidth && h == kPictureHeight && size <= kPictureMax) {
            ok = keepUpload(name);
        } else {
            ok = false;
            unlink(part.c_str());
        }
    } else if (holds(name, ".csv")) {
        ok = keepUpload(name);
    } else if (holds(name, ".tar")) {
        // The test takes seconds: the command thread does not wait for it when the answer can
        // be sent later (from the command thread's loop), and runs it itself otherwise.
        if (s.commandReplies) {
            testArchiveBeside(c, name, echo);
            return 1;
        }
        ok = testAndKeepArchive(s, name);
    } else {
        ok = keepUpload(name);
    }
    c.ack(ok, echo);
    return 1;
}

int updateServerIp(Command& c, const Entry&) {
    const std::string echo = c.whole();
    std::string address = at(c.cmd, 20);
    struct in_addr a;
    bool ok = inet_pton(AF_INET, address.c_str(), &a) == 1;
    if (ok) ok = c.dev().blUpdateServerIP(&address[0]);
    c.ack(ok, echo);
    return 1;
}

int updateFirmware(Command& c, const Entry&) {
    return runUpdate(c, 16, true);
}

int updateRes(Command& c, const Entry&) {
    return runUpdate(c, 11, false);
}

int updateCsv(Command& c, const Entry&) {
    const std::string echo = c.whole();
    const char* with = strstr(c.cmd, "with");
    const std::string name = uploadNameOf(with ? at(with, 5) : "");
    FILE* f = name.empty() ? nullptr : fopen(boxFile(name).c_str(), "r");
    if (!f) {
        logCannotOpen(std::string(kUploadDir) + "/" + name);
        c.ack(false, echo);
        return 1;
    }
    // A line without a quote is read as lists have always been read. One with a quote is read
    // as RFC 4180 has it (the export quotes names with commas, quotes or line ends), joined with
    // the lines after it while a quoted field runs on; a line that does not read so (a name
    // that starts with a quote in an older list) is read the old way after all.
    CsvLines lines(f);
    CsvLines::Line line;
    for (;;) {
        if (!lines.next(line)) {
            printf("file end \n");
            break;
        }
        if (line.tooLong) continue;  // skipped whole, not read on as a second line
        if (line.text.find('"') == std::string::npos) {
            applyPlainCsvLine(c, line.text);
            continue;
        }
        std::string record = line.text;
        std::vector<CsvLines::Line> joined;
        std::vector<std::string> fields;
        CsvRecord read = splitCsvRecord(record, fields);
        CsvLines::Line more;
        while (read == CsvRecord::Open && record.size() < kCsvLineBuffer && lines.next(more)) {
            joined.push_back(more);
            if (more.tooLong) break;
            record += more.text;
            read = splitCsvRecord(record, fields);
        }
        if (read != CsvRecord::Whole || record.size() >= kCsvLineBuffer) {
            lines.giveBack(joined);
            applyPlainCsvLine(c, line.text);
            continue;
        }
        printf("strGet:%s \n", record.c_str());
        applyCsvFields(c, fields);
    }
    fflush(stdout);
    fclose(f);
    c.ack(true, echo);
    return 1;
}

}  // namespace dispatch

int CtrlServer::ProcessFile(const char* hex, int n) {
    if (!hex || n <= 0 || !uploadFile) return 0;
    const size_t total = static_cast<size_t>(n);
    std::vector<unsigned char> block(std::min(total, dispatch::kBlockBuffer));
    size_t used = 0;
    bool ok = true;
    for (size_t i = 0; i < total && ok; ++i) {
        const int hi = dispatch::hexValue(hex[2 * i]);
        const int lo = dispatch::hexValue(hex[2 * i + 1]);
        block[used++] = static_cast<unsigned char>(((hi & 0x0f) << 4) | (lo & 0x0f));
        if (used == block.size() || i + 1 == total) {
            ok = fwrite(block.data(), 1, used, uploadFile) == used;
            used = 0;
        }
    }
    ok = ok && fflush(uploadFile) == 0;
    if (ok) uploadBytes += total;
    return ok ? 1 : 0;
}

// The stand-in's one state object and the bookkeeping every call goes through.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <linux/fb.h>

#include "SimCallLog.h"
#include "SimControl.h"
#include "ZeroedBlock.h"

namespace qelsim {
namespace detail {

constexpr uint32_t kFbPhys = 0x90000000u;
constexpr uint32_t kFbMemSize = 16u * 1024u * 1024u;
constexpr uint32_t kMmzPhysBase = 0xA0000000u;
constexpr uint32_t kMmzMaxTotal = 256u * 1024u * 1024u;
constexpr int kMaxTdeJobs = 128;
constexpr size_t kMaxCalls = 20000;
// The room taken beforehand for the arguments of each logged call; most need less.
constexpr size_t kCallArgsRoom = 48;

// The decode model: every decode channel holds at most kVdecStreamFrames fed frames (and no
// more bytes than its buffer size) in its stream buffer. A frame with a time stamp waits there
// until the platform clock reaches it; one without (PTS 0) is decoded as soon as it is fed. At
// each output frame the newest frame that is due goes on screen and the older ones due by then
// are dropped, as a display's frame-rate conversion does: a backlog drains at the next output
// frame, and a source faster than the output stays live. Unstamped frames of a source no faster
// than the output (SourceRate) keep one due frame back for the next output frame: arrival
// jitter then costs no picture, and at most one output frame of delay. A blocking send waits at
// most kVdecSendWait for room.
constexpr size_t kVdecStreamFrames = 32;
// The output's frame time, as its timing sets it (1080P60: 60 a second, PAL: 25, ...); this
// for an output whose timing is not set, and for a channel that feeds no output.
constexpr std::chrono::microseconds kVdecUntimedInterval{40000};
constexpr std::chrono::milliseconds kVdecSendWait{500};
// Pictures the output channel holds ahead of the one on display, at most.
constexpr uint32_t kVoChnBufFrames = 3;

struct Failure {
    int32_t code;
    int count;  // -1: until cleared
};

// The feed times of a channel's last unstamped frames, kept to tell its source's rate: a
// source whose mean time between frames over its last kSourceRateFrames is no shorter than the
// output's frame time, less kSourceRateSlackPct percent for the measure's own jitter, is no
// faster than the output, and the output then holds one due frame back for its next frame
// rather than drop it, so that two arrivals within one output frame are both shown. Until
// kSourceRateSteadyFrames have come the measure is rough, and only a source clearly faster
// (by kSourceRateEarlySlackPct percent: a burst, a rate well above the output's) is taken as
// faster; one taken wrongly for slower is held a frame and drops only what falls behind.
constexpr size_t kSourceRateFrames = 64;
constexpr size_t kSourceRateSteadyFrames = 16;
constexpr int kSourceRateSlackPct = 3;
constexpr int kSourceRateEarlySlackPct = 25;

struct SourceRate {
    std::chrono::steady_clock::time_point fed[kSourceRateFrames + 1];
    size_t count = 0;  // feed times kept, at most kSourceRateFrames + 1
    size_t next = 0;   // where the next one goes
};

struct QueuedFrame {
    uint32_t len;
    uint64_t pts;  // 0: no time stamp
    std::chrono::steady_clock::time_point sentAt;
    uint64_t seq;  // the channel's count of frames taken, this one included
};

struct Sim {
    // Taken before mu by whoever writes the sim folder's snapshot files, which are written
    // without mu so that the platform calls go on meanwhile.
    std::mutex fileMu;
    ZeroedBlock snapPixels;            // the picture being written (fileMu)
    std::atomic<uint64_t> snapLen{0};  // bytes of the last picture copied
    std::mutex mu;                     // guards everything below
    // Woken whenever a waiting call may go on: a stall released, a channel stopped or gone,
    // the time base moved, back to power-on.
    std::condition_variable wake;
    std::set<std::string> stalledCalls;       // calls that block on entry until released
    std::map<std::string, int> blockedCalls;  // calls blocked in a stall now, by name
    uint64_t resets = 0;
    std::deque<QueuedFrame> vdecQueue[VDEC_MAX_CHN_NUM];  // the stream buffers
    std::chrono::steady_clock::time_point vdecLastShown[VDEC_MAX_CHN_NUM];
    SourceRate vdecRate[VDEC_MAX_CHN_NUM];
    State st;
    CallLog callLog{kMaxCalls, kCallArgsRoom};
    std::map<std::string, Failure> fails;      // set through the C++ interface
    std::map<std::string, Failure> fileFails;  // set through the sim folder's "fail" file

    std::map<uint32_t, ZeroedBlock> mmz;  // physical address -> block
    uint32_t nextMmzPhys = kMmzPhysBase;
    uint64_t mmzTotal = 0;
    ZeroedBlock fbMem;  // allocated on the first open of /dev/fb0
    // Register pages the program maps and reads and writes word by word from its own threads.
    std::vector<std::atomic<uint32_t>> gpio;
    std::vector<std::atomic<uint32_t>> mux;

    fb_var_screeninfo fbVar{};
    std::map<int, std::string> fds;  // open descriptors -> device path
    int nextFd = 0x7000;

    std::map<int, std::vector<std::function<bool()>>> tdeJobs;
    int nextTdeHandle = 1;

    std::chrono::steady_clock::time_point ptsBaseAt = std::chrono::steady_clock::now();

    std::atomic<bool> dirty{true};
    std::atomic<bool> watcherStarted{false};
    std::atomic<bool> watcherPaused{false};  // the watcher reads and writes no files meanwhile
    std::string inputStamp[3];               // what the input files looked like when last read
    uint64_t ppmGeneration = ~0ull;

    Sim();
};

// The process-wide stand-in; never destroyed, so detached threads may use it until exit.
Sim& sim();

// Starts a platform call with s.mu held (by lock): records it, marks the state changed, waits
// while the call is stalled (the lock released meanwhile), brings the decode model up to now
// and returns the failure injected for it (0 for none).
int32_t enter(Sim& s, std::unique_lock<std::mutex>& lock, const char* name, std::string_view args);

// Shows every fed frame whose time has come, on every decode channel.
void advanceDecoders(Sim& s, std::chrono::steady_clock::time_point now);

// The area a device shows: its timing's size, or the largest there is when not yet known.
void deviceArea(const VoDevice& d, uint32_t* w, uint32_t* h);
// Time between two pictures of output device d.
std::chrono::microseconds deviceFrameInterval(const VoDevice& d);
// Time between two pictures that decode channel c shows: the frame time of the fastest output
// it feeds.
std::chrono::microseconds pictureInterval(const Sim& s, int c);

// The framebuffer as a picture shows it: its geometry and the bytes of its visible lines,
// copied under the lock (s.fileMu held too: the copy goes to s.snapPixels) so that the
// picture is built and written after it.
struct FbPicture {
    Framebuffer fb;
    uint64_t firstByte = 0;  // offset of rows[0] in the framebuffer memory
    const uint8_t* rows = nullptr;
    uint64_t len = 0;
};
// Makes the place for the copied lines, and takes the pages the last copy needed, before the
// lock is taken (s.fileMu held): a copy into fresh pages would take its page faults inside.
void preparePictureCopy(Sim& s);
FbPicture copyFbPicture(Sim& s);
// The colour of the visible pixel (x, y); false where it is transparent or outside.
bool fbPictureRgb(const FbPicture& pic, uint32_t x, uint32_t y, uint8_t rgb[3]);

// Software decoding of what the decode channels are sent, when QEL_SIM_DECODE=1.
bool decodingOn();
// Hands frame seq fed to channel chn (its creation count and payload type) to its decoder.
void decodeFeed(int chn, int creation, int type, const uint8_t* data, uint32_t len, uint64_t seq);
// The output model shows frame seq of channel chn: pictures decoded before it are not needed.
void decodeShown(int chn, uint64_t seq);
// Ends channel chn's stream: the decoder gives out the pictures it holds, marked seq, seq + 1
// ...; waits for it and returns how many (0 when decoding is off or the channel ended).
uint64_t decodeDrain(int chn, int creation, int type, uint64_t seq);
// The channel ended or started afresh: its packets and pictures are dropped.
void decodeEnd(int chn);
// The picture channel chn shows when the output model has shown frame upTo: the newest one
// decoded from the frames fed up to it, or null when there is none or it came from a frame fed
// before frame from (the output's buffer was cleared since).
std::shared_ptr<const RgbPicture> decodedPicture(int chn, uint64_t upTo, uint64_t from);
// Pictures the decoder of channel chn made since the channel was created.
uint64_t decodedPictures(int chn);
void setDecoded(int chn, std::shared_ptr<const RgbPicture> pic);

// What the picture of an output is made of, copied under the lock (s.mu and s.fileMu held).
struct ScreenWindow {
    int chn = 0;  // output channel, which orders windows of one priority
    uint32_t priority = 0;
    RECT_S rect{};
    int vdec = -1;                           // the decode channel feeding it
    uint64_t shownSeq = 0, clearedFrom = 0;  // the channel's VdecChannel fields
    bool crop = false;
    RECT_S clip{};
};
struct ScreenLayout {
    uint32_t width = 0, height = 0;
    bool enabled = false;  // the device puts out a picture at all
    uint32_t background = 0;
    std::vector<ScreenWindow> windows;
    bool osd = false;  // the framebuffer lies on top
    FbPicture fb;
};
ScreenLayout screenLayout(Sim& s, int dev);
// Builds the picture without the lock.
RgbPicture composeScreen(const ScreenLayout& layout);

// Drops the decoded pictures waiting for display on an output channel (counted as dropped);
// with all, the picture on display goes too, until a frame fed after now is shown.
void clearPictures(Sim& s, const VoChannel& out, bool all);

// Records that the call this thread is in returns the error code (a platform code, or an
// errno for a device call) and gives the code back.
int32_t refused(int32_t code);

// The failure injected for a call name, counted down; 0 for none.
int32_t takeFailure(Sim& s, const std::string& name);

// "a,b,c" of the arguments, for the call log.
std::string fmtArgs(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The same text formatted on the stack, for the calls that are logged: logging a call (one
// for every packet fed) takes no memory. Longer texts are cut at the room there is.
struct CallArgs {
    char text[256];
    int len = 0;
    std::string_view view() const { return std::string_view(text, static_cast<size_t>(len)); }
};
CallArgs callArgs(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The bytes at physical address phys when [phys, phys + len) lies in one block of media
// memory or in the framebuffer; null otherwise.
uint8_t* resolvePhys(Sim& s, uint32_t phys, uint64_t len);

// Starts the sim folder's watcher once, when the box has a root.
void startWatcher(Sim& s);

// Restores the devices' power-on state, keeping open descriptors.
void devPowerOn(Sim& s);

// Writes the GPIO input pins that mirror the key and the link inputs.
void applyInputsToGpio(Sim& s);

// The GPIO page is mapped into the program, whose LED and key threads use it without the
// stand-in's lock; every access to it on this side is atomic as well.
// Level of pin p of group g (0 or 1).
int gpioLevel(Sim& s, int group, int pin);
// Drives pin p of group g to a level.
void gpioDrive(Sim& s, int group, int pin, bool high);

}  // namespace detail
}  // namespace qelsim

// Inside the stand-in every error code a call returns is recorded as it is made.
#undef HI_DEF_ERR
#define HI_DEF_ERR(mod, level, code)                                                    \
    ::qelsim::detail::refused(static_cast<HI_S32>(0xA0000000u | ((HI_U32)(mod) << 16) | \
                                                  ((HI_U32)(level) << 13) | (HI_U32)(code)))

#undef HI_TDE_ERR
#define HI_TDE_ERR(n) ::qelsim::detail::refused(static_cast<HI_S32>(0xA0648000u | (n)))

// Opens a platform call inside a function: takes the lock, logs the call with its arguments
// and returns an injected failure.
#define QELSIM_ENTER(...)                                                          \
    ::qelsim::detail::Sim& s = ::qelsim::detail::sim();                            \
    std::unique_lock<std::mutex> simLock(s.mu);                                    \
    if (int32_t injected = ::qelsim::detail::enter(                                \
            s, simLock, __func__, ::qelsim::detail::callArgs(__VA_ARGS__).view())) \
        return ::qelsim::detail::refused(injected);

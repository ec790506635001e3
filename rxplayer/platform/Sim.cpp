// The hardware stand-in's state: power-on, calls, injected failures and the test controls.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SimInternal.h"

namespace qelsim {
namespace detail {

namespace {

// The call this thread is in, for refused().
thread_local std::string tCallName;

// GPIO data of pin p of group g sits at g * 0x10000 + (1 << (p + 2)); only bit p counts.
size_t gpioDataWord(int group, int pin) {
    // The register's byte address is turned into an index of 32-bit words. For example, group 7
    // pin 2 sits at 0x70000 + 0x10 = 0x70010 bytes, which is word 0x1C004.
    return (static_cast<size_t>(group) * 0x10000u + (1u << (pin + 2))) / 4;
}

// Puts every part of the sim back to its power-on form. `resets` lives outside State, so it still
// counts across the `State{}` wipe. Clearing `stalledCalls` before the final notify lets any call
// blocked in `enter()` see its wait condition hold and go on.
void powerOn(Sim& s) {
    s.st = State{};
    s.resets++;
    s.stalledCalls.clear();
    for (auto& q : s.vdecQueue) q.clear();
    for (SourceRate& r : s.vdecRate) r = SourceRate{};
    for (int c = 0; c < VDEC_MAX_CHN_NUM; ++c) decodeEnd(c);
    s.callLog.clear();
    s.fails.clear();
    s.fileFails.clear();
    s.mmz.clear();
    s.nextMmzPhys = kMmzPhysBase;
    s.mmzTotal = 0;
    s.tdeJobs.clear();
    // The page keeps its place (the program may hold a mapping of it); it is only cleared.
    if (s.gpio.size() != QEL_GPIO_PHYS_SIZE / 4)
        s.gpio = std::vector<std::atomic<uint32_t>>(QEL_GPIO_PHYS_SIZE / 4);
    for (std::atomic<uint32_t>& w : s.gpio) w.store(0, std::memory_order_relaxed);
    // The pin-mux table is built afresh rather than kept in place. The explicit zero store that
    // follows is needed because default-constructed atomics are not zeroed before C++20.
    s.mux = std::vector<std::atomic<uint32_t>>(QEL_MUXCTRL_PHYS_SIZE / 4);
    for (std::atomic<uint32_t>& w : s.mux) w.store(0, std::memory_order_relaxed);
    // The framebuffer fields are set after `fbMem` is zeroed and after `st` was reset, since
    // `State{}` left `smemStart` and `smemLen` at 0.
    for (int i = 0; i < 3; ++i) s.inputStamp[i].clear();
    s.ptsBaseAt = std::chrono::steady_clock::now();
    s.fbMem.zero();
    s.st.fb.smemStart = kFbPhys;
    s.st.fb.smemLen = kFbMemSize;
    // This comes after the GPIO page is cleared, so the released key (keyPressed is false again)
    // is driven high into the fresh page.
    devPowerOn(s);
    applyInputsToGpio(s);
    s.dirty = true;
    s.wake.notify_all();
}

}  // namespace

// Runs before any other thread can reach the object, so no lock is taken here.
Sim::Sim() {
    powerOn(*this);
}

// The instance is never deleted, so it stays usable by threads still calling in during static
// destruction.
Sim& sim() {
    static Sim* instance = new Sim;
    return *instance;
}

// The result is cut at 255 characters.
std::string fmtArgs(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// `vsnprintf` returns the length the text would need, so it is clamped to what fits. For example,
// with a 64-byte buffer and 100 characters wanted, `len` becomes 63. An encoding error (negative
// n) gives 0.
CallArgs callArgs(const char* fmt, ...) {
    CallArgs out;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out.text, sizeof out.text, fmt, ap);
    va_end(ap);
    out.len = n < 0 ? 0 : std::min(n, static_cast<int>(sizeof out.text) - 1);
    return out;
}

// The caller holds `lock`, which the stall wait releases so other calls can run. The call is
// logged before it can block, so a stalled call already shows in `calls()`. Decoders are advanced
// to now before the call sees the state. The result is 0 or an injected failure code.
int32_t enter(Sim& s, std::unique_lock<std::mutex>& lock, const char* name, std::string_view args) {
    startWatcher(s);
    tCallName = name;
    s.callLog.add(tCallName, args);
    // The name is copied into `key` because the wait may outlast the caller's pointer use. The
    // count is erased at zero so `blockedCalls()` reports 0.
    if (!s.stalledCalls.empty() && s.stalledCalls.count(name)) {
        std::string key = name;
        s.blockedCalls[key]++;
        s.wake.wait(lock, [&] { return s.stalledCalls.count(key) == 0; });
        if (--s.blockedCalls[key] == 0) s.blockedCalls.erase(key);
    }
    // Names containing "Get" or "Query" anywhere are treated as reads and leave the snapshot
    // clean.
    if (!strstr(name, "Get") && !strstr(name, "Query")) s.dirty = true;
    advanceDecoders(s, std::chrono::steady_clock::now());
    return takeFailure(s, name);
}

// Logs the refusal under the name the last `enter()` on this thread set. Because that name is
// thread-local, concurrent calls do not mix names. The code is returned unchanged, so callers can
// return it directly.
int32_t refused(int32_t code) {
    Sim& s = sim();
    if (!tCallName.empty()) s.callLog.addFailure(tCallName, code);
    return code;
}

// Test-set failures are checked before file-set ones, so for the same name `failCall` wins. A
// negative count never reaches 0, so it fails forever. With count 2, two calls fail, the entry is
// erased, and the third returns 0.
int32_t takeFailure(Sim& s, const std::string& name) {
    for (auto* table : {&s.fails, &s.fileFails}) {
        auto it = table->find(name);
        if (it == table->end() || it->second.count == 0) continue;
        int32_t code = it->second.code;
        if (it->second.count > 0 && --it->second.count == 0) table->erase(it);
        return code;
    }
    return 0;
}

// The framebuffer range is tried first, then the MMZ block starting at or below `phys`. With a
// block at 0x1000 of size 0x100, phys 0x1080 with len 0x40 gives off 0x80 and fits. With len 0x100
// the end, 0x180, passes the block's size and the result is nullptr.
uint8_t* resolvePhys(Sim& s, uint32_t phys, uint64_t len) {
    if (!s.fbMem.empty() && phys >= kFbPhys && phys - kFbPhys + len <= s.fbMem.size())
        return s.fbMem.data() + (phys - kFbPhys);
    auto it = s.mmz.upper_bound(phys);
    if (it == s.mmz.begin()) return nullptr;
    --it;
    uint64_t off = phys - it->first;
    if (off + len > it->second.size()) return nullptr;
    return it->second.data() + off;
}

int gpioLevel(Sim& s, int group, int pin) {
    return (s.gpio[gpioDataWord(group, pin)].load(std::memory_order_relaxed) >> pin) & 1;
}

// The atomic read-modify-write changes only bit `pin`, leaving the word's other pins as they are,
// even while the program writes the page through its own mapping.
void gpioDrive(Sim& s, int group, int pin, bool high) {
    uint32_t bit = 1u << pin;
    std::atomic<uint32_t>& w = s.gpio[gpioDataWord(group, pin)];
    if (high)
        w.fetch_or(bit, std::memory_order_relaxed);
    else
        w.fetch_and(~bit, std::memory_order_relaxed);
}

void applyInputsToGpio(Sim& s) {
    // The key (group 7 pin 2) reads 0 while pressed.
    gpioDrive(s, 7, 2, !s.st.keyPressed);
}

}  // namespace detail

using namespace detail;

void reset() {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    powerOn(s);
}

// Decoders are advanced first, so the copy includes frames that fell due since the last call.
State state() {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    advanceDecoders(s, std::chrono::steady_clock::now());
    return s.st;
}

std::vector<std::string> calls() {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    return s.callLog.calls();
}

std::vector<std::string> callNames() {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    return s.callLog.names();
}

void clearCalls() {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    s.callLog.clear();
}

std::vector<std::string> failedCalls() {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    return s.callLog.failures();
}

// Count 0 removes the entry and -1 means until cleared. Any earlier entry for the name is
// replaced; file-set failures are not touched.
void failCall(const std::string& name, int32_t code, int count) {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    if (count == 0)
        s.fails.erase(name);
    else
        s.fails[name] = Failure{code, count};
}

// Only release notifies, since nothing waits for a stall to begin. The notify also wakes waiters
// for other names, which recheck their condition and go back to waiting.
void stallCall(const std::string& callName, bool on) {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    if (on) {
        s.stalledCalls.insert(callName);
    } else {
        s.stalledCalls.erase(callName);
        s.wake.notify_all();
    }
}

int blockedCalls(const std::string& callName) {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    auto it = s.blockedCalls.find(callName);
    return it == s.blockedCalls.end() ? 0 : it->second;
}

// Stalling first advances the decoders, so frames already due are shown before the picture
// freezes. Releasing dates the last shown frame one interval back, so the next advance treats an
// output frame as due at once.
void stallChannel(int chn, bool stalled) {
    if (chn < 0 || chn >= VDEC_MAX_CHN_NUM) return;
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    auto now = std::chrono::steady_clock::now();
    if (!stalled) {
        // Frames come due again from now on; those whose time has passed are shown at once.
        s.vdecLastShown[chn] = now - pictureInterval(s, chn);
    } else {
        advanceDecoders(s, now);
    }
    s.st.vdec[chn].stalled = stalled;
    advanceDecoders(s, now);
    s.dirty = true;
    s.wake.notify_all();
}

void clearFailures() {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    s.fails.clear();
    s.fileFails.clear();
}

void setSink(bool connected, uint8_t edid126, bool edidValid) {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    s.st.hdmi.sinkConnected = connected;
    s.st.hdmi.edid126 = edid126;
    s.st.hdmi.edidValid = edidValid;
    s.dirty = true;
}

void setKeyPressed(bool pressed) {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    s.st.keyPressed = pressed;
    applyInputsToGpio(s);
    s.dirty = true;
}

// Only pins 0..3 of group 10 are link inputs; others are ignored.
void setLinkInput(int pin, bool high) {
    if (pin < 0 || pin > 3) return;
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    gpioDrive(s, 10, pin, high);
    s.dirty = true;
}

void setVdecLeft(int chn, uint32_t leftPics, uint32_t leftStreamFrames) {
    if (chn < 0 || chn >= VDEC_MAX_CHN_NUM) return;
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    s.st.vdec[chn].leftPics = leftPics;
    s.st.vdec[chn].leftStreamFrames = leftStreamFrames;
    s.dirty = true;
}

void setVoChnPts(int dev, int chn, uint64_t pts, uint32_t bufUsed) {
    if (dev < 0 || dev >= VO_MAX_DEV_NUM || chn < 0 || chn >= VO_MAX_CHN_NUM) return;
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    s.st.vo[dev].chn[chn].pts = pts;
    s.st.vo[dev].chn[chn].bufUsed = bufUsed;
    s.dirty = true;
}

// Out-of-range group or pin gives -1 without reading the page.
int gpioPin(int group, int pin) {
    if (group < 0 || group >= 12 || pin < 0 || pin >= 8) return -1;
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    return gpioLevel(s, group, pin);
}

uint32_t muxReg(int reg) {
    if (reg < 0 || reg >= 128) return 0;
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    return s.mux[reg].load(std::memory_order_relaxed);
}

// Only 16-bit formats are read. The offset is checked against the real buffer because `lineLength`
// comes from the state the program set: for y=2, lineLength 1280 and x=5 it is 2570. `memcpy`
// avoids an unaligned 16-bit load and gives the value in host byte order.
uint16_t fbPixel(uint32_t x, uint32_t y) {
    Sim& s = sim();
    std::lock_guard<std::mutex> l(s.mu);
    const Framebuffer& fb = s.st.fb;
    if (s.fbMem.empty() || fb.bitsPerPixel != 16 || x >= fb.xresVirtual || y >= fb.yresVirtual)
        return 0;
    uint64_t off = static_cast<uint64_t>(y) * fb.lineLength + x * 2ull;
    if (off + 2 > s.fbMem.size()) return 0;
    uint16_t v;
    memcpy(&v, s.fbMem.data() + off, 2);
    return v;
}

}  // namespace qelsim

// Lock annotations for Clang's thread-safety analysis (-Wthread-safety), and a mutex and guards
// that carry them. GCC ignores the attributes, so the same code builds with both; a Clang build
// with -Wthread-safety checks that state marked QEL_GUARDED_BY is touched only with its lock
// held and that functions marked QEL_REQUIRES are called with it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#if defined(__clang__)
#define QEL_TSA(x) __attribute__((x))
#else
#define QEL_TSA(x)
#endif

#define QEL_CAPABILITY(x) QEL_TSA(capability(x))
#define QEL_SCOPED_CAPABILITY QEL_TSA(scoped_lockable)
#define QEL_GUARDED_BY(x) QEL_TSA(guarded_by(x))
#define QEL_PT_GUARDED_BY(x) QEL_TSA(pt_guarded_by(x))
#define QEL_ACQUIRED_BEFORE(...) QEL_TSA(acquired_before(__VA_ARGS__))
#define QEL_ACQUIRED_AFTER(...) QEL_TSA(acquired_after(__VA_ARGS__))
#define QEL_REQUIRES(...) QEL_TSA(requires_capability(__VA_ARGS__))
#define QEL_ACQUIRE(...) QEL_TSA(acquire_capability(__VA_ARGS__))
#define QEL_RELEASE(...) QEL_TSA(release_capability(__VA_ARGS__))
#define QEL_TRY_ACQUIRE(...) QEL_TSA(try_acquire_capability(__VA_ARGS__))
#define QEL_EXCLUDES(...) QEL_TSA(locks_excluded(__VA_ARGS__))
#define QEL_ASSERT_CAPABILITY(x) QEL_TSA(assert_capability(x))
#define QEL_RETURN_CAPABILITY(x) QEL_TSA(lock_returned(x))
#define QEL_NO_THREAD_SAFETY_ANALYSIS QEL_TSA(no_thread_safety_analysis)

namespace box {

// std::mutex with the annotations libstdc++ does not carry.
class QEL_CAPABILITY("mutex") Mutex {
public:
    void lock() QEL_ACQUIRE() { m_.lock(); }
    void unlock() QEL_RELEASE() { m_.unlock(); }
    bool try_lock() QEL_TRY_ACQUIRE(true) { return m_.try_lock(); }
    // For std::condition_variable waits, which need the plain mutex.
    std::mutex& native() { return m_; }

private:
    std::mutex m_;
};

// std::recursive_mutex with the annotations.
class QEL_CAPABILITY("mutex") RecursiveMutex {
public:
    void lock() QEL_ACQUIRE() { m_.lock(); }
    void unlock() QEL_RELEASE() { m_.unlock(); }
    bool try_lock() QEL_TRY_ACQUIRE(true) { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
};

// Holds a mutex for a scope.
template <class M>
class QEL_SCOPED_CAPABILITY LockGuard {
public:
    explicit LockGuard(M& m) QEL_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~LockGuard() QEL_RELEASE() { m_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    M& m_;
};

using MutexLock = LockGuard<Mutex>;

// Holds a Mutex for a scope and can wait on a condition with it: the wait lets the mutex go and
// takes it again before it returns, so the scope holds it throughout as far as the analysis sees.
class QEL_SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Mutex& m) QEL_ACQUIRE(m) : lk_(m.native()) {}
    ~UniqueLock() QEL_RELEASE() {}
    template <class Pred>
    void wait(std::condition_variable& cv, Pred pred) {
        cv.wait(lk_, pred);
    }
    template <class Duration, class Pred>
    bool waitFor(std::condition_variable& cv, Duration d, Pred pred) {
        return cv.wait_for(lk_, d, pred);
    }
    // Lets the mutex go before the scope ends (to wake a waiter outside it).
    void unlock() QEL_RELEASE() { lk_.unlock(); }

private:
    std::unique_lock<std::mutex> lk_;
};

// A fixed text buffer (a C string in N bytes) for text a lock guards. Declared with
// QEL_GUARDED_BY, every use of it is a call of data(), which the analysis checks as a use of the
// variable itself; a bare char array decays to a pointer (copied, compared, printed through)
// that the analysis does not follow, so a use without the lock would pass unseen.
template <std::size_t N>
class GuardedText {
public:
    constexpr GuardedText() : b_{} {}
    // The start value, a string literal that fits.
    template <std::size_t M>
    constexpr GuardedText(const char (&start)[M]) : b_{} {  // NOLINT: implicit on purpose
        static_assert(M <= N, "the start value fits");
        for (std::size_t i = 0; i < M; ++i) b_[i] = start[i];
    }
    // The N bytes, to copy in or out of while the lock is held.
    char* data() { return b_; }
    const char* data() const { return b_; }

private:
    char b_[N];
};

}  // namespace box

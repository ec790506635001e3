// Whole-file replacement that a crash or a power loss cannot cut in half.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "box/Box.h"
#include "box/Log.h"

namespace box {

namespace {

// Permission bits for a file that did not exist before. When a file is being replaced, writeBeside
// copies the old file's bits instead.
const mode_t kNewFileMode = 0644;
// A temporary name is the target's name, then this mark, then the six characters that mkostemp
// fills in. For example, "a.conf" gets "a.conf.tmp-" plus six characters. isTemporaryBeside relies
// on these same lengths.
const char kTempMark[] = ".tmp-";
const size_t kTempMarkLen = sizeof kTempMark - 1;
const size_t kTempRandomLen = 6;  // the XXXXXX of mkostemp

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// Keeps writing after short writes and retries when a signal interrupts the call. A zero-length
// write counts as failure and may leave errno at 0, which is why writeBeside then falls back to
// ENOSPC.
bool writeAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int openRegularForRead(const std::string& path) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. fstat then rejects anything
    // that is not a regular file. Only non-directories are logged.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        if (!S_ISDIR(st.st_mode))
            logLine("file", "%s is not a regular file: not read", path.c_str());
        close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; blocking mode keeps them simple.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Returns false only for an empty path or a file that cannot be opened as a regular file.
// Otherwise it reads in 64 KiB chunks until read returns zero or less.
bool readRegularFile(const std::string& path, std::string& out) {
    out.clear();
    if (path.empty()) return false;
    int fd = openRegularForRead(path);
    if (fd < 0) return false;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Examples: "a.conf" gives ".", "/a" gives "/", and "/etc/x/a" gives "/etc/x".
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An fsync on the directory makes a rename inside it durable. Errors are ignored.
void syncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The temporary file goes in the target's own directory, so that installBeside's rename stays on
// one file system. If any step fails, the temporary file is unlinked and tmp is cleared. If all
// succeed, the caller must either install tmp or unlink it.
bool writeBeside(const std::string& path, const char* data, size_t len, bool sync, std::string& tmp,
                 std::string* why) {
    if (path.empty()) return fail(why, "no file name");
    struct stat old;
    bool haveOld = stat(path.c_str(), &old) == 0;
    if (haveOld && !S_ISREG(old.st_mode)) return fail(why, "not a regular file");
    // mkostemp overwrites the trailing XXXXXX in place, through the string's buffer.
    tmp = path + kTempMark + std::string(kTempRandomLen, 'X');
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) {
        tmp.clear();
        return fail(why, strerror(errno));
    }
    fchmod(fd, haveOld ? (old.st_mode & 07777) : kNewFileMode);
    bool ok = writeAll(fd, data, len);
    int err = ok ? 0 : (errno ? errno : ENOSPC);
    if (ok && sync && fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    // An error reported at close also fails the write. Only the first error is reported.
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        tmp.clear();
        return fail(why, strerror(err));
    }
    return true;
}

bool installBeside(const std::string& tmp, const std::string& path, bool sync, std::string* why) {
    // What stands at path may have changed since the temporary file was written; a rename
    // would replace an empty directory or a FIFO just the same.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        unlink(tmp.c_str());
        return fail(why, "not a regular file");
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return fail(why, strerror(err));
    }
    // Syncing the directory makes the rename itself survive a crash.
    if (sync) syncDirectory(directoryOf(path));
    return true;
}

bool replaceFile(const std::string& path, const char* data, size_t len, bool sync,
                 std::string* why) {
    std::string tmp;
    return writeBeside(path, data, len, sync, tmp, why) && installBeside(tmp, path, sync, why);
}

bool saveFile(const std::string& boxPath, const std::string& text, std::string* why) {
    return replaceFile(path(boxPath), text.data(), text.size(), true, why);
}

bool isTemporaryBeside(const std::string& name) {
    // At least one character must come before the mark. For example, "a.tmp-Ab12Cd" has 12
    // characters: mark = 12-6-5 = 1, ".tmp-" matches there, and the six trailing characters are
    // alphanumeric.
    if (name.size() < 1 + kTempMarkLen + kTempRandomLen) return false;
    size_t mark = name.size() - kTempRandomLen - kTempMarkLen;
    if (name.compare(mark, kTempMarkLen, kTempMark) != 0) return false;
    for (size_t i = mark + kTempMarkLen; i < name.size(); ++i)
        if (!isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

std::vector<std::string> removeStrayTemporaries(const std::string& dir, const std::string& of) {
    std::vector<std::string> removed;
    DIR* d = opendir(dir.c_str());
    if (!d) return removed;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (!isTemporaryBeside(name)) continue;
        // With of given, the name must be exactly of plus the mark plus six characters. For
        // example, of = "a.conf" matches 17-character names only.
        if (!of.empty() && (name.size() != of.size() + kTempMarkLen + kTempRandomLen ||
                            name.compare(0, of.size(), of) != 0))
            continue;
        std::string full = dir + "/" + name;
        struct stat st;
        // Only what writeBeside makes: a regular file, never a link or a directory.
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Only names that were actually unlinked are returned.
        if (unlink(full.c_str()) == 0) removed.push_back(name);
    }
    closedir(d);
    return removed;
}

}  // namespace box

// The store transaction: staging, the all-or-none commit with its commit list, and recovery at
// start.
#include "box/StoreTxn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "box/Box.h"
#include "box/Log.h"
#include "box/ThreadSafety.h"

const char* const StoreTxn::kCommitList = "/mnt/qelcommit.list";

namespace {

// One commit at a time: there is one commit list.
box::Mutex commitMutex;

void writeFailed(const std::string& path, const char* why) {
    box::logLine("store", "cannot write %s: %s", path.c_str(), why);
}

// Brings every file written on the file systems holding these directories to the disk: one
// flush for a whole change instead of one per file (a scene change writes hundreds of window
// blocks). False when one could not be flushed.
bool syncFileSystems(const std::set<std::string>& hostDirs) {
    std::set<dev_t> done;
    bool ok = true;
    for (const std::string& d : hostDirs) {
        struct stat st;
        if (stat(d.c_str(), &st) != 0 || !done.insert(st.st_dev).second) continue;
        int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || syncfs(fd) != 0) ok = false;
        if (fd >= 0) close(fd);
    }
    return ok;
}

// Writes these bytes to a new temporary file beside boxPath (box::writeBeside), synced when
// sync is set; tmp receives its box path. False, reported, when it could not be written.
bool writeBeside(const std::string& boxPath, const std::string& bytes, bool sync,
                 std::string& tmp) {
    const std::string host = box::path(boxPath);
    std::string hostTmp, why;
    if (!box::writeBeside(host, bytes.data(), bytes.size(), sync, hostTmp, &why)) {
        writeFailed(boxPath, why.c_str());
        return false;
    }
    tmp = boxPath + hostTmp.substr(host.size());
    return true;
}

// A path the commit list can hold: one line, fields split by tabs.
bool listable(const std::string& path) {
    return !path.empty() && path[0] == '/' && path.find_first_of("\t\n") == std::string::npos;
}

// What a file is at a moment: "-" when it does not exist, else its inode, size and
// modification time ("?" when it cannot be looked at). A write in place changes the time, a
// write beside and rename the inode, so a file that another program (an earlier version after a
// downgrade, say) wrote since no longer reads the same.
std::string stateOf(const std::string& boxPath) {
    struct stat st;
    if (lstat(box::path(boxPath).c_str(), &st) != 0) return errno == ENOENT ? "-" : "?";
    char text[96];
    snprintf(text, sizeof text, "i%llu:s%lld:m%lld.%09ld",
             static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
             static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return text;
}

// One step of a commit list, with the states the commit found its files in (empty in a list of
// an earlier version, which did not record them).
struct Step {
    std::string tmp;  // empty for a removal
    std::string target;
    std::string found;    // the target before the change
    std::string written;  // the temporary file, written and synced (renames only)
};

std::string listText(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& s : steps)
        text += s.tmp.empty() ? "remove\t" + s.target + "\t" + s.found + "\n"
                              : "rename\t" + s.tmp + "\t" + s.target + "\t" + s.found + "\t" +
                                    s.written + "\n";
    return text + "end\n";
}

bool isState(const std::string& s) {
    return !s.empty() && s.find_first_of("\t\n") == std::string::npos;
}

// The steps of a commit list; false when the text is not a whole list. recorded tells whether
// every step carries the states of its files.
bool parseList(const std::string& text, std::vector<Step>& steps, bool& recorded) {
    std::istringstream in(text);
    std::string line;
    recorded = true;
    while (std::getline(in, line)) {
        if (line == "end") return true;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
        if (!line.empty() && line.back() == '\t') f.push_back("");
        Step s;
        if (f.size() == 2 && f[0] == "remove") {
            s.target = f[1];
            recorded = false;
        } else if (f.size() == 3 && f[0] == "remove" && isState(f[2])) {
            s.target = f[1];
            s.found = f[2];
        } else if (f.size() == 3 && f[0] == "rename") {
            s.tmp = f[1];
            s.target = f[2];
            recorded = false;
        } else if (f.size() == 5 && f[0] == "rename" && isState(f[3]) && isState(f[4])) {
            s.tmp = f[1];
            s.target = f[2];
            s.found = f[3];
            s.written = f[4];
        } else {
            return false;
        }
        if (!listable(s.target) || (f[0] == "rename" && !listable(s.tmp))) return false;
        steps.push_back(s);
    }
    return false;
}

// Whether the steps may still be carried out: every target is as the commit found it, or (a
// rename made before the stop) holds what the commit wrote. Otherwise why names the first file
// that changed since.
bool targetsAsFound(const std::vector<Step>& steps, std::string& why) {
    for (const Step& s : steps) {
        const std::string now = stateOf(s.target);
        if (s.tmp.empty()) {
            if (now == "-" || now == s.found) continue;
        } else {
            const std::string tmp = stateOf(s.tmp);
            if (tmp == "-" ? now == s.written : tmp == s.written && now == s.found) continue;
        }
        why = s.target + " changed since";
        return false;
    }
    return true;
}

// For a list that carries no states (written by an earlier version): no target may have been
// written after the list itself was, which a rename of the commit's own temporary file never
// is. This misses a change made while the clock was set back.
bool targetsNotNewer(const std::vector<Step>& steps, const struct stat& list, std::string& why) {
    for (const Step& s : steps) {
        struct stat st;
        if (lstat(box::path(s.target).c_str(), &st) != 0) continue;
        const bool newer = st.st_mtim.tv_sec != list.st_mtim.tv_sec
                               ? st.st_mtim.tv_sec > list.st_mtim.tv_sec
                               : st.st_mtim.tv_nsec > list.st_mtim.tv_nsec;
        if (newer) {
            why = s.target + " is newer than the list";
            return false;
        }
    }
    return true;
}

// Carries out the steps. A rename whose temporary file is gone was done before a kill. False
// when a step could not be done (reported).
bool applySteps(const std::vector<Step>& steps) QEL_REQUIRES(commitMutex) {
    bool ok = true;
    std::set<std::string> dirs;
    for (const Step& s : steps) {
        const std::string target = box::path(s.target);
        dirs.insert(box::directoryOf(target));
        if (s.tmp.empty()) {
            if (unlink(target.c_str()) != 0 && errno != ENOENT) {
                writeFailed(s.target, strerror(errno));
                ok = false;
            }
            continue;
        }
        // A rename whose temporary file is gone was made before a kill.
        const std::string tmp = box::path(s.tmp);
        struct stat st;
        if (lstat(tmp.c_str(), &st) != 0 && errno == ENOENT) continue;
        std::string why;
        if (!box::installBeside(tmp, target, false, &why)) {
            writeFailed(s.target, why.c_str());
            ok = false;
        }
    }
    for (const std::string& d : dirs) box::syncDirectory(d);
    return ok;
}

}  // namespace

void StoreTxn::stage(const std::string& path, std::string bytes) {
    ++stagings_;
    auto it = index.find(path);
    if (it == index.end()) {
        index.emplace(path, files.size());
        files.push_back(Staged{path, std::move(bytes), false, nullptr});
        return;
    }
    files[it->second].bytes = std::move(bytes);
    files[it->second].removed = false;
    files[it->second].source = nullptr;
}

void StoreTxn::stageFrom(const std::string& path, Source& source) {
    stage(path, std::string());
    files[index[path]].source = &source;
}

void StoreTxn::stageRemove(const std::string& path) {
    stage(path, std::string());
    files[index[path]].removed = true;
}

void StoreTxn::fail(const std::string& path, const char* why) {
    ++stagings_;
    writeFailed(path, why);
    failed = true;
}

const StoreTxn::Staged* StoreTxn::find(const std::string& path) const {
    auto it = index.find(path);
    return it == index.end() ? nullptr : &files[it->second];
}

void StoreTxn::discard() {
    files.clear();
    index.clear();
    failed = false;
}

namespace {

// The sources of a commit, held from the moment their content is taken until the commit ends.
class HeldSources {
public:
    HeldSources() = default;
    HeldSources(const HeldSources&) = delete;
    HeldSources& operator=(const HeldSources&) = delete;
    ~HeldSources() {
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->releaseAfterCommit();
    }
    void take(StoreTxn::Staged& f) {
        f.bytes = f.source->holdForCommit();
        held.push_back(f.source);
    }

private:
    std::vector<StoreTxn::Source*> held;
};

}  // namespace

bool StoreTxn::commit() {
    std::vector<Staged> staged;
    staged.swap(files);
    const bool refused = failed;
    discard();
    if (refused) return false;
    if (staged.empty()) return true;

    // Taken before the commit list's lock: a source's locks come first wherever a store
    // commits, and the commit of a direct write holds its store's lock too.
    HeldSources sources;
    for (Staged& f : staged)
        if (f.source && !f.removed) sources.take(f);

    // One new file alone is put in place by its rename; anything more goes through the list,
    // which names every file.
    const bool needList = staged.size() > 1 || staged[0].removed;
    for (const Staged& f : staged) {
        if (f.path.empty() || (needList && !listable(f.path))) {
            writeFailed(f.path, "not a store path");
            return false;
        }
    }

    box::MutexLock lock(commitMutex);
    std::vector<Step> steps;
    auto dropWritten = [&steps] {
        for (const Step& s : steps)
            if (!s.tmp.empty()) unlink(box::path(s.tmp).c_str());
    };
    std::set<std::string> dirs;
    for (const Staged& f : staged) {
        if (f.removed) continue;
        std::string tmp;
        if (!writeBeside(f.path, f.bytes, !needList, tmp)) {
            dropWritten();
            return false;
        }
        steps.push_back(Step{tmp, f.path, "", ""});
        dirs.insert(box::directoryOf(box::path(f.path)));
    }
    if (needList && !syncFileSystems(dirs)) {
        writeFailed(staged[0].path, "cannot flush the new files to the disk");
        dropWritten();
        return false;
    }
    for (const Staged& f : staged)
        if (f.removed) steps.push_back(Step{"", f.path, "", ""});

    if (!needList) return applySteps(steps);
    // The list says what every file was, so that a start finishes the change only over files
    // nothing has written since.
    for (Step& s : steps) {
        s.found = stateOf(s.target);
        if (!s.tmp.empty()) s.written = stateOf(s.tmp);
    }

    // From the moment the list stands, the change is decided: a kill is finished at start.
    std::string listTmp;
    const std::string list = box::path(kCommitList);
    if (!writeBeside(kCommitList, listText(steps), true, listTmp) ||
        rename(box::path(listTmp).c_str(), list.c_str()) != 0) {
        if (!listTmp.empty()) unlink(box::path(listTmp).c_str());
        dropWritten();
        return false;
    }
    box::syncDirectory(box::directoryOf(list));
    const bool ok = applySteps(steps);
    unlink(list.c_str());
    box::syncDirectory(box::directoryOf(list));
    return ok;
}

void StoreTxn::recoverAtStart(const std::vector<std::string>& dirs,
                              const std::vector<std::string>& files) {
    box::MutexLock lock(commitMutex);
    const std::string list = box::path(kCommitList);
    std::string text;
    struct stat listStat;
    if (lstat(list.c_str(), &listStat) == 0 && box::readRegularFile(list, text)) {
        std::vector<Step> steps;
        bool recorded = false;
        if (parseList(text, steps, recorded)) {
            std::string why;
            if (recorded ? targetsAsFound(steps, why) : targetsNotNewer(steps, listStat, why)) {
                box::logLine("store", "finishing the store change a stop cut short (%d files%s)",
                             static_cast<int>(steps.size()),
                             recorded ? "" : ", a list without the files' states");
                applySteps(steps);
            } else {
                // Something wrote a file of the change after the stop (an earlier version of
                // the program, run in between, ignores the list): the newer file stands.
                box::logLine("store", "dropping the store change a stop cut short (%d files): %s",
                             static_cast<int>(steps.size()), why.c_str());
                for (const Step& s : steps)
                    if (!s.tmp.empty()) unlink(box::path(s.tmp).c_str());
            }
        } else {
            box::logLine("store", "%s is not a whole commit list: ignored", kCommitList);
        }
        unlink(list.c_str());
        box::syncDirectory(box::directoryOf(list));
    }
    auto sweep = [](const std::string& d, const std::string& of) {
        const std::string host = box::path(d);
        const std::vector<std::string> strays = box::removeStrayTemporaries(host, of);
        for (const std::string& name : strays)
            box::logLine("store", "removed %s/%s, left by a write a stop cut short", d.c_str(),
                         name.c_str());
        if (!strays.empty()) box::syncDirectory(host);
    };
    for (const std::string& d : dirs) sweep(d, std::string());
    for (const std::string& f : files) {
        const size_t slash = f.rfind('/');
        if (slash == std::string::npos || slash + 1 == f.size()) continue;
        sweep(slash == 0 ? "/" : f.substr(0, slash), f.substr(slash + 1));
    }
}

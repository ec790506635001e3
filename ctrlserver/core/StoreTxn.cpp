// The store transaction: staging, the all-or-none commit with its commit list, and recovery at
// start.
#include "core/StoreTxn.h"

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
#include "box/ThreadSafety.h"

const char* const StoreTxn::kCommitList = "/mnt/qelcommit.list";

namespace {

// One commit at a time: there is one commit list.
box::Mutex commitMutex;

void writeFailed(const std::string& path, const char* why) {
    fprintf(stderr, "cannot write %s: %s\n", path.c_str(), why);
}

std::string dirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

// Makes the directory's entries (renames, removals) durable.
void syncDir(const std::string& hostDir) {
    int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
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

// One step of a commit list.
struct Step {
    std::string tmp;  // empty for a removal
    std::string target;
};

std::string listText(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& s : steps)
        text += s.tmp.empty() ? "remove\t" + s.target + "\n"
                              : "rename\t" + s.tmp + "\t" + s.target + "\n";
    return text + "end\n";
}

// The steps of a commit list; false when the text is not a whole list.
bool parseList(const std::string& text, std::vector<Step>& steps) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "end") return true;
        const size_t a = line.find('\t');
        if (a == std::string::npos) return false;
        const std::string verb = line.substr(0, a), rest = line.substr(a + 1);
        if (verb == "remove" && listable(rest)) {
            steps.push_back(Step{"", rest});
            continue;
        }
        const size_t b = rest.find('\t');
        if (verb != "rename" || b == std::string::npos) return false;
        Step s{rest.substr(0, b), rest.substr(b + 1)};
        if (!listable(s.tmp) || !listable(s.target)) return false;
        steps.push_back(s);
    }
    return false;
}

// Carries out the steps. A rename whose temporary file is gone was done before a kill. False
// when a step could not be done (reported).
bool applySteps(const std::vector<Step>& steps) QEL_REQUIRES(commitMutex) {
    bool ok = true;
    std::set<std::string> dirs;
    for (const Step& s : steps) {
        const std::string target = box::path(s.target);
        dirs.insert(dirOf(target));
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
    for (const std::string& d : dirs) syncDir(d);
    return ok;
}

bool readFile(const std::string& hostPath, std::string& out) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(chunk, static_cast<size_t>(n));
    close(fd);
    return true;
}

}  // namespace

void StoreTxn::stage(const std::string& path, std::string bytes) {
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
        steps.push_back(Step{tmp, f.path});
        dirs.insert(dirOf(box::path(f.path)));
    }
    if (needList && !syncFileSystems(dirs)) {
        writeFailed(staged[0].path, "cannot flush the new files to the disk");
        dropWritten();
        return false;
    }
    for (const Staged& f : staged)
        if (f.removed) steps.push_back(Step{"", f.path});

    if (!needList) return applySteps(steps);

    // From the moment the list stands, the change is decided: a kill is finished at start.
    std::string listTmp;
    const std::string list = box::path(kCommitList);
    if (!writeBeside(kCommitList, listText(steps), true, listTmp) ||
        rename(box::path(listTmp).c_str(), list.c_str()) != 0) {
        if (!listTmp.empty()) unlink(box::path(listTmp).c_str());
        dropWritten();
        return false;
    }
    syncDir(dirOf(list));
    const bool ok = applySteps(steps);
    unlink(list.c_str());
    syncDir(dirOf(list));
    return ok;
}

void StoreTxn::recoverAtStart(const std::vector<std::string>& dirs) {
    box::MutexLock lock(commitMutex);
    const std::string list = box::path(kCommitList);
    std::string text;
    if (readFile(list, text)) {
        std::vector<Step> steps;
        if (parseList(text, steps)) {
            fprintf(stderr, "finishing the store change a stop cut short (%d files)\n",
                    static_cast<int>(steps.size()));
            applySteps(steps);
        } else {
            fprintf(stderr, "%s is not a whole commit list: ignored\n", kCommitList);
        }
        unlink(list.c_str());
        syncDir(dirOf(list));
    }
    for (const std::string& d : dirs) {
        const std::string host = box::path(d);
        const std::vector<std::string> strays = box::removeStrayTemporaries(host);
        for (const std::string& name : strays)
            fprintf(stderr, "removed %s/%s, left by a write a stop cut short\n", d.c_str(),
                    name.c_str());
        if (!strays.empty()) syncDir(host);
    }
}

// The controller's settings store: key/value JSON files and raw block files, written whole.
#include "core/QelConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "box/Box.h"
#include "box/StoreTxn.h"

namespace {

// Whether something other than a regular file stands at path (a FIFO, a device, a directory):
// a store never writes through one nor replaces it.
bool blockedBySpecialFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file is not blocked. A path where stat
    // fails, such as a missing file, is not blocked either, so a first write can create it.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The "config" array of a document, or null when the document has none.
const Json::Value* configArray(const Json::Value& root) {
    if (!root.isObject()) return nullptr;
    static const char kConfig[] = "config";
    // The end pointer drops the terminating null from the key. find looks the member up without
    // adding it, which operator[] would do.
    const Json::Value* config = root.find(kConfig, kConfig + sizeof kConfig - 1);
    return config && config->isArray() ? config : nullptr;
}

}  // namespace

QelConfig::QelConfig(std::string file, int mode, const TxnBinding* writes,
                     box::RecursiveMutex* ownerLock)
    : root(), file(std::move(file)), mode(mode), writes(writes), ownerLock(ownerLock) {
    // A block store loads nothing here; each LoadBlock reads the file when it is called.
    if (mode != MODE_BLOCK) loadLocked();  // nothing else can see the object yet
}

// A string root has no "config" array, so reads give their defaults and the first write turns root
// into an object. The empty file makes put return 0.
QelConfig::QelConfig() : root(Json::stringValue), file(), mode(MODE_KEYVALUE) {}

QelConfig::~QelConfig() {
    {
        box::MutexLock lock(mutex);
        // put checks this flag, so the final save stages a copy of the bytes rather than a pointer
        // to an object that is about to go.
        destroying = true;  // a transaction must not keep a store that is going
        if (mode != MODE_BLOCK && saveOnDestroy) {
            try {
                saveLocked();
            } catch (const std::exception&) {  // out of memory: the file keeps its last save
            }
        }
    }
}

std::string QelConfig::fileName() const {
    box::MutexLock lock(mutex);
    return file;
}

int QelConfig::put(const std::string& path, std::string bytes, bool remove) {
    // An empty path, or one that box::path maps to nothing, writes nothing and gives 0. This is
    // why the default-constructed store's saves fail.
    if (path.empty() || box::path(path).empty()) return 0;
    StoreTxn own;
    StoreTxn* bound = txn();
    // With no transaction bound on this thread, a local one takes the write and is committed
    // below.
    StoreTxn& txn = bound ? *bound : own;
    if (remove)
        txn.stageRemove(path);
    else if (bound && ownerLock && !destroying && mode != MODE_BLOCK && path == file)
        txn.stageFrom(path, *this);
    else
        txn.stage(path, std::move(bytes));
    // Staged only: the 1 means the write was handed over, and the owner's commit decides what
    // reaches the disk.
    if (bound) return 1;
    return own.commit() ? 1 : 0;
}

bool QelConfig::readSeen(const std::string& path, std::string& out) const {
    if (const StoreTxn* t = txn()) {
        if (const StoreTxn::Staged* f = t->find(path)) {
            // A store staged itself: its document is what the commit will write.
            out = f->source ? root.toStyledString() : f->bytes;
            return !f->removed;
        }
    }
    return box::readRegularFile(box::path(path), out);
}

// The locks are taken here and let go in releaseAfterCommit, and the owner's only when there is
// one: more than the analysis can follow.
std::string QelConfig::holdForCommit() QEL_NO_THREAD_SAFETY_ANALYSIS {
    // The owner lock is taken before the store mutex, the same order the owner's threads use, so
    // the two never wait on each other.
    if (ownerLock) ownerLock->lock();
    mutex.lock();
    try {
        return root.toStyledString();
    } catch (...) {
        // The commit only releases sources whose take returned, so a failed serialization must let
        // both locks go here.
        releaseAfterCommit();
        throw;
    }
}

void QelConfig::releaseAfterCommit() QEL_NO_THREAD_SAFETY_ANALYSIS {
    mutex.unlock();
    if (ownerLock) ownerLock->unlock();
}

int QelConfig::Load() {
    box::MutexLock lock(mutex);
    return loadLocked();
}

int QelConfig::Load(std::string newFile) {
    box::MutexLock lock(mutex);
    // The new name stays even when the load fails.
    file = std::move(newFile);
    return loadLocked();
}

int QelConfig::loadLocked() {
    if (mode == MODE_BLOCK) return 0;
    std::string text;
    // An unreadable file returns before root is reset, so the document is kept as it was.
    if (file.empty() || !readSeen(file, text)) return 0;
    // root is reset before the parse, so text that does not parse, or is not an object, leaves an
    // empty root and still gives 1.
    root = Json::Value();
    Json::Value parsed;
    bool ok = false;
    try {
        Json::Reader reader;
        ok = reader.parse(text, parsed, true);
    } catch (const Json::Exception&) {  // thrown past the parser's nesting limit
        ok = false;
    }
    if (ok && parsed.isObject()) root.swap(parsed);
    // keyIndex holds array positions, so it must be rebuilt after every replacement of root.
    indexKeys();
    return 1;
}

int QelConfig::Save() {
    box::MutexLock lock(mutex);
    return saveLocked();
}

int QelConfig::Save(std::string newFile) {
    box::MutexLock lock(mutex);
    file = std::move(newFile);
    return saveLocked();
}

int QelConfig::saveLocked() {
    if (mode == MODE_BLOCK) return 0;
    // The mutex is held here. When no transaction is bound, put stages plain bytes, so its own
    // commit never calls holdForCommit, which would lock the mutex a second time.
    return put(file, root.toStyledString(), false);
}

int QelConfig::Erase(bool save) {
    box::MutexLock lock(mutex);
    // In block mode, saving writes an empty file, and without save nothing happens.
    if (mode == MODE_BLOCK) return save ? put(file, std::string(), false) : 0;
    // Working on a copy keeps root unchanged when the write fails. Members other than "config" are
    // carried over.
    Json::Value doc = root.isObject() ? root : Json::Value(Json::objectValue);
    doc["config"] = Json::Value(Json::arrayValue);
    if (save && !put(file, doc.toStyledString(), false)) return 0;
    root.swap(doc);
    indexKeys();
    return 1;
}

int QelConfig::Remove() {
    box::MutexLock lock(mutex);
    // The result of put is not passed on, so Remove gives 1 whatever the removal did.
    put(file, std::string(), true);
    return 1;
}

void QelConfig::Clear() {
    box::MutexLock lock(mutex);
    if (mode == MODE_BLOCK) return;
    root = Json::Value();
    indexKeys();
}

void QelConfig::indexKeys() {
    keyIndex.clear();
    const Json::Value* config = configArray(root);
    if (!config) return;
    // For example, [{a:1},{b:2,a:3}] gives a {0,1} and b {1,1}.
    for (Json::ArrayIndex i = 0; i < config->size(); ++i) {
        const Json::Value& element = (*config)[i];
        if (!element.isObject()) continue;  // a hand-made file may hold anything
        for (const std::string& key : element.getMemberNames()) {
            auto it = keyIndex.find(key);
            if (it == keyIndex.end())
                keyIndex.emplace(key, KeySlots{i, i});
            else
                it->second.last = i;
        }
    }
}

const Json::Value* QelConfig::findLast(const std::string& key) const {
    const Json::Value* config = configArray(root);
    auto it = keyIndex.find(key);
    if (!config || it == keyIndex.end()) return nullptr;
    // With the example above, ReadInt("a") reads element 1 and gives 3.
    const Json::Value& element = (*config)[it->second.last];
    // The pointer points into root, so it is used only while the lock is held and root is
    // unchanged.
    return element.find(key.data(), key.data() + key.size());
}

void QelConfig::writeValue(const std::string& key, const Json::Value& value) {
    // Replacing the array makes every stored position meaningless, hence the clear.
    if (!configArray(root)) {
        if (!root.isObject()) root = Json::Value(Json::objectValue);
        root["config"] = Json::Value(Json::arrayValue);
        keyIndex.clear();
    }
    Json::Value& config = root["config"];
    auto it = keyIndex.find(key);
    if (it != keyIndex.end()) {
        config[it->second.first][key] = value;
        return;
    }
    Json::Value element(Json::objectValue);
    element[key] = value;
    // The new element's position is the old size. Appending to an empty array gives a {0,0}.
    const Json::ArrayIndex at = config.size();
    config.append(std::move(element));
    keyIndex.emplace(key, KeySlots{at, at});
}

std::string QelConfig::ReadString(std::string key, std::string def) {
    // mode is read before the lock is taken; only the constructors set it.
    if (mode == MODE_BLOCK) return def;
    box::MutexLock lock(mutex);
    const Json::Value* v = findLast(key);
    return v && v->isString() ? v->asString() : def;
}

int QelConfig::ReadInt(std::string key, int def) {
    if (mode == MODE_BLOCK) return def;
    box::MutexLock lock(mutex);
    const Json::Value* v = findLast(key);
    // isInt also admits an integral real within range (5.0); a text, a bool or a number out of
    // the int range is not converted.
    return v && v->isInt() ? v->asInt() : def;
}

int QelConfig::WriteString(std::string key, std::string value, bool save) {
    if (mode == MODE_BLOCK) return 0;
    box::MutexLock lock(mutex);
    writeValue(key, Json::Value(value));
    return save ? saveLocked() : 1;
}

int QelConfig::WriteInt(std::string key, int value, bool save) {
    if (mode == MODE_BLOCK) return 0;
    box::MutexLock lock(mutex);
    writeValue(key, Json::Value(value));
    return save ? saveLocked() : 1;
}

int QelConfig::LoadBlock(int offset, unsigned char* buf, int len, int* got) {
    box::MutexLock lock(mutex);
    return loadBlockLocked(offset, buf, len, got);
}

int QelConfig::LoadBlockByName(std::string newFile, int offset, unsigned char* buf, int len) {
    box::MutexLock lock(mutex);
    file = std::move(newFile);
    return loadBlockLocked(offset, buf, len, nullptr);
}

int QelConfig::loadBlockLocked(int offset, unsigned char* buf, int len, int* got) {
    // got is zeroed first, so every early return reports 0 bytes.
    if (got) *got = 0;
    if (mode != MODE_BLOCK) return 1;
    const std::string path = box::path(file);
    if (path.empty()) return 0;
    if (const StoreTxn* t = txn()) {
        if (const StoreTxn::Staged* f = t->find(file)) {
            if (f->removed) return 0;
            if (buf && len > 0 && offset >= -1) {
                // An offset of -1 reads from the start, the same as 0. For example, 10 staged
                // bytes with offset 4 and len 100 copy 6 bytes.
                const size_t start = offset == -1 ? 0 : static_cast<size_t>(offset);
                size_t done = 0;
                if (start < f->bytes.size()) {
                    done = std::min(static_cast<size_t>(len), f->bytes.size() - start);
                    memcpy(buf, f->bytes.data() + start, done);
                }
                if (got) *got = static_cast<int>(done);
            }
            return 1;
        }
    }
    int fd = box::openRegularForRead(path);
    if (fd < 0) return 0;
    if (buf && len > 0 && offset >= -1) {
        // pread writes only the bytes it returns, so the rest of buf keeps its content.
        const off_t start = offset == -1 ? 0 : offset;
        size_t done = 0;
        const size_t want = static_cast<size_t>(len);
        // The loop stops at end of file (n is 0) or on an error, and retries after EINTR. For a
        // 10-byte file with offset 4 and len 100, the first pread gives 6 and the next gives 0, so
        // done is 6.
        while (done < want) {
            ssize_t n = pread(fd, buf + done, want - done, start + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // done never exceeds len, so it fits in an int.
        if (got) *got = static_cast<int>(done);
    }
    close(fd);
    return 1;
}

int QelConfig::SaveBlock(int offset, unsigned char* buf, int len) {
    box::MutexLock lock(mutex);
    return saveBlockLocked(offset, buf, len);
}

int QelConfig::SaveBlockByName(std::string newFile, int offset, unsigned char* buf, int len) {
    box::MutexLock lock(mutex);
    file = std::move(newFile);
    return saveBlockLocked(offset, buf, len);
}

int QelConfig::saveBlockLocked(int offset, unsigned char* buf, int len) {
    if (mode != MODE_BLOCK) return 1;
    // A negative length, or bytes without a buffer, is refused. A len of 0 at offset 0 leaves an
    // empty file.
    if (len < 0 || (len > 0 && !buf)) return 0;
    const std::string path = box::path(file);
    if (path.empty()) return 0;
    std::string bytes;
    if (offset != 0) {
        // An append is written as the whole file it makes.
        if (blockedBySpecialFile(path)) {
            if (StoreTxn* t = txn())
                t->fail(file, "not a regular file");
            else
                fprintf(stderr, "cannot write %s: not a regular file\n", file.c_str());
            return 0;
        }
        // A missing file leaves bytes empty, so the append creates the file with buf alone. For a
        // 5-byte file, SaveBlock(-1, buf, 3) writes 8 bytes.
        readSeen(file, bytes);
    }
    if (len > 0) bytes.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    return put(file, std::move(bytes), false);
}

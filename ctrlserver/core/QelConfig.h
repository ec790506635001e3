// The controller's settings store: one object per file, either a key/value store
// kept as a JSON document {"config": [ {key: value}, ... ]} (mode 0) or a raw block file read
// and written as byte blocks at offsets (mode 1).
//
// Paths are box paths ("/mnt/..."); every open goes through box::path, so on a PC the file
// lives under $QEL_ROOT.
//
// The file may hold anything, so reading it is hardened:
// - A document that does not parse, or is not a JSON object, counts as empty. A "config"
//   member that is not an array counts as an empty list, and the first write replaces it with
//   one. Elements that are not objects are skipped.
// - A stored value of the other type (text read with ReadInt, an integer read with ReadString,
//   or an integer outside the int range) is not converted: the read gives its default.
// - Every write (save, erase, block write, removal) goes through a transaction (StoreTxn): the
//   one the store is bound to when its owner has one open on the calling thread, where it is
//   only staged until the owner commits; otherwise one of its own, committed at once. Either
//   way a program that dies mid-write leaves the old file or the new one. Reads see what the
//   bound transaction staged.
// - A store that several threads write (given its owner's lock) stages itself, not a copy of
//   its document: the commit writes the document as it is then (see StoreTxn).
// - Only regular files are read or written. Anything else at the path (a FIFO, a device, a
//   directory) counts as a missing file when read, is never opened for writing nor replaced,
//   and makes a save fail; a FIFO is never opened in a way that could wait.
// - Every write that fails is reported on standard error with its file.
// - Every public operation takes the object's lock, Load, Save and Remove included.
#pragma once

#include <json/json.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "box/ThreadSafety.h"
#include "box/StoreTxn.h"

class QelConfig : private StoreTxn::Source {
public:
    static constexpr int MODE_KEYVALUE = 0;
    static constexpr int MODE_BLOCK = 1;

    // Binds the object to file (a box path). In mode 0 the file is loaded at once; a missing
    // or unreadable file leaves the document empty. writes, when given, is where the owner
    // binds its open transaction: the store stages there the writes of the binding thread.
    // ownerLock, for a mode 0 store that other threads write too, is the lock under which its
    // owner changes it (store locks are taken under it, never the other way round); such a
    // store stages itself, and the commit takes its document under both locks. The file name
    // of such a store stays.
    QelConfig(std::string file, int mode, const TxnBinding* writes = nullptr,
              box::RecursiveMutex* ownerLock = nullptr);
    // No file, mode 0, nothing loaded; every save fails (returns 0).
    QelConfig();
    // In mode 0 saves the document (a missing file is created), unless SetSaveOnDestroy(false)
    // was called.
    virtual ~QelConfig();
    // Whether the destructor of a mode 0 store saves its document (true at construction).
    // An owner that has deleted the file on purpose turns it off so the file stays gone.
    void SetSaveOnDestroy(bool save) { saveOnDestroy = save; }

    // Mode 0: reads the file into the document. 1 when the file was opened (a document that
    // does not parse leaves the store empty and still gives 1); 0 in mode 1 or when the file
    // cannot be opened (the document is then kept as it was).
    int Load();
    int Load(std::string file);
    // Mode 0: writes the document's styled text to the file, replacing it atomically.
    // 1 when the file was written; 0 in mode 1 or when it could not be written.
    int Save();
    int Save(std::string file);
    // Empties the file. Mode 0: the "config" array becomes empty (other members stay) and the
    // document is written; mode 1: the file is left empty. 1 when the file could be written;
    // 0 otherwise, and then the document in memory is unchanged too. With save false (mode 0
    // only) just the document is emptied, for a rewrite that the caller's next save writes
    // whole; the result is then 1.
    int Erase(bool save = true);
    // Deletes the file; the document in memory is kept. Always 1.
    int Remove();
    // Empties the document in memory only (no "config" array at all); nothing is written.
    void Clear();

    // Key/value operations (mode 0; in mode 1 reads give def and writes return 0, touching
    // nothing). Reads take the value of the last element holding the key; writes change the
    // first element holding it, or append {key: value}. With save the file is written at once
    // and the result is Save()'s; without it only the document changes and the result is 1.
    std::string ReadString(std::string key, std::string def);
    int ReadInt(std::string key, int def);
    int WriteString(std::string key, std::string value, bool save);
    int WriteInt(std::string key, int value, bool save);

    // Block operations (mode 1; in mode 0 they return 1 touching nothing).
    // LoadBlock reads up to len bytes from offset (-1: from the start) into buf; bytes not read
    // (short file, offset past the end) keep their old content. 1 when the file was opened,
    // 0 when it could not be (buf untouched). An offset below -1 reads nothing.
    // got, when given, receives the number of bytes actually read.
    int LoadBlock(int offset, unsigned char* buf, int len, int* got = nullptr);
    // offset 0: the file becomes exactly these len bytes (atomic replace); any other offset
    // (-1 in practice): the bytes are appended, creating the file when missing. 1 when the
    // bytes were written, 0 otherwise.
    int SaveBlock(int offset, unsigned char* buf, int len);
    int LoadBlockByName(std::string file, int offset, unsigned char* buf, int len);
    int SaveBlockByName(std::string file, int offset, unsigned char* buf, int len);

    std::string fileName() const;
    int fileMode() const { return mode; }

private:
    QelConfig(const QelConfig&) = delete;
    QelConfig& operator=(const QelConfig&) = delete;

    // The owner's open transaction when the calling thread opened it, or null.
    StoreTxn* txn() const { return writes ? writes->forCaller() : nullptr; }
    // The document as a commit of the transaction this store staged itself in writes it.
    std::string holdForCommit() override;
    void releaseAfterCommit() override;
    // Hands path's new content (or its removal) to the open transaction, or commits it at once
    // in one of its own. 1 staged or written, 0 not written.
    int put(const std::string& path, std::string bytes, bool remove) QEL_REQUIRES(mutex);
    // Path's whole content as the store sees it: staged, or on disk. False when missing.
    bool readSeen(const std::string& path, std::string& out) const QEL_REQUIRES(mutex);

    // The lock is not re-entrant: the public operations take it, the inner ones below assume
    // it is held.
    int loadLocked() QEL_REQUIRES(mutex);
    int saveLocked() QEL_REQUIRES(mutex);
    int loadBlockLocked(int offset, unsigned char* buf, int len, int* got) QEL_REQUIRES(mutex);
    int saveBlockLocked(int offset, unsigned char* buf, int len) QEL_REQUIRES(mutex);
    // The value of the last element holding key, or null when none does.
    const Json::Value* findLast(const std::string& key) const QEL_REQUIRES(mutex);
    // Sets key in the first element holding it, or appends {key: value}.
    void writeValue(const std::string& key, const Json::Value& value) QEL_REQUIRES(mutex);
    // Rebuilds keyIndex from root; called whenever root is replaced.
    void indexKeys() QEL_REQUIRES(mutex);

    mutable box::Mutex mutex;
    Json::Value root QEL_GUARDED_BY(mutex);
    std::string file QEL_GUARDED_BY(mutex);
    int mode;
    const TxnBinding* writes = nullptr;
    box::RecursiveMutex* ownerLock = nullptr;
    bool saveOnDestroy = true;
    bool destroying QEL_GUARDED_BY(mutex) = false;

    // Positions in the "config" array of the first and the last element holding each key.
    // The device tables hold thousands of keys and their writers read every one of them, so a
    // walk of the whole array per read would make each table write quadratic.
    struct KeySlots {
        Json::ArrayIndex first;
        Json::ArrayIndex last;
    };
    std::unordered_map<std::string, KeySlots> keyIndex QEL_GUARDED_BY(mutex);
};

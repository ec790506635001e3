// Changes to a program's store files that land all or none, even across a kill or a
// power cut.
//
// A transaction only collects: each file's new content (or its removal), by box path, the
// last staging of a file winning. Nothing reaches the disk before commit, which
// - writes every new content to a temporary file beside its target ("<target>.tmp-XXXXXX")
//   and syncs it;
// - writes the commit list (/mnt/qelcommit.list: every rename and removal, with what each
//   target and temporary file was then: inode, size, modification time) and syncs it;
// - renames the temporary files over their targets and removes the removed files;
// - deletes the commit list.
// A commit of one new file and no removal needs no list: its rename alone is atomic.
// When a temporary file cannot be written, every one already written is deleted and no target
// changes. Once the list stands, the change is decided: recoverAtStart finishes it after a
// kill (roll forward) and deletes the temporary files no list names, so whatever instant a
// kill comes, the next start sees every file of the change old, or every one new. Unless a
// file of the change was written after the kill (by a program that ignores the list, such as
// an earlier version run in between): then the list and its temporary files are dropped and
// the newer file stands.
//
// Commits of different threads are serialised (one commit list). A transaction itself belongs
// to one thread.
//
// A store that other threads write too stages itself (stageFrom) rather than a copy of its
// content: commit takes the content then, holding the store's locks until the file has landed.
// So a write another thread makes to that store between the staging and the commit is in what
// lands, and one made during the commit comes after it: the last change always wins.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class StoreTxn {
public:
    // The commit list, a box path.
    static const char* const kCommitList;

    // A store whose content commit takes when it lands.
    class Source {
    public:
        // Takes the locks under which the content is changed and returns the content; commit
        // calls releaseAfterCommit once the file has landed or failed.
        virtual std::string holdForCommit() = 0;
        virtual void releaseAfterCommit() = 0;

    protected:
        ~Source() = default;
    };

    // One file's staged state.
    struct Staged {
        std::string path;   // box path
        std::string bytes;  // the new content (empty for a removal or a source)
        bool removed;
        Source* source;  // where commit takes the content, or null
    };

    StoreTxn() = default;
    // What was not committed is dropped.
    ~StoreTxn() = default;
    StoreTxn(const StoreTxn&) = delete;
    StoreTxn& operator=(const StoreTxn&) = delete;

    // Stages path's new content, or its removal.
    void stage(const std::string& path, std::string bytes);
    void stageRemove(const std::string& path);
    // Stages path's content as source will hold it at commit. The source must outlive the
    // transaction's commit or discard.
    void stageFrom(const std::string& path, Source& source);
    // A write that cannot be made at all (something other than a regular file stands at path):
    // reported at once; the commit then writes nothing and fails.
    void fail(const std::string& path, const char* why);

    // What is staged for path, or null when the transaction does not touch it.
    const Staged* find(const std::string& path) const;
    bool empty() const { return files.empty() && !failed; }
    // How many stagings (stage, stageRemove, stageFrom, fail) were made since the transaction
    // was made: a caller that groups several changes in one transaction sees by it which of
    // them staged a write, even one that only replaced what an earlier one staged.
    size_t stagings() const { return stagings_; }

    // Lands every staged file as described above. True when all landed (or nothing was
    // staged); false, with a line on standard error naming the file, when one could not be
    // written, and then no target changed. Either way the transaction is empty afterwards.
    bool commit();
    // Drops everything staged.
    void discard();

    // At program start, before any store is read: finishes the change of a commit list left
    // by a kill when every file is as the list found it (a list of the earlier layout, without
    // the files' states: when no target is newer than the list), else drops it with its
    // temporary files; then deletes every temporary file of a store ("*.tmp-XXXXXX") in dirs
    // (box paths) that no list names, and the temporaries of each of files (box paths of files
    // the program writes into folders it shares with others, "<file>.tmp-XXXXXX" only); one log
    // line on standard error for each.
    static void recoverAtStart(const std::vector<std::string>& dirs,
                               const std::vector<std::string>& files = {});

private:
    std::vector<Staged> files;  // in the order first staged
    std::unordered_map<std::string, size_t> index;
    bool failed = false;
    size_t stagings_ = 0;
};

// Where an owner (the wall model, the device tables) keeps the transaction of the change being
// run on it. The binding is the binding thread's only: a store reached from any other thread
// sees no transaction and commits its writes at once. Another thread may look at the binding
// at any moment; it never touches the transaction itself. One thread binds at a time.
class TxnBinding {
public:
    void bind(StoreTxn* txn) {
        owner.store(std::this_thread::get_id());
        bound.store(txn);
    }
    // Unbinds txn; a binding to another transaction stays.
    void unbind(const StoreTxn* txn) {
        if (bound.load() != txn) return;
        bound.store(nullptr);
        owner.store(std::thread::id());
    }
    // The bound transaction when the calling thread bound it; null otherwise.
    StoreTxn* forCaller() const {
        StoreTxn* txn = bound.load();
        return txn && owner.load() == std::this_thread::get_id() ? txn : nullptr;
    }

private:
    std::atomic<StoreTxn*> bound{nullptr};
    std::atomic<std::thread::id> owner{};
};

// The one road of every decoder text of the model to the device server's command queue, and
// the text group that keeps a change's texts back until the change has landed.
#include <cstdio>
#include <cstring>
#include <string>

#include "device/DevServer.h"
#include "wall/VSServer.h"

// Every text passes the tap first, even when it is held. A text from the thread that owns an open
// group is held back and returns 0; any other text goes to the device server at once, through a
// writable copy.
int VSServer::queueDevText(const std::string& text) {
    if (devTextTap) devTextTap(text);
    {
        box::MutexLock lock(textGroupMutex);
        if (textGroupOpen && textGroupOwner == std::this_thread::get_id()) {
            textGroup.push_back(text);
            return 0;
        }
    }
    std::string copy(text);
    return devServer.cmdQelDev(&copy[0], nullptr);
}

void VSServer::beginTextGroup() {
    box::MutexLock lock(textGroupMutex);
    // Opening a group that is already open does nothing and keeps the first owner.
    if (textGroupOpen) return;
    textGroupOpen = true;
    textGroupOwner = std::this_thread::get_id();
}

// Only the owner's call closes the group. The held texts are passed to the device server outside
// the lock, and whatever it returns in taken is kept for queueTakenTexts.
int VSServer::takeTextGroup() {
    std::vector<std::string> texts;
    {
        box::MutexLock lock(textGroupMutex);
        if (!textGroupOpen || textGroupOwner != std::this_thread::get_id()) return 0;
        textGroupOpen = false;
        texts.swap(textGroup);
    }
    std::vector<std::string> taken;
    const int r = devServer.takeQelDevGroup(texts, taken);
    box::MutexLock lock(textGroupMutex);
    takenTexts.insert(takenTexts.end(), taken.begin(), taken.end());
    return r;
}

void VSServer::queueTakenTexts() {
    std::vector<std::string> texts;
    {
        box::MutexLock lock(textGroupMutex);
        // Only the owner thread may flush the kept texts, and this works even after the group has
        // closed.
        if (textGroupOwner != std::this_thread::get_id()) return;
        texts.swap(takenTexts);
    }
    devServer.queueTakenQelDevTexts(texts);
}

// For the owner, this discards the kept texts and, if the group is still open, closes it and drops
// the held texts.
void VSServer::dropTextGroup() {
    box::MutexLock lock(textGroupMutex);
    if (textGroupOwner != std::this_thread::get_id()) return;
    takenTexts.clear();
    if (!textGroupOpen) return;
    textGroupOpen = false;
    textGroup.clear();
}

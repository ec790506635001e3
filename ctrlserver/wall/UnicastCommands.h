// The unicast screens' commands: a decoder into a slot, a slot's split, a window's source,
// and a unicast window placed or toggled to the full window. The handlers read their
// arguments from a copy of cmd; the records and stores are the UnicastScreens family's.
#pragma once

#include <cstddef>

#include "core/ArrayList.h"
#include "core/WallRecords.h"

class VSServer;

class UnicastCommands {
public:
    explicit UnicastCommands(VSServer& model) : model_(model) {}

    // "config set unicast src params" slot ip: the decoder takes its own slot, else the first
    // free one, else the one after the current; that slot becomes current. wallCheck 0
    // refuses a decoder that is a live-wall cell.
    bool cmdUnicastSetRXScreen(char* cmd, unsigned wallCheck, unsigned unused);
    // "config set unicast split params" slot split value: the current slot's split. direct 1
    // sends the split text, any other value the splitundis text.
    bool cmdUnicastSetSplit(char* cmd, unsigned direct);
    // "config set unicast url params" window type source stream: a source (encoder or IP
    // camera, "CLEAR" for none) on a unicast window, told to the current slot's decoder.
    bool cmdUnicastSetUrl(char* cmd, unsigned direct);
    // "config set unicast win params" window hStart hEnd vStart vEnd, and "config set unicast
    // dbl params" window (the full-window toggle): place a unicast window, list the windows
    // whose visibility changed and the placed one last.
    int cmdVSSetUniWin(char* cmd, ArrayList<VWin>& list, unsigned direct);
    int cmdVSSetUniDbl(char* cmd, ArrayList<VWin>& list, unsigned direct);
    // The same with the keyword length given: the dispatcher passes the length of the keyword
    // it matched; the forms above take the keyword cmd starts with (vsKeywordLength).
    bool cmdUnicastSetRXScreen(char* cmd, size_t keywordLength, unsigned wallCheck,
                               unsigned unused);
    bool cmdUnicastSetSplit(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdUnicastSetUrl(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSSetUniWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);
    int cmdVSSetUniDbl(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);

private:
    int placeUnicastWindow(int w, long long h0, long long h1, long long v0, long long v1,
                           ArrayList<VWin>& list);

    VSServer& model_;
};

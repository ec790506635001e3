// The aspect ratio: the ratio picked (index), its two parts, the user-defined pair, and its key
// file (/mnt/qelconfHVratio.ini: the five keys, in that order). The process-wide numbers
// iHVratio* (VSServer.h) are set with the record, always together.
#pragma once

#include <functional>
#include <memory>

#include "core/ArrayList.h"
#include "core/WallRecords.h"
#include "wall/WallFamily.h"

class AspectRatio : public WallFamily {
public:
    explicit AspectRatio(VSServer& model) : model_(model) {}

    // Opens the file and reads the record; a file without the current index is new and gets
    // the defaults (index 0, 16:9, no user pair), written.
    void load() override;
    // Deletes the file.
    void factoryReset() override;
    void forEachStore(const std::function<void(ConfStore&)>& each) override;

    // A copy of the record appended to list (a blank one without a record): 1.
    int query(ArrayList<HVratio>& list) const;
    // The ratio picked and its parts, or the user-defined pair, stored: the record (made when
    // there is none) and the numbers set, the file rebuilt whole and written once, so a failed
    // write leaves the previous file as it was. The arguments are checked by the caller.
    void set(int index, int hor, int ver);
    void setUserDef(int hor, int ver);

    ConfStore store;                  // qelconfHVratio.ini
    std::unique_ptr<HVratio> record;  // null until the first load

    // The ratio commands (AspectRatioCommands.cpp): the query and the two setters, which
    // parse their arguments and call set or setUserDef.
    int cmdVSGetRatio(char* cmd, ArrayList<HVratio>& list, unsigned len);  // 1
    bool cmdVSSetRatio(char* cmd, unsigned len);                           // true stored
    bool cmdVSSetRatioUserDef(char* cmd, unsigned len);                    // true stored
    // The same with the keyword length given, as the scene wall handlers.
    bool cmdVSSetRatio(char* cmd, size_t keywordLength, unsigned len);
    bool cmdVSSetRatioUserDef(char* cmd, size_t keywordLength, unsigned len);

private:
    VSServer& model_;
};

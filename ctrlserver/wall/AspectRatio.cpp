// The aspect ratio's record and file.
#include "wall/AspectRatio.h"

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/WallFiles.h"

namespace {

// The ratio file always holds exactly its five keys in this order.
void saveRatioFile(ConfStore& store, int index, int hor, int ver, int horUserDef, int verUserDef) {
    // The rebuilt file's contents come only from the five keys written in this callback, so every
    // save carries both pairs, even when only one of them changed.
    vsRebuildKeyFile(store, [&](QelConfig& conf) {
        vsWriteRatioKeys(conf, VSRatioKeys{index, hor, ver, horUserDef, verUserDef});
    });
}

}  // namespace

void AspectRatio::load() {
    model_.openStore(store, VS_FILE_RATIO, QelConfig::MODE_KEYVALUE);
    QelConfig& conf = *store;
    // A file without the current index is new: it gets the defaults.
    VSRatioKeys ratio{0, 16, 9, 0, 0};
    // A missing index reads as -1, so a file that stores -1 as its index is also treated as new
    // and overwritten with the defaults.
    if (conf.ReadInt(VS_KEY_RATIO_INDEX, -1) == -1) {
        vsWriteRatioKeys(conf, ratio);
        conf.Save();
    } else {
        ratio = vsReadRatioKeys(conf);
    }
    // The process-wide numbers take the same values as the record, so the two agree after every
    // load.
    iHVratioIndex = ratio.index;
    iHVratioHor = ratio.hor;
    iHVratioVer = ratio.ver;
    iHVratioHorUserDef = ratio.horUserDef;
    iHVratioVerUserDef = ratio.verUserDef;
    // A reload replaces any earlier record rather than updating it.
    record.reset(new HVratio());
    record->index = iHVratioIndex;
    record->hor = iHVratioHor;
    record->ver = iHVratioVer;
    record->horUserDef = iHVratioHorUserDef;
    record->verUserDef = iHVratioVerUserDef;
}

void AspectRatio::factoryReset() {
    vsRemoveFile(model_, store, VS_FILE_RATIO);
}

void AspectRatio::forEachStore(const std::function<void(ConfStore&)>& each) {
    each(store);
}

int AspectRatio::query(ArrayList<HVratio>& list) const {
    // The list gets its own copy, so later changes to the record do not reach entries already
    // handed out.
    list.add(record ? new HVratio(*record) : new HVratio());
    return 1;
}

void AspectRatio::set(int index, int hor, int ver) {
    // A set before the first load still works: it makes a blank record, which a later load then
    // replaces.
    if (!record) record.reset(new HVratio());
    record->index = iHVratioIndex = index;
    record->hor = iHVratioHor = hor;
    record->ver = iHVratioVer = ver;
    // The user pair written here comes from the record, not from the process-wide numbers, so the
    // file keeps whatever setUserDef last stored.
    saveRatioFile(store, iHVratioIndex, iHVratioHor, iHVratioVer, record->horUserDef,
                  record->verUserDef);
}

void AspectRatio::setUserDef(int hor, int ver) {
    if (!record) record.reset(new HVratio());
    record->horUserDef = iHVratioHorUserDef = hor;
    record->verUserDef = iHVratioVerUserDef = ver;
    // Likewise the picked ratio comes from the record, so setting the user pair never changes the
    // stored index or its parts.
    saveRatioFile(store, iHVratioIndex, record->hor, record->ver, iHVratioHorUserDef,
                  iHVratioVerUserDef);
}

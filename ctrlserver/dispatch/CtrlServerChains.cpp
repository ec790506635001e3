// The keyword chains of both stages, in their fixed order (the first keyword found wins, so a
// keyword that holds another stands before it), the web gate's own keyword list, and the rows
// that only answer.
#include "dispatch/CtrlServerDispatch.h"
#include "dispatch/CtrlServerStageOne.h"

namespace dispatch {

namespace {

// Short names that keep every row on one line: kOld and kNew give a row's Envelope, and kIn and
// kIs give its Match. Stage one uses kNew alone. Stage two uses kOld except in its "sence" block.
const Envelope kOld = Envelope::Old;
const Envelope kNew = Envelope::New;
// kIs (Match::Exact) appears in five rows only: the encoder and decoder lists of stage one and the
// controller, encoder and decoder queries of stage two. One row uses Match::ContainsHead, and
// every other row uses kIn.
const Match kIn = Match::Contains;
const Match kIs = Match::Exact;

}  // namespace

// Returns the stage-one table. Each row pairs a keyword and a Match with the handler it reaches
// and an Envelope. Keywords may share a handler: both tx-params setters go to setTxParams, both
// rx-params setters to setRxParams, and "mv getrxparams" and "mv get" both go to getMultiView.
const std::vector<Entry>& stageOneChain() {
    // A function-local static, built on the first call (thread-safe since C++11) and shared by
    // every later call, so the returned reference stays valid for the rest of the program. Row
    // order is match order. "ipc get params" holds "ipc get" and must stay above it, or getIpcList
    // would take the parameter query. "mv getrxparams" likewise stands above "mv get".
    static const std::vector<Entry> chain = {
        // Device and system commands.
        {"config set webloginpasswd", kIn, setWebLoginPass, kNew},
        {"config set restorefactory", kIn, restoreFactory, kNew},
        {"config set reboot", kIn, rebootController, kNew},
        {"config set hdmiout", kIn, setHdmiOut, kNew},
        {"config set device alias", kIn, setDeviceAlias, kNew},
        {"config set device remove alias", kIn, removeDeviceAlias, kNew},
        {"config set device ip", kIn, setDeviceIp, kNew},
        {"config set device reboot", kIn, rebootDevices, kNew},
        {"config set tx params", kIn, setTxParams, kNew},
        {"config set all tx params", kIn, setTxParams, kNew},
        {"config set rx params", kIn, setRxParams, kNew},
        {"config set all rx params", kIn, setRxParams, kNew},
        {"config get tx params", kIn, getTxParams, kNew},
        {"config get rx params", kIn, getRxParams, kNew},
        {"config set device restorefactory", kIn, restoreDevices, kNew},
        {"config get version", kIn, getVersion, kNew},
        {"config get devices", kIn, getDevices, kNew},
        {"config get devicelist", kIn, getDeviceList, kNew},
        {"config get encoderlist", kIs, getEncoderList, kNew},
        {"config get decoderlist", kIs, getDecoderList, kNew},
        {"config get ctrl netsetting", kIn, getCtrlNetSetting, kNew},
        {"config get name", kIn, getName, kNew},
        {"config get device params", kIn, getDeviceParams, kNew},
        {"config flash device led", kIn, flashDeviceLed, kNew},
        {"config show device", kIn, showDevice, kNew},
        {"config show all device", kIn, showAllDevices, kNew},
        // Matrix, multiview, scene and video wall commands.
        {"matrix set", kIn, matrixSet, kNew},
        {"matrix all set", kIn, setAllMatrix, kNew},
        {"matrix clear", kIn, matrixClear, kNew},
        {"matrix get", kIn, getMatrix, kNew},
        {"mv set", kIn, mvSet, kNew},
        {"mv change", kIn, mvChange, kNew},
        {"mv clear", kIn, mvClear, kNew},
        {"mv source clear", kIn, mvSourceClear, kNew},
        {"mv getrxparams", kIn, getMultiView, kNew},
        {"mv get", kIn, getMultiView, kNew},
        {"scene create", kIn, sceneCreate, kNew},
        {"scene remove", kIn, sceneRemove, kNew},
        {"scene get", kIn, sceneGet, kNew},
        {"scene id get", kIn, sceneIdGet, kNew},
        {"scene tx set", kIn, sceneTxSet, kNew},
        {"scene rx add", kIn, sceneRxAdd, kNew},
        {"scene rx remove", kIn, sceneRxRemove, kNew},
        {"scene save preset", kIn, savePreset, kNew},
        {"scene recall preset", kIn, recallPreset, kNew},
        {"scene load preset", kIn, loadPreset, kNew},
        {"vw add", kIn, vwAdd, kNew},
        {"vw set", kIn, vwSet, kNew},
        {"vw each source", kIn, vwEachSource, kNew},
        {"vw row source", kIn, vwRowSource, kNew},
        {"vw column source", kIn, vwColumnSource, kNew},
        {"vw remove", kIn, vwRemove, kNew},
        {"vw rx remove", kIn, vwRxRemove, kNew},
        {"vw get", kIn, vwGet, kNew},
        {"vw source", kIn, vwSource, kNew},
        {"vw win source", kIn, vwWinSource, kNew},
        // IP-camera and serial commands.
        {"ipc get params", kIn, getIpcParams, kNew},
        {"ipc get", kIn, getIpcList, kNew},
        {"ipc set params", kIn, setIpcParams, kNew},
        {"ipc remove", kIn, removeIpc, kNew},
        {"serial get", kIn, getSerial, kNew},
        {"serial set -b", kIn, setSerialByNet, kNew},
        {"serial send", kIn, sendSerial, kNew},
    };
    // Every caller gets the one const vector, which nothing can change after it is built.
    return chain;
}

namespace {

// The first rows of stage two: device, IP-source and screen-setting commands, then the scene
// commands.
std::vector<Entry> stageTwoScreenRows() {
    // Returns its rows by value. Only the one-time build in stageTwoChain calls it, so these rows
    // open stage two. The first block uses the Old envelope and the "sence" block the New one.
    // Keywords that look alike, such as "config set clear vs screen params" and "config set vs
    // screen params", do not hold one another, so neither can catch the other's command.
    return {
        // Device, IP-source and screen-setting commands.
        {"config get devlist", kIn, getDevList, kOld},
        {"config get controllers", kIs, getControllers, kOld},
        {"config get encoders", kIs, getEncoders, kOld},
        {"config get decoders", kIs, getDecoders, kOld},
        {"config get ipsources", kIn, getIpSources, kOld},
        {"config get ipsource params", kIn, getIpSourceParams, kOld},
        {"config set ipsource params", kIn, setIpSource, kOld},
        {"config del ipsource params", kIn, delIpSource, kOld},
        {"config get extra info", kIn, getExtraInfo, kOld},
        {"config set internalcmd", kIn, setInternalCmd, kOld},
        {"config set vs url params", kIn, setVsUrl, kOld},
        {"config set unicast url params", kIn, setUnicastUrl, kOld},
        {"config set multicast url params", kIn, setMulticastUrl, kOld},
        {"config set vs screen params", kIn, setVsScreen, kOld},
        {"config set clear vs screen params", kIn, clearVsScreen, kOld},
        {"config set clear unicast screen params", kIn, clearUnicastScreen, kOld},
        {"config set clear multicast screen params", kIn, clearMulticastScreen, kOld},
        {"config set clear vs screen tx params", kIn, clearVsScreenTx, kOld},
        {"config set clear unicast screen tx params", kIn, clearUnicastScreenTx, kOld},
        {"config set clear multicast screen tx params", kIn, clearMulticastScreenTx, kOld},
        {"config set ratio userdef params", kIn, setRatioUserDef, kOld},
        {"config set ratio params", kIn, setRatio, kOld},
        {"config set vs rowcolumncutedge params", kIn, setVsCutEdge, kOld},
        {"config set vs src params", kIn, setVsSrc, kOld},
        {"config set unicast src params", kIn, setUnicastSrc, kOld},
        {"config set multicast src params", kIn, setMulticastSrc, kOld},
        {"config set unicast split params", kIn, setUnicastSplit, kOld},
        {"config set vs split params", kIn, setVsSplit, kOld},
        {"config set vs dbl params", kIn, setVsDbl, kOld},
        {"config set unicast dbl params", kIn, setUnicastDbl, kOld},
        {"config set vs win params", kIn, setVsWin, kOld},
        {"config set unicast win params", kIn, setUnicastWin, kOld},
        // Scene commands (new envelope).
        {"config set sence params", kIn, setSence, kNew},
        {"config del sence params", kIn, delSence, kNew},
        {"config get sence list params", kIn, getSenceList, kNew},
        {"config get all sence ip list params", kIn, getAllSenceIp, kNew},
        {"config get sence vs list params", kIn, getSenceVsList, kNew},
        {"config get sence vs wins params", kIn, getSenceVsWins, kNew},
        {"config set sence vs params", kIn, setSenceVs, kNew},
        {"config set sence vs rowcolumncutedge params", kIn, setSenceVsCutEdge, kNew},
        {"config del sence vs params", kIn, delSenceVs, kNew},
        {"config set sence vs src params", kIn, setSenceVsSrc, kNew},
        {"config set sence vs split params", kIn, setSenceVsSplit, kNew},
        {"config set sence vs url params", kIn, setSenceVsUrl, kNew},
        {"config set sence vs win params", kIn, setSenceVsWin, kNew},
        {"config get free rx params", kIn, getFreeRx, kNew},
        {"config load sence preset params", kIn, loadSencePreset, kNew},
        {"config set sence display src params", kIn, setSenceDisplaySrc, kNew},
        {"config get sence display list params", kIn, getSenceDisplayList, kNew},
        {"config set sence display split params", kIn, setSenceDisplaySplit, kNew},
        {"config set sence display url params", kIn, setSenceDisplayUrl, kNew},
        {"config del sence display params", kIn, delSenceDisplay, kNew},
        {"config get sence display wins params", kIn, getSenceDisplayWins, kNew},
        {"config set sence display win params", kIn, setSenceDisplayWin, kNew},
    };
}

// The rows of stage two after them: queries and settings, upload and update, the controller,
// user mode, window modes and device network settings.
std::vector<Entry> stageTwoSettingRows() {
    // Also returned by value, for the same single build, so these rows come after every screen and
    // "sence" row. All of them use the Old envelope. Three name setters share setDeviceName, two
    // parameter setters share setDeviceParams, and both system network rows go to acknowledgeOnly.
    // The ContainsHead row stands last.
    return {
        // Queries and settings.
        {"config get ratio params", kIn, getRatio, kOld},
        {"config get vs screen params", kIn, getVsScreen, kOld},
        {"config get unicast screen params", kIn, getUnicastScreen, kOld},
        {"config get unicast all params", kIn, getUnicastAll, kOld},
        {"config get unicast win params", kIn, getUnicastWin, kOld},
        {"config get multicast win params", kIn, getMulticastWin, kOld},
        {"config get vs win params", kIn, getVsWin, kOld},
        {"config get vs all wins", kIn, getVsAllWins, kOld},
        {"config get vs all params", kIn, getVsAll, kOld},
        {"config set source url", kIn, setSourceUrl, kOld},
        {"config get webversion info", kIn, getWebVersion, kOld},
        {"config get net params", kIn, getNetParams, kOld},
        {"config get decoder params", kIn, getDecoderParams, kOld},
        {"config get encoder params", kIn, getEncoderParams, kOld},
        {"config set decoder name", kIn, setDeviceName, kOld},
        {"config set encoder name", kIn, setDeviceName, kOld},
        {"config set ipsource name", kIn, setDeviceName, kOld},
        {"config set decoder params", kIn, setDeviceParams, kOld},
        {"config set encoder params", kIn, setDeviceParams, kOld},
        {"config set system network params", kIn, acknowledgeOnly, kOld},
        {"config get system network params", kIn, acknowledgeOnly, kOld},
        {"config set device serial params", kIn, setDeviceSerial, kOld},
        {"config get device serial params", kIn, getDeviceSerial, kOld},
        {"config set system pass", kIn, setSystemPass, kOld},
        {"config check system pass", kIn, checkSystemPass, kOld},
        {"config set device factory default", kIn, factoryDefault, kOld},
        {"config get system status", kIn, getSystemStatus, kOld},
        {"config get decoder device status", kIn, getDecoderStatus, kOld},
        {"config get encoder device status", kIn, getEncoderStatus, kOld},
        // Upload and update commands.
        {"update get devices", kIn, updateGetDevices, kOld},
        {"update data start", kIn, uploadStart, kOld},
        {"update data block", kIn, uploadBlock, kOld},
        {"update data stop", kIn, uploadStop, kOld},
        {"update set serverip", kIn, updateServerIp, kOld},
        {"update firmware", kIn, updateFirmware, kOld},
        {"update res", kIn, updateRes, kOld},
        {"update csv", kIn, updateCsv, kOld},
        // Controller, user mode, window modes and device network settings.
        {"config set controller master", kIn, setControllerMaster, kOld},
        {"config get controller master", kIn, getControllerMaster, kOld},
        {"config get device serial bynet params", kIn, getSerialByNet, kOld},
        {"config get vs usermode", kIn, getUserMode, kOld},
        {"config set vs usermode", kIn, setUserMode, kOld},
        {"config set load winmode", kIn, loadWinMode, kOld},
        {"config set add winmode", kIn, addWinMode, kOld},
        {"config set modify winmode", kIn, modifyWinMode, kOld},
        {"config set del winmode", kIn, delWinMode, kOld},
        {"config get winmodes", kIn, getWinModes, kOld},
        // Tested on the command's head only: the handler works on a 256-byte copy of it.
        {"config set net params", Match::ContainsHead, setNetParams, kOld},
    };
}

}  // namespace

// Returns stage two as one table: the screen and "sence" rows followed by the setting rows. A
// keyword from the first list therefore always stands above any keyword from the second.
const std::vector<Entry>& stageTwoChain() {
    // The lambda runs once, at the first call, and its result initializes the static. The two row
    // lists are temporaries used only during this build.
    static const std::vector<Entry> chain = [] {
        std::vector<Entry> rows = stageTwoScreenRows();
        const std::vector<Entry> rest = stageTwoSettingRows();
        // Appending keeps the order of each list, which is also its match order.
        rows.insert(rows.end(), rest.begin(), rest.end());
        return rows;
    }();
    return chain;
}

// Returns the web gate's keyword list: plain keywords with no Match, handler or Envelope. Every
// keyword in it except the two marked below is also the keyword of a New-envelope row in one of
// the chains. The stage-two "sence" keywords come first, then the stage-one keywords in an order
// of the gate's own, so renaming one of those rows leaves this spelling as it was.
const std::vector<const char*>& gateKeywords() {
    // Built once and shared, like the chains. Where one keyword holds another, the longer still
    // stands first: "mv getrxparams" above "mv get", and "ipc getparams" above "ipc get".
    static const std::vector<const char*> keywords = {
        "config set sence params",
        "config del sence params",
        "config get sence list params",
        "config get sence vs list params",
        "config get sence vs wins params",
        "config set sence vs params",
        "config del sence vs params",
        "config set sence vs src params",
        "config set sence vs split params",
        "config set sence vs url params",
        "config set sence vs win params",
        "config get free rx params",
        "config load sence preset params",
        "config set sence display src params",
        "config get sence display list params",
        "config set sence display split params",
        "config set sence display url params",
        "config del sence display params",
        "config get sence display wins params",
        "config set sence display win params",
        "config set sence vs rowcolumncutedge params",
        "config set webloginpasswd",
        "config set reboot",
        "config set device alias",
        "config set device remove alias",
        "config set device ip",
        "config set device reboot",
        "config set tx params",
        "config set all tx params",
        "config get tx params",
        "config set rx params",
        "config set hdmiout",
        "config set all rx params",
        "config get rx params",
        "config set device restorefactory",
        // The gate's own spelling: the stage-one keyword is "config flash device led".
        "config qel flash device led",
        "config get version",
        "config get devices",
        "config get devicelist",
        "config get encoderlist",
        "config get decoderlist",
        "config get ctrl netsetting",
        "config get name",
        "config get device params",
        "config set restorefactory",
        "config show device",
        "config show all device",
        "matrix set",
        "matrix all set",
        "matrix clear",
        "matrix get",
        "mv set",
        "mv change",
        "mv clear",
        "mv source clear",
        "mv getrxparams",
        "mv get",
        "scene create",
        "scene remove",
        "scene get",
        "scene rx add",
        "scene rx remove",
        "scene tx set",
        "scene load preset",
        "scene save preset",
        "scene recall preset",
        "vw add",
        "vw set",
        "vw each source",
        "vw row source",
        "vw column source",
        "vw remove",
        "vw rx remove",
        "vw get",
        "vw source",
        "vw win source",
        "serial set -b",
        "serial get",
        "serial send",
        // As the gate spells it; "ipc get params" is caught by "ipc get".
        "ipc getparams",
        "ipc get",
        "ipc remove",
        "ipc set params",
    };
    // Every caller gets the one const list.
    return keywords;
}

// Returns the question keywords. Each is a get or check keyword taken from one of the chains and
// spelled as its row spells it, with stage one's listed first.
const std::vector<const char*>& questionKeywords() {
    // Unlike the chain rows, this list carries no Match, so "config get encoderlist" appears here
    // with nothing of its row's kIs. Holding pairs keep the chain's order, as "ipc get params"
    // above "ipc get". "config get system network params" is listed although its row goes to
    // acknowledgeOnly.
    static const std::vector<const char*> keywords = {
        // Stage one.
        "config get tx params",
        "config get rx params",
        "config get version",
        "config get devicelist",
        "config get encoderlist",
        "config get decoderlist",
        "config get ctrl netsetting",
        "config get name",
        "config get device params",
        "matrix get",
        "mv getrxparams",
        "mv get",
        "scene get",
        "scene id get",
        "vw get",
        "ipc get params",
        "ipc get",
        "serial get",
        // Stage two.
        "config get devlist",
        "config get controllers",
        "config get encoders",
        "config get decoders",
        "config get ipsources",
        "config get ipsource params",
        "config get sence list params",
        "config get all sence ip list params",
        "config get sence vs list params",
        "config get sence vs wins params",
        "config get free rx params",
        "config get sence display list params",
        "config get sence display wins params",
        "config get ratio params",
        "config get vs screen params",
        "config get unicast screen params",
        "config get unicast all params",
        "config get unicast win params",
        "config get multicast win params",
        "config get vs win params",
        "config get vs all wins",
        "config get vs all params",
        "config get webversion info",
        "config get net params",
        "config get decoder params",
        "config get encoder params",
        "config get system network params",
        "config get device serial params",
        "config check system pass",
        "config get system status",
        "config get decoder device status",
        "config get encoder device status",
        "config get controller master",
        "config get device serial bynet params",
        "config get vs usermode",
        "config get winmodes",
    };
    // Every caller gets the one const list, built on the first call.
    return keywords;
}

}  // namespace dispatch

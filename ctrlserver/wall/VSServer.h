// The video wall model: the live wall, the unicast screens, the multicast screen, the five
// scenes with three presets each, the window modes and the aspect ratio, every window of them,
// and their files under /mnt and /mnt/sence (one QelConfig store per file).
//
// Window numbering, shared by every user of the model:
// - live-wall and scene-wall window w (0..79) belongs to cell w / 5 and is window w % 5 of
//   that cell's decoder; cells are row-major (cell = row * columns + column), at most 16;
// - unicast window w (0..999) belongs to slot w / 5 (0..199), window w % 5 of its decoder;
// - scene display window w (0..79) belongs to display w / 5 (0..15);
// - a [scene][preset][window] family is scene s 0..4, preset p 0..2, window w 0..79.
//
// The model has no lock: after start only the command thread touches it. Each store
// serialises its own file accesses.
//
// Each stored family is a class of its own (WallFamily.h: LiveWall, UnicastScreens,
// MulticastScreen, AspectRatio, WindowModes, ScenePresets) owning its records, stores, load,
// factory reset and queries; the model composes them and keeps what crosses them. Its code is
// split by concern: VSServer.cpp (construction, start, settings), VSServerFamilies.cpp (the
// registration), VSServerLoad.cpp (window block loading), VSServerBlocks.cpp (window block
// files), VSServerGeometry.cpp (split geometry), VSServerSceneStore.cpp (scene rebuilds).
#pragma once

#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "box/ThreadSafety.h"
#include "core/ArrayList.h"
#include "core/Device.h"
#include "core/QelConfig.h"
#include "core/QelServer.h"
#include "core/WallRecords.h"
#include "wall/AspectRatio.h"
#include "wall/LiveWall.h"
#include "wall/MulticastScreen.h"
#include "wall/ScenePresets.h"
#include "wall/UnicastScreens.h"
#include "wall/WindowModes.h"
#include "wall/WallFamily.h"

struct VSGridKeys;

class DevServer;
class VSTextBatch;

// What a scene preset load or recall did: refused (nothing changed), nothing to do (a load of
// the preset that is already current), or the preset applied.
enum class PresetApply { Refused, AlreadyCurrent, Applied };

struct ModeSnapshot;

const int VS_WINMODES = WINMODE_COUNT;

// Whether s names a scene, (s, p) a preset of it, (s, p, w) a scene-wall or display window of
// that preset.
inline bool vsSceneIndexValid(int s) {
    return s >= 0 && s < VS_SCENES;
}
inline bool vsScenePresetValid(int s, int p) {
    return vsSceneIndexValid(s) && p >= 0 && p < VS_PRESETS;
}
inline bool vsSceneWindowValid(int s, int p, int w) {
    return vsScenePresetValid(s, p) && w >= 0 && w < VS_WALL_WINDOWS;
}

// Longest scene name, in bytes, that any command stores, looks up or edits: a name that one
// command could store and another could not name would leave the scene out of reach.
const size_t VS_SCENE_NAME_MAX = 63;
// Size of each out text buffer of the device lookups.
const int VS_LOOKUP_TEXT_SIZE = 64;

// --- Wall settings (process-wide; each new model starts from the values noted) -----------
extern int iScreenRows, iScreenColumns;    // 2, 2: live wall grid
extern int iScreenHorCut, iScreenVerCut;   // 2, 2: cut edges of the live wall
extern int iRScreenWidth, iRScreenHeight;  // 1920, 1080: one decoder output (cell)
extern int iVScreenWidth, iVScreenHeight;  // 3840, 2160: whole live wall
extern int iSenceScreenRows[VS_SCENES], iSenceScreenColumns[VS_SCENES];    // 2
extern int iSenceScreenHorCut[VS_SCENES], iSenceScreenVerCut[VS_SCENES];   // 2
extern int iSenceRScreenWidth[VS_SCENES], iSenceRScreenHeight[VS_SCENES];  // 1920, 1080
extern int iSenceVScreenWidth[VS_SCENES], iSenceVScreenHeight[VS_SCENES];  // 3840, 2160
extern int iSenceCurrent;                                                  // -1: no scene recalled
extern int iSenceScreenCurPreset[VS_SCENES], iSenceScreenId[VS_SCENES];    // 0
extern int iSenceScreenValid[VS_SCENES];                                   // 0
extern std::string sSenceScreenName[VS_SCENES], sSenceScreenPicSrc[VS_SCENES];  // empty
extern int iUnicastCurIndex;                                                    // 0
extern std::string sUnicastIP, sUnicastName;                                    // empty
extern int iUnicastSplitNum;                                                    // 0
extern int iHVratioIndex, iHVratioHor, iHVratioVer, iHVratioHorUserDef, iHVratioVerUserDef;  // 0
extern int ScrLeft, ScrTop;  // 0: origin of the live wall when its default layout is made

// Resets every setting above to its start value.
void resetWallSettings();

// Hide times sent to decoders, seconds.
const int NORMAL_HIDE_SECONDS = 3;
const int NORMAL_HIDE_SECONDS_LONG = 30;
const int MUL_HIDE_SECONDS = 3;
const int MUL_HIDE_SECONDS_LONG = 30;
const int MUL_HIDE_SECONDS_WIN = 3;
const int MUL_HIDE_SECONDS_LOADMODE = 3;

// Number of cells of a rows x columns grid, or -1 when the grid cannot be held (a side below
// 1, or more than 16 cells).
int wallGridCells(int rows, int columns);

class VSServer : public QelServer {
public:
    // Builds the model from the files (VSServerLoad.cpp); null when it cannot be built (out of
    // memory).
    static VSServer* createNew(UsageEnvironment& env, DevServer& devServer);
    // Frees every record and store; writes no file.
    ~VSServer() override;

    // --- Window block files (VSServerBlocks.cpp) ------------------------------------------
    // Write the window's 204-byte block when it differs from the stored one: 1 written, 0
    // unchanged, failed or index outside the family.
    int saveIniWin(int w);
    int saveIniUniWin(int w);
    int saveIniWinSence(int s, int p, int w);
    int saveIniDisWin(int s, int p, int w);
    // Delete the window's block file; the window's record and committed record become what
    // a start loads for a window without a file (window 0, a unicast window its own number,
    // every other field 0), so that the model answers as a restart would. 1, or 0 for an
    // index outside the family.
    int removeIniWin(int w);
    int removeIniUniWin(int w);
    int removeIniSenceWin(int s, int p, int w);
    int removeIniDisWin(int s, int p, int w);

    // --- Split geometry (VSServerGeometry.cpp) --------------------------------------------
    // Lay out the five windows first..first+4 of one cell at x, y, w x h (pixels) for split
    // 1, 4 or 5; any other split, or windows outside the family, change nothing. The plain
    // forms write the current and before-maximising records, the Pos forms the position
    // records, resetScreenWin the current live-wall records only. url and name are kept,
    // except by clearUnicastWin, which empties them in both sets.
    void createScreenWin(int x, int y, int w, int h, int split, int first);
    void resetScreenWin(int x, int y, int w, int h, int split, int first);
    void createScreenWinPos(int x, int y, int w, int h, int split, int first);
    void createScreenWinSence(int s, int p, int x, int y, int w, int h, int split, int first);
    void createScreenWinPosSence(int s, int p, int x, int y, int w, int h, int split, int first);
    void createDisplayWinSence(int s, int p, int x, int y, int w, int h, int split, int first);
    void createDisplayWinPosSence(int s, int p, int x, int y, int w, int h, int split, int first);
    void createUnicastWin(int x, int y, int w, int h, int split, int first);
    void createUnicastWinPos(int x, int y, int w, int h, int split, int first);
    void clearUnicastWin(int x, int y, int w, int h, int split, int first);
    // The single-record refill of the clears: number, used, layer 0, visible and rectangle
    // from pos, winId = number, empty url and name.
    static void refillWin(VWin& win, const WinPos& pos, int number);

    // --- Scene rebuilds (VSServerSceneStore.cpp) ------------------------------------------
    // Rebuilds scene s as the given grid (split 1 in every cell) and deletes its scene-wall
    // block files; writes the scene keys into its three preset files. Always true; s outside
    // 0..4 does nothing.
    bool removeSenceData(int s, int valid, int curPreset, std::string name, std::string picSrc,
                         int rows, int columns, int horCut, int verCut);
    // Blank display windows for the three presets of scene s, their block files deleted, the
    // 16 displays laid out for split 1. Always true; s outside 0..4 does nothing.
    bool removeSenceDisplayData(int s);

    // --- Scenes: store, create/remove/query, geometry checks, wall layout and windows
    // (VSServerSceneStore.cpp, VSServerScenes.cpp, VSServerOverlap.cpp, VSServerGeometry.cpp,
    // VSServerSceneWall.cpp). Scene s 0..4, preset p 0..2. --------------------------------
    // How a rebuild treats the files: saveBlocks saves the laid-out scene-wall windows (else
    // every scene-wall block file is deleted); freshFiles makes each key file exactly the
    // rebuilt keys, replaced whole (else the keys are written into the stored document);
    // keepDisplays keeps the display entries of the wall records.
    struct SceneRebuild {
        bool saveBlocks;
        bool freshFiles;
        bool keepDisplays;
    };
    // Always true: its writes are staged in the command's transaction (writes), which fails
    // the command when a file cannot be written.
    bool rebuildScene(int s, int valid, int curPreset, const std::string& name,
                      const std::string& picSrc, int rows, int columns, int horCut, int verCut,
                      SceneRebuild how);
    // As removeSenceData, but the laid-out windows' block files are saved (windows past the
    // grid keep theirs). Always true.
    bool clearSenceData(int s, int valid, int curPreset, std::string name, std::string picSrc,
                        int rows, int columns, int horCut, int verCut);
    // As removeSenceData, for a scene that stays in use: its display screens are kept. Always
    // true.
    bool removeSenceVWData(int s, int valid, int curPreset, std::string name, std::string picSrc,
                           int rows, int columns, int horCut, int verCut);
    // As removeSenceDisplayData, but the blank windows' block files are saved. Always true.
    bool clearSenceDisplayData(int s);
    void resetSceneDisplays(int s, bool save);

    // Create, remove and query: create answers the new scene's number, the queries 1 or a
    // count, remove true; -1 or false refused with nothing changed.
    int cmdVSSetSence(char* cmd, unsigned direct);
    int cmdVSSetNewSence(char* cmd, unsigned direct);
    bool cmdVSDelSence(char* cmd, unsigned direct);
    bool cmdVSDelNewSence(char* cmd, unsigned direct);
    // The same with the keyword length given, as the scene wall handlers below.
    int cmdVSSetSence(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSDelSence(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSGetSence(char* cmd, ArrayList<VSence>& list, unsigned direct);
    int cmdVSGetSenceId(const char* name);
    int cmdVSGetSenceAllInfo(int s, ArrayList<VSence>& sceneList, ArrayList<VSenceScreen>& walls,
                             unsigned direct);
    int cmdVSGetAllSenceIp(ArrayList<VSenceScreen>& list, unsigned direct);
    std::string cmdVSGetSenceName(int s);

    // Scene window tests (0 overlap, -1 not or excluded), as the live-wall family.
    int checkWhetherWindowIsOverlapSenceWindow(int s, int p, int a, int b);
    int checkWhetherDisplayWindowIsOverlapWindow(int s, int p, int a, int b);
    int checkWhetherWindowIsJumpOutSenceScreen(int s, int p, int w, int cell);
    int checkWhetherOrgWindowIsOverlapSenceScreen(int s, int p, int w, int cell);
    int checkWhetherOrgWindowIsOverlapSenceScreen_2(int s, int p, int w, int cell);
    int checkWhetherLoadPresetWindowIsOverlapSenceScreen(VWin win, int s, int p, int w, int cell);
    void cmdVSSetSenceWinState(int s, int p, int w);
    void cmdVSSetDisWinState(int s, int p, int w);
    // Split layouts of scene-wall windows (url and name kept) and of display windows and
    // their org records (url and name emptied).
    void resetScreenWinSence(int s, int p, int x, int y, int w, int h, int split, int first);
    void clearDisplayWinSence(int s, int p, int x, int y, int w, int h, int split, int first);

    // Scene wall layout, decoders, windows, splits and sources: the setters true done, false
    // refused with nothing changed; cmdVSSetSenceWin the number of windows whose visibility
    // changed (1 for a refused placement listed back), -1 refused.
    bool cmdVSSetSenceScreen(char* cmd, unsigned direct);
    bool cmdVSSetSenceRowColumnCutEdge(char* cmd, unsigned direct);
    bool cmdVSSetRXSenceScreen(char* cmd, unsigned direct);
    bool cmdVSDelSenceScreen(char* cmd, unsigned direct);
    int cmdVSGetSenceScreen(char* cmd, ArrayList<VSenceScreen>& list, unsigned direct);
    int cmdVSSetSenceWin(char* cmd, ArrayList<VWin>& list, unsigned direct);
    bool cmdVSSetSenceSplit(char* cmd, unsigned direct);
    bool cmdVSSetSenceUrl(char* cmd, unsigned direct);
    int cmdVSGetSenceWins(char* cmd, ArrayList<VWin>& list, unsigned direct);
    // The same, with the arguments taken keywordLength characters into cmd: the dispatcher
    // gives the length of the keyword it matched. The forms above take the keyword cmd
    // starts with (vsKeywordLength).
    bool cmdVSSetSenceScreen(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSSetSenceRowColumnCutEdge(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSSetRXSenceScreen(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSDelSenceScreen(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSGetSenceScreen(char* cmd, size_t keywordLength, ArrayList<VSenceScreen>& list,
                            unsigned direct);
    int cmdVSSetSenceWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);
    bool cmdVSSetSenceSplit(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSSetSenceUrl(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSGetSenceWins(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);
    VWin senceSpareWin[VS_SCENES];  // set by the scene split command; no reader yet

    // Scene display screens (VSServerSceneDisplay.cpp): the setters true done, false refused
    // with nothing changed; cmdDisplaySetRXScreen the display number the decoder took,
    // cmdVSSetDisWin the number of windows whose visibility changed, the queries 1 or a
    // count; -1 refused with nothing changed.
    int cmdDisplaySetRXScreen(char* cmd, unsigned direct);
    bool cmdDisplaySetSplit(char* cmd, unsigned direct);
    bool cmdDisplaySetUrl(char* cmd, unsigned direct);
    int cmdVSSetDisWin(char* cmd, ArrayList<VWin>& list, unsigned direct);
    bool cmdDisplaySetDelRX(char* cmd, unsigned direct);
    int cmdVSGetSenceDisplay(char* cmd, ArrayList<VSenceScreen>& list, unsigned direct);
    int cmdVSGetDisWins(char* cmd, ArrayList<VWin>& list, unsigned direct);
    // The same with the keyword length given, as the scene wall handlers above.
    int cmdDisplaySetRXScreen(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdDisplaySetSplit(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdDisplaySetUrl(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSSetDisWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);
    bool cmdDisplaySetDelRX(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSGetSenceDisplay(char* cmd, size_t keywordLength, ArrayList<VSenceScreen>& list,
                             unsigned direct);
    int cmdVSGetDisWins(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);

    // The "vw" commands (VSServerVW.cpp): scenes by name, devices by alias or host name,
    // re-entering the scene handlers above. True done, false refused with nothing changed
    // (the query: 0, or -1).
    bool cmdvwVSSetSence(char* cmd, unsigned direct);
    bool cmdvwVSDelSenceScreen(char* cmd, unsigned direct);
    int cmdvwVSGetSence(char* cmd, ArrayList<VSence>& sceneList, ArrayList<VSenceScreen>& walls,
                        unsigned direct);
    bool cmdvwVSSetSenceTX(char* cmd, unsigned direct);
    bool cmdvwVSSetSenceEachTX(char* cmd, unsigned direct);
    bool cmdvwVSSetSenceRowTX(char* cmd, unsigned direct);
    bool cmdvwVSSetSenceColumnTX(char* cmd, unsigned direct);
    // The ordinal-th used and visible window (from 1) of scene s's current preset gets the
    // source at address.
    bool cmdVSNewSetSenceUrl(int s, int ordinal, std::string address, unsigned direct);
    bool cmdVSSetSceneTXToVWAndDisplay(std::string sceneName, std::string address, unsigned direct);

    // Decoders into and out of a scene by name (VSServerSceneRx.cpp). Adding answers the
    // display number the last decoder took, -1 refused; removing true, false refused.
    int cmdDisplaySetNewRXScreen(char* cmd, unsigned direct);
    bool cmdDisplaySetNewDelRX(char* cmd, unsigned direct);
    bool cmdvwVSDelRXSenceScreen(char* cmd, unsigned direct);

    // Where a decoder stands, and taking it out of the places a command gives up for it
    // (VSServerSceneUsage.cpp). Records and files only; no decoder text. The lookups give
    // the scene or live-wall cell, or -1; the clearings 0.
    int iGetRXisInsideSenceId(std::string ip);
    int iGetRXisInsideVideoWallId(std::string ip);
    int checkRXisUsedInCurSenceDisplayScreen(std::string ip, int s);
    int checkRXisUsedInOtherSence(std::string ip, int s);
    int checkRXisUsed(std::string ip, int s);

    // --- Members ---------------------------------------------------------------------------
    // The stored families (WallFamily.h), each with its stores, records and windows.
    UnicastScreens unicast;
    MulticastScreen multicast;
    AspectRatio ratio;
    WindowModes modes;
    ScenePresets scenes;
    LiveWall liveWall;

    DevServer& devServer;  // every decoder command is queued through it

    VWin scratchWin5[VS_CELL_WINDOWS];  // scratch records of the wall handlers
    VWin scratchWin16[16];              // scratch records of the wall handlers
    int userMode = 0;

    // --- Overlaps, queries, settings, device lookups, propagation, usage checks and device
    // parameter texts (VSServerOverlap.cpp, VSServerQueries.cpp, VSServerRatio.cpp,
    // VSServerLookup.cpp, VSServerPropagate.cpp, VSServerUsage.cpp, VSServerDevParams.cpp) ----

    // Window tests: 0 when the window overlaps, -1 when it does not or the test excludes it
    // (window not used; for the window/cell tests also its own cell and, where noted, a
    // hidden window). Overlap compares edges strictly, as signed numbers: windows that share
    // only one pixel column or row do not overlap. A window outside its family, a cell
    // outside the grid or a grid without cells gives -1.
    int checkWhetherWindowIsOverlapWindow(int a, int b);
    int checkWhetherUnicastWindowIsOverlapWindow(int a, int b);
    int checkWhetherWindowIsOverlapScreen(int win, int cell);       // excludes hidden
    int checkWhetherWindowIsJumpOutScreen(int win, int cell);       // own cell and hidden too
    int checkWhetherOrgWindowIsOverlapScreen(int win, int cell);    // excludes hidden
    int checkWhetherOrgWindowIsOverlapScreen_2(int win, int cell);  // hidden tested too
    int checkWhetherLoadModeWindowIsOverlapScreen(VWin w, int win, int cell);  // excl. hidden
    // Scene-wall window w of scene s, preset p against cell of that preset's grid; excludes
    // hidden windows and the window's own cell.
    int checkWhetherWindowIsOverlapSenceScreen(int s, int p, int w, int cell);
    // Visibility passes after window win was placed: windows of win's layer that it overlaps
    // are hidden, then every hidden window that no visible window overlaps is shown, in
    // ascending order and in place (one shown early counts as a cover for later ones). The
    // unicast pass looks only at the five windows of win's slot. win's own flag is kept.
    void cmdVSSetWinState(int win);
    void cmdVSSetUniWinState(int win);
    // "config set multicast src params": accepted without effect.
    bool cmdMulticastSetRXScreen(char* cmd, unsigned len);

    // Queries for the replies: new copies appended to the caller's list; the model is not
    // changed. cmd is the whole command text; it is ended after its keyword (never written
    // past its end). Results as each reply needs them: see VSServerQueries.cpp.
    int cmdVSGetScreen(char* cmd, ArrayList<VScreen>& list, unsigned len);
    int cmdVSGetUnicast(char* cmd, ArrayList<Unicast>& list, unsigned len);
    int cmdVSGetMulWin(ArrayList<VWin>& list, unsigned len);
    int cmdVSGetWin(char* cmd, ArrayList<VWin>& list, unsigned len);
    int cmdVSGetUniWin(char* cmd, ArrayList<VWin>& list, unsigned len);
    int cmdVSGetAllWin(char* cmd, ArrayList<VWin>& list, unsigned len);
    int cmdVSGetUniAllWin(char* cmd, ArrayList<VWin>& list, unsigned len);
    // The window queries with the keyword length given, as the scene wall handlers.
    int cmdVSGetWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned len);
    int cmdVSGetUniWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned len);

    // Aspect ratio and user mode (VSServerRatio.cpp); factory reset (VSServerFactory.cpp).
    int cmdVSGetRatio(char* cmd, ArrayList<HVratio>& list, unsigned len);  // 1
    bool cmdVSSetRatio(char* cmd, unsigned len);                           // true stored
    bool cmdVSSetRatioUserDef(char* cmd, unsigned len);                    // true stored
    // The same with the keyword length given, as the scene wall handlers.
    bool cmdVSSetRatio(char* cmd, size_t keywordLength, unsigned len);
    bool cmdVSSetRatioUserDef(char* cmd, size_t keywordLength, unsigned len);
    bool blSetUserMode(int mode);   // true
    bool blGetUserMode(int& mode);  // true
    // Deletes or empties every settings and window file of the model (each registered
    // family's factoryReset, in order); memory stays as it is until the next start. true.
    bool blFactoryResetToDefault();

    // The stored families, each registered once (VSServerFamilies.cpp), in the order the start
    // loads them.
    const std::vector<WallFamily*>& families() const { return families_; }

    // Device lookups by alias or host name (and, for the IP forms, address): 1 with the
    // first match's fields copied into the out buffers (VS_LOOKUP_TEXT_SIZE bytes each, cut
    // to fit), 0 with nothing written. An IP-source match leaves version as it was.
    int blGetDeviceInfoByUsingAliasHostNameRX(const char* key, char* ip, char* alias, char* mac,
                                              char* version, int& kind);
    int blGetDeviceInfoByUsingAliasHostNameIPRX(const char* key, char* ip, char* alias, char* mac,
                                                char* version, int& kind);
    int blGetDeviceInfoByUsingAliasHostNameTX(const char* key, char* ip, char* alias, char* mac,
                                              char* version, int& kind);
    int blGetDeviceInfoByUsingAliasHostName(const char* key, char* ip, char* alias, char* mac,
                                            char* version, int& kind);
    int blGetDeviceInfoByUsingAliasHostNameIP(const char* key, char* ip, char* alias, char* mac,
                                              char* version, int& kind);

    // A device's new name carried into every decoder place and window source that shows it:
    // true. A device's new address (found by MAC) carried into every place, with the rewritten
    // stream URLs queued to the decoders showing them: true, or false when nothing changed.
    bool blUpdateVScreenUnicastDevName(const char* ip, const char* name);
    bool blUpdateVScreenUnicastDevIp(const char* mac, const char* newIp);

    // Usage of a decoder (by exact IP): as a wall cell (live or scene wall), in matrix use
    // (a unicast slot with split 1, no wall cell) or multiview use (another split). 1 or 0.
    int checkWhetherRXisInsideVideoWall(const char* ip);
    int blCheckRXisMultiView(const char* ip, int& split);
    int blCheckRXisMatrix(const char* ip);
    // Carries the current unicast slot's decoder state into every wall and scene place that
    // shows the decoder ip. 0.
    int checkUnicastRXisUsed(const char* ip, int split);
    // Appends every decoder no scene uses (preset 0 of each), index = its list position.
    int cmdVSGetFreeRX(ArrayList<Device>& list);

    // Decoder and encoder parameter texts for one device or, for "255.255.255.255", one per
    // known decoder (encoder) with its own address and name. False when a text did not fit
    // (that text is not queued). The arguments are never written.
    bool cmdSetRXParams(const char* ip, const char* luma, const char* contrast, const char* hue,
                        const char* saturation, const char* audio, const char* name);
    bool cmdSetTXParams(const char* ip, const char* fps, const char* bitrate,
                        const char* ratecontrol, const char* audioFrom, const char* audioTo,
                        const char* name);

    // Every decoder text of the model goes through here on its way to DevServer::cmdQelDev;
    // devTextTap, when set, sees each text first (tests watch the texts through it).
    // While the calling thread holds a text group, its texts are kept back and
    // endTextGroup queues them as one whole (DevServer::cmdQelDevGroup): a change whose
    // texts do not all fit sends none of them.
    int queueDevText(const std::string& text);
    std::function<void(const std::string&)> devTextTap;
    // Starts keeping back the calling thread's texts (texts kept already stay kept).
    void beginTextGroup();
    // Stops keeping and hands the kept texts to the device tables as one group
    // (DevServer::takeQelDevGroup): the tables take what the texts change, in the transaction
    // of the change, while the texts wait for queueTakenTexts. 0, or -1 when the device queue
    // would refuse them all (nothing taken). Does nothing (0) when the calling thread holds no
    // group.
    int takeTextGroup();
    // Queues the texts of the last group taken, once the change they belong to has landed.
    void queueTakenTexts();
    // Forgets the calling thread's kept and taken texts and stops keeping: they belong to a
    // change that was not kept.
    void dropTextGroup();

    // The transaction of the command being run: every store of the model stages its writes
    // there until whoever runs the command commits or discards it (the dispatcher). Unbound
    // between commands: a write is then committed at once, in a transaction of its own.
    TxnBinding writes;
    // Opens store on path (a box path) in mode, its writes going to the transaction above.
    void openStore(ConfStore& store, const std::string& path, int mode);
    // Opens the window's block store on path and fills its records from the block file (the
    // families' window loads). unicastNumber >= 0: a window with no stored block gets this
    // number (modulo 256).
    void loadWin(ConfStore& store, const std::string& path, std::unique_ptr<VWin>& org,
                 std::unique_ptr<VWin>& cur, std::unique_ptr<WinPos>& pos, int unicastNumber);

    // The fields no file holds, which a reload from the files does not bring back.
    struct MemoryOnly {
        int sceneRecalled = -1;  // iSenceCurrent
        int userMode = 0;
        VWin vWinDbl;
        VWin uWinDbl;
        int uWinDblWin = VS_UNICAST_DBL_START;
        VWin senceSpareWin[VS_SCENES];
    };
    MemoryOnly memoryOnly() const;
    void restoreMemoryOnly(const MemoryOnly& kept);
    // Loads the whole model again from its files, as a start does, then sets the fields no
    // file holds to kept. Used after a change that was not kept, so that the model shows what
    // the files hold and what it held in memory before the change.
    void reloadFromFiles(const MemoryOnly& kept);
    // Starts the model afresh from its files, every field no file holds included, exactly as a
    // start does (the constructor runs it). Used after a factory reset.
    void restartFromFiles();

    // --- Live wall screens: window placement, full-window toggle, grid, cut edge, split and
    // decoder placement (VSServerPlace.cpp, VSServerGrid.cpp, VSServerSplit.cpp; texts in
    // VSServerTexts.h). The handlers read their arguments from a copy of cmd (the caller's text
    // is not changed). liveWall.winOrg is the committed record: what the decoders were last told.
    // ---

    // "config set vs win params" window hStart hEnd vStart vEnd. -1 bad arguments (nothing
    // changed), 1 refused (the committed record listed), else the number of windows whose
    // visibility changed (-1 when a text could not be queued). flag 0 (window-mode
    // replay) asks decoders for the long hide times.
    int cmdVSSetWin(char* cmd, ArrayList<VWin>& list, unsigned flag);
    // "config set vs dbl params" window: enlarges the window to the split places its corners
    // lie in, or puts the enlarged window back. Results as cmdVSSetWin.
    int cmdVSSetDbl(char* cmd, ArrayList<VWin>& list, unsigned flag);
    // Window 0 over the whole wall less its cut edges. Results as cmdVSSetWin.
    int cmdVSSetCutWin(ArrayList<VWin>& list, unsigned flag);
    // "config set vs screen params" rows columns horCut verCut: false refused.
    bool cmdVSSetScreen(char* cmd, unsigned flag);
    // "config set vs rowcolumncutedge params" horCut verCut: false when a cell was free.
    bool cmdVSSetRowColumnCutEdge(char* cmd, unsigned flag);
    // "config set vs split params" cell split 0 (cell 255: every cell): false refused. flag 0
    // (window-mode replay) tells the decoder without re-sending the cell's windows.
    bool cmdVSSetSplit(char* cmd, unsigned flag);
    // "config set vs src params" cell ip: the decoder takes the cell. False refused.
    bool cmdVSSetRXScreen(char* cmd, unsigned flag);
    // "config del vs src params" cell: frees the cell. False for a cell outside the grid.
    bool cmdVSDelRXScreen(char* cmd, unsigned flag);
    // The same with the keyword length given: the dispatcher passes the length of the keyword
    // it matched; the forms above take the keyword cmd starts with (vsKeywordLength).
    int cmdVSSetWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned flag);
    int cmdVSSetDbl(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned flag);
    bool cmdVSSetScreen(char* cmd, size_t keywordLength, unsigned flag);
    bool cmdVSSetRowColumnCutEdge(char* cmd, size_t keywordLength, unsigned flag);
    bool cmdVSSetSplit(char* cmd, size_t keywordLength, unsigned flag);
    bool cmdVSSetRXScreen(char* cmd, size_t keywordLength, unsigned flag);
    bool cmdVSDelRXScreen(char* cmd, size_t keywordLength, unsigned flag);

    // --- Unicast screens and windows, wall source URLs, the multicast screen and the clears
    // (VSServerUnicast.cpp, VSServerUrl.cpp, VSServerMulticast.cpp, VSServerClear.cpp). The
    // handlers read their arguments from a copy of cmd. Results: true done, false refused with
    // nothing changed; the window handlers answer the number of windows whose visibility
    // changed, -1 refused. -------------------------------------------------------------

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

    // "config set vs url params" window type source stream: a source on a live-wall window,
    // told to its own cell and to every cell it spills into.
    bool cmdVSSetUrl(char* cmd, unsigned flag);
    bool cmdVSSetUrl(char* cmd, size_t keywordLength, unsigned flag);  // as cmdVSSetWin
    // The matrix and multiview road: decoder rx becomes the current unicast slot (source
    // "NULL": its existing slot, if any), split sent when layout is 1, source put on window
    // win (0..4), and the change carried into the scenes' current presets. "NULL" on a decoder
    // in no slot only clears that decoder (split when layout is 1, window win emptied). False,
    // with no other decoder touched, when rx cannot be made the current slot.
    bool blSetVScreenUnicastSenceSrcUrlSplit(char* rx, char* source, int split, int win,
                                             int layout);
    bool clearUnslottedDecoder(const std::string& ip, int split, int win, int layout);

    // "config set multicast url params" window type source stream: one source on every
    // decoder (wall cells, unicast slots, then every other decoder).
    bool cmdMulticastSetUrl(char* cmd, unsigned flag);
    bool cmdMulticastSetUrl(char* cmd, size_t keywordLength, unsigned flag);  // as cmdVSSetWin

    // The clears of the wall, the unicast screens and the multicast screen, and their "tx"
    // forms that take only the sources away. None is refused: true.
    bool cmdVSSetClearScreen(char* cmd, unsigned flag);
    bool cmdVSSetClearUnicast(char* cmd, unsigned flag);
    bool cmdVSSetClearMulticast(char* cmd, unsigned flag);
    bool cmdVSSetClearScreenTX(char* cmd, unsigned flag);
    bool cmdVSSetClearUnicastTX(char* cmd, unsigned flag);
    bool cmdVSSetClearMulticastTX(char* cmd, unsigned flag);

private:
    int placeUnicastWindow(int w, long long h0, long long h1, long long v0, long long v1,
                           ArrayList<VWin>& list);
    void resetWallCellWindows(int c);
    void carryUnicastIntoScenes(const std::string& rx, const std::string& source, int split,
                                int win);

public:
    // --- Presets, window modes, matrix and multiview (VSServerPresets.cpp,
    // VSServerPresetLoad.cpp, VSServerModes.cpp, VSServerModeLoad.cpp, VSServerMatrix.cpp) ---
    // Scene presets: "config save sence preset params" name s p, "config load sence preset
    // params" s p, "config recall sence preset params" s p. Save: true done, false refused or
    // a key file could not be written, with nothing changed. Load and recall: see PresetApply.
    bool cmdVSSaveSencePreset(char* cmd, unsigned direct);
    PresetApply cmdVSLoadSencePreset(char* cmd, unsigned direct);
    PresetApply cmdVSRecallSencePreset(char* cmd, unsigned direct);
    // The same, with the arguments taken keywordLength characters into cmd (the length of the
    // keyword the dispatcher matched); the forms above take the keyword cmd starts with.
    bool cmdVSSaveSencePreset(char* cmd, size_t keywordLength, unsigned direct);
    PresetApply cmdVSLoadSencePreset(char* cmd, size_t keywordLength, unsigned direct);
    PresetApply cmdVSRecallSencePreset(char* cmd, size_t keywordLength, unsigned direct);
    // Window modes. Arguments are the text behind the command's keyword; a stored mode is
    // selected by "value byName" or "value byIndex". true done, false refused or not written.
    bool blGetWinMode(VWMode& mode);
    bool blAddWinMode(char* name);
    bool blSetWinMode(char* text);
    bool blDelWinMode(char* text);
    bool blLoadWinMode(char* text, std::string& name);
    // The slot file of slot written from the live state (false when it could not be
    // written), read back into the live model (false refused with nothing changed).
    bool saveModeIni(int slot, char* name);
    bool loadModeIni(int slot, std::string& name);
    // Matrix and multiview rows of the decoder at rxIp ("255.255.255.255": every decoder)
    // appended to list; the number appended.
    int iGetMatrix(ArrayList<Matrix_MV>& list, char* rxIp);
    int iGetMultiView(ArrayList<Matrix_MV>& list, char* rxIp);
    int iGetMultiViewWin(ArrayList<Matrix_MV_plus_WIN>& list, char* rxIp);

private:
    void snapshotLive(ModeSnapshot& snap, const std::string& name);
    // Preset load and recall, window-mode load (VSServerReplay.cpp): the decoder texts (none
    // for an empty address); preset load and recall: the decoder
    // record of a cell or display whose split count changed (1 when one did), the run itself,
    // the copy into the live wall and unicast table, and the display window re-entry.
    int replayText(const std::string& ip, const std::string& text);
    void replayDisplayOff(const std::string& ip, int window);
    void replayHide(const std::string& ip, int window, int seconds);
    void replaySource(const std::string& ip, int window, const VWin& w);
    void replayAllHide(int seconds);
    int updateDecoderSplit(const std::string& ip, const std::string& name, int split);
    PresetApply applyPreset(char* cmd, size_t keywordLength, bool recall);
    void recallIntoLive(const VSenceScreen& rec, const std::vector<VWin>& wall,
                        const std::vector<VWin>& dis);
    // Window-mode load: the replay that brings the decoders to the restored model.
    struct ModeBefore;
    void replayMode(int slot, const ModeBefore& before);
    // Steps of the preset load and recall, in the order applyPreset runs them: hide what
    // changes, then the scene wall's and the displays' sources and places, then (load) the
    // decoder records.
    struct PresetRun;
    void hidePresetChanges(PresetRun& run);
    void replayPresetWall(PresetRun& run);
    void replayPresetDisplays(PresetRun& run);
    void updatePresetDecoders(const PresetRun& run);
    // The recall's copy into the live wall and into the unicast table: true when a decoder
    // record changed.
    bool recallWall(const VSenceScreen& rec, const std::vector<VWin>& wall);
    bool recallDisplays(const VSenceScreen& rec, const std::vector<VWin>& dis);
    // Steps of replayMode, in its order: the live wall's and the unicast slots' changes hidden
    // and their new splits told, then (after the mode is read back) the live wall's and the
    // unicast windows' sources and places.
    void hideModeWallChanges(const ModeBefore& before, int cells);
    void hideModeUnicastChanges(const ModeBefore& before);
    void replayModeWall(int cells, ArrayList<VWin>& scratch);
    void replayModeUnicast(ArrayList<VWin>& scratch);

public:
    // The live wall's grid, cuts and size, set in the record and in the working numbers the
    // layout code reads, together (the record is made when there is none).
    void setLiveWallGrid(const VSGridKeys& grid);

private:
    struct PlaceMode;
    int liveWallCells() const;
    bool wallTextsFit() const;
    void wallCellRect(int c, int& x, int& y, int& w, int& h) const;
    int placeWallWindow(int w, long long h0, long long h1, long long v0, long long v1,
                        ArrayList<VWin>& list, const PlaceMode& mode);
    int refuseWallWindow(int w, ArrayList<VWin>& list);
    void sendWallWindowTexts(int w, const PlaceMode& mode, VSTextBatch& batch);
    int stackAndCommit(int w, ArrayList<VWin>& list);
    int resendWallWindow(int w);
    void repairCellOverlap(int s, int kOld);

protected:
    // The loader: reads every file, writes the defaults a first start needs.
    VSServer(UsageEnvironment& env, DevServer& devServer);

    // The loader's steps (VSServer.cpp); each family's own steps can run again on a built
    // model to read its files anew (the file fuzzer does so).
    void loadAll();          // every family's loadKeys, then every family's load, in order
    void loadInOneChange();  // loadAll, its writes committed together

private:
    // Each stored family once, in load order (VSServerFamilies.cpp); the constructor runs it
    // before the first load.
    void registerFamilies();
    void registerFamily(WallFamily& family);
    std::vector<WallFamily*> families_;

    // Whether the file of a block store holds a whole block; a reason is logged when a file
    // is there but cannot hold one.
    bool storedBlockUsable(const QelConfig& store);
    // The save of all four families.
    int saveWinBlock(QelConfig* store, const VWin* win);
    // The texts kept back for the thread holding the text group (see queueDevText).
    box::Mutex textGroupMutex;
    bool textGroupOpen QEL_GUARDED_BY(textGroupMutex) = false;
    std::thread::id textGroupOwner QEL_GUARDED_BY(textGroupMutex);
    std::vector<std::string> textGroup QEL_GUARDED_BY(textGroupMutex);
    // Taken by the tables, not yet queued.
    std::vector<std::string> takenTexts QEL_GUARDED_BY(textGroupMutex);
};

// The video wall model: the live wall, the unicast screens, the multicast screen, the five
// scenes with three presets each, the window modes and the aspect ratio, every window of them,
// and their files under /mnt and /mnt/sence (one QelConfig store per file).
//
// Window numbering, shared by every user of the model: see WallSizes.h.
//
// The model has no lock: after start only the command thread touches it. Each store
// serialises its own file accesses.
//
// Each stored family is a class of its own (WallFamily.h) owning its records, stores, load,
// factory reset and queries. The commands that reach across the families are small classes
// holding the model: SceneCommands, PresetCommands, ModeCommands, DecoderReplay,
// UnicastCommands, ScreenClears, DecoderUsage and DeviceLinks. The model composes both and
// keeps the window blocks, the split geometry, the overlap tests, the live wall's handlers,
// the queries and the decoder texts' way out; each section below names its file.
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
#include "wall/DecoderReplay.h"
#include "wall/DecoderUsage.h"
#include "wall/DeviceLinks.h"
#include "wall/LiveWall.h"
#include "wall/ModeCommands.h"
#include "wall/MulticastScreen.h"
#include "wall/PresetCommands.h"
#include "wall/SceneCommands.h"
#include "wall/ScenePresets.h"
#include "wall/ScreenClears.h"
#include "wall/UnicastCommands.h"
#include "wall/UnicastScreens.h"
#include "wall/WallFamily.h"
#include "wall/WallSettings.h"
#include "wall/WindowModes.h"

struct VSGridKeys;

class DevServer;
class VSTextBatch;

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

    // --- Scene window tests and layouts (VSServerOverlap.cpp, VSServerGeometry.cpp) ---------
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

    VWin senceSpareWin[VS_SCENES];  // set by the scene split command; no reader yet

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

    // The commands that reach across the families, each set a class of its own holding the
    // model; the families' own commands are the families' (ratio, multicast).
    SceneCommands sceneCommands{*this};
    PresetCommands presetCommands{*this};
    ModeCommands modeCommands{*this};
    DecoderReplay replay{*this};
    UnicastCommands unicastCommands{*this};
    ScreenClears clears{*this};
    DecoderUsage decoderUsage{*this};
    DeviceLinks deviceLinks{*this};

    // --- Overlaps, queries and settings (VSServerOverlap.cpp, VSServerQueries.cpp,
    // VSServer.cpp, VSServerFamilies.cpp) --------------------------------------------------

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

    // The user mode (VSServer.cpp) and the factory reset (VSServerFamilies.cpp).
    bool blSetUserMode(int mode);   // true
    bool blGetUserMode(int& mode);  // true
    // Deletes or empties every settings and window file of the model (each registered
    // family's factoryReset, in order); memory stays as it is until the next start. true.
    bool blFactoryResetToDefault();

    // The stored families, each registered once (VSServerFamilies.cpp), in the order the start
    // loads them.
    const std::vector<WallFamily*>& families() const { return families_; }

    // --- Decoder texts (VSServerTextGroup.cpp) ---------------------------------------------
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

    // --- Sources on windows (VSServerUrl.cpp) ----------------------------------------------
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

private:
    void carryUnicastIntoScenes(const std::string& rx, const std::string& source, int split,
                                int win);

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
    friend class PresetCommands;  // the recall lays out the live wall's cells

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

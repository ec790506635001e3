// Loading a window mode: the stored snapshot replaces the live wall, the unicast table and the
// multicast source, and the decoders are brought to it. What differs from the state just
// before the load is hidden first; the live-wall and unicast handlers are re-entered for new
// splits and for every window's place, and every window's source is sent.
//
// The decoders receive the texts queued here and those of the re-entered handlers in the
// order the steps run. No text goes to a cell or slot without a decoder.
#include <memory>
#include <vector>

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/DecoderReplay.h"
#include "wall/VSServerTexts.h"

// The live state just before the restore: what "changed" is judged against.
struct ModeCommands::ModeBefore {
    VScreen wall;
    Unicast unicast;
    std::vector<VWin> wallWins, uniWins;
};

bool ModeCommands::blLoadWinMode(char* text, std::string& name) {
    int slot = -1;
    if (!model_.modes.select(text, slot, nullptr)) return false;
    if (!model_.liveWall.record || !model_.unicast.record) return false;

    std::unique_ptr<ModeBefore> before(new ModeBefore());
    before->wall = *model_.liveWall.record;
    for (int c = vsGridCells(model_.liveWall.record->rows, model_.liveWall.record->columns);
         c < WALL_CELLS; ++c) {
        before->wall.ip[c].clear();
        before->wall.name[c].clear();
        before->wall.splitnum[c] = 0;
    }
    before->unicast = *model_.unicast.record;
    before->wallWins.resize(VS_WALL_WINDOWS);
    before->uniWins.resize(VS_UNICAST_WINDOWS);
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        if (model_.liveWall.win[w]) before->wallWins[w] = *model_.liveWall.win[w];
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w)
        if (model_.unicast.win[w]) before->uniWins[w] = *model_.unicast.win[w];

    if (!loadModeIni(slot, name)) return false;
    replayMode(slot, *before);
    return true;
}

void ModeCommands::replayMode(int slot, const ModeBefore& before) {
    const int cells = vsGridCells(model_.liveWall.record->rows, model_.liveWall.record->columns);
    ArrayList<VWin> scratch;
    hideModeWallChanges(before, cells);
    hideModeUnicastChanges(before);
    // 9. The split handlers re-laid windows and cleared the multicast source: the stored mode
    // goes back into the model.
    std::string name;
    loadModeIni(slot, name);
    // 10.
    model_.replay.replayAllHide(MUL_HIDE_SECONDS_LONG);
    replayModeWall(cells, scratch);
    replayModeUnicast(scratch);
}

void ModeCommands::hideModeWallChanges(const ModeBefore& before, int cells) {
    const VScreen& v = *model_.liveWall.record;
    auto wallChanged = [&](int w) {
        return model_.liveWall.win[w] &&
               vsShownDiffers(*model_.liveWall.win[w], before.wallWins[w], false);
    };
    // 4. Cut edges, to every cell with a decoder, when they changed.
    if (iScreenHorCut != before.wall.horCut || iScreenVerCut != before.wall.verCut)
        for (int i = 0; i < cells; ++i)
            model_.replay.replayText(v.ip[i], vsCutEdgeText(v.ip[i], iScreenHorCut, iScreenVerCut));
    // 5. Hide the changing windows of cells that keep their decoder and split.
    for (int i = 0; i < cells; ++i) {
        if (v.ip[i].empty() || v.ip[i] != before.wall.ip[i] ||
            v.splitnum[i] != before.wall.splitnum[i])
            continue;
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
            if (!wallChanged(VS_CELL_WINDOWS * i + k)) continue;
            model_.replay.replayDisplayOff(v.ip[i], k);
            model_.replay.replayHide(v.ip[i], k, NORMAL_HIDE_SECONDS_LONG);
        }
    }
    // 6. A new decoder or split: the cell's split, told without showing.
    for (int i = 0; i < cells; ++i) {
        if (v.ip[i].empty()) continue;
        if (v.ip[i] == before.wall.ip[i] && v.splitnum[i] == before.wall.splitnum[i]) continue;
        std::string t = vsFormatText("config set vs split params %d %d %d", i, v.splitnum[i], 0);
        model_.cmdVSSetSplit(&t[0], 0);
    }
    // 7. Window 16 of the other cells a changing window reaches, or reached.
    for (int w = 0; w < VS_CELL_WINDOWS * cells; ++w) {
        const int c = w / VS_CELL_WINDOWS;
        if (v.ip[c].empty() || !wallChanged(w)) continue;
        for (int j = 0; j < cells; ++j) {
            if (j == c) continue;
            if (model_.checkWhetherWindowIsOverlapScreen(w, j) == 0)
                model_.replay.replayHide(v.ip[j], VS_SPILL_WINDOW, NORMAL_HIDE_SECONDS_LONG);
            else if (model_.checkWhetherLoadModeWindowIsOverlapScreen(before.wallWins[w], w, j) ==
                     0)
                model_.replay.replayDisplayOff(v.ip[j], VS_SPILL_WINDOW);
        }
    }
}

void ModeCommands::hideModeUnicastChanges(const ModeBefore& before) {
    auto uniChanged = [&](int w) {
        return model_.unicast.win[w] &&
               vsShownDiffers(*model_.unicast.win[w], before.uniWins[w], false);
    };
    // 8. Unicast slots: a decoder new to the table or on another split gets its split; one
    // that stays has its changing windows turned off.
    for (int s = 0; s < UNICAST_SLOTS; ++s) {
        const std::string ip = model_.unicast.record->ip[s];
        const int split = model_.unicast.record->splitnum[s];
        if (ip.empty()) continue;
        int k = 0;
        while (k < UNICAST_SLOTS && before.unicast.ip[k] != ip) ++k;
        if (k == UNICAST_SLOTS || before.unicast.splitnum[k] != split) {
            iUnicastCurIndex = s;
            std::string t = vsFormatText("config set unicast split params %d %d %d", s, split, 0);
            model_.unicastCommands.cmdUnicastSetSplit(&t[0], 0);
            continue;
        }
        for (int kk = 0; kk < VS_CELL_WINDOWS; ++kk)
            if (uniChanged(VS_CELL_WINDOWS * s + kk)) model_.replay.replayDisplayOff(ip, kk);
    }
}

void ModeCommands::replayModeWall(int cells, ArrayList<VWin>& scratch) {
    const VScreen& v = *model_.liveWall.record;
    const int n = VS_CELL_WINDOWS * cells;
    // 11. Wall sources: every window on its own cell, and on window 16 of each cell it reaches.
    for (int w = 0; w < n; ++w) {
        const int c = w / VS_CELL_WINDOWS;
        if (v.ip[c].empty() || !model_.liveWall.win[w]) continue;
        for (int j = 0; j < cells; ++j) {
            if (j == c)
                model_.replay.replaySource(v.ip[c], w % VS_CELL_WINDOWS, *model_.liveWall.win[w]);
            else if (model_.checkWhetherWindowIsOverlapScreen(w, j) == 0)
                model_.replay.replaySource(v.ip[j], VS_SPILL_WINDOW, *model_.liveWall.win[w]);
        }
    }
    // 12.
    model_.replay.replayAllHide(MUL_HIDE_SECONDS_LONG);
    // 13. Wall windows placed again.
    for (int w = 0; w < n; ++w) {
        if (v.ip[w / VS_CELL_WINDOWS].empty() || !model_.liveWall.win[w]) continue;
        const VWin win = *model_.liveWall.win[w];
        if (win.used != 1 || win.visible != 1) continue;
        std::string t = vsFormatText("config set vs win params %d %d %d %d %d", w,
                                     static_cast<int>(win.hStart), static_cast<int>(win.hEnd),
                                     static_cast<int>(win.vStart), static_cast<int>(win.vEnd));
        model_.cmdVSSetWin(&t[0], scratch, 0);
    }
    // 14.
    model_.replay.replayAllHide(MUL_HIDE_SECONDS_LOADMODE);
}

void ModeCommands::replayModeUnicast(ArrayList<VWin>& scratch) {
    // 15. Unicast sources.
    for (int u = 0; u < VS_UNICAST_WINDOWS; ++u)
        if (model_.unicast.win[u])
            model_.replay.replaySource(model_.unicast.record->ip[u / VS_CELL_WINDOWS],
                                       u % VS_CELL_WINDOWS, *model_.unicast.win[u]);
    // 16. Unicast windows placed again.
    for (int u = 0; u < VS_UNICAST_WINDOWS; ++u) {
        if (model_.unicast.record->ip[u / VS_CELL_WINDOWS].empty() || !model_.unicast.win[u])
            continue;
        const VWin win = *model_.unicast.win[u];
        if (win.used != 1 || win.visible != 1) continue;
        std::string t = vsFormatText("config set unicast win params %d %d %d %d %d", u,
                                     static_cast<int>(win.hStart), static_cast<int>(win.hEnd),
                                     static_cast<int>(win.vStart), static_cast<int>(win.vEnd));
        model_.unicastCommands.cmdVSSetUniWin(&t[0], scratch, 1);
    }
    // 17.
    model_.replay.replayAllHide(MUL_HIDE_SECONDS_LOADMODE);
}

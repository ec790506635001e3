// The decoder's settings files under /mnt: one value per line, read once at start into the
// globals below and rewritten whole by the command that changes a value.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "display/qelDrvLib.h"
#include "display/qelSettingsFiles.h"

extern std::atomic<int> CutEdgeHor, CutEdgeVer;
extern std::atomic<int> AudioOutput;
extern std::atomic<int> Serial_BaudRate, Serial_DataBits, Serial_Parity, Serial_StopBits;
extern std::atomic<int> Serial_Enable;
extern std::atomic<int> iSplit_Num;
extern std::atomic<int> Luma, Contrast, Hue, Satuature;
extern std::atomic<int> version;
// The layout code of the main file: kWindowLayout for the window model, otherwise an older
// split of that many pictures.
extern std::atomic<int> layoutCode;
extern std::atomic<int> video_out;
extern std::atomic<unsigned char> chnipDisplayenable;
extern std::atomic<unsigned long> circle_broadcast_enable_num;
// Texts of the settings; guarded by gTextLock.
extern box::Mutex gTextLock;
extern box::GuardedText<32> Serial_DestIP QEL_GUARDED_BY(gTextLock);
extern box::GuardedText<32> decoder_Name QEL_GUARDED_BY(gTextLock);

// Built-in defaults of every setting above and an empty URL table (start of a box).
void resetSettingsDefaults();
// Every setting above and every URL slot, one text each ("file value" for a setting kept in a
// small file), in a fixed order: what a test compares between the start and the reset.
std::vector<std::string> settingsValues();

// Writes the current values of a file read into settings rows (Start::Rows or RowsOrStop in
// the table of settings files). It runs under gVerbLock, which every change of the values is
// made under (the verbs, and main while it loads the files at start), so that a save never
// writes another command's values half changed. 0, or -1 when the file could not be written (it
// then holds what it held before).
int saveSettingsFile(settingsfiles::Id file) QEL_REQUIRES(gVerbLock);

// Reads or makes one file of the table of settings files as its start row says: a Rows file is
// read into its rows, or made from them when missing or empty (printing what it read); the main
// pair and the network start-up files are checked together with the others of their group; the
// player's and the windows' files are left to their owners. 0, or -1 when a file could be
// neither read nor made.
int startSettingsFile(settingsfiles::Id file) QEL_REQUIRES(gVerbLock);
// Walks the table of settings files in its order and starts the main pair (mainPair = true:
// before anything else) or every other file (after the network identity is known). False when
// a file the decoder cannot run without could not be read or made.
bool startSettingsFiles(bool mainPair) QEL_REQUIRES(gVerbLock);

// Removes the temporary files that a save cut short (a crash, a power loss) left beside the
// settings files, printing a line for each. Only at start, before anything saves.
void sweepSettingsTemporaries();

int checkIni() QEL_REQUIRES(gVerbLock);
// Writes config.ini and config.bak with the next change counter; 0, or -1 when either cannot be
// written (both then hold what they held before, as far as they can be written back).
int saveIni() QEL_REQUIRES(gVerbLock);
// The same with slot's URL taken as url (the URL table itself unchanged), for a change that
// shows its value only once it is stored.
int saveIniWith(int slot, const char* url) QEL_REQUIRES(gVerbLock);
// A URL staged for slot by a change not yet committed (a group of verbs): until
// dropStagedUrls, the saves above write it in place of the slot's own URL, which stays as it is.
void holdStagedUrl(int slot, const char* url) QEL_REQUIRES(gVerbLock);
// The URL staged for slot, or null when none is.
const char* stagedUrl(int slot) QEL_REQUIRES(gVerbLock);
void dropStagedUrls() QEL_REQUIRES(gVerbLock);
// Writes the name file with name as the decoder's name (decoder_Name itself unchanged); 0, or -1
// when it could not be written.
int saveDecoderName(const char* name) QEL_REQUIRES(gVerbLock);
int checkNetIni();
int iWriteTofile(const char* string, int id);
int iWrite_GW(const char* string, int id);

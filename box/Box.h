// The box's file system root and its shell door.
//
// On the box both programs run as root with their files under /mnt, /usr/backup, /var/www and
// /dev/tftpboot. On a PC they run inside a box root given by the environment variable QEL_ROOT:
// every absolute box path is opened as $QEL_ROOT + path, and every shell command goes through
// the door below, which never runs a command that would change the machine.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace box {

// The box root ("" on the box itself, or when QEL_ROOT is not set).
std::string root();

// Maps an absolute box path to the path to open on this machine: $QEL_ROOT + path.
// A relative path is returned unchanged.
std::string path(const std::string& boxPath);

// Checks, at program start, that the box root is usable. On a PC build without QEL_ROOT it
// prints a clear message naming the program on standard error and returns false.
bool requireRoot(const char* program);

// Creates the directories of a box path (like "mkdir -p"); true when the directory exists.
bool makeDirs(const std::string& boxDir);

// What the door does with one command text. The door understands one simple command: words,
// single and double quotes, glob characters. Anything else (";", "|", "&", "$", backquotes,
// backslashes, redirections, control characters) is refused, as is a file command whose
// options could carry a path or whose paths, once globs are expanded and symbolic links
// followed, leave the box root. A refused command runs nothing.
struct DoorPlan {
    // Serve: the box's TFTP server line, run as the unpacked in.tftpd serving the root's
    // /dev/tftpboot (only where that program was unpacked and inside a network namespace of
    // its own; otherwise the line is only logged).
    enum Kind { Run, Reboot, Route, Logged, Refused, Empty, Serve } kind = Empty;
    std::vector<std::string> argv;  // Run, Serve: the program and its arguments
    std::string why;                // Refused: the reason, for the log
    bool routeNumeric = false;      // Route: "route -n"
    // Run: the file that takes the command's error output ("" when it is not redirected). A
    // file command may end in one "2> <path>", a path confined like its other paths.
    std::string errorFile;
};
DoorPlan planCommand(const std::string& command);

// Runs a shell command the way the box's system() would. Commands that change the machine
// (reboot, ifconfig, route add/del, udpsvd/tftpd, remote texts, anything not known) are appended
// to $QEL_ROOT/var/log/commands.log and count as done (0). File commands (cp, rm, mkdir, chmod,
// tar, cat) run for real, without a shell, with every path in them under the box root; a
// refused command returns 1. Every command is logged, with what was run or why it was refused.
// "reboot" is logged and then ends the program with status 0, as the box would go down.
int system(const std::string& command);

// Runs a command as system() does, but for at most seconds: the command leads a process group of
// its own, which is killed (SIGKILL) when the time is up or killTimedCommands is called. Its exit
// code, -1 when it did not exit by itself. A command the door does not run goes to system().
int systemWithin(const std::string& command, int seconds);
// Kills every command systemWithin runs now, with what it started, including one another thread
// is starting (waited for, at most a second): for a program that ends. From then on
// systemWithin starts nothing and returns -1.
void killTimedCommands();

// Runs a command for reading its output, the way the box's popen(cmd, "r") would. Read-only
// queries the programs parse ("route") are answered from /proc in the command's own format;
// file commands run as in system(); anything else is logged and reads as empty.
FILE* popen(const std::string& command);
// Closes the stream and waits for its command to end: its exit status (-1 when it did not exit
// by itself), 0 for a stream with no command behind it.
int pclose(FILE* stream);
// Kills a command started by popen, with every process it started, at once; its output then
// ends and pclose reaps it. Safe from another thread until pclose is called. False when the
// stream has no command behind it.
bool pkill(FILE* stream);

// Runs a shell text that arrived from the network (a remote command), for at most seconds: the
// box's shell leads a process group of its own, killed (SIGKILL) when the time is up or
// killTimedCommands is called. Its status as system() gives it; -1 when it could not be started
// or was killed. A PC build never runs it, not even a file command: it is appended to the
// command log and counts as done (0).
int remoteCommand(const std::string& command, int seconds);

// Replaces the file at path (a path on this machine, as path() gives it) with exactly these
// bytes: they go to a new temporary file beside it, "<path>.tmp-XXXXXX", which is then renamed
// over the old file, so whoever opens path sees the old content or the new one, never a part.
// With sync the data reaches the disk before the rename and the directory is flushed after
// it, so a power loss cannot leave an empty file either. The old file's permissions are kept
// (0644 for a new file). Only a regular file is replaced: something else standing at path (a
// directory, a FIFO, a device) is refused. On failure false, the old file untouched, nothing
// left behind, and why (when given) says what went wrong.
bool replaceFile(const std::string& path, const char* data, size_t len, bool sync,
                 std::string* why = nullptr);
// The two halves of replaceFile, for a caller that replaces several files together: the first
// writes the temporary file beside path and names it in tmp; the second renames it over path
// (removing it on failure).
bool writeBeside(const std::string& path, const char* data, size_t len, bool sync, std::string& tmp,
                 std::string* why = nullptr);
bool installBeside(const std::string& tmp, const std::string& path, bool sync,
                   std::string* why = nullptr);
// replaceFile for a box path (taken under the root), synced: a settings file that a power
// loss leaves holding its old content or its new one.
bool saveFile(const std::string& boxPath, const std::string& text, std::string* why = nullptr);
// Opens a regular file (a path on this machine) for reading; -1 when it cannot be opened or is
// something else, with a log line for anything but a directory: a FIFO or a device could block
// a reader or never end.
int openRegularForRead(const std::string& path);
// Reads a whole regular file into out; false when openRegularForRead refuses it. A read error
// keeps what was read.
bool readRegularFile(const std::string& path, std::string& out);
// The directory part of a path: up to, not including, its last '/' ("/" for a file at the
// root, "." for a bare name).
std::string directoryOf(const std::string& path);
// Flushes a directory's entries (a path on this machine), so that a rename or a removal in it
// survives a power loss. Best effort: some file systems cannot sync a directory.
void syncDirectory(const std::string& dir);
// Whether a file name has the form of a temporary file writeBeside makes.
bool isTemporaryBeside(const std::string& name);
// Removes the temporary files a write cut short left in a directory (a path on this machine)
// and returns their names. With a file name given, only that file's temporaries
// ("<of>.tmp-XXXXXX") are removed: in a directory the program shares with others, whose files
// may look alike. Only for program start, before anything writes there.
std::vector<std::string> removeStrayTemporaries(const std::string& dir,
                                                const std::string& of = std::string());

// The commands the door logged instead of running, oldest first (tests read this).
std::string commandLogPath();

// Test hook: replaces what "reboot" does after it is logged (default: exit(0)).
void setRebootHandler(void (*handler)());

}  // namespace box

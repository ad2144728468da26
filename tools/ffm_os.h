// What the ffm tool needs from the operating system, in one place: file
// identity and kind, interrupts and terminals. ffm_os.cpp holds a POSIX and a
// Windows implementation side by side.
#ifndef FFM_OS_H
#define FFM_OS_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace ffm::os {

// ---- Files ----------------------------------------------------------------

// Identity of a file: device and inode on POSIX, volume serial number and
// file index on Windows. Two names with the same identity are one file (hard
// links, symbolic links, "./a" and "a").
struct FileId {
    uint64_t volume = 0;
    uint64_t index = 0;
};
inline bool operator==(const FileId &a, const FileId &b) {
    return a.volume == b.volume && a.index == b.index;
}

enum class Kind {
    missing,    // nothing by that name (or a path through a non-directory)
    denied,     // exists but may not be read (or its folder may not be searched)
    directory,  // a folder
    file,       // a regular file that can be opened for reading
    other,      // a device, a pipe, a socket
    error,      // anything else
};

struct PathInfo {
    Kind kind = Kind::error;
    uint64_t size = 0;  // files only
    bool has_id = false;
    FileId id;
};

// What a path names, following symbolic links; a file is not opened for
// reading (the engine's own check of an input tells why it cannot be read).
PathInfo inspect(const std::string &path);

// Removes a file; true when it is gone.
bool remove_file(const std::string &path);

// Creates (or empties) a file for writing in binary, as fopen(path, "wb")
// does; null with errno set when it cannot.
std::FILE *create_file(const std::string &path);

// Names are UTF-8 on every platform (on Windows the tool takes its command
// line as UTF-16 and converts it), and the Windows functions above open them
// through the wide API, so that a name reaches the file as it was typed.

// ---- Text output ------------------------------------------------------------

// Writes UTF-8 text to standard output or error. On a Windows console it goes
// as UTF-16 (WriteConsoleW), which shows every character whatever the
// console's code page; redirected to a file or a pipe, and on POSIX, it stays
// UTF-8 bytes.
void write_text(std::FILE *stream, const std::string &text);

// ---- Terminal ---------------------------------------------------------------

// True when standard error is a terminal (a console on Windows).
bool stderr_is_terminal();

// ---- Interrupts -------------------------------------------------------------

// Catches SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and closing the
// console) from now on; each only sets a flag that interrupted() reads.
void catch_interrupts();

// 0 while no interrupt came, else its signal number: 2 (SIGINT, Ctrl-C,
// Ctrl-Break) or 15 (SIGTERM, a console being closed).
int interrupted();

// Says that the work an interrupt asked to end is finished. On Windows a
// console that is being closed waits for this (a few seconds at most).
void interrupts_handled();

}  // namespace ffm::os

#endif

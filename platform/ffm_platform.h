// The services this library takes from the operating system, behind one small
// interface. Each operating system has one source file implementing it
// (platform/posix/ and platform/windows/); CMake picks the one to build.
//
// Text: "wide" text is UTF-16 in char16_t units on every platform.
#ifndef FFM_PLATFORM_H
#define FFM_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace ffm::plat {

// ---- Files ---------------------------------------------------------------

enum class FileOpen {
    ok,           // a regular file, opened for reading and closed again
    missing,      // nothing by that name (or a path through something that is no folder)
    denied,       // it exists but may not be read
    directory,    // a folder
    not_regular,  // a device, a pipe, a socket
    failed,       // any other failure
};

// Opens an existing regular file for reading and reports its full size in
// bytes, then closes it again; says why it cannot otherwise. Never blocks on
// special files.
FileOpen regular_file_size(const char16_t *path, uint64_t *size);

// Bytes to write: `size` bytes at `data`.
struct Bytes {
    const void *data;
    size_t size;
};

// Creates the file `path` through the C runtime (an existing file is emptied
// first) and writes `count` pieces into it, one after the other. True when
// every byte was written and the file was closed without an error: a full
// disk may only show when the buffered bytes are flushed.
bool write_file(const char16_t *path, const Bytes *pieces, size_t count);

// ---- Text conversion -----------------------------------------------------

// A code page identifier, as the conversion functions below take it.
using CodePage = uint32_t;
constexpr CodePage kCodePageUtf8 = 65001;

// Picks the process's conversion code page (called once per process by the
// chooser in common/ffm_text). UTF-8 on POSIX; on Windows a value that each
// conversion reads as the code page of the process's narrow file functions
// (platform/windows/platform_windows.h).
CodePage choose_code_page();

// Converts a NUL-terminated narrow string in `cp`, terminator included, into
// `out` (room for `out_units` UTF-16 units). Returns the units written, the
// terminator included, or 0 when the text is not valid in `cp` or does not fit.
size_t narrow_to_wide(CodePage cp, const char *src, char16_t *out, size_t out_units);

// The reverse: UTF-16 (strict: unpaired surrogates fail) into narrow text in
// `cp`. Returns the bytes written, the terminator included, or 0.
size_t wide_to_narrow(CodePage cp, const char16_t *src, char *out, size_t out_bytes);

// Worst-case number of narrow bytes per UTF-16 unit in `cp`.
size_t max_bytes_per_unit(CodePage cp);

// ---- Shared libraries ------------------------------------------------------

// Opaque handle of a loaded library; null means "not loaded".
using Library = void *;

// Loads a sibling library by file name. Names ending in ".dll" are mapped to
// the platform's own suffix. The file is looked for in the directory that
// holds this library first, then through the system's standard search, never
// in the current directory. Loads of one file are counted by the loader: a
// second load of a loaded file returns the same instance.
Library load_library(const char16_t *file_name);

// Loads a library of the host's own (the raster library) by file name, with
// ".dll" mapped as above: from the directory that holds this library, else
// from the application's directory, each by its full path. No other place is
// searched: the system's search for a bare name may reach the current
// directory, where anybody may put a file of that name.
Library load_host_library(const char16_t *file_name);

// Resolves an entry point by name; null when it is missing.
void *resolve(Library lib, const char *symbol);

// Gives back one load. Returns nonzero when the release succeeded, 0 otherwise
// (the meaning of FreeLibrary's result).
int free_library(Library lib);

// ---- Locks -----------------------------------------------------------------

// Process-wide locks, one for each purpose, ready from the first call and
// holding nothing of the system's: nothing to set up, nothing to give back
// when the library is unloaded.
enum class ProcessLock : unsigned {
    record_sibling,  // a call into the parameter-record sibling (bridge/ffm_dvd.cpp)
};
constexpr unsigned kProcessLocks = 1;

// Takes `lock`, waiting while another thread holds it. Returns false at once,
// taking nothing, when the calling thread holds it already.
bool acquire(ProcessLock lock);

// Gives back a lock that acquire() gave the calling thread.
void release(ProcessLock lock);

// ---- Directories -----------------------------------------------------------

// Fills `out` (room for `units` UTF-16 units) with the directory of the running
// application's executable, ending in the platform's separator. Returns false
// when it cannot be found or does not fit; `out` is then left empty.
bool app_directory(char16_t *out, size_t units);

// The directory that holds this library's own file (ffmpeg.so / ffmpeg.dll),
// ending in its separator, as narrow text in the file system's encoding.
// Returns false when it cannot be found or does not fit.
bool module_directory(char *out, size_t bytes);

// ---- Time ------------------------------------------------------------------

// The processor time the calling thread has used so far, in user and kernel
// mode together, in microseconds; -1 when the system cannot tell. It does not
// advance while the thread waits (for the disk, or for a processor that other
// programs keep busy). On Windows it advances in the scheduler's ticks (about
// 15.6 ms).
int64_t thread_cpu_microseconds();

}  // namespace ffm::plat

#endif

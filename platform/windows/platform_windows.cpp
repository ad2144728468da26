// Windows implementation of the platform layer (32-bit Windows, Win32 API).
//
// UTF-16 text is wchar_t here: char16_t strings are handed to the wide API
// functions as they are.
#include "platform/ffm_platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/windows/platform_windows.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is wchar_t on Windows");

namespace ffm::plat {
namespace {

const wchar_t *wide(const char16_t *s) { return reinterpret_cast<const wchar_t *>(s); }
wchar_t *wide(char16_t *s) { return reinterpret_cast<wchar_t *>(s); }

int clamp_int(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// Length of the module's full file name in a buffer of `units`, or 0 when it
// cannot be read or may have been cut short (the result then fills the buffer).
DWORD module_file_name(HMODULE module, wchar_t *buf, DWORD units) {
    const DWORD n = ::GetModuleFileNameW(module, buf, units);
    if (n == 0 || n >= units) return 0;
    buf[n] = 0;
    return n;
}

// Length of the directory part of `path`, its last separator included; 0
// when there is none.
size_t directory_length(const wchar_t *path, size_t len) {
    for (size_t i = len; i > 0; --i)
        if (path[i - 1] == L'\\' || path[i - 1] == L'/') return i;
    return 0;
}

constexpr DWORD kModuleNameUnits = 32768;  // the longest path the wide API takes

// The directory of this library's own file, with its separator.
std::unique_ptr<wchar_t[]> own_directory() {
    HMODULE self = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&own_directory), &self))
        return nullptr;
    std::unique_ptr<wchar_t[]> buf(new (std::nothrow) wchar_t[kModuleNameUnits]);
    if (!buf) return nullptr;
    const DWORD n = module_file_name(self, buf.get(), kModuleNameUnits);
    const size_t dir = directory_length(buf.get(), n);
    if (dir == 0) return nullptr;
    buf[dir] = 0;
    return buf;
}

// `dir` followed by `name`, or null.
std::unique_ptr<wchar_t[]> join(const wchar_t *dir, const wchar_t *name) {
    const size_t a = std::wcslen(dir), b = std::wcslen(name);
    std::unique_ptr<wchar_t[]> out(new (std::nothrow) wchar_t[a + b + 1]);
    if (!out) return nullptr;
    std::memcpy(out.get(), dir, a * sizeof(wchar_t));
    std::memcpy(out.get() + a, name, (b + 1) * sizeof(wchar_t));
    return out;
}

bool is_file(const wchar_t *path) {
    const DWORD a = ::GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The search flags below need Windows 8, or Windows 7 and Vista with the
// loader update; without them LoadLibraryExW refuses the call with
// ERROR_INVALID_PARAMETER.
bool search_flags_refused() { return ::GetLastError() == ERROR_INVALID_PARAMETER; }

// Loads a library given by its full path; its own imports are looked for in
// its directory and the system's, not in the current directory.
HMODULE load_full_path(const wchar_t *path) {
    HMODULE m = ::LoadLibraryExW(
        path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!m && search_flags_refused())
        m = ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return m;
}

}  // namespace

// ---- Files ---------------------------------------------------------------

namespace win {

std::unique_ptr<wchar_t[]> file_api_path(const wchar_t *path) {
    if (!path || !path[0]) return nullptr;
    const size_t len = std::wcslen(path);
    // "\\?\" and "\??\" are taken as they are, and so is a device ("\\.\").
    const bool extended = len >= 4 && path[0] == L'\\' && (path[1] == L'\\' || path[1] == L'?') &&
                          path[2] == L'?' && path[3] == L'\\';
    const bool device =
        len >= 4 && path[0] == L'\\' && path[1] == L'\\' && path[2] == L'.' && path[3] == L'\\';
    if (extended || device) return join(L"", path);
    // The full form's length, its terminator included, then the form.
    const DWORD units = ::GetFullPathNameW(path, 0, nullptr, nullptr);
    if (units == 0) return nullptr;
    std::unique_ptr<wchar_t[]> full(new (std::nothrow) wchar_t[units]);
    if (!full) return nullptr;
    const DWORD n = ::GetFullPathNameW(path, units, full.get(), nullptr);
    if (n == 0 || n >= units) return nullptr;
    // A short full form serves whatever the path's own length.
    if (n < MAX_PATH) return len < MAX_PATH ? join(L"", path) : std::move(full);
    const bool share = full[0] == L'\\' && full[1] == L'\\';
    return join(share ? L"\\\\?\\UNC\\" : L"\\\\?\\", full.get() + (share ? 2 : 0));
}

}  // namespace win

FileOpen regular_file_size(const char16_t *path, uint64_t *size) {
    if (!path || !path[0]) return FileOpen::missing;
    const auto name = win::file_api_path(wide(path));
    if (!name) return FileOpen::failed;
    // Shared as a player shares a clip: a recording still in progress is held
    // open for writing (and perhaps for renaming) by its recorder. A named
    // pipe's server gets no right to act as this process.
    const HANDLE h = ::CreateFileW(
        name.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        switch (::GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_NETPATH:
            case ERROR_BAD_PATHNAME:
                return FileOpen::missing;
            case ERROR_ACCESS_DENIED: {
                // A directory does not open without backup semantics.
                const DWORD attributes = ::GetFileAttributesW(name.get());
                if (attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_DIRECTORY))
                    return FileOpen::directory;
                return FileOpen::denied;
            }
            case ERROR_SHARING_VIOLATION:
                return FileOpen::denied;
            default:
                return FileOpen::failed;
        }
    }
    // Only a disk file counts: not a pipe, a console or another device.
    LARGE_INTEGER n;
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    const bool ok = disk && ::GetFileSizeEx(h, &n) && n.QuadPart >= 0;
    ::CloseHandle(h);
    if (!disk) return FileOpen::not_regular;
    if (!ok) return FileOpen::failed;
    if (size) *size = static_cast<uint64_t>(n.QuadPart);
    return FileOpen::ok;
}

bool write_file(const char16_t *path, const Bytes *pieces, size_t count) {
    if (!path || !path[0]) return false;
    const auto name = win::file_api_path(wide(path));
    if (!name) return false;
    // The C runtime opens the wide name itself.
    std::FILE *f = ::_wfopen(name.get(), L"wb");
    if (!f) return false;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i)
        ok = std::fwrite(pieces[i].data, 1, pieces[i].size, f) == pieces[i].size;
    return (std::fclose(f) == 0) && ok;
}

// ---- Text conversion -----------------------------------------------------

namespace win {

CodePage resolve_code_page(CodePage cp) {
    if (cp != kFileApiCodePage) return cp;
    return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

}  // namespace win

CodePage choose_code_page() { return win::kFileApiCodePage; }

size_t max_bytes_per_unit(CodePage cp) {
    CPINFOEXW info;
    // Resolves the symbolic code pages (CP_ACP, CP_OEMCP) to the real one,
    // which can be UTF-8 on current Windows.
    if (!::GetCPInfoExW(win::resolve_code_page(cp), 0, &info)) return 4;
    // UTF-8 takes 3 bytes for a unit and 4 for a surrogate pair; a double-byte
    // code page 2 for each unit; GB 18030 4.
    if (info.CodePage == CP_UTF8) return 3;
    return info.MaxCharSize > 0 ? info.MaxCharSize : 1;
}

size_t narrow_to_wide(CodePage cp, const char *src, char16_t *out, size_t out_units) {
    if (!src || !out || out_units == 0) return 0;
    const CodePage resolved = win::resolve_code_page(cp);
    // Invalid UTF-8 fails rather than becoming replacement characters, which
    // would name another file.
    const DWORD flags = resolved == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int n = ::MultiByteToWideChar(resolved, flags, src, -1, wide(out), clamp_int(out_units));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t wide_to_narrow(CodePage code_page, const char16_t *src, char *out, size_t out_bytes) {
    if (!src || !out || out_bytes == 0) return 0;
    // Resolved once, so that both directions below use the same code page.
    const CodePage cp = win::resolve_code_page(code_page);
    const int n =
        ::WideCharToMultiByte(cp, 0, wide(src), -1, out, clamp_int(out_bytes), nullptr, nullptr);
    if (n <= 0) return 0;
    // Without flags, characters the code page lacks become its default
    // character or a "best fit" look-alike (a full-width backslash becomes a
    // backslash), and unpaired surrogates become replacement characters: the
    // text would then name another file. Only text that converts back to
    // exactly the source counts.
    const size_t units = std::wcslen(wide(src)) + 1;
    std::unique_ptr<wchar_t[]> back(new (std::nothrow) wchar_t[units]);
    if (!back) return 0;
    const int m = ::MultiByteToWideChar(cp, 0, out, n, back.get(), clamp_int(units));
    if (m <= 0 || static_cast<size_t>(m) != units ||
        std::memcmp(back.get(), src, units * sizeof(wchar_t)) != 0) {
        out[0] = 0;
        return 0;
    }
    return static_cast<size_t>(n);
}

// ---- Shared libraries ------------------------------------------------------

namespace {

// A bare file name only: no folder, no drive.
bool bare_file_name(const char16_t *file_name) {
    if (!file_name || !file_name[0]) return false;
    for (const char16_t *p = file_name; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':') return false;
    return true;
}

// `name` in `dir` by its full path; null when there is no such file there.
HMODULE load_from(const wchar_t *dir, const wchar_t *name) {
    const auto path = join(dir, name);
    return path && is_file(path.get()) ? load_full_path(path.get()) : nullptr;
}

// `name` in the application's directory by its full path; null when there
// is no such file there (or the directory cannot be read).
HMODULE load_from_application(const wchar_t *name) {
    char16_t app[MAX_PATH + 1];
    return app_directory(app, MAX_PATH + 1) ? load_from(wide(app), name) : nullptr;
}

}  // namespace

Library load_library(const char16_t *file_name) {
    if (!bare_file_name(file_name)) return nullptr;
    const wchar_t *name = wide(file_name);

    // The sibling beside this library, by its full path.
    if (const auto dir = own_directory()) {
        if (const auto beside = join(dir.get(), name); beside && is_file(beside.get()))
            return load_full_path(beside.get());
    }
    // Then the application's directory and the system directories; never the
    // current directory or PATH.
    HMODULE m = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (m || !search_flags_refused()) return m;

    // A loader without the search flags: the same two directories by full path.
    if (HMODULE from_app = load_from_application(name)) return from_app;
    wchar_t sys[MAX_PATH + 2];
    const UINT sys_len = ::GetSystemDirectoryW(sys, MAX_PATH);
    if (sys_len == 0 || sys_len >= MAX_PATH) return nullptr;
    sys[sys_len] = L'\\';
    sys[sys_len + 1] = 0;
    return load_from(sys, name);
}

Library load_host_library(const char16_t *file_name) {
    if (!bare_file_name(file_name)) return nullptr;
    const wchar_t *name = wide(file_name);
    if (const auto dir = own_directory())
        if (HMODULE beside = load_from(dir.get(), name)) return beside;
    return load_from_application(name);
}

void *resolve(Library lib, const char *symbol) {
    if (!lib || !symbol) return nullptr;
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(lib), symbol));
}

int free_library(Library lib) {
    if (!lib) return 0;
    return ::FreeLibrary(static_cast<HMODULE>(lib)) ? 1 : 0;
}

// ---- Locks -----------------------------------------------------------------

namespace {

// Slim locks need no kernel object; the owner is the holding thread's id
// (no thread has the id 0).
SRWLOCK g_locks[kProcessLocks] = {SRWLOCK_INIT};
std::atomic<DWORD> g_lock_owners[kProcessLocks];

}  // namespace

bool acquire(ProcessLock lock) {
    const auto i = static_cast<unsigned>(lock);
    const DWORD self = ::GetCurrentThreadId();
    // Only this thread can have put its own id there.
    if (g_lock_owners[i].load(std::memory_order_relaxed) == self) return false;
    ::AcquireSRWLockExclusive(&g_locks[i]);
    g_lock_owners[i].store(self, std::memory_order_relaxed);
    return true;
}

void release(ProcessLock lock) {
    const auto i = static_cast<unsigned>(lock);
    g_lock_owners[i].store(0, std::memory_order_relaxed);
    ::ReleaseSRWLockExclusive(&g_locks[i]);
}

// ---- Directories -----------------------------------------------------------

bool app_directory(char16_t *out, size_t units) {
    if (!out || units == 0) return false;
    out[0] = 0;
    // The process's executable: with no class library in between, that is
    // the host application's own module.
    constexpr DWORD kUnits = 512;
    wchar_t buf[kUnits];
    const DWORD n = module_file_name(nullptr, buf, kUnits);
    const size_t dir = directory_length(buf, n);
    if (dir == 0 || dir + 1 > units) return false;
    std::memcpy(out, buf, dir * sizeof(wchar_t));
    out[dir] = 0;
    return true;
}

bool module_directory(char *out, size_t bytes) {
    if (!out || bytes == 0) return false;
    out[0] = 0;
    const auto dir = own_directory();
    // Narrow text as the file system's own narrow functions read it.
    if (!dir || wide_to_narrow(win::kFileApiCodePage, reinterpret_cast<const char16_t *>(dir.get()),
                               out, bytes) == 0)
        return false;
    return true;
}

int64_t thread_cpu_microseconds() {
    FILETIME created, exited, kernel, user;
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return -1;
    // 100-nanosecond units.
    const auto units = [](const FILETIME &t) {
        return uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime;
    };
    return static_cast<int64_t>((units(kernel) + units(user)) / 10);
}

}  // namespace ffm::plat

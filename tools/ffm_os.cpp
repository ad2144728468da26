#include "tools/ffm_os.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#  include <io.h>
#  include <windows.h>

#  include <atomic>
#  include <memory>

#  include "common/ffm_text.h"
#  include "platform/windows/platform_windows.h"
#else
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace ffm::os {

#ifdef _WIN32

// ---- Windows ------------------------------------------------------------------

namespace {

// The name the wide file functions take for the UTF-8 `path`: the same text
// in UTF-16, never through a code page, in the extended-length form when it
// is long (as the engine and FFmpeg open it). Null when it is no UTF-8.
std::unique_ptr<wchar_t[]> native_name(const std::string &path) {
    const FilePath name = FilePath::from_utf8(path.c_str());
    if (!name.valid()) return nullptr;
    return plat::win::file_api_path(reinterpret_cast<const wchar_t *>(name.wide()));
}

// A sharing violation counts as denied: the file exists, but another process holds it in a way
// that forbids this access.
Kind kind_of_error(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return Kind::missing;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return Kind::denied;
        default:
            return Kind::error;
    }
}

// Windows runs the console handler on a thread of its own, so both flags are atomic.
std::atomic<int> g_signal{0};
std::atomic<bool> g_handled{false};

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // Returning TRUE marks the event as handled, so the process lives on and has to notice
            // g_signal by itself.
            g_signal = 2;
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when this returns: give the work time to finish.
            g_signal = 15;
            // Polls at most 90 times 50 ms, about 4.5 seconds, and stops early once
            // interrupts_handled() sets g_handled.
            for (int i = 0; i < 90 && !g_handled; ++i) Sleep(50);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

PathInfo inspect(const std::string &path) {
    PathInfo info;
    const auto name = native_name(path);
    if (!name) {
        info.kind = Kind::error;  // no UTF-8
        return info;
    }
    const DWORD attr = GetFileAttributesW(name.get());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        info.kind = kind_of_error(GetLastError());
        return info;
    }
    const bool dir = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    HANDLE h = CreateFileW(name.get(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        info.kind = dir ? Kind::directory : kind_of_error(GetLastError());
        return info;
    }
    BY_HANDLE_FILE_INFORMATION fi;
    if (GetFileInformationByHandle(h, &fi)) {
        info.has_id = true;
        info.id.volume = fi.dwVolumeSerialNumber;
        info.id.index = (static_cast<uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
        info.size = (static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
    }
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (dir)
        info.kind = Kind::directory;
    else
        info.kind = type == FILE_TYPE_DISK ? Kind::file : Kind::other;
    return info;
}

bool remove_file(const std::string &path) {
    const auto name = native_name(path);
    return (name && DeleteFileW(name.get())) || inspect(path).kind == Kind::missing;
}

std::FILE *create_file(const std::string &path) {
    const auto name = native_name(path);
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(name.get(), L"wb");
}

namespace {

HANDLE console_of(std::FILE *stream) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

}  // namespace

void write_text(std::FILE *stream, const std::string &text) {
    const HANDLE console = console_of(stream);
    if (!console) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    // What the C runtime holds goes first, then the text as UTF-16: the
    // console shows every character whatever its code page, which stays as
    // it is (it outlives this process).
    std::fflush(stream);
    const int len = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), len, nullptr, 0);
    if (units <= 0) return;
    std::unique_ptr<wchar_t[]> wide(new wchar_t[static_cast<size_t>(units)]);
    MultiByteToWideChar(CP_UTF8, 0, text.data(), len, wide.get(), units);
    for (int done = 0; done < units;) {
        // Consoles take a limited amount in one call.
        DWORD wrote = 0;
        DWORD chunk = static_cast<DWORD>(units - done < 8192 ? units - done : 8192);
        if (chunk > 1 && wide[done + chunk - 1] >= 0xD800 && wide[done + chunk - 1] < 0xDC00)
            --chunk;  // a surrogate pair stays whole
        if (!WriteConsoleW(console, wide.get() + done, chunk, &wrote, nullptr) || wrote == 0)
            return;
        done += static_cast<int>(wrote);
    }
}

bool stderr_is_terminal() { return console_of(stderr) != nullptr; }

void catch_interrupts() { SetConsoleCtrlHandler(on_console_event, TRUE); }
int interrupted() { return g_signal; }
void interrupts_handled() { g_handled = true; }

#else

// ---- POSIX --------------------------------------------------------------------

namespace {

Kind kind_of_errno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return Kind::missing;
        case EACCES:
        case EPERM:
            return Kind::denied;
        default:
            return Kind::error;
    }
}

// The one kind of object a signal handler may portably write; volatile makes each poll read it
// afresh.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void on_signal(int sig) { g_signal = sig; }

// Installed whatever the signal's disposition was, as the ffmpeg tool does: a
// background job of a script, which starts with SIGINT ignored, still ends
// cleanly on `kill -INT`.
void catch_signal(int sig) {
    struct sigaction now;
    std::memset(&now, 0, sizeof now);
    now.sa_handler = on_signal;
    sigemptyset(&now.sa_mask);
    // SA_RESTART resumes many interrupted system calls instead of failing them with EINTR, so a
    // blocked read does not end by itself and the flag has to be polled.
    now.sa_flags = SA_RESTART;
    sigaction(sig, &now, nullptr);
}

}  // namespace

PathInfo inspect(const std::string &path) {
    PathInfo info;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        info.kind = kind_of_errno(errno);
        return info;
    }
    info.has_id = true;
    info.id.volume = static_cast<uint64_t>(st.st_dev);
    info.id.index = static_cast<uint64_t>(st.st_ino);
    if (S_ISDIR(st.st_mode)) {
        info.kind = Kind::directory;
        return info;
    }
    if (!S_ISREG(st.st_mode)) {
        info.kind = Kind::other;  // never opened: a FIFO would block
        return info;
    }
    info.size = static_cast<uint64_t>(st.st_size);
    info.kind = Kind::file;
    return info;
}

bool remove_file(const std::string &path) {
    return std::remove(path.c_str()) == 0 || inspect(path).kind == Kind::missing;
}

std::FILE *create_file(const std::string &path) { return std::fopen(path.c_str(), "wb"); }

void write_text(std::FILE *stream, const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

void catch_interrupts() {
    catch_signal(SIGINT);
    catch_signal(SIGTERM);
}
int interrupted() { return g_signal; }
// Nothing waits here: the POSIX handler returns as soon as it has stored the signal.
void interrupts_handled() {}

#endif

}  // namespace ffm::os

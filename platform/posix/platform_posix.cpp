// POSIX implementation of the platform layer (Linux and other ELF systems).
#include "platform/ffm_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Sizes of files of 2 GiB and more need 64-bit file offsets (the build
// defines _FILE_OFFSET_BITS=64); with 32 bits, fstat fails on such files.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

namespace ffm::plat {
namespace {

// Strict UTF-8 decoding of one code point starting at s[i]; advances i.
// Returns -1 for any malformed, overlong, surrogate or out-of-range sequence.
long decode_utf8(const unsigned char *s, size_t &i) {
    unsigned c = s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra;
    unsigned long cp, min;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else
        return -1;
    for (int k = 1; k <= extra; ++k) {
        unsigned cc = s[i + k];
        if ((cc & 0xC0) != 0x80) return -1;  // also stops at the terminator
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += extra + 1;
    return static_cast<long>(cp);
}

std::string utf16_to_utf8_or_empty(const char16_t *src) {
    std::string out;
    if (!src) return out;
    size_t n = 0;
    while (src[n]) ++n;
    out.resize(n * 3 + 1);
    size_t written = wide_to_narrow(kCodePageUtf8, src, out.data(), out.size());
    if (written == 0) return std::string();
    out.resize(written - 1);
    return out;
}

// The loader's default directories, for the case where its own search cannot
// be used (see load_library).
#if defined(__x86_64__)
#  define FFM_MULTIARCH "x86_64-linux-gnu"
#elif defined(__i386__)
#  define FFM_MULTIARCH "i386-linux-gnu"
#elif defined(__aarch64__)
#  define FFM_MULTIARCH "aarch64-linux-gnu"
#else
#  define FFM_MULTIARCH "."
#endif
const char kSystemLibraryDirs[] =
    "/usr/local/lib:/lib/" FFM_MULTIARCH ":/usr/lib/" FFM_MULTIARCH ":/lib:/usr/lib";

std::string map_dll_suffix(std::string name) {
    static const char kDll[] = ".dll";
    const size_t n = sizeof kDll - 1;
    if (name.size() >= n && strcasecmp(name.c_str() + name.size() - n, kDll) == 0)
        name.replace(name.size() - n, n, ".so");
    return name;
}

}  // namespace

FileOpen regular_file_size(const char16_t *path, uint64_t *size) {
    const std::string p = utf16_to_utf8_or_empty(path);
    if (p.empty()) return FileOpen::missing;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR:
            case ENAMETOOLONG:
            case ELOOP:
                return FileOpen::missing;
            case EACCES:
            case EPERM:
                return FileOpen::denied;
            default:
                return FileOpen::failed;
        }
    }
    struct stat st;
    const bool stated = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!stated) return FileOpen::failed;
    if (S_ISDIR(st.st_mode)) return FileOpen::directory;
    if (!S_ISREG(st.st_mode)) return FileOpen::not_regular;
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return FileOpen::ok;
}

bool write_file(const char16_t *path, const Bytes *pieces, size_t count) {
    // File names are UTF-8 here, the conversion code page of this platform.
    const std::string p = utf16_to_utf8_or_empty(path);
    if (p.empty()) return false;
    std::FILE *f = std::fopen(p.c_str(), "wbe");  // "e": not inherited by child processes
    if (!f) return false;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i)
        ok = std::fwrite(pieces[i].data, 1, pieces[i].size, f) == pieces[i].size;
    return (std::fclose(f) == 0) && ok;
}

CodePage choose_code_page() {
    // File names on POSIX systems are UTF-8 by convention.
    return kCodePageUtf8;
}

size_t max_bytes_per_unit(CodePage cp) { return cp == kCodePageUtf8 ? 3 : 2; }

size_t narrow_to_wide(CodePage cp, const char *src, char16_t *out, size_t out_units) {
    if (!src || !out || cp != kCodePageUtf8) return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(src);
    size_t i = 0, o = 0;
    for (;;) {
        if (s[i] == 0) {
            if (o >= out_units) return 0;
            out[o++] = 0;
            return o;
        }
        const long cp32 = decode_utf8(s, i);
        if (cp32 < 0) return 0;
        if (cp32 >= 0x10000) {
            if (o + 2 > out_units) return 0;
            const unsigned long v = static_cast<unsigned long>(cp32) - 0x10000;
            out[o++] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            if (o + 1 > out_units) return 0;
            out[o++] = static_cast<char16_t>(cp32);
        }
    }
}

size_t wide_to_narrow(CodePage cp, const char16_t *src, char *out, size_t out_bytes) {
    if (!src || !out || cp != kCodePageUtf8) return 0;
    size_t i = 0, o = 0;
    auto put = [&](unsigned char b) {
        if (o >= out_bytes) return false;
        out[o++] = static_cast<char>(b);
        return true;
    };
    for (;;) {
        unsigned long c = src[i++];
        if (c == 0) return put(0) ? o : 0;
        if (c >= 0xD800 && c <= 0xDBFF) {
            const unsigned long lo = src[i];
            if (lo < 0xDC00 || lo > 0xDFFF) return 0;  // unpaired high surrogate
            ++i;
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return 0;  // unpaired low surrogate
        }
        bool ok;
        if (c < 0x80)
            ok = put(static_cast<unsigned char>(c));
        else if (c < 0x800)
            ok = put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            ok = put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        else
            ok = put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) &&
                 put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        if (!ok) return 0;
    }
}

namespace {

// True when the loader's search path from the environment holds an empty or
// relative entry: the loader reads those against the current directory.
bool search_path_reaches_cwd(const char *path_list) {
    if (!path_list) return false;
    const std::string list(path_list);
    size_t start = 0;
    for (;;) {
        const size_t end = list.find_first_of(":;", start);
        const std::string entry = list.substr(start, end == std::string::npos ? end : end - start);
        if (entry.empty() || entry[0] != '/') return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

bool is_file(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

constexpr int kFlags = RTLD_NOW | RTLD_LOCAL;

// The name a library is loaded by: a bare file name in UTF-8, ".dll" read as
// ".so"; empty for a name with a folder in it or one that does not convert.
std::string library_file_name(const char16_t *file_name) {
    const std::string name = utf16_to_utf8_or_empty(file_name);
    if (name.empty() || name.find('/') != std::string::npos) return std::string();
    return map_dll_suffix(name);
}

}  // namespace

Library load_library(const char16_t *file_name) {
    const std::string name = library_file_name(file_name);
    if (name.empty()) return nullptr;

    char dir[4096];
    if (module_directory(dir, sizeof dir)) {
        const std::string beside = std::string(dir) + name;
        if (is_file(beside)) return ::dlopen(beside.c_str(), kFlags);
    }
    // A bare name (no slash) makes the dynamic loader use its standard search,
    // which does not include the current directory, unless the environment's
    // search path has an empty or relative entry. Then only its absolute
    // entries and the system's library directories are searched, by full path.
    const char *env_path = std::getenv("LD_LIBRARY_PATH");
    if (!search_path_reaches_cwd(env_path)) return ::dlopen(name.c_str(), kFlags);

    std::string dirs = std::string(env_path) + ":" + kSystemLibraryDirs;
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find_first_of(":;", start);
        const std::string d = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!d.empty() && d[0] == '/' && is_file(d + "/" + name))
            return ::dlopen((d + "/" + name).c_str(), kFlags);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return nullptr;
}

Library load_host_library(const char16_t *file_name) {
    const std::string name = library_file_name(file_name);
    if (name.empty()) return nullptr;
    char dir[4096];
    if (module_directory(dir, sizeof dir)) {
        const std::string beside = dir + name;
        if (is_file(beside))
            if (Library lib = ::dlopen(beside.c_str(), kFlags)) return lib;
    }
    char16_t app[4096];
    if (!app_directory(app, sizeof app / sizeof app[0])) return nullptr;
    const std::string from_app = utf16_to_utf8_or_empty(app) + name;
    return is_file(from_app) ? ::dlopen(from_app.c_str(), kFlags) : nullptr;
}

void *resolve(Library lib, const char *symbol) {
    if (!lib || !symbol) return nullptr;
    return ::dlsym(lib, symbol);
}

int free_library(Library lib) {
    if (!lib) return 0;
    return ::dlclose(lib) == 0 ? 1 : 0;
}

namespace {

pthread_mutex_t g_locks[kProcessLocks] = {PTHREAD_MUTEX_INITIALIZER};
// The locks the calling thread holds.
thread_local bool t_held[kProcessLocks];

}  // namespace

bool acquire(ProcessLock lock) {
    const auto i = static_cast<unsigned>(lock);
    if (t_held[i]) return false;
    if (::pthread_mutex_lock(&g_locks[i]) != 0) return false;
    t_held[i] = true;
    return true;
}

void release(ProcessLock lock) {
    const auto i = static_cast<unsigned>(lock);
    t_held[i] = false;
    ::pthread_mutex_unlock(&g_locks[i]);
}

bool app_directory(char16_t *out, size_t units) {
    if (!out || units == 0) return false;
    out[0] = 0;
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // A result that fills the buffer may have been cut short.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf - 1) return false;
    buf[n] = 0;
    char *slash = std::strrchr(buf, '/');
    if (!slash) return false;
    slash[1] = 0;
    if (narrow_to_wide(kCodePageUtf8, buf, out, units) == 0) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool module_directory(char *out, size_t bytes) {
    if (!out || bytes == 0) return false;
    Dl_info info;
    if (::dladdr(reinterpret_cast<void *>(&module_directory), &info) == 0 || !info.dli_fname)
        return false;
    const char *slash = std::strrchr(info.dli_fname, '/');
    if (!slash) return false;
    const size_t len = static_cast<size_t>(slash - info.dli_fname) + 1;
    if (len + 1 > bytes) return false;
    std::memcpy(out, info.dli_fname, len);
    out[len] = 0;
    return true;
}

int64_t thread_cpu_microseconds() {
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return -1;
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace ffm::plat

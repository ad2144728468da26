#include "tests/support/files.h"

#include <sys/stat.h>

#if defined(_WIN32)
#  include <direct.h>
#  include <process.h>
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/media.h"

#ifndef FFM_TEST_MEDIA_DIR
#  error "FFM_TEST_MEDIA_DIR must name the fixture directory"
#endif

namespace files {
namespace {

#if defined(_WIN32)
int pid() { return ::_getpid(); }
void make_dir(const std::string &p) { ::_mkdir(p.c_str()); }
// With `keep`, a file that another test process made in the meantime stays
// (the two are the same): Windows cannot replace a file that a reader holds
// open.
bool rename_over(const std::string &from, const std::string &to, bool keep) {
    if (::MoveFileExA(from.c_str(), to.c_str(), keep ? 0 : MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    if (!keep || ::GetFileAttributesA(to.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    ::DeleteFileA(from.c_str());
    return true;
}
void make_executable(const std::string &) {}
#else
int pid() { return ::getpid(); }
void make_dir(const std::string &p) { ::mkdir(p.c_str(), 0755); }
// A rename replaces the file at once; readers keep what they opened.
bool rename_over(const std::string &from, const std::string &to, bool) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}
void make_executable(const std::string &p) { ::chmod(p.c_str(), 0755); }
#endif

// Writes dir/name through `write` under a temporary name, then renames it
// into place.
std::string write_renamed(const std::string &dir, const std::string &name,
                          const std::function<void(const std::string &)> &write,
                          bool keep_existing) {
    const std::string path = dir + "/" + name;
    // The extension stays last, for writers that go by it.
    const std::string tmp = dir + "/.tmp" + std::to_string(pid()) + "-" + name;
    write(tmp);
    if (!rename_over(tmp, path, keep_existing)) throw std::runtime_error("rename " + tmp);
    return path;
}

}  // namespace

const std::string &media_dir() {
    // The folder is made by the first call only; later calls return the same string.
    static const std::string d = [] {
        std::string s = FFM_TEST_MEDIA_DIR;
        make_dirs(s);
        return s;
    }();
    return d;
}

std::string scratch_dir(const std::string &name) {
    const std::string d = media_dir() + "/scratch/" + name + "." + std::to_string(pid());
    // Process ids come round again, so an earlier run may have left files under this very name. A
    // second call with the same name in one process empties the folder too.
    media::run("rm -rf " + media::sh_quote(d));
    make_dirs(d);
    return d;
}

bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int64_t size(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // On a file that did not open this inserts nothing and throws nothing, which gives the empty
    // result.
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> read_u8(const std::string &path) {
    const std::string b = read_bytes(path);
    return std::vector<uint8_t>(b.begin(), b.end());
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

void make_dirs(const std::string &path) {
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    // Splitting drops the leading slash, so it is put back here. "/a//b" makes "/a/" and then
    // "/a/b/", the empty part being skipped.
    if (!path.empty() && path[0] == '/') cur = "/";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        cur += part + "/";
        // The result is ignored because most leading folders usually exist already; a real failure
        // shows when the folder is used.
        make_dir(cur);
    }
}

void copy_file(const std::string &from, const std::string &to, bool executable) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + from);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closing flushes the last buffered bytes, so a full disk is noticed by the check that
    // follows.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + to);
    if (executable) make_executable(to);
}

std::string made(const std::string &name, const std::function<void(const std::string &)> &write) {
    const std::string path = media_dir() + "/" + name;
    return exists(path) ? path : write_renamed(media_dir(), name, write, true);
}

std::string fixture(const std::string &name, const std::string &bytes) {
    return write_renamed(
        media_dir(), name, [&](const std::string &p) { write_file(p, bytes); }, false);
}

const std::string &shared_dir() {
    static const std::string d = [] {
#if defined(_WIN32)
        return media_dir();
#else
        std::string base;
        if (const char *own = std::getenv("FFM_TEST_SHARED_MEDIA"); own && *own) {
            base = own;
        } else {
            const char *cache = std::getenv("XDG_CACHE_HOME");
            const char *home = std::getenv("HOME");
            if (cache && *cache)
                base = std::string(cache) + "/ffm-codec/test-media";
            else if (home && *home)
                base = std::string(home) + "/.cache/ffm-codec/test-media";
            else
                return media_dir();
            // One folder for every build and every FFmpeg generation's lane:
            // what these files are made of matters, not which ffmpeg tool
            // wrote their bytes (no test compares them with a file of the
            // tool's). A change to a recipe of theirs takes a new folder.
            base += "/shared-1";
        }
        make_dirs(base);
        return base;
#endif
    }();
    return d;
}

std::string made_shared(const std::string &name,
                        const std::function<void(const std::string &)> &write) {
    const std::string path = shared_dir() + "/" + name;
    return exists(path) ? path : write_renamed(shared_dir(), name, write, true);
}

void sparse_copy(const std::string &from, const std::string &to, uint64_t size) {
    const std::string q = media::sh_quote(to);
    // ":" with a redirection makes an empty file. The "&&" added below skips truncate when the
    // copy fails, so the status covers both steps.
    const std::string start = from.empty() ? ": > " + q : "cp " + media::sh_quote(from) + " " + q;
    int status = -1;
    media::run(start + " && truncate -s " + std::to_string(size) + " " + q, &status);
    if (status != 0) throw std::runtime_error("could not make " + to);
}

}  // namespace files

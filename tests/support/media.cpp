#include "tests/support/media.h"

#include <sys/stat.h>

#if defined(_WIN32)
#  include <direct.h>
#  include <process.h>
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef FFM_TEST_MEDIA_DIR
#  error "FFM_TEST_MEDIA_DIR must name the fixture directory"
#endif

namespace media {
namespace {

bool exists(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

#if defined(_WIN32)
int pid() { return ::_getpid(); }
void make_dir(const std::string &p) { ::_mkdir(p.c_str()); }
bool rename_over(const std::string &from, const std::string &to) {
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
int pid() { return ::getpid(); }
void make_dir(const std::string &p) { ::mkdir(p.c_str(), 0755); }
bool rename_over(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}
#endif

}  // namespace

void make_dirs(const std::string &path) {
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    if (!path.empty() && path[0] == '/') cur = "/";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        cur += part + "/";
        make_dir(cur);
    }
}

const std::string &dir() {
    static const std::string d = [] {
        std::string s = FFM_TEST_MEDIA_DIR;
        make_dirs(s);
        return s;
    }();
    return d;
}

std::string scratch_dir(const std::string &name) {
    const std::string d = dir() + "/scratch/" + name + "." + std::to_string(pid());
    run("rm -rf " + sh_quote(d));
    make_dirs(d);
    return d;
}

std::string sh_quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

#if defined(_WIN32)
// Under Wine a Windows program can start a Linux program, but Wine does not
// wait for it and hands it no pipe of ours: the command runs from a script
// that writes its output and then, by a rename, its exit status into files
// beside it, and this waits for the status file.
std::string run(const std::string &command, int *status) {
    static int counter = 0;
    const std::string runs = dir() + "/.run";
    make_dirs(runs);
    const std::string base = runs + "/" + std::to_string(pid()) + "-" + std::to_string(++counter);
    write_file(base + ".sh", "(" + command + ") >" + sh_quote(base + ".out") + "\necho $? >" +
                                 sh_quote(base + ".tmp") + "\nmv " + sh_quote(base + ".tmp") + " " +
                                 sh_quote(base + ".st") + "\n");
    std::wstring cmdline = L"sh \"";
    for (char c : base + ".sh") cmdline += static_cast<wchar_t>(static_cast<unsigned char>(c));
    cmdline += L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(L"/bin/sh", cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi))
        throw std::runtime_error("cannot run: " + command);
    if (pi.hProcess) ::CloseHandle(pi.hProcess);
    if (pi.hThread) ::CloseHandle(pi.hThread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!exists(base + ".st")) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("no end of: " + command);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream st(base + ".st");
    int rc = -1;
    st >> rc;
    std::ifstream o(base + ".out", std::ios::binary);
    std::stringstream out;
    out << o.rdbuf();
    st.close();
    o.close();
    for (const char *ext : {".sh", ".out", ".st"}) ::DeleteFileA((base + ext).c_str());
    if (status) *status = rc;
    return out.str();
}
#else
std::string run(const std::string &command, int *status) {
    std::string out;
    FILE *p = ::popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run: " + command);
    std::array<char, 65536> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}
#endif

std::string make(const std::string &name, const std::string &ffmpeg_args) {
    const std::string path = dir() + "/" + name;
    if (exists(path)) return path;
    // Keep the extension last so that ffmpeg picks the muxer from it.
    const std::string tmp = dir() + "/.tmp" + std::to_string(pid()) + "-" + name;
    int status = 0;
    const std::string log =
        run("ffmpeg -nostdin -loglevel error -y " + ffmpeg_args + " " + sh_quote(tmp) + " 2>&1",
            &status);
    if (status != 0 || !exists(tmp)) {
        std::remove(tmp.c_str());
        throw std::runtime_error("ffmpeg could not make " + name + ": " + log);
    }
    if (!rename_over(tmp, path)) throw std::runtime_error("rename " + tmp);
    return path;
}

std::map<std::string, std::string> probe(const std::string &path, const std::string &selection) {
    int status = 0;
    const std::string out =
        run("ffprobe -v error " + selection + " -of flat=s=. " + sh_quote(path), &status);
    if (status != 0) throw std::runtime_error("ffprobe failed on " + path);
    std::map<std::string, std::string> kv;
    std::stringstream ss(out);
    std::string line;
    while (std::getline(ss, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        kv[line.substr(0, eq)] = v;
    }
    return kv;
}

std::vector<uint8_t> decode_raw(const std::string &path, const std::string &filters,
                                const std::string &pix_fmt, int frames) {
    std::string cmd = "ffmpeg -nostdin -loglevel error -threads 1 -i " + sh_quote(path) +
                      " -map 0:v:0 -fps_mode passthrough -frames:v " + std::to_string(frames);
    if (!filters.empty()) cmd += " -vf " + sh_quote(filters);
    cmd += " -pix_fmt " + pix_fmt + " -f rawvideo -";
    int status = 0;
    const std::string out = run(cmd, &status);
    if (status != 0) throw std::runtime_error("ffmpeg could not decode " + path);
    return std::vector<uint8_t>(out.begin(), out.end());
}

int count_frames(const std::string &path) {
    const auto kv =
        probe(path, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames");
    const auto it = kv.find("streams.stream.0.nb_read_frames");
    return it == kv.end() ? -1 : std::stoi(it->second);
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << f.rdbuf();
    return bytes.str();
}

}  // namespace media

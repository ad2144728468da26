#include "tests/support/media.h"

#if defined(_WIN32)
#  include <process.h>
#  include <windows.h>
#else
#  include <sys/wait.h>
#endif

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/files.h"

namespace media {

std::string sh_quote(const std::string &s) {
    // Inside single quotes the shell treats everything but a quote literally. A quote closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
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
    const std::string runs = files::media_dir() + "/.run";
    files::make_dirs(runs);
    const std::string base =
        runs + "/" + std::to_string(::_getpid()) + "-" + std::to_string(++counter);
    // The parentheses make the redirection cover the whole command, even one joined by "&&" or
    // ";".
    files::write_file(base + ".sh", "(" + command + ") >" + sh_quote(base + ".out") +
                                        "\necho $? >" + sh_quote(base + ".tmp") + "\nmv " +
                                        sh_quote(base + ".tmp") + " " + sh_quote(base + ".st") +
                                        "\n");
    std::wstring cmdline = L"sh \"";
    // Going through unsigned char keeps a byte above 127 from being sign-extended into a wrong
    // wide character.
    for (char c : base + ".sh") cmdline += static_cast<wchar_t>(static_cast<unsigned char>(c));
    cmdline += L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
    if (!::CreateProcessW(L"/bin/sh", cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi))
        throw std::runtime_error("cannot run: " + command);
    if (pi.hProcess) ::CloseHandle(pi.hProcess);
    if (pi.hThread) ::CloseHandle(pi.hThread);
    // The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!files::exists(base + ".st")) {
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
    // Both streams are closed before the deletion, as Windows normally refuses to delete an open
    // file.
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
    // The output has been read to its end by now, so the command cannot be stuck on a full pipe
    // while pclose waits for it.
    const int rc = ::pclose(p);
    // A shell that was itself killed by a signal has no exit status and gives -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}
#endif

namespace {

void make_with_ffmpeg(const std::string &name, const std::string &ffmpeg_args,
                      const std::string &tmp) {
    int status = 0;
    const std::string log =
        run("ffmpeg -nostdin -loglevel error -y " + ffmpeg_args + " " + sh_quote(tmp) + " 2>&1",
            &status);
    if (status != 0 || !files::exists(tmp)) {
        std::remove(tmp.c_str());
        throw std::runtime_error("ffmpeg could not make " + name + ": " + log);
    }
}

}  // namespace

std::string make_shared(const std::string &name, const std::string &ffmpeg_args) {
    return files::made_shared(
        name, [&](const std::string &tmp) { make_with_ffmpeg(name, ffmpeg_args, tmp); });
}

std::string make(const std::string &name, const std::string &ffmpeg_args) {
    // The output's extension picks the muxer: the temporary name keeps it.
    return files::made(name,
                       [&](const std::string &tmp) { make_with_ffmpeg(name, ffmpeg_args, tmp); });
}

std::string copy_with_rotation(const std::string &input, int rotate) {
    static const bool has_option =
        run("ffmpeg -hide_banner -h long 2>&1").find("-display_rotation") != std::string::npos;
    const std::string r = std::to_string(rotate);
    if (has_option) return "-display_rotation " + r + " -i " + sh_quote(input) + " -c copy";
    return "-i " + sh_quote(input) + " -c copy -metadata:s:v:0 rotate=" + r;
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
        // Splits at the first "=", so a value may hold more of them: format.duration="1.000000"
        // gives the key format.duration and the value 1.000000. Only the outer quotes go; escapes
        // inside stay as printed.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        kv[line.substr(0, eq)] = v;
    }
    return kv;
}

int count_frames(const std::string &path) {
    const auto kv =
        probe(path, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames");
    const auto it = kv.find("streams.stream.0.nb_read_frames");
    // No such key means that no video stream was selected, which differs from a stream with 0
    // decoded frames.
    if (it == kv.end()) return -1;
    return it->second == "N/A" ? 0 : std::stoi(it->second);  // N/A: none decoded
}

std::vector<uint8_t> decode(const std::string &path, const Decoding &how) {
    // The order matters to ffmpeg: options before -i act on the input (decoder threads, rotation,
    // seeking), those after it on the output.
    std::string cmd = "ffmpeg -nostdin -loglevel error -threads 1 ";
    if (!how.autorotate) cmd += "-noautorotate ";
    if (!how.seek.empty()) cmd += "-ss " + how.seek + " ";
    cmd += "-i " + sh_quote(path) + " -map 0:v:0 -fps_mode passthrough";
    if (how.frames > 0) cmd += " -frames:v " + std::to_string(how.frames);
    if (!how.filters.empty()) cmd += " -vf " + sh_quote(how.filters);
    cmd += " -pix_fmt " + how.pix_fmt + " -f rawvideo -";
    int status = 0;
    const std::string out = run(cmd, &status);
    if (status != 0) throw std::runtime_error("ffmpeg could not decode " + path);
    // Pictures follow one another with no header or padding: one of 64x48 in bgra takes 64 * 48 *
    // 4 = 12288 bytes.
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::string scale_to(int w, int h, const std::string &pix_fmt, const std::string &turn) {
    // The size is the one before the turn: 64x48 followed by transpose=clock comes out as 48x64.
    // With "vflip,hflip" and bgra the result is
    // "scale=64:48:flags=bicubic,format=bgra,vflip,hflip".
    std::string f =
        "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=bicubic,format=" + pix_fmt;
    return turn.empty() ? f : f + "," + turn;
}

std::string turn_filter(int mode) {
    switch (mode) {
        case 1:
            return "transpose=cclock";
        case 2:
            // Mirroring both ways equals a half turn and keeps width and height.
            return "vflip,hflip";
        case 3:
            return "transpose=clock";
        default:
            return "";
    }
}

}  // namespace media

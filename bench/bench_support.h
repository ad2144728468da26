// What the first-frame benchmarks share: the four benchmark clips, made once
// with the ffmpeg tool into the build tree; timing helpers; the peak memory
// of a child process; and the report stream that keeps the engine's notices
// (printed on standard output) out of the figures.
#ifndef FFM_BENCH_SUPPORT_H
#define FFM_BENCH_SUPPORT_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#ifndef FFM_BENCH_MEDIA_DIR
#  error "FFM_BENCH_MEDIA_DIR must name the clip directory"
#endif

namespace bench {

struct Clip {
    const char *label;
    const char *name;
    const char *args;  // ffmpeg arguments that make it
};

// The four benchmark clips of the first-frame grab.
inline const std::vector<Clip> &benchmark_clips() {
    static const std::vector<Clip> clips = {
        {"1080p H.264 B-frames, MP4", "h264_1080p.mp4",
         "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=2 -c:v libx264 -preset medium "
         "-bf 3 -pix_fmt yuv420p"},
        {"720p MPEG-4, AVI", "mpeg4_720p.avi",
         "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=2 -c:v mpeg4 -bf 2 -q:v 4"},
        {"480p MPEG-2, PS", "mpeg2_480p.mpg",
         "-f lavfi -i testsrc2=size=720x480:rate=25:duration=2 -c:v mpeg2video -bf 2 -q:v 4 "
         "-f vob"},
        {"4K HEVC, MKV", "hevc_2160p.mkv",
         "-f lavfi -i testsrc2=size=3840x2160:rate=25:duration=1 -c:v libx265 -preset ultrafast "
         "-x265-params log-level=error"},
    };
    return clips;
}

// Short clips of other codecs and containers, for the clip bin beside the
// four benchmark clips.
inline const std::vector<Clip> &bin_clips() {
#define FFM_BIN_SRC(size, secs) "-f lavfi -i testsrc2=size=" size ":rate=25:duration=" secs " "
#define FFM_BIN_AUDIO(secs) "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" secs " "
    static const std::vector<Clip> clips = {
        {"MPEG-4 + MP3, AVI", "bin_mpeg4_mp3.avi",
         FFM_BIN_SRC("320x240", "2") FFM_BIN_AUDIO("2") "-c:v mpeg4 -q:v 4 -c:a libmp3lame"},
        {"H.264 + AAC, MP4", "bin_h264_aac.mp4",
         FFM_BIN_SRC("640x360", "2") FFM_BIN_AUDIO("2") "-c:v libx264 -preset fast -c:a aac"},
        {"H.264 + AAC, TS", "bin_h264_aac.ts",
         FFM_BIN_SRC("640x360", "2") FFM_BIN_AUDIO("2") "-c:v libx264 -preset fast -c:a aac"},
        {"HEVC, MP4", "bin_hevc.mp4",
         FFM_BIN_SRC("1280x720", "1") "-c:v libx265 -preset ultrafast -tag:v hvc1 "
                                      "-x265-params log-level=error"},
        {"VP9 + Opus, WebM", "bin_vp9_opus.webm",
         FFM_BIN_SRC("640x360", "2")
             FFM_BIN_AUDIO("2") "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus"},
        {"VP8 + Vorbis, MKV", "bin_vp8_vorbis.mkv",
         FFM_BIN_SRC("640x360", "2")
             FFM_BIN_AUDIO("2") "-c:v libvpx -deadline realtime -cpu-used 8 -c:a libvorbis"},
        {"AV1, MKV", "bin_av1.mkv", FFM_BIN_SRC("640x360", "1") "-c:v libsvtav1 -preset 12"},
        {"MPEG-1, MPG", "bin_mpeg1.mpg", FFM_BIN_SRC("352x288", "2") "-c:v mpeg1video -q:v 4"},
        {"MPEG-2 + MP2, TS", "bin_mpeg2_mp2.ts",
         FFM_BIN_SRC("720x576", "2") FFM_BIN_AUDIO("2") "-c:v mpeg2video -q:v 4 -c:a mp2"},
        {"MJPEG, AVI", "bin_mjpeg.avi", FFM_BIN_SRC("640x480", "1") "-c:v mjpeg -q:v 4"},
        {"ProRes, MOV", "bin_prores.mov", FFM_BIN_SRC("1280x720", "1") "-c:v prores_ks"},
        {"Theora, Ogg", "bin_theora.ogv", FFM_BIN_SRC("320x240", "2") "-c:v libtheora -q:v 6"},
        {"FLV1 + MP3, FLV", "bin_flv1.flv",
         FFM_BIN_SRC("320x240", "2") FFM_BIN_AUDIO("2") "-c:v flv -c:a libmp3lame -ar 44100"},
        {"WMV2 + WMA, ASF", "bin_wmv2.wmv",
         FFM_BIN_SRC("320x240", "2") FFM_BIN_AUDIO("2") "-c:v wmv2 -c:a wmav2"},
        {"H.263, 3GP", "bin_h263.3gp", FFM_BIN_SRC("352x288", "2") "-c:v h263 -an"},
        {"FFV1, MKV", "bin_ffv1.mkv", FFM_BIN_SRC("640x360", "1") "-c:v ffv1"},
        {"animated GIF", "bin_anim.gif", FFM_BIN_SRC("160x120", "1") "-r 10"},
        {"PNG picture", "bin_still.png", FFM_BIN_SRC("640x480", "1") "-frames:v 1"},
    };
#undef FFM_BIN_SRC
#undef FFM_BIN_AUDIO
    return clips;
}

inline std::string media_dir() { return FFM_BENCH_MEDIA_DIR; }

inline std::string clip_path(const Clip &c) { return media_dir() + "/" + c.name; }

// Makes the clip with the ffmpeg tool unless it exists; false when it cannot.
inline bool make_clip(const Clip &c) {
    const std::string path = clip_path(c);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true;
    ::mkdir(media_dir().c_str(), 0755);
    const std::string tmp = media_dir() + "/.tmp-" + c.name;
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y " + std::string(c.args) + " '" + tmp + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
}

inline double now_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of this process in milliseconds (user and system, page faults
// included): on a loaded machine steadier than the clock on the wall.
inline double cpu_ms() {
    timespec ts;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The directory of this program, where the other benchmark programs are.
inline std::string bin_dir() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/'));
}

// Single-quotes a word for /bin/sh.
inline std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `args` as a child through peak_run (its output discarded); the
// child's peak resident size in KiB, or -1 when it fails.
inline long child_peak_kib(const std::vector<std::string> &args) {
    std::string cmd = quoted(bin_dir() + "/peak_run");
    for (const std::string &a : args) cmd += " " + quoted(a);
    cmd += " 2>&1 >/dev/null | grep '^peak_kib ' ; exit ${PIPESTATUS[0]}";
    FILE *p = ::popen(("bash -c " + quoted(cmd)).c_str(), "r");
    if (!p) return -1;
    long kib = -1;
    if (std::fscanf(p, "peak_kib %ld", &kib) != 1) kib = -1;
    const int status = ::pclose(p);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kib : -1;
}

// Median and best CPU milliseconds of a call.
struct CallTimes {
    double median = -1, best = -1;
};

// Runs `program --time VARIANT FILE N` (a benchmark's own child mode, which
// prints "median_ms X best_ms Y" on standard error) and returns its figures.
// Each variant in a fresh process of its own: in one process, two variants
// inherit each other's freed memory, and what a call finds freed and still
// mapped decides much of its cost.
inline CallTimes times_in_child(const std::string &program, const char *variant,
                                const std::string &path, int n) {
    // Run from the clip's folder with its bare name: how long a path is moves
    // glibc's heap trimming, which re-faults a whole heap per call on one side
    // and not the other for some lengths; both variants see the same name.
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string cmd = "cd " + quoted(dir) + " && " + quoted(bin_dir() + "/" + program) +
                            " --time " + variant + " " + quoted(name) + " " + std::to_string(n) +
                            " 2>&1 >/dev/null";
    FILE *p = ::popen(cmd.c_str(), "r");
    CallTimes t;
    if (!p || std::fscanf(p, "median_ms %lf best_ms %lf", &t.median, &t.best) != 2) t = {};
    if (p) ::pclose(p);
    return t;
}

// The engine prints notices on standard output; the figures go to a copy of
// the original standard output, the notices to /dev/null.
inline FILE *report_stream() {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int sink = ::open("/dev/null", O_WRONLY);
    if (sink >= 0) {
        ::dup2(sink, STDOUT_FILENO);
        ::close(sink);
    }
    return saved >= 0 ? ::fdopen(saved, "w") : stderr;
}

}  // namespace bench

#endif

// Re-encoding throughput: a 1080p H.264 clip into 1280x720 MPEG-4 Visual in
// AVI at qscale 5, through a BGRA output picture at the source size.
//
// Three ways, side by side:
//   cli        ffmpeg with one thread everywhere: scale to BGRA, scale to
//              720p yuv420p, mpeg4 -q:v 5, video only
//   transcode  FFM_easyTransCode
//   read+write FFM_easyReadVideoFrame (the BGRA picture), a scale of our own
//              to 720p yuv420p, FFM_easyWriteVideoFrame: the two-scale chain
//              through the public interface
// Each runs a few times and its best time counts. Output sizes and the PSNR
// of each output against the command-line tool's are printed too.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ffm/ffm_api.h"

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace {

// The three ways share these sizes, rate and quantiser, so their results stay comparable. kEncW
// and kEncH must stay even, because the chroma planes are half as wide and half as high.
constexpr int kSrcW = 1920, kSrcH = 1080, kEncW = 1280, kEncH = 720, kRate = 25, kQscale = 5;
constexpr int kRuns = 3;

// Returns what the command wrote to its standard output. The exit status is dropped and a pipe
// that cannot be opened gives an empty string, so callers must cope with missing text.
std::string sh(const std::string &cmd) {
    std::string out;
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A failed stat gives -1, so a test for more than 0 treats a missing file and an empty one alike.
long file_size(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string make_clip(int pictures) {
    const std::string dir = FFM_BENCH_MEDIA_DIR;
    ::mkdir(dir.c_str(), 0755);
    // Only the picture count goes into the name. After a change to the rate or encoder settings,
    // delete the stored clip or it is used again as it is.
    const std::string path = dir + "/h264_1080p_" + std::to_string(pictures) + ".mp4";
    if (file_size(path) > 0) return path;
    std::printf("making %s ...\n", path.c_str());
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(kSrcW) +
        "x" + std::to_string(kSrcH) + ":rate=" + std::to_string(kRate) + " -frames:v " +
        std::to_string(pictures) + " -c:v libx264 -preset fast -crf 20 -pix_fmt yuv420p '" + path +
        "'";
    // Every way needs the clip as input, so nothing can be measured without it.
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the clip\n");
        std::exit(1);
    }
    return path;
}

// Fields not set here stay zero. The size, quantiser and GOP length must agree with the options in
// run_cli, or the comparison is between different encodes.
FFM_EncParam record() {
    FFM_EncParam r{};
    r.width = kEncW;
    r.height = kEncH;
    r.pix_fmt = FFM_PIXFMT_YUV420P;
    r.frame_rate = kRate;
    r.gop_size = 12;  // mpeg4's own default, as the command-line tool uses it
    r.qscale = kQscale;
    return r;
}

// Opens `in` on a new object with a BGRA output picture at the source size
// and the encoder set up for `out`.
FFM_EasyObj *prepare(const std::string &in, const std::string &out, const FFM_EncParam &rec,
                     int32_t transcode) {
    FFM_EasyObj *obj = FFM_easyInit();
    std::fflush(stdout);
    // Keeps a second descriptor on the real stdout, so that it can be put back after the input has
    // been opened.
    const int saved = ::dup(STDOUT_FILENO);  // option 0 prints notices
    std::freopen("/dev/null", "w", stdout);
    FFM_easySetOpt(obj, FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(in.c_str()));
    // Pushes buffered notices into /dev/null while stdout still points there. Left in the buffer,
    // they would come out on the restored stdout.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    const int32_t size[2] = {kSrcW, kSrcH};
    FFM_easySetOpt(obj, FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA);
    FFM_easySetOpt(obj, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size));
    FFM_easySetOpt(obj, FFM_OPT_ROTATE, FFM_ROTATE_NONE);
    FFM_easySetOpt(obj, FFM_OPT_OUTPUT_FILE, reinterpret_cast<intptr_t>(out.c_str()));
    FFM_easySetOpt(obj, FFM_OPT_ENCODE, 1);
    FFM_easySetOpt(obj, FFM_OPT_ENC_PARAM, reinterpret_cast<intptr_t>(&rec));
    // The one setting that differs between the two library ways: 1 from run_transcode, 0 from
    // run_read_write.
    FFM_easySetOpt(obj, FFM_OPT_TRANSCODE, transcode);
    return obj;
}

// The first scale keeps the source size and so serves only the change to BGRA, matching the output
// picture that prepare asks for. A failure is reported, but the benchmark goes on.
void run_cli(const std::string &in, const std::string &out) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -filter_threads 1 -threads 1 -i '" +
                            in + "' -an -vf 'scale=" + std::to_string(kSrcW) + ":" +
                            std::to_string(kSrcH) + ",format=bgra,scale=" + std::to_string(kEncW) +
                            ":" + std::to_string(kEncH) + ",format=yuv420p' -c:v mpeg4 -q:v " +
                            std::to_string(kQscale) + " -g 12 -bf 0 -threads 1 '" + out + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed\n");
}

void run_transcode(const std::string &in, const std::string &out) {
    const FFM_EncParam rec = record();
    FFM_EasyObj *obj = prepare(in, out, rec, 1);
    if (FFM_easyTransCode(obj) != 0) std::fprintf(stderr, "FFM_easyTransCode failed\n");
    FFM_easyCleanup(obj);
}

void run_read_write(const std::string &in, const std::string &out) {
    const FFM_EncParam rec = record();
    FFM_EasyObj *obj = prepare(in, out, rec, 0);
    if (FFM_easyTransCode(obj) != 0) std::fprintf(stderr, "FFM_easyTransCode failed\n");
    SwsContext *sws = sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_BGRA, kEncW, kEncH,
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // One block holds the Y, U and V planes back to back: 1280 * 720 * 3 / 2 = 1382400 bytes.
    std::vector<uint8_t> yuv(static_cast<size_t>(kEncW) * kEncH * 3 / 2);
    // U starts after the 921600 bytes of Y, and V after another 230400, at 1152000.
    uint8_t *dst[3] = {yuv.data(), yuv.data() + kEncW * kEncH, yuv.data() + kEncW * kEncH * 5 / 4};
    const int dst_stride[3] = {kEncW, kEncW / 2, kEncW / 2};
    uint8_t *bgra = nullptr;
    int32_t w = 0, h = 0, f = 0;
    // Any result other than 0 ends the loop, an error as well as the end of the clip.
    while (FFM_easyReadVideoFrame(obj, &bgra, &w, &h, &f) == 0) {
        const uint8_t *src[1] = {bgra};
        // BGRA takes 4 bytes a pixel, so a row of 1920 pixels is 7680 bytes. The scaler was made
        // for kSrcW x kSrcH, the size set in prepare.
        const int src_stride[1] = {w * 4};
        sws_scale(sws, src, src_stride, 0, h, dst, dst_stride);
        FFM_easyWriteVideoFrame(obj, yuv.data(), static_cast<int32_t>(yuv.size()));
    }
    sws_freeContext(sws);
    FFM_easyCleanup(obj);
}

// Times the whole call, setup and cleanup included, and for the command-line tool its process
// start too. The start value is far above any real run, so the first run replaces it.
double best_seconds(const std::function<void()> &run) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// Counts the video packets without decoding them. Output that is not a number gives 0.
int count_pictures(const std::string &path) {
    return std::atoi(sh("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                        "stream=nb_read_packets -of csv=p=0 '" +
                        path + "'")
                         .c_str());
}

std::string psnr(const std::string &a, const std::string &b) {
    // The filter's summary goes to the log on stderr, while sh reads only stdout, hence the
    // redirection.
    const std::string log = sh("ffmpeg -nostdin -hide_banner -i '" + a + "' -i '" + b +
                               "' -lavfi '[0:v][1:v]psnr' -f null - 2>&1");
    const auto at = log.find("average:");
    // Skips the 8 characters of "average:" and stops at the next space, so "average:42.50 min:"
    // gives "42.50".
    return at == std::string::npos ? "?" : log.substr(at + 8, log.find(' ', at) - at - 8);
}

}  // namespace

int main(int argc, char **argv) {
    // Text that is not a number reads as 0 and is raised to 1 picture.
    const int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 150;
    av_log_set_level(AV_LOG_QUIET);
    FFM_GlobalInit();
    const std::string in = make_clip(pictures);
    const std::string dir = FFM_BENCH_MEDIA_DIR;

    struct Way {
        const char *name;
        std::string out;
        void (*run)(const std::string &, const std::string &);
        double seconds = 0;
    };
    // The command-line tool must stay first: ways[0] is the baseline for the size and PSNR
    // columns.
    Way ways[] = {
        {"ffmpeg CLI, 1 thread", dir + "/out_cli.avi", run_cli},
        {"FFM_easyTransCode", dir + "/out_transcode.avi", run_transcode},
        {"read + scale + write", dir + "/out_read_write.avi", run_read_write},
    };
    for (Way &w : ways) w.seconds = best_seconds([&] { w.run(in, w.out); });

    const long cli_size = file_size(ways[0].out);
    std::printf(
        "\n%d pictures %dx%d H.264 -> BGRA %dx%d -> %dx%d yuv420p mpeg4 q%d in AVI, "
        "best of %d runs\n\n",
        pictures, kSrcW, kSrcH, kSrcW, kSrcH, kEncW, kEncH, kQscale, kRuns);
    std::printf("%-24s %10s %9s %12s %9s %11s %9s\n", "way", "seconds", "fps", "bytes", "vs CLI",
                "PSNR/CLI", "pictures");
    for (const Way &w : ways) {
        const long size = file_size(w.out);
        // An output of 1100 bytes against 1000 from the tool shows as +10.00%. The string from
        // psnr lives until the printf call is over, so its c_str() stays valid.
        std::printf("%-24s %10.3f %9.1f %12ld %+8.2f%% %11s %9d\n", w.name, w.seconds,
                    pictures / w.seconds, size, 100.0 * (size - cli_size) / cli_size,
                    &w == &ways[0] ? "-" : psnr(w.out, ways[0].out).c_str(), count_pictures(w.out));
    }
    return 0;
}

// ffm convert IN OUT [--size WxH] [--rotate 0-3] [--qscale Q] [--fps N]
//                    [--gop N] [--bframes N] [--bitrate B]
//
// Re-encodes IN into OUT through FFM_easyTransCode: the container and codec
// follow OUT's name, the quantiser is fixed. Progress is the number of input
// bytes read against the input's size: a bar on a terminal, plain lines
// otherwise.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ffm/ffm_api.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_quiet.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace {

struct Settings {
    std::string in, out;
    int32_t width = 0, height = 0;  // 0: the input's own (turned with the rotation)
    int32_t rotate = FFM_ROTATE_NONE;
    int32_t qscale = 4;  // good quality at a moderate size for MPEG-4 Part 2
    int32_t fps = 0;     // 0: the input's own, rounded
    int32_t gop = 12;
    int32_t bframes = 0;  // some containers' codecs (flv, wmv) refuse B-frames
    int32_t bitrate = 0;  // the quantiser is fixed; a bit rate only fills headers
};

bool parse_int(const std::string &text, long lo, long hi, int32_t *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool parse_size(const std::string &text, int32_t *w, int32_t *h) {
    const auto x = text.find('x');
    return x != std::string::npos && parse_int(text.substr(0, x), 1, 16384, w) &&
           parse_int(text.substr(x + 1), 1, 16384, h);
}

struct IntOption {
    const char *name;
    long lo, hi;
    int32_t Settings::*field;
};

const IntOption kIntOptions[] = {
    {"--rotate", 0, 3, &Settings::rotate},    {"--qscale", 1, 31, &Settings::qscale},
    {"--fps", 1, 1000, &Settings::fps},       {"--gop", 0, 10000, &Settings::gop},
    {"--bframes", 0, 16, &Settings::bframes}, {"--bitrate", 0, 2000000000, &Settings::bitrate},
};

// Empty on success, else the reason.
std::string parse(const ffm::cli::Args &args, Settings *s) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a.rfind("--", 0) != 0) {
            if (s->in.empty())
                s->in = a;
            else if (s->out.empty())
                s->out = a;
            else
                return "convert takes one input and one output";
            continue;
        }
        if (i + 1 >= args.size()) return "option " + a + " needs a value";
        const std::string &v = args[++i];
        if (a == "--size") {
            if (!parse_size(v, &s->width, &s->height)) return "--size wants WxH, got '" + v + "'";
            continue;
        }
        bool known = false;
        for (const IntOption &o : kIntOptions) {
            if (a != o.name) continue;
            known = true;
            if (!parse_int(v, o.lo, o.hi, &(s->*o.field)))
                return std::string(o.name) + " wants a number from " + std::to_string(o.lo) +
                       " to " + std::to_string(o.hi) + ", got '" + v + "'";
        }
        if (!known) return "unknown option " + a;
    }
    if (s->in.empty() || s->out.empty()) return "convert needs an input and an output";
    return "";
}

// The interface numbers of the pixel formats an encoder may be fed, in order
// of preference.
struct Candidate {
    const char *name;
    int32_t number;
};
const Candidate kEncoderFormats[] = {
    {"yuv420p", FFM_PIXFMT_YUV420P},
    {"yuv422p", 4},
    {"yuv444p", FFM_PIXFMT_YUV444P},
    {"rgb24", FFM_PIXFMT_RGB24},
    {"bgr24", FFM_PIXFMT_BGR24},
    {"rgba", FFM_PIXFMT_RGBA},
    {"bgra", FFM_PIXFMT_BGRA},
    {"yuyv422", FFM_PIXFMT_YUYV422},
    {"uyvy422", FFM_PIXFMT_UYVY422},
    {"rgb8", 22},
    {"bgr8", 19},
    {"gray", 8},
};

// What the encoder FFmpeg picks for the output name accepts; yuv420p when it
// takes anything (or when there is no encoder: the library then says why).
int32_t encoder_pixfmt(const std::string &out) {
    const AVOutputFormat *fmt = av_guess_format(nullptr, out.c_str(), nullptr);
    if (!fmt) return FFM_PIXFMT_YUV420P;
    const AVCodecID id = av_guess_codec(fmt, nullptr, out.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    const AVCodec *enc = avcodec_find_encoder(id);
    if (!enc || !enc->pix_fmts) return FFM_PIXFMT_YUV420P;
    for (const Candidate &c : kEncoderFormats)
        for (const AVPixelFormat *p = enc->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (std::strcmp(av_get_pix_fmt_name(*p), c.name) == 0) return c.number;
    return FFM_PIXFMT_YUV420P;
}

// ---- Progress ---------------------------------------------------------------

struct Progress {
    bool terminal = false;
    int last_percent = -1;
    int pictures = 0;
    int64_t total = 0;  // the last total reported

    void show(int64_t pos, int64_t size) {
        const int percent =
            size > 0 ? static_cast<int>(std::min<int64_t>(100, pos * 100 / size)) : 0;
        if (terminal) {
            const int filled = percent / 2;
            std::printf("\r[%s%s] %3d%%  %d pictures", std::string(filled, '#').c_str(),
                        std::string(50 - filled, ' ').c_str(), percent, pictures);
            std::fflush(stdout);
        } else if (percent != last_percent) {
            std::printf("progress %d%% (%lld of %lld bytes)\n", percent,
                        static_cast<long long>(pos), static_cast<long long>(size));
            std::fflush(stdout);
        }
        last_percent = percent;
    }

    // All of the input has been read once the loop is over.
    void finish() {
        if (total > 0 && last_percent != 100) show(total, total);
        if (terminal) std::printf("\n");
    }
};

int32_t FFM_CALL on_progress(FFM_EasyObj *, int32_t pos, int32_t total, intptr_t user) {
    auto *p = reinterpret_cast<Progress *>(user);
    ++p->pictures;
    // Both are the low 32 bits of the real values.
    p->total = static_cast<uint32_t>(total);
    p->show(static_cast<uint32_t>(pos), p->total);
    return 0;
}

// ---- Standard error of the library --------------------------------------------

// Runs `call` with standard error going to a temporary file and returns what
// was written there: the library's diagnostic lines, turned into this tool's
// one-line errors.
template <typename F>
std::string capture_stderr(F &&call) {
    std::fflush(stderr);
    FILE *sink = std::tmpfile();
    const int saved = ::dup(STDERR_FILENO);
    if (sink && saved >= 0) ::dup2(::fileno(sink), STDERR_FILENO);
    call();
    std::fflush(stderr);
    std::string text;
    if (saved >= 0) {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    if (sink) {
        std::rewind(sink);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, sink)) > 0) text.append(buf, n);
        std::fclose(sink);
    }
    return text;
}

// " prvFFM_ENC_Open,596: Could not open <x>. \n" -> "Could not open <x>."
std::string first_message(const std::string &log) {
    std::string line = log.substr(0, log.find('\n'));
    const auto colon = line.find(": ");
    if (colon != std::string::npos) line = line.substr(colon + 2);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

int count_lines(const std::string &log, const char *what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

struct ObjDeleter {
    void operator()(FFM_EasyObj *o) const { FFM_Release(o); }
};

}  // namespace

namespace ffm::cli {

int convert(const Args &args) {
    Settings s;
    const std::string problem = parse(args, &s);
    if (!problem.empty()) return fail(problem);

    std::unique_ptr<FFM_EasyObj, ObjDeleter> holder(FFM_easyInit());
    FFM_EasyObj *obj = holder.get();
    if (!obj) return fail("out of memory");
    // Option 0 prints notices of its own on standard output.
    const int32_t opened = quiet_stdout([&] {
        return FFM_easySetOpt(obj, FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(s.in.c_str()));
    });
    FFM_ClipInfo info;
    if (opened != 0 || FFM_easyGetInfo(obj, &info) != 0 || info.video_width <= 0)
        return fail("cannot open input '" + s.in +
                    "' (missing, empty, not a video file, or no decoder for its video)");

    // The decoded output picture: BGRA at the source size, which every
    // rotation mode turns.
    const int32_t src[2] = {info.video_width, info.video_height};
    const bool quarter = s.rotate == FFM_ROTATE_LEFT90 || s.rotate == FFM_ROTATE_RIGHT90;
    FFM_EncParam rec{};
    rec.width = s.width ? s.width : (quarter ? src[1] : src[0]);
    rec.height = s.height ? s.height : (quarter ? src[0] : src[1]);
    rec.pix_fmt = encoder_pixfmt(s.out);
    rec.frame_rate = s.fps ? s.fps : static_cast<int32_t>(std::lround(info.video_frame_rate));
    if (rec.frame_rate <= 0) rec.frame_rate = 25;  // the input does not say
    rec.gop_size = s.gop;
    rec.max_b_frames = s.bframes;
    rec.qscale = s.qscale;
    rec.bit_rate = s.bitrate;

    FFM_easySetOpt(obj, FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA);
    FFM_easySetOpt(obj, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(src));
    FFM_easySetOpt(obj, FFM_OPT_ROTATE, s.rotate);
    if (FFM_easySetOpt(obj, FFM_OPT_OUTPUT_FILE, reinterpret_cast<intptr_t>(s.out.c_str())) != 0)
        return fail("output name too long: '" + s.out + "'");
    FFM_easySetOpt(obj, FFM_OPT_ENCODE, 1);
    FFM_easySetOpt(obj, FFM_OPT_ENC_PARAM, reinterpret_cast<intptr_t>(&rec));
    FFM_easySetOpt(obj, FFM_OPT_TRANSCODE, 1);

    Progress progress;
    progress.terminal = ::isatty(STDOUT_FILENO) != 0;
    FFM_ProcessNotify(obj, on_progress, reinterpret_cast<intptr_t>(&progress));

    int32_t result = 1;
    std::string log = capture_stderr([&] { result = FFM_easyTransCode(obj); });
    if (result != 0) {
        const std::string why = log.empty() ? "its container takes no video" : first_message(log);
        return fail("cannot write '" + s.out + "': " + why);
    }
    // The release drains the encoder and writes the trailer.
    log += capture_stderr([&] { holder.reset(); });
    progress.finish();
    const int lost = count_lines(log, "Error while writing video frame");
    if (lost)
        return fail(std::to_string(lost) + " packets could not be written to '" + s.out + "'");
    std::printf("wrote %s: %d pictures, %dx%d\n", s.out.c_str(), progress.pictures, rec.width,
                rec.height);
    return 0;
}

}  // namespace ffm::cli

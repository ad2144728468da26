// ffm convert IN OUT [--size WxH] [--rotate 0-3] [--no-autorotate] [--qscale Q]
//                    [--fps N] [--gop N] [--bframes N] [--bitrate B]
//
// Re-encodes the first video stream of IN into OUT: the container and codec
// follow OUT's name, the quantiser is fixed. The tool drives the library one
// picture at a time (FFM_easyReadVideoFrame, FFM_easyWriteVideoFrame), so
// that an interrupt can end the work between two pictures and the release
// still finishes a playable file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ffm/ffm_api.h"
#include "tools/ffm_av.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_convert.h"
#include "tools/ffm_media.h"
#include "tools/ffm_os.h"
#include "tools/ffm_progress.h"
#include "tools/ffm_quiet.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ffm::cli {

namespace {

struct Settings {
    std::string in, out;
    int width = 0, height = 0;  // of the output; 0: the input's own, turned
    int rotate = FFM_ROTATE_NONE;
    bool autorotate = true;
    int qscale = 4;  // good quality at a moderate size for MPEG-4 Visual
    int fps = 0;     // 0: the input's own, rounded
    int gop = 12;
    int bframes = 0;  // some containers' codecs (flv, wmv) refuse B-frames
    int bitrate = 0;  // the quantiser is fixed; a bit rate only fills headers
};

std::string parse(const Args &args, Settings *s) {
    auto number = [](const char *name, long lo, long hi, int *field) {
        return Option{name, true, [=](const std::string &v) -> std::string {
                          if (parse_int(v, lo, hi, field)) return "";
                          return std::string(name) + " wants a number from " + std::to_string(lo) +
                                 " to " + std::to_string(hi) + ", got '" + v + "'";
                      }};
    };
    const std::vector<Option> table = {
        {"--size", true,
         [s](const std::string &v) { return parse_size(v, &s->width, &s->height); }},
        {"--no-autorotate", false,
         [s](const std::string &) {
             s->autorotate = false;
             return std::string();
         }},
        number("--rotate", 0, 3, &s->rotate),
        number("--qscale", 1, 31, &s->qscale),
        number("--fps", 1, 1000, &s->fps),
        number("--gop", 0, 10000, &s->gop),
        number("--bframes", 0, 16, &s->bframes),
        number("--bitrate", 0, 2000000000, &s->bitrate),
    };
    std::vector<std::string> files;
    const std::string bad = parse_options(args, table, &files);
    if (!bad.empty()) return bad;
    if (files.size() > 2) return "convert takes one input and one output";
    if (files.size() < 2) return "convert needs an input and an output";
    s->in = files[0];
    s->out = files[1];
    return "";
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

struct ObjReleaser {
    void operator()(FFM_EasyObj *o) const { FFM_easyCleanup(o); }
};

// The pictures of the read path in the encoder's format. The library turns
// whole pictures of a few formats only; the others are read as 4:4:4 or BGRA,
// turned there, and converted here at the same size.
class ToEncoder {
  public:
    ToEncoder(int32_t read_fmt, int32_t enc_fmt, int w, int h)
        : w_(w), h_(h), src_(ffmpeg_pixfmt(read_fmt)), dst_(ffmpeg_pixfmt(enc_fmt)) {
        if (read_fmt == enc_fmt) return;
        sws_.reset(sws_getContext(w, h, src_, w, h, dst_, SWS_BICUBIC, nullptr, nullptr, nullptr));
        const int size = av_image_get_buffer_size(dst_, w, h, 1);
        if (sws_ && size > 0) buf_.resize(static_cast<size_t>(size));
    }
    bool ready(int32_t read_fmt, int32_t enc_fmt) const {
        return read_fmt == enc_fmt || !buf_.empty();
    }
    // The packed picture to write for `data` (w x h in the read format).
    const uint8_t *operator()(const uint8_t *data) {
        if (buf_.empty()) return data;
        uint8_t *sp[4], *dp[4];
        int sl[4], dl[4];
        av_image_fill_arrays(sp, sl, data, src_, w_, h_, 1);
        av_image_fill_arrays(dp, dl, buf_.data(), dst_, w_, h_, 1);
        sws_scale(sws_.get(), sp, sl, 0, h_, dp, dl);
        return buf_.data();
    }

  private:
    int w_, h_;
    AVPixelFormat src_, dst_;
    Scaler sws_;
    std::vector<uint8_t> buf_;
};

}  // namespace

int convert(const Args &args, const Globals &g) {
    Settings s;
    const std::string problem = parse(args, &s);
    if (!problem.empty()) return fail(kExitUsage, problem);
    if (const Problem p = check_input(s.in)) return fail(p.status, p.line);
    if (const Problem p = check_output(s.in, s.out, g.overwrite)) return fail(p.status, p.line);
    // From here an interrupt ends the work between two pictures.
    os::catch_interrupts();

    std::unique_ptr<FFM_EasyObj, ObjReleaser> holder(FFM_easyInit());
    FFM_EasyObj *obj = holder.get();
    if (!obj) return fail(kExitFailed, "out of memory");
    // Option 0 prints notices of its own on both standard streams.
    const int32_t opened = quiet_library(g.verbose, [&] {
        return FFM_easySetOpt(obj, FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(s.in.c_str()));
    });
    FFM_ClipInfo info;
    if (opened != 0 || FFM_easyGetInfo(obj, &info) != 0 || info.video_width <= 0) {
        const Problem p = explain_open_failure(s.in);
        return fail(p.status, p.line);
    }
    const Input facts = open_input(s.in, true);
    const int mode = rotation_for(s.in, s.autorotate, s.rotate);

    // The encoder's pictures: the requested size, else the input's turned.
    const bool swap = swaps_sides(mode);
    FFM_EncParam rec{};
    rec.width = s.width ? s.width : (swap ? info.video_height : info.video_width);
    rec.height = s.height ? s.height : (swap ? info.video_width : info.video_height);
    rec.pix_fmt = encoder_pixfmt(s.out);
    rec.frame_rate = s.fps ? s.fps : static_cast<int32_t>(std::lround(info.video_frame_rate));
    if (rec.frame_rate <= 0) rec.frame_rate = 25;  // the input does not say
    rec.gop_size = s.gop;
    rec.max_b_frames = s.bframes;
    rec.qscale = s.qscale;
    rec.bit_rate = s.bitrate;

    // The read path scales to the output size before it turns.
    int32_t read_fmt = rec.pix_fmt;
    if (mode != FFM_ROTATE_NONE && !turns_whole(rec.pix_fmt)) {
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(ffmpeg_pixfmt(rec.pix_fmt));
        read_fmt = d && (d->flags & AV_PIX_FMT_FLAG_RGB) ? FFM_PIXFMT_BGRA : FFM_PIXFMT_YUV444P;
    }
    ToEncoder to_encoder(read_fmt, rec.pix_fmt, rec.width, rec.height);
    if (!to_encoder.ready(read_fmt, rec.pix_fmt)) return fail(kExitFailed, "out of memory");
    const int32_t read_size[2] = {swap ? rec.height : rec.width, swap ? rec.width : rec.height};
    const int bytes =
        av_image_get_buffer_size(ffmpeg_pixfmt(rec.pix_fmt), rec.width, rec.height, 1);

    FFM_easySetOpt(obj, FFM_OPT_OUT_PIXFMT, read_fmt);
    FFM_easySetOpt(obj, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(read_size));
    FFM_easySetOpt(obj, FFM_OPT_ROTATE, mode);
    FFM_easySetOpt(obj, FFM_OPT_OUTPUT_FILE, reinterpret_cast<intptr_t>(s.out.c_str()));
    FFM_easySetOpt(obj, FFM_OPT_ENCODE, 1);
    FFM_easySetOpt(obj, FFM_OPT_ENC_PARAM, reinterpret_cast<intptr_t>(&rec));
    FFM_easySetOpt(obj, FFM_OPT_TRANSCODE, 0);  // the pictures come from here

    const InputTiming timing = input_timing(facts.get());
    warn_left_out(facts.get());
    const bool rate_warned = !s.fps && warn_rate(timing, rec.frame_rate);

    // The library's diagnostic lines become this tool's one-line errors;
    // with --verbose they are shown as they come.
    os::StreamSink log(2, os::StreamSink::Mode::collect);
    auto library = [&](auto &&call) { return g.verbose ? call() : log.run(call); };
    const bool output_existed = os::inspect(s.out, false).kind != os::Kind::missing;
    if (library([&] { return FFM_easyTransCode(obj); }) != 0) {
        const std::string text = log.text();
        holder.reset();
        // Whatever a failed open left behind is no playable file.
        if (!output_existed) os::remove_file(s.out);
        return fail(kExitFailed,
                    "cannot write '" + s.out + "': " +
                        (text.empty() ? "its container takes no video" : first_message(text)));
    }

    Progress progress(timing.pictures, os::stderr_is_terminal());
    int64_t written = 0;
    int lost = 0;
    uint8_t *data = nullptr;
    int32_t w = 0, h = 0, fmt = 0;
    bool odd_picture = false;
    while (!os::interrupted() && FFM_easyReadVideoFrame(obj, &data, &w, &h, &fmt) == 0) {
        // The options above fix the size and format of every picture read.
        odd_picture = w != rec.width || h != rec.height || fmt != read_fmt;
        if (odd_picture) break;
        const uint8_t *picture = to_encoder(data);
        if (library([&] { return FFM_easyWriteVideoFrame(obj, picture, bytes); }) != 0) ++lost;
        progress.update(++written);
    }
    const int signal = os::interrupted();
    // The release drains the encoder and writes the trailer.
    library([&] {
        holder.reset();
        return 0;
    });
    os::interrupts_handled();
    progress.finish(signal == 0);

    if (signal) {
        if (written == 0) {
            os::remove_file(s.out);
            note("interrupted; nothing was written, so '" + s.out + "' was removed");
        } else {
            note("interrupted; '" + s.out + "' holds the first " + std::to_string(written) +
                 (written == 1 ? " picture" : " pictures"));
        }
        return exit_interrupted(signal);
    }
    if (odd_picture)
        return fail(kExitFailed, "the library gave a " + std::to_string(w) + "x" +
                                     std::to_string(h) + " picture where " +
                                     std::to_string(rec.width) + "x" + std::to_string(rec.height) +
                                     " was set");
    if (written == 0) {
        os::remove_file(s.out);
        return fail(kExitMedia, "'" + s.in + "': no picture could be decoded");
    }
    lost = std::max(lost, count_lines(log.text(), "Error while writing video frame"));
    if (lost)
        return fail(kExitFailed,
                    std::to_string(lost) + " packets could not be written to '" + s.out + "'");
    if (!s.fps && !rate_warned) warn_duration(timing, written, rec.frame_rate);
    std::printf("wrote %s: %lld picture%s, %dx%d\n", s.out.c_str(), static_cast<long long>(written),
                written == 1 ? "" : "s", rec.width, rec.height);
    return kExitOk;
}

}  // namespace ffm::cli

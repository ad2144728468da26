// ffm convert IN OUT [--size WxH] [--rotate 0-3] [--no-autorotate] [--qscale Q]
//                    [--fps N] [--gop N] [--bframes N] [--bitrate B]
//
// Re-encodes the first video stream of IN into OUT: the container and codec
// follow OUT's name, the quantiser is fixed. The engine's transcode loop
// does the work; between two pictures an interrupt ends it, and the output is
// finished all the same, so that it plays.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ffm_transcode.h"
#include "ffm/ffm_easy.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_convert.h"
#include "tools/ffm_media.h"
#include "tools/ffm_os.h"
#include "tools/ffm_progress.h"

extern "C" {
#include <libavutil/pixdesc.h>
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

}  // namespace

int convert(const Args &args, const Globals &g) {
    Settings s;
    const std::string problem = parse(args, &s);
    if (!problem.empty()) return fail(kExitUsage, problem);
    if (const Problem p = check_input(s.in)) return fail(p.status, p.line);
    if (const Problem p = check_output(s.in, s.out, g.overwrite)) return fail(p.status, p.line);
    // From here an interrupt ends the work between two pictures.
    os::catch_interrupts();

    Input in;
    if (const Problem p = open_video(in, s.in, OpenFor::information)) return fail(p.status, p.line);
    FFM_ClipInfo info;
    in.fill_info(&info);
    const int mode = rotation_for(in.video_stream(), s.autorotate, s.rotate);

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

    // The read path scales to the output size before it turns. It turns
    // whole pictures of a few formats only: the others are read as 4:4:4 or
    // BGRA, turned there, and converted by the loop's second scale.
    int32_t read_fmt = rec.pix_fmt;
    if (mode != FFM_ROTATE_NONE && !turns_whole(rec.pix_fmt)) {
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(ffmpeg_pixfmt(rec.pix_fmt));
        read_fmt = d && (d->flags & AV_PIX_FMT_FLAG_RGB) ? FFM_PIXFMT_BGRA : FFM_PIXFMT_YUV444P;
    }
    const OutputSettings read{read_fmt, swap ? rec.height : rec.width,
                              swap ? rec.width : rec.height, mode};

    const InputTiming timing = input_timing(in.container());
    warn_left_out(in.container());
    const bool rate_warned = !s.fps && warn_rate(timing, rec.frame_rate);

    const bool output_existed = os::inspect(s.out, false).kind != os::Kind::missing;
    Output out;
    if (const Status opened = out.open(file_path(s.out), rec); !opened.ok()) {
        out.close();
        // Whatever a failed open left behind is no playable file.
        if (!output_existed) os::remove_file(s.out);
        const Problem p = output_problem(s.out, opened);
        return fail(p.status, p.line);
    }

    Progress progress(timing.pictures, os::stderr_is_terminal());
    int64_t written = 0;
    ReadPath path;
    const LoopResult r = run_transcode(in, path, read, out, [&] {
        if (os::interrupted()) return false;
        progress.update(++written);
        return true;
    });
    // The encoder's last pictures and the trailer.
    const Status finished = out.finish();
    const int signal = os::interrupted();
    os::interrupts_handled();
    // Without a picture there is no progress to end, only the reason.
    if (written > 0 || signal) progress.finish(signal == 0);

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
    if (written == 0) {
        os::remove_file(s.out);
        const Status why = r.end.code() == Code::end_of_input
                               ? Status{Code::end_of_input, "no picture could be decoded"}
                               : r.end;
        const Problem p = input_problem(s.in, why);
        return fail(p.status, p.line);
    }
    if (r.lost)
        return fail(kExitFailed, std::to_string(r.lost) + " of " + std::to_string(written) +
                                     " pictures could not be written to '" + s.out +
                                     "': " + r.first_loss.cause());
    if (!finished.ok()) {
        const Problem p = output_problem(s.out, finished);
        return fail(p.status, p.line);
    }
    if (!s.fps && !rate_warned) warn_duration(timing, written, rec.frame_rate);
    print(stdout, "wrote %s: %lld picture%s, %dx%d\n", s.out.c_str(),
          static_cast<long long>(written), written == 1 ? "" : "s", rec.width, rec.height);
    return kExitOk;
}

}  // namespace ffm::cli

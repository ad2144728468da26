// ffm convert IN OUT [--size WxH] [--rotate 0-3] [--no-autorotate] [--qscale Q]
//                    [--fps N] [--gop N] [--bframes N] [--bitrate B]
//
// Re-encodes the first video stream of IN into OUT: the container and codec
// follow OUT's name, the quantiser is fixed. The engine's transcode loop
// does the work; between two pictures an interrupt ends it, and the output is
// finished all the same, so that it plays.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ffm_pixfmt.h"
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
    int fps = 0;     // 0: the input's own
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
    const AVStream *st = in.video_stream();
    const int mode = rotation_for(st, s.autorotate, s.rotate);

    // The encoder's pictures: the requested size, else the input's turned;
    // the format closest to the input's that the encoder takes at that size.
    const bool swap = swaps_sides(mode);
    FFM_EncParam rec{};
    rec.width = s.width ? s.width : (swap ? info.video_height : info.video_width);
    rec.height = s.height ? s.height : (swap ? info.video_width : info.video_height);
    rec.pix_fmt = encoder_pixfmt(s.out, static_cast<AVPixelFormat>(st->codecpar->format), rec.width,
                                 rec.height);
    // The input's own rate, and a clock as fine as its times where the
    // output keeps them (--fps sets both).
    OutputOptions options;
    options.rate = output_rate(in.container(), s.out, s.fps);
    options.tick = s.fps ? av_inv_q(options.rate) : output_tick(s.out, options.rate, st->time_base);
    options.sample_aspect = picture_aspect(in.container(), st, mode, rec.width, rec.height);
    rec.frame_rate = static_cast<int32_t>(std::lround(av_q2d(options.rate)));
    rec.gop_size = s.gop;
    rec.max_b_frames = s.bframes;
    rec.qscale = s.qscale;
    rec.bit_rate = s.bitrate;

    // The read path scales to the output size before it turns. It turns
    // whole pictures of a few formats only: the others are read as 4:4:4 or
    // BGRA, turned there, and converted by the loop's second scale.
    int32_t read_fmt = rec.pix_fmt;
    if (mode != FFM_ROTATE_NONE && !turns_whole(rec.pix_fmt)) {
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(pixfmt_from_interface(rec.pix_fmt));
        read_fmt = d && (d->flags & AV_PIX_FMT_FLAG_RGB) ? FFM_PIXFMT_BGRA : FFM_PIXFMT_YUV444P;
    }
    const OutputSettings read{read_fmt, swap ? rec.height : rec.width,
                              swap ? rec.width : rec.height, mode};

    warn_left_out(in.container());

    const bool output_existed = os::inspect(s.out).kind != os::Kind::missing;
    Output out;
    keep_encoder_error();
    Status opened = out.open(file_path(s.out), rec, options);
    // The encoder's own words for a refusal, where it gave any.
    const std::string said = take_encoder_error();
    if (!opened.ok()) {
        out.close();
        // Whatever a failed open left behind is no playable file.
        if (!output_existed) os::remove_file(s.out);
        const std::string head = "refuses the settings";
        const size_t at = opened.cause().find(head);
        if (opened.code() == Code::encoder_refused && !said.empty() && at != std::string::npos)
            opened = {opened.code(), opened.cause().substr(0, at + head.size()) + ": " + said};
        const Problem p = output_problem(s.out, opened);
        return fail(p.status, p.line);
    }
    if (out.padded()) {
        const AVCodecContext *enc = out.encoder();
        warn("its encoder (" + std::string(enc->codec->name) + ") takes no " +
             std::to_string(rec.width) + "x" + std::to_string(rec.height) + " picture in " +
             av_get_pix_fmt_name(enc->pix_fmt) + ": it is padded to " + std::to_string(enc->width) +
             "x" + std::to_string(enc->height) + ", its last column and row repeated");
    }

    Progress progress(expected_pictures(in.container()), os::stderr_is_terminal());
    int64_t written = 0;
    ReadPath path;
    const LoopResult r = run_transcode(in, path, read, out, [&] {
        if (os::interrupted()) return false;
        progress.update(++written);
        return true;
    });
    TimingReport timing;
    timing.rate = options.rate;
    timing.tick = out.tick();
    timing.pictures = written;
    timing.video_duration = r.source_duration;
    const AVFormatContext *ic = in.container();
    timing.input_duration = ic && ic->duration > 0 ? ic->duration / double(AV_TIME_BASE) : 0;
    // The encoder's last pictures, the trailer and the file's last bytes.
    const Status finished = out.finish();
    timing.timeline = out.timeline();
    const int signal = os::interrupted();
    os::interrupts_handled();
    // Without a picture there is no progress to end, only the reason.
    if (written > 0 || signal) progress.finish(signal == 0);

    // A file that could not be finished (a full disk) plays nowhere: it goes.
    if (finished.code() == Code::trailer_failed) {
        os::remove_file(s.out);
        return fail(kExitFailed,
                    output_problem(s.out, finished).line + "; the unfinished file was removed");
    }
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
    // Pictures lost on the way, in a file that was finished: it plays, with
    // gaps, and stays.
    const int64_t lost = r.lost + (finished.ok() ? 0 : 1);
    if (lost)
        return fail(kExitFailed, std::to_string(std::min(lost, written)) + " of " +
                                     std::to_string(written) +
                                     " pictures could not be written to '" + s.out +
                                     "': " + (r.lost ? r.first_loss : finished).cause());
    warn_timing(timing);
    const int64_t pictures = timing.timeline.pictures;
    print(stdout, "wrote %s: %lld picture%s, %dx%d\n", s.out.c_str(),
          static_cast<long long>(pictures), pictures == 1 ? "" : "s", rec.width, rec.height);
    return kExitOk;
}

}  // namespace ffm::cli

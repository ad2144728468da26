// The transcode loop.
//
// Every picture goes the way of the read path and then through a second scale
// to the encoder's size and format: the output's pictures are what a caller
// gets from FFM_easyReadVideoFrame, a bicubic scale and
// FFM_easyWriteVideoFrame, at the times the input gives them.
// No caller sees the intermediate picture during the loop, so work on it that
// changes nothing in the output may be left out:
//
// - When the read path's scale would be a plain copy (the decoded frame's own
//   format and size, no rotation, no range conversion), the second scale reads
//   the decoded frame itself.
// - The second scale writes straight into the encoder's pooled input picture,
//   or, where that picture's planes do not start and step on the scaler's
//   block (odd widths), into an aligned stand-in that is copied over.
#include "engine/ffm_transcode.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "engine/ffm_pixfmt.h"
#include "engine/ffm_rotate.h"

namespace ffm {
namespace {

// The pictures' clock: each picture's tick on the encoder's clock from its
// timestamp in the stream, counted from the first picture's.
struct Clock {
    AVRational stream_tb{0, 1};
    AVRational tick{0, 1};
    int64_t origin = AV_NOPTS_VALUE;  // the first picture's timestamp
    int64_t last = -1;                // the last picture's tick

    int64_t tick_of(const AVFrame *f) {
        int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = f->pts;
        // A picture without a time comes one tick after the one before.
        if (ts == AV_NOPTS_VALUE || stream_tb.num <= 0) return last = last + 1;
        if (origin == AV_NOPTS_VALUE) origin = ts;
        return last = av_rescale_q(ts - origin, stream_tb, tick);
    }
};

// Scales `src` (w x h, fmt) into the encoder's next picture and encodes it
// at `tick`. False when the loop cannot go on.
bool encode_picture(Output &out, LoopResult *r, const uint8_t *const src_data[],
                    const int src_linesize[], int w, int h, AVPixelFormat fmt, int64_t tick) {
    if (!out.convert_in(src_data, src_linesize, w, h, fmt).ok()) return false;
    // A failed write loses that picture; the loop goes on.
    if (Status sent = out.send_at(tick); !sent.ok()) {
        if (r->lost++ == 0) r->first_loss = sent;
    }
    return true;
}

// Where the video ends, in its stream's time base: as its packets tell,
// else as the stream's duration does; AV_NOPTS_VALUE when neither does.
int64_t video_end(const Input &in) {
    if (in.video_end() != AV_NOPTS_VALUE) return in.video_end();
    const AVStream *st = in.video_stream();
    if (!st || st->duration <= 0) return AV_NOPTS_VALUE;
    return (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) + st->duration;
}

}  // namespace

AVRational picture_aspect(const AVFormatContext *in, const AVStream *st, int32_t mode, int w,
                          int h) {
    if (!in || !st || w <= 0 || h <= 0) return {0, 1};
    const AVRational sar = av_guess_sample_aspect_ratio(const_cast<AVFormatContext *>(in),
                                                        const_cast<AVStream *>(st), nullptr);
    const int sw = st->codecpar->width, sh = st->codecpar->height;
    if (sar.num <= 0 || sar.den <= 0 || sw <= 0 || sh <= 0) return {0, 1};
    // The shape shown, width over height, turned where the sides swap.
    int64_t shape_w = static_cast<int64_t>(sw) * sar.num,
            shape_h = static_cast<int64_t>(sh) * sar.den;
    if (rotation::swaps_sides(mode)) std::swap(shape_w, shape_h);
    AVRational out{0, 1};
    av_reduce(&out.num, &out.den, shape_w * h, shape_h * w, INT_MAX);
    return out;
}

Status read_picture(Input &in, ReadPath &path, const OutputSettings &s, Picture *out) {
    if (Status p = path.prepare(s); !p.ok()) return p;
    AVFrame *frame = nullptr;
    if (Status r = in.next_frame(&frame); !r.ok()) return r;
    Status c = path.convert(frame, out);
    av_frame_unref(frame);  // the decoder's buffers go back at once
    return c;
}

LoopResult run_transcode(Input &in, ReadPath &path, const OutputSettings &s, Output &out,
                         const std::function<bool()> &go_on) {
    LoopResult r;
    if (!in.is_open()) {
        r.end = {Code::end_of_input, "no input is open"};
        return r;
    }
    if (!out.is_open()) {
        r.end = {Code::no_output, "no output is open"};
        return r;
    }
    Clock clock;
    clock.stream_tb = in.video_stream()->time_base;
    clock.tick = out.tick();
    for (;;) {
        // Refused before consuming input when there is nothing to write into.
        if (Status p = path.prepare(s); !p.ok()) {
            r.end = p;
            break;
        }
        in.start_call();  // each picture's read has a budget of its own
        AVFrame *f = nullptr;
        if (Status rd = in.next_frame(&f); !rd.ok()) {
            r.end = rd;
            break;
        }
        ++r.pictures;
        if (!go_on()) {
            av_frame_unref(f);
            r.stopped = true;
            break;
        }
        const int64_t tick = clock.tick_of(f);
        bool ok = false;
        if (path.turns()) {
            Picture pic;
            if (path.convert(f, &pic).ok())
                ok = encode_picture(out, &r, pic.frame->data, pic.frame->linesize, pic.width,
                                    pic.height, pixfmt_from_interface(pic.pixfmt), tick);
        } else if (path.copies(f)) {
            ok = encode_picture(out, &r, f->data, f->linesize, f->width, f->height,
                                static_cast<AVPixelFormat>(f->format), tick);
        } else if (const AVFrame *mid = path.scale(f)) {
            // The read path's own scale, read where it landed: the output
            // picture or its aligned stand-in.
            ok = encode_picture(out, &r, mid->data, mid->linesize, mid->width, mid->height,
                                static_cast<AVPixelFormat>(mid->format), tick);
        }
        av_frame_unref(f);  // the decoder's buffers go back at once
        if (!ok) {
            r.end = {Code::out_of_memory, "the picture cannot be scaled for the encoder"};
            break;
        }
    }
    if (r.pictures == 0) return r;
    // The last picture lasts until the end of the video, when the input
    // reached its end; else one tick.
    int64_t end = clock.last + 1;
    const int64_t video = video_end(in);
    if (!r.stopped && r.end.code() == Code::end_of_input && video != AV_NOPTS_VALUE &&
        clock.origin != AV_NOPTS_VALUE)
        end = std::max(end, av_rescale_q(video - clock.origin, clock.stream_tb, clock.tick));
    if (Status e = out.end_at(end); !e.ok()) {
        if (r.lost++ == 0) r.first_loss = e;
    }
    if (clock.origin != AV_NOPTS_VALUE && video != AV_NOPTS_VALUE)
        r.source_duration = (video - clock.origin) * av_q2d(clock.stream_tb);
    else
        r.source_duration = static_cast<double>(end) * av_q2d(clock.tick);
    return r;
}

}  // namespace ffm

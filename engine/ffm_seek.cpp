// The picture at a position of the video: a seek by time to the key frame
// before it, then decoding up to it; where that is unreliable (MPEG-TS and
// program streams, clips whose timestamps do not start at 0, containers
// without an index) a seek by bytes a little before the position's share of
// the file, and as the last resort reading from the start.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/ffm_analysis.h"
#include "engine/ffm_compat.h"
#include "engine/ffm_input.h"

namespace ffm {
namespace {

enum class Landing { found, overshot, no_times, ended };

struct Walk {
    int64_t target = 0;       // in the stream's time base
    int64_t start = 0;        // the stream's start time
    int64_t picture = 1;      // one picture's duration, for counting when there are no times
    bool from_start = false;  // reading from the very start: pictures may be counted
};

// Decodes up to the first picture at or after the target, into `at`; `last`
// keeps the latest picture seen, for a target past the end. `at_ts` gets the
// time of the picture kept, `at_end` the time it ends.
Landing walk_to(Input &in, const Walk &w, AVFrame *at, AVFrame *last, int64_t *at_ts,
                int64_t *at_end) {
    int64_t counted = w.start;  // where a picture without a time stands
    bool first = true;
    AVFrame *f = nullptr;
    for (;;) {
        in.start_call();  // each picture's read has a budget of its own
        if (!in.next_frame(&f).ok()) break;
        int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) {
            if (!w.from_start) return Landing::no_times;
            ts = counted;
        }
        // The picture's own duration where the parser found one (a raw H.264
        // stream's timing information: FFmpeg 7.1 and later report their
        // demuxer's default rate for such a stream instead).
        const int64_t d = compat::frame_duration(f);
        counted = ts + (d > 0 ? d : w.picture);
        *at_end = counted;
        // A backward seek lands at or before the target; past it is a failed seek.
        if (first && !w.from_start && ts > w.target) return Landing::overshot;
        first = false;
        if (ts >= w.target) {
            av_frame_unref(at);
            av_frame_move_ref(at, f);
            *at_ts = ts;
            return Landing::found;
        }
        av_frame_unref(last);
        av_frame_move_ref(last, f);
        *at_ts = ts;
    }
    return Landing::ended;
}

int64_t rescaled(int64_t v, AVRational from, AVRational to) { return av_rescale_q(v, from, to); }

}  // namespace

Status Input::rewind() {
    const AVInputFormat *format = inctx_->iformat;
    close_decoder();
    if (Status s = open_container(format, 0, 0); !s.ok()) return s;
    if (Status s = analyse_streams(); !s.ok()) return s;
    if (Status s = open_first_video(); !s.ok()) return s;
    read_.started = true;  // decoded as it comes, from the first packet
    return {};
}

Status Input::seek_picture(const SeekTarget &target, AVFrame **frame, SeekReport *report) {
    if (!is_open()) return {Code::end_of_input, "no input is open"};
    AVFormatContext *ctx = inctx_.get();
    const AVStream *st = inctx_->streams[video_index_];
    const AVRational tb = st->time_base;
    Walk w;
    if (st->start_time != AV_NOPTS_VALUE)
        w.start = st->start_time;
    else if (ctx->start_time != AV_NOPTS_VALUE)
        w.start = rescaled(ctx->start_time, AV_TIME_BASE_Q, tb);
    int64_t duration = st->duration > 0 ? st->duration : 0;
    if (!duration && ctx->duration > 0) duration = rescaled(ctx->duration, AV_TIME_BASE_Q, tb);
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    w.picture = rate.num > 0 ? std::max<int64_t>(1, rescaled(1, av_inv_q(rate), tb)) : 1;
    report->time_base = tb;
    report->start = w.start;
    report->picture = w.picture;

    double seconds = target.value;
    if (target.percent) {
        if (!duration)
            return {Code::end_of_input, "its duration is unknown; give the position as a time"};
        seconds = duration * av_q2d(tb) * target.value / 100.0;
    }
    report->asked = seconds;
    // In whole microseconds first, as the ffmpeg tool reads a time, then up to
    // the stream's next tick: the first picture at or after the time.
    const int64_t us = std::llround(seconds * AV_TIME_BASE);
    w.target = w.start + av_rescale_q_rnd(us, AV_TIME_BASE_Q, tb, AV_ROUND_UP);
    const int64_t end = duration ? w.start + duration : INT64_MAX;

    FramePtr at(av_frame_alloc()), last(av_frame_alloc());
    if (!at || !last) return {Code::out_of_memory, "out of memory"};
    int64_t ts = 0, ts_end = 0;
    Landing landing = Landing::overshot;
    // Reaching the end is believable when the target lies inside the last
    // picture seen, or past the clip's end.
    auto believable = [&](Landing l) {
        return l == Landing::found ||
               (l == Landing::ended && last->data[0] && (w.target <= ts_end || w.target >= end));
    };

    // 1. Seek by time to the key frame before the target.
    if (w.target > w.start) {
        start_call();
        if (av_seek_frame(ctx, st->index, w.target, AVSEEK_FLAG_BACKWARD) >= 0) {
            restart_after_seek();
            landing = walk_to(*this, w, at.get(), last.get(), &ts, &ts_end);
            report->method = "seek";
        }
    }
    // 2. Seek by bytes, a little before the target's share of the file, then
    //    further back while it lands past the target.
    const int64_t size = ctx->pb ? avio_size(ctx->pb) : -1;
    if (!believable(landing) && w.target > w.start && duration && size > 0 &&
        !(ctx->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
        const double share = static_cast<double>(w.target - w.start) / duration;
        for (double back = 0.01; back < 1.0 && !believable(landing); back *= 4) {
            const int64_t pos = static_cast<int64_t>(size * std::max(0.0, share - back));
            start_call();
            if (av_seek_frame(ctx, -1, pos, AVSEEK_FLAG_BYTE) < 0) break;
            restart_after_seek();
            av_frame_unref(last.get());
            landing = walk_to(*this, w, at.get(), last.get(), &ts, &ts_end);
            report->method = "byte seek";
            if (landing == Landing::no_times || pos == 0) break;
        }
    }
    // 3. Read from the start.
    if (!believable(landing)) {
        start_call();
        if (Status s = rewind(); !s.ok()) return s;
        av_frame_unref(last.get());
        w.from_start = true;
        landing = walk_to(*this, w, at.get(), last.get(), &ts, &ts_end);
        report->method = "reading";
    }
    if (landing != Landing::found) {
        // Past the last picture: a percentage takes the last one; a time that
        // lies beyond the video is refused.
        if (!last->data[0] || (!target.percent && w.target > ts_end)) {
            char buf[160];
            if (last->data[0])
                std::snprintf(buf, sizeof buf, "no picture at %.3f s: the video ends at %.3f s",
                              seconds, (ts - w.start) * av_q2d(tb));
            else
                std::snprintf(buf, sizeof buf, "no picture at %.3f s", seconds);
            return {Code::end_of_input, buf};
        }
        av_frame_unref(at.get());
        av_frame_move_ref(at.get(), last.get());
    }
    report->timestamp = ts;
    report->time = (ts - w.start) * av_q2d(tb);
    // Handed out as a read's frame is, owned by the input.
    av_frame_unref(frame_.get());
    av_frame_move_ref(frame_.get(), at.get());
    *frame = frame_.get();
    return {};
}

}  // namespace ffm

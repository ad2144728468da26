#include "tools/ffm_seek.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/ffm_budget.h"
#include "engine/ffm_compat.h"
#include "tools/ffm_av.h"
#include "tools/ffm_media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ffm::cli {

namespace {

// Decoded pictures of the first video stream, one after another.
class Reader {
  public:
    bool open(const std::string &path) {
        in_ = open_input(path, true);
        if (!in_) return false;
        index_ = first_stream(in_.get(), AVMEDIA_TYPE_VIDEO);
        if (index_ < 0) return false;
        st_ = in_->streams[index_];
        const AVCodec *codec = avcodec_find_decoder(st_->codecpar->codec_id);
        dec_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        pkt_.reset(av_packet_alloc());
        if (!dec_ || !pkt_ || avcodec_parameters_to_context(dec_.get(), st_->codecpar) < 0)
            return false;
        dec_->pkt_timebase = st_->time_base;
        dec_->thread_count = 1;
        budget::limit_pictures(dec_.get());
        return avcodec_open2(dec_.get(), codec, nullptr) >= 0;
    }

    AVFormatContext *ctx() const { return in_.get(); }
    AVStream *stream() const { return st_; }

    // After a seek: forget what the decoder holds and wait for a key frame,
    // so that no picture is built on references from before the seek.
    void restart() {
        avcodec_flush_buffers(dec_.get());
        ended_ = false;
        wait_for_key_ = true;
    }

    // The next picture into `f`; false at the end.
    bool next(AVFrame *f) {
        while (true) {
            const int r = avcodec_receive_frame(dec_.get(), f);
            if (r == 0) return true;
            if (r != AVERROR(EAGAIN) || ended_) return false;
            if (av_read_frame(in_.get(), pkt_.get()) < 0) {
                ended_ = true;
                avcodec_send_packet(dec_.get(), nullptr);  // drain what it holds
                continue;
            }
            const bool mine = pkt_->stream_index == index_;
            const bool key = (pkt_->flags & AV_PKT_FLAG_KEY) != 0;
            if (mine && (!wait_for_key_ || key)) {
                wait_for_key_ = false;
                avcodec_send_packet(dec_.get(), pkt_.get());  // a bad packet is dropped
            }
            av_packet_unref(pkt_.get());
        }
    }

  private:
    Input in_;
    int index_ = -1;
    AVStream *st_ = nullptr;
    Codec dec_;
    Packet pkt_;
    bool ended_ = false;
    bool wait_for_key_ = false;
};

// BGRA at `w` x `h` with a bicubic scaler that follows the picture's colour
// tags (matrix and range), as the library's read path does.
Picture to_bgra(const AVFrame *f, int w, int h) {
    Picture p;
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(f->format);
    Scaler sws(sws_getContext(f->width, f->height, fmt, w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                              nullptr, nullptr));
    if (!sws) return p;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    int *src_table = nullptr, *dst_table = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    if (d && !(d->flags & AV_PIX_FMT_FLAG_RGB) &&
        sws_getColorspaceDetails(sws.get(), &src_table, &src_range, &dst_table, &dst_range,
                                 &brightness, &contrast, &saturation) >= 0) {
        const int *table = sws_getCoefficients(f->colorspace);
        int range = src_range;
        if (f->color_range == AVCOL_RANGE_JPEG) range = 1;
        if (f->color_range == AVCOL_RANGE_MPEG) range = 0;
        sws_setColorspaceDetails(sws.get(), table, range, table, dst_range, brightness, contrast,
                                 saturation);
    }
    p.bgra.resize(static_cast<size_t>(w) * h * 4);
    uint8_t *dst[4] = {p.bgra.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {w * 4, 0, 0, 0};
    if (sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, stride) != h) return {};
    p.width = w;
    p.height = h;
    return p;
}

// Whether a picture is almost uniform, judged on a small copy of it.
bool uniform(const AVFrame *f) {
    const int w = std::min(f->width, 160);
    const int h = std::max(1, static_cast<int>(std::lround(1.0 * f->height * w / f->width)));
    const Picture small = to_bgra(f, w, h);
    return small.width > 0 && luma_spread(small) < kUniformSpread;
}

enum class Landing { found, overshot, no_times, ended };

struct Walk {
    int64_t target = 0;       // in the stream's time base
    int64_t start = 0;        // the stream's start time
    int64_t picture = 1;      // one picture's duration, for counting when there are no times
    bool from_start = false;  // reading from the very start: pictures may be counted
};

// Decodes up to the first picture at or after the target, into `at`; `last`
// keeps the latest picture seen, for a target past the end.
Landing walk_to(Reader *r, const Walk &w, AVFrame *at, AVFrame *last, int64_t *at_ts) {
    Frame f(av_frame_alloc());
    if (!f) return Landing::ended;
    int64_t counted = w.start;  // where a picture without a time stands
    bool first = true;
    while (r->next(f.get())) {
        int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) {
            if (!w.from_start) return Landing::no_times;
            ts = counted;
        }
        // The picture's own duration where the parser found one (a raw H.264
        // stream's timing information: FFmpeg 7.1 and later report their
        // demuxer's default rate for such a stream instead).
        const int64_t d = ffm::compat::frame_duration(f.get());
        counted = ts + (d > 0 ? d : w.picture);
        // A backward seek lands at or before the target; past it is a failed seek.
        if (first && !w.from_start && ts > w.target) return Landing::overshot;
        first = false;
        if (ts >= w.target) {
            av_frame_move_ref(at, f.get());
            *at_ts = ts;
            return Landing::found;
        }
        av_frame_unref(last);
        av_frame_move_ref(last, f.get());
        *at_ts = ts;
    }
    return Landing::ended;
}

int64_t rescaled(int64_t v, AVRational from, AVRational to) { return av_rescale_q(v, from, to); }

}  // namespace

int picture_at(const SeekRequest &req, SeekResult *out, std::string *why) {
    Reader r;
    if (!r.open(req.path)) return kExitMedia;  // the caller tells why
    AVFormatContext *ctx = r.ctx();
    const AVStream *st = r.stream();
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

    double seconds = req.at.value;
    if (req.at.percent) {
        if (!duration) {
            *why = "the duration of '" + req.path + "' is unknown; give --at as a time";
            return kExitMedia;
        }
        seconds = duration * av_q2d(tb) * req.at.value / 100.0;
    }
    out->asked = seconds;
    // In whole microseconds first, as the ffmpeg tool reads a time, then up to
    // the stream's next tick: the first picture at or after the time.
    const int64_t us = std::llround(seconds * AV_TIME_BASE);
    w.target = w.start + av_rescale_q_rnd(us, AV_TIME_BASE_Q, tb, AV_ROUND_UP);
    const int64_t end = duration ? w.start + duration : INT64_MAX;

    Frame at(av_frame_alloc()), last(av_frame_alloc());
    if (!at || !last) {
        *why = "out of memory";
        return kExitFailed;
    }
    int64_t ts = 0;
    Landing landing = Landing::overshot;
    // Reaching the end is believable when the last picture seen is just
    // before the target, or when the target lies past the clip's end.
    auto believable = [&](Landing l) {
        return l == Landing::found || (l == Landing::ended && last->data[0] &&
                                       (w.target <= ts + w.picture || w.target >= end));
    };

    // 1. Seek by time to the key frame before the target.
    if (w.target > w.start && av_seek_frame(ctx, st->index, w.target, AVSEEK_FLAG_BACKWARD) >= 0) {
        r.restart();
        landing = walk_to(&r, w, at.get(), last.get(), &ts);
        out->method = "seek";
    }
    // 2. Seek by bytes, a little before the target's share of the file, then
    //    further back while it lands past the target.
    const int64_t size = ctx->pb ? avio_size(ctx->pb) : -1;
    if (!believable(landing) && w.target > w.start && duration && size > 0 &&
        !(ctx->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
        const double share = static_cast<double>(w.target - w.start) / duration;
        for (double back = 0.01; back < 1.0 && !believable(landing); back *= 4) {
            const int64_t pos = static_cast<int64_t>(size * std::max(0.0, share - back));
            if (av_seek_frame(ctx, -1, pos, AVSEEK_FLAG_BYTE) < 0) break;
            r.restart();
            av_frame_unref(last.get());
            landing = walk_to(&r, w, at.get(), last.get(), &ts);
            out->method = "byte seek";
            if (landing == Landing::no_times || pos == 0) break;
        }
    }
    // 3. Read from the start.
    if (!believable(landing)) {
        Reader fresh;
        if (!fresh.open(req.path)) return kExitMedia;
        r = std::move(fresh);
        av_frame_unref(last.get());
        w.from_start = true;
        landing = walk_to(&r, w, at.get(), last.get(), &ts);
        out->method = "reading";
    }
    if (landing != Landing::found) {
        // Past the last picture: a percentage takes the last one; a time that
        // lies beyond the video is refused.
        if (!last->data[0] || (!req.at.percent && w.target > ts + w.picture)) {
            char buf[160];
            if (last->data[0])
                std::snprintf(buf, sizeof buf, "no picture at %.3f s: the video ends at %.3f s",
                              seconds, (ts - w.start) * av_q2d(tb));
            else
                std::snprintf(buf, sizeof buf, "no picture at %.3f s", seconds);
            *why = "'" + req.path + "': " + buf;
            return kExitMedia;
        }
        av_frame_move_ref(at.get(), last.get());
    }

    // An almost uniform picture gives way to the next one that is not.
    int64_t chosen_ts = ts;
    if (!req.exact && uniform(at.get())) {
        out->all_uniform = true;
        Frame f(av_frame_alloc());
        const int64_t limit = ts + static_cast<int64_t>(kUniformSearchSeconds / av_q2d(tb));
        int seen = 0;
        while (f && seen++ < kUniformSearchPictures && r.next(f.get())) {
            const int64_t t = f->best_effort_timestamp;
            if (t != AV_NOPTS_VALUE && t > limit) break;
            if (!uniform(f.get())) {
                av_frame_unref(at.get());
                av_frame_move_ref(at.get(), f.get());
                chosen_ts = t != AV_NOPTS_VALUE ? t : chosen_ts + seen * w.picture;
                out->all_uniform = false;
                out->skipped_uniform = true;
                break;
            }
            av_frame_unref(f.get());
        }
    }
    out->time = (chosen_ts - w.start) * av_q2d(tb);

    const int pw = req.width > 0 ? req.width : at->width;
    const int ph = req.height > 0 ? req.height : at->height;
    out->picture = turned(to_bgra(at.get(), pw, ph), req.mode);
    if (out->picture.width <= 0) {
        *why = "cannot convert the picture";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace ffm::cli

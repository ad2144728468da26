// What an output is made of, before it opens: the pixel formats an encoder
// takes at a size, and the clock of the pictures in a container.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ffm_compat.h"
#include "engine/ffm_output.h"
#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ffm {

bool size_fits(AVPixelFormat fmt, int width, int height) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    if (!d) return false;
    return (width & ((1 << d->log2_chroma_w) - 1)) == 0 &&
           (height & ((1 << d->log2_chroma_h) - 1)) == 0;
}

AVPixelFormat fitting_format(const AVCodec *encoder, AVPixelFormat wanted, int width, int height,
                             bool interface_only) {
    const AVPixelFormat *list = encoder ? compat::encoder_pixel_formats(encoder) : nullptr;
    if (!list) return wanted;  // any format: the one wanted
    std::vector<AVPixelFormat> fit;
    for (const AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; ++p) {
        if (!size_fits(*p, width, height) || !sws_isSupportedOutput(*p)) continue;
        if (interface_only && pixfmt_to_interface(*p) < 0) continue;
        if (*p == wanted) return wanted;
        fit.push_back(*p);
    }
    if (fit.empty()) return AV_PIX_FMT_NONE;
    fit.push_back(AV_PIX_FMT_NONE);
    // The least loss from `wanted`, as the ffmpeg tool chooses its encoder's format.
    return avcodec_find_best_pix_fmt_of_list(fit.data(), wanted, 0, nullptr);
}

bool encoder_takes(const AVCodec *encoder, AVPixelFormat fmt) {
    const AVPixelFormat *list = compat::encoder_pixel_formats(encoder);
    if (!list) return true;
    for (const AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == fmt) return true;
    return false;
}

bool holds_constant_rate(const AVOutputFormat *fmt) {
    return (fmt->flags & AVFMT_NOTIMESTAMPS) != 0 || std::strcmp(fmt->name, "yuv4mpegpipe") == 0 ||
           std::strcmp(fmt->name, "ogg") == 0 || std::strcmp(fmt->name, "ogv") == 0;
}

AVRational fine_tick(const AVOutputFormat *fmt, AVCodecID codec, AVRational rate,
                     AVRational stream_tb) {
    const AVRational picture = av_inv_q(rate);
    if (!fmt || holds_constant_rate(fmt) || std::strcmp(fmt->name, "avi") == 0 ||
        codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO)
        return picture;
    if (stream_tb.num <= 0 || stream_tb.den <= 0 || av_cmp_q(stream_tb, picture) >= 0)
        return picture;
    AVRational tick{0, 1};
    av_reduce(&tick.num, &tick.den, stream_tb.num, stream_tb.den, 65535);
    return tick.num > 0 && tick.den > 0 ? tick : picture;
}

// Why an encoder may refuse a size: chroma planes of half the width or
// height need it even. Empty when the size suits the format.
std::string size_problem(AVPixelFormat fmt, int width, int height) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    if (!d) return "";
    const char *name = av_get_pix_fmt_name(fmt);
    const int wm = (1 << d->log2_chroma_w) - 1, hm = (1 << d->log2_chroma_h) - 1;
    if (width & wm)
        return "its width " + std::to_string(width) + " is not a multiple of " +
               std::to_string(wm + 1) + ", which " + name + " needs";
    if (height & hm)
        return "its height " + std::to_string(height) + " is not a multiple of " +
               std::to_string(hm + 1) + ", which " + name + " needs";
    return "";
}

namespace {

// True for the containers that keep a picture's duration as a 32-bit number
// of their stream's ticks (MP4, QuickTime and their kin).
bool keeps_32_bit_durations(const AVOutputFormat *fmt) {
    static const char *const kMovFamily[] = {"mov",  "mp4",  "3gp", "3g2",
                                             "ipod", "ismv", "f4v", "psp"};
    for (const char *name : kMovFamily)
        if (std::strcmp(fmt->name, name) == 0) return true;
    return false;
}

}  // namespace

// The most ticks one picture may last in this output: a gap in the input's
// pictures longer than that is cut to it. An AVI file marks a gap with an
// empty chunk for every tick of it and its muxer takes at most 60000 in a
// row; MPEG-4 Visual codes the time from one picture to the next in whole
// seconds up to an hour; a container of one picture a tick repeats the
// picture over its time, so that a file declaring hours between two pictures
// would be written as hours of pictures: a minute of repeats at the most.
int64_t longest_gap(const AVOutputFormat *fmt, const AVCodecContext *enc, AVRational stream_tb) {
    const AVRational tb = enc->time_base;
    if (tb.num <= 0 || tb.den <= 0) return 0;
    const auto ticks = [tb](int64_t seconds) { return av_rescale_q(seconds, {1, 1}, tb); };
    int64_t longest = 0;
    // With B-frames a packet's decoding time lies up to twice that many
    // pictures before its own (a pyramid of them), so the limits on one
    // step of decoding times span as many gaps.
    const int64_t b_frames = std::max(0, enc->max_b_frames);
    const int64_t span = b_frames > 0 ? 2 * b_frames + 2 : 1;
    const auto limit = [&longest](int64_t n) {
        if (n > 0 && (longest == 0 || n < longest)) longest = n;
    };
    if (std::strcmp(fmt->name, "avi") == 0) limit(60000 / span);
    if (enc->codec_id == AV_CODEC_ID_MPEG4) limit((ticks(3600) - 1) / span);
    if (holds_constant_rate(fmt)) limit(ticks(60));
    // MP4 and QuickTime keep a duration as a 32-bit number of the stream's
    // ticks. With B-frames a picture's composition offset spans the pictures
    // of its delay too, and FFmpeg's reader of these files drops every
    // offset once one is beyond 2^28 ticks: the pictures would then be shown
    // in the order they are coded.
    if (keeps_32_bit_durations(fmt) && stream_tb.num > 0 && stream_tb.den > 0) {
        const int64_t most = b_frames > 0 ? (int64_t{1} << 28) / span : INT32_MAX - 1;
        limit(av_rescale_q_rnd(most, stream_tb, tb, AV_ROUND_DOWN));
    }
    return longest;
}

}  // namespace ffm

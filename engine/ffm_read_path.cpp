// Scaling and turning the decoded frames into the pictures handed out.
#include "engine/ffm_read_path.h"

#include "engine/ffm_budget.h"
#include "engine/ffm_pixfmt.h"
#include "engine/ffm_rotate.h"
#include "engine/ffm_scale.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

AVFrame *prvFFM_AllocPicture(int32_t pixfmt, int32_t width, int32_t height) {
    const AVPixelFormat fmt = ffm::pixfmt_from_interface(pixfmt);
    // No picture beyond the picture budget is made: the caller gets none.
    if (fmt == AV_PIX_FMT_NONE || !ffm::budget::picture_fits(width, height)) return nullptr;
    return ffm::packed_picture(fmt, width, height).release();
}

namespace ffm {

namespace {

bool turning_mode(const OutputSettings &s) {
    return rotation::turns(s.rotate) && rotation::planes(s.pixfmt) != rotation::Planes::none;
}

// The range the scaler assumes for an untagged picture of `fmt`: full for
// the JPEG and grey formats, limited for other YUV.
bool implied_full_range(AVPixelFormat fmt) {
    switch (fmt) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            break;
    }
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    return d && d->nb_components <= 2;  // grey, with or without alpha
}

}  // namespace

bool ReadPath::turns(const OutputSettings &s) { return turning_mode(s); }

Status ReadPath::prepare(const OutputSettings &s) {
    if (prepared_ && s == made_for_) return {};
    // The old pictures go before the new ones are made.
    prepared_ = false;
    out_picture_.reset();
    rot_picture_.reset();
    made_for_ = s;
    const AVPixelFormat fmt = pixfmt_from_interface(s.pixfmt);
    if (fmt == AV_PIX_FMT_NONE || !sws_isSupportedOutput(fmt))
        return {Code::no_picture,
                "no picture can be made in pixel format " + std::to_string(s.pixfmt)};
    out_picture_.reset(prvFFM_AllocPicture(s.pixfmt, s.width, s.height));
    if (!out_picture_)
        return {Code::no_picture, "no picture can be made at " + std::to_string(s.width) + "x" +
                                      std::to_string(s.height)};
    if (turning_mode(s)) {
        int32_t w = 0, h = 0;
        rotation::turned_size(s.rotate, s.width, s.height, &w, &h);
        rot_picture_.reset(prvFFM_AllocPicture(s.pixfmt, w, h));
        if (!rotation::target_fits(rot_picture_.get(), rotation::mode(s.rotate)->fn, s.rotate,
                                   s.pixfmt, s.width, s.height)) {
            rot_picture_.reset();
            return {Code::no_picture, "the picture cannot be turned at that size and format"};
        }
    }
    prepared_ = true;
    return {};
}

// The scaler, made for `frame` and the output picture: it follows its source,
// so a frame of another size or pixel format than the last one gets a scaler
// made for it (the cached call keeps the same context while nothing changes).
SwsContext *ReadPath::scaler_for(const AVFrame *frame) {
    if (!cache_scaler(sws_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                      out_picture_.get()))
        return nullptr;
    follow_colour_tags(sws_.get(), frame);
    return sws_.get();
}

const AVFrame *ReadPath::scale(const AVFrame *frame) {
    if (!prepared_) return nullptr;
    SwsContext *sws = scaler_for(frame);
    if (!sws) return nullptr;
    return scale_to_target(sws, frame->data, frame->linesize, frame->height, out_picture_.get(),
                           &stand_in_);
}

Status ReadPath::convert(const AVFrame *frame, Picture *out) {
    if (!prepared_) return {Code::no_picture, "no output picture"};
    SwsContext *sws = scaler_for(frame);
    if (!sws || !scale_into(sws, frame->data, frame->linesize, frame->height, out_picture_.get(),
                            &stand_in_))
        return {Code::no_picture, "the picture cannot be scaled"};
    const OutputSettings &s = made_for_;
    int32_t size[2] = {s.width, s.height};
    const bool turn = turns();
    if (turn)
        rotation::turn(rotation::mode(s.rotate)->fn, s.pixfmt, out_picture_.get(), s.width,
                       s.height, rot_picture_.get(), size);
    out->frame = turn ? rot_picture_.get() : out_picture_.get();
    out->width = size[0];
    out->height = size[1];
    out->pixfmt = s.pixfmt;
    return {};
}

bool ReadPath::copies(const AVFrame *frame) const {
    const AVFrame *out = out_picture_.get();
    if (!prepared_ || !out || turns()) return false;
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
    if (frame->width != out->width || frame->height != out->height || fmt != out->format)
        return false;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    if (!d ||
        (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    if (d->flags & AV_PIX_FMT_FLAG_RGB) return true;  // the scaler reads no tag on RGB
    const int range = tag_value(frame->color_range);
    if (range == AVCOL_RANGE_JPEG) return implied_full_range(fmt);
    if (range == AVCOL_RANGE_MPEG) return !implied_full_range(fmt);
    return true;
}

void ReadPath::close() {
    sws_.reset();
    stand_in_.reset();
    out_picture_.reset();
    rot_picture_.reset();
    prepared_ = false;
    made_for_ = OutputSettings{};
}

}  // namespace ffm

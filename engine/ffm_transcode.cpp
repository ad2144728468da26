// The transcode loop: every picture of the read path, scaled once more to the
// encoder's size and format and encoded; and the caller's own pictures.
#include "common/ffm_guard.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"
#include "engine/ffm_rotate.h"
#include "engine/ffm_scale.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

void report_progress(FFM_EasyObj *obj) {
    // Read afresh for every picture: the callback may replace itself.
    const FFM_ProcessNotifyCallback cb = obj->progress_cb;
    const intptr_t user = obj->progress_user;
    if (!cb) return;
    // The offset up to which the input has been read into its buffer.
    const AVFormatContext *in = obj->dec.inctx.get();
    const int64_t pos = in && in->pb ? in->pb->pos : 0;
    cb(obj, static_cast<int32_t>(static_cast<uint32_t>(pos)), obj->totalfilesize, user);
}

// ---- The loop's pictures ----------------------------------------------------
//
// Every picture goes the way of the read path and then through a second scale
// to the encoder's size and format: the output file is what a caller gets
// from FFM_easyReadVideoFrame, a bicubic scale and FFM_easyWriteVideoFrame.
// No caller sees the intermediate picture during the loop, so work on it that
// changes nothing in the output may be left out:
//
// - When the read path's scale would be a plain copy (the decoded frame's own
//   format and size, no rotation, no range conversion), the second scale reads
//   the decoded frame itself.
// - The second scale writes straight into the encoder's pooled input picture,
//   or, where that picture's planes do not start and step on the scaler's
//   block (odd widths), into an aligned stand-in that is copied over.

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

// True when the read path's scale of `frame` into the output picture copies
// it unchanged: same format and size, and a range tag the scaler keeps. Its
// matrix tag matters only where the format changes.
bool read_path_copies(const FFM_EasyObj *obj, const AVFrame *frame) {
    const AVFrame *out = obj->dec.out_picture.get();
    if (!out || ffm::rotation::turns(obj->rotate)) return false;
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
    if (frame->width != out->width || frame->height != out->height || fmt != out->format ||
        out->width != obj->out_width || out->height != obj->out_height ||
        out->format != ffm::pixfmt_from_interface(obj->out_pixfmt))
        return false;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    if (!d ||
        (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    if (d->flags & AV_PIX_FMT_FLAG_RGB) return true;  // the read path reads no tag on RGB
    const int range = ffm::tag_value(frame->color_range);
    if (range == AVCOL_RANGE_JPEG) return implied_full_range(fmt);
    if (range == AVCOL_RANGE_MPEG) return !implied_full_range(fmt);
    return true;
}

// ---- The loop -------------------------------------------------------------------

// Scales `src` (w x h, fmt) into the encoder's next picture and encodes it;
// the second scaler is made on the first picture and anew only when the
// pictures change. `stand_in` is the aligned stand-in for encoder pictures
// the scaler cannot write directly (odd widths), made on the first such
// picture. False when the loop cannot go on.
bool encode_picture(FFM_EasyObj *obj, ffm::FramePtr *stand_in, const uint8_t *const src_data[],
                    const int src_linesize[], int w, int h, AVPixelFormat fmt) {
    AVFrame *enc = prvFFM_ENC_NextPicture(obj);
    ffm::ScalerPtr &sws = obj->enc.enc_sws;
    if (!enc || !ffm::cache_scaler(sws, w, h, fmt, enc)) return false;
    if (!ffm::scale_into(sws.get(), src_data, src_linesize, h, enc, stand_in)) return false;
    // A failed write has printed its line; the loop goes on.
    prvFFM_ENC_SendPicture(obj);
    return true;
}

// One picture through both scales (the first left out where it would copy).
// False at the end of the input, or when the loop cannot go on.
bool unrotated_picture(FFM_EasyObj *obj, ffm::FramePtr *stand_in) {
    // Refuse before consuming input when there is nothing to write into.
    if (!prvFFM_DEC_OutputFits(obj)) return false;
    AVFrame *f = nullptr;
    int32_t w = 0, h = 0, fmt = 0;
    ffm::budget::start_call(obj);  // each picture's read has a budget of its own
    if (prvFFM_DEC_ReadFrame(obj, &f, &w, &h, &fmt) != 0) return false;
    report_progress(obj);
    bool ok = false;
    if (read_path_copies(obj, f)) {
        ok = encode_picture(obj, stand_in, f->data, f->linesize, w, h,
                            static_cast<AVPixelFormat>(fmt));
    } else if (const AVFrame *mid = prvFFM_DEC_ScaleFrame(obj, f)) {
        // The read path's own scale, read where it landed: the output picture
        // or its aligned stand-in.
        ok = encode_picture(obj, stand_in, mid->data, mid->linesize, mid->width, mid->height,
                            static_cast<AVPixelFormat>(mid->format));
    }
    av_frame_unref(f);  // the decoder's buffers go back at once
    return ok;
}

// One picture of the read path, turned there, through the second scale.
bool rotated_picture(FFM_EasyObj *obj, ffm::FramePtr *stand_in) {
    AVFrame *pic = nullptr;
    int32_t w = 0, h = 0, fmt = 0;
    ffm::budget::start_call(obj);  // each picture's read has a budget of its own
    if (prvFFM_DEC_ReadVideoFrame(obj, &pic, &w, &h, &fmt) != 0) return false;
    report_progress(obj);
    return encode_picture(obj, stand_in, pic->data, pic->linesize, w, h,
                          ffm::pixfmt_from_interface(fmt));
}

// Runs the frame loop until the input ends. Without an input, an encoder
// picture or a scaler it ends as at the end of the input.
void run_loop(FFM_EasyObj *obj) {
    if (!obj->dec.inctx || !obj->enc.enc_picture) return;
    // While it runs, options and reads from the progress callback are refused.
    struct Running {
        FFM_EasyObj *obj;
        explicit Running(FFM_EasyObj *o) : obj(o) { obj->loop_running = 1; }
        ~Running() { obj->loop_running = 0; }
    } running(obj);
    ffm::FramePtr stand_in;  // freed when the loop ends
    if (ffm::rotation::turns(obj->rotate)) {
        while (rotated_picture(obj, &stand_in)) {
        }
    } else {
        while (unrotated_picture(obj, &stand_in)) {
        }
    }
}

}  // namespace

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyTransCode(FFM_EasyObj *obj) {
    return ffm::guarded<int32_t>(1, [obj] {
        if (!obj) return 1;
        if (!obj->encode) return 0;
        // One output per object: a second open would orphan the first, and a
        // failed open has left its remains for the release.
        if (obj->enc.outctx) return 1;
        if (prvFFM_ENC_Open(obj, obj->outputfile, &obj->encparam) != 0) return 1;
        if (obj->transcode) run_loop(obj);
        return 0;
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyWriteVideoFrame(FFM_EasyObj *obj,
                                                                 const uint8_t *bytes,
                                                                 int32_t count) {
    return ffm::guarded<int32_t>(1, [&] {
        if (!obj || !bytes || count < 0) return 1;
        return prvFFM_ENC_WriteVideoFrame(obj, bytes, static_cast<uint32_t>(count)) != 0 ? 1 : 0;
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_ProcessNotify(FFM_EasyObj *obj,
                                                           FFM_ProcessNotifyCallback cb,
                                                           intptr_t user) {
    if (obj) {
        obj->progress_cb = cb;
        obj->progress_user = user;
    }
    return 0;
}

// The transcode loop: every picture of the read path, scaled once more to the
// encoder's size and format and encoded; and the caller's own pictures.
#include <algorithm>

#include "common/ffm_guard.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"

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
    const int64_t pos = obj->inctx && obj->inctx->pb ? obj->inctx->pb->pos : 0;
    cb(obj, static_cast<int32_t>(static_cast<uint32_t>(pos)), obj->totalfilesize, user);
}

// ---- Skipping the output picture -------------------------------------------
//
// The loop's pictures pass through the decoded output picture (options 1 and
// 2) before the second scale. No caller ever sees that picture during the
// loop, and the loop consumes the whole input, so when it cannot lose anything
// the encoder keeps, the decoded frame is scaled straight into enc_picture:
// one scale instead of two, and the costlier of the two (the second, from a
// full-size RGB picture) is gone. Rotated pictures always take the read path.
//
// What changes is only the rounding of the colour round trip through an RGB
// output picture: measured on a 1080p clip into 720p MPEG-4 at qscale 5, the
// file came out 2 dB closer to the source and 2 to 3.5 % off the two-scale
// chain's size, at 1.8 times its speed.

// True when a picture in `mid` keeps everything a picture in `enc` can hold:
// colour and alpha if `enc` has them, at least its bit depth, and chroma at
// least as fine.
bool format_keeps(AVPixelFormat mid, AVPixelFormat enc) {
    const AVPixFmtDescriptor *m = av_pix_fmt_desc_get(mid);
    const AVPixFmtDescriptor *e = av_pix_fmt_desc_get(enc);
    if (!m || !e) return false;
    const uint64_t odd = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL;
    if ((m->flags & odd) || (e->flags & odd)) return false;
    const bool m_alpha = m->flags & AV_PIX_FMT_FLAG_ALPHA;
    const bool e_alpha = e->flags & AV_PIX_FMT_FLAG_ALPHA;
    if (e_alpha && !m_alpha) return false;  // the output picture would make it opaque
    if (m->nb_components - m_alpha < e->nb_components - e_alpha) return false;
    for (int i = 0; i < m->nb_components; ++i)
        if (m->comp[i].depth < e->comp[0].depth) return false;
    return m->log2_chroma_w <= e->log2_chroma_w && m->log2_chroma_h <= e->log2_chroma_h;
}

// True when the read path would turn the picture (a rotation mode on a
// format the rotation applies to is decided there; any mode at all sends the
// loop that way, which is always right).
bool rotation_requested(const FFM_EasyObj *obj) {
    return obj->rotate == FFM_ROTATE_LEFT90 || obj->rotate == FFM_ROTATE_180 ||
           obj->rotate == FFM_ROTATE_RIGHT90;
}

bool may_skip_output_picture(const FFM_EasyObj *obj) {
    const AVFrame *out = obj->out_picture;
    const AVCodecContext *dec = obj->dec_ctx;
    if (rotation_requested(obj) || !out || !dec) return false;
    // The read path refuses an output picture that no longer matches its
    // options; so does the loop, by taking that path.
    const AVPixelFormat out_fmt = ffm::pixfmt_from_interface(obj->out_pixfmt);
    if (out->width != obj->out_width || out->height != obj->out_height || out->format != out_fmt)
        return false;
    const FFM_EncParam &p = obj->encparam;
    if (!format_keeps(out_fmt, ffm::pixfmt_from_interface(p.pix_fmt))) return false;
    // Each side of the output picture keeps what the source and the encoder
    // both have; a smaller one would blur the output, which must stay.
    return out->width >= std::min(dec->width, p.width) &&
           out->height >= std::min(dec->height, p.height);
}

// One picture of the loop with its geometry and format.
struct LoopPicture {
    AVFrame *frame = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
};

bool read_picture(FFM_EasyObj *obj, bool direct, LoopPicture *pic) {
    int32_t fmt = 0;
    if (direct) {
        if (prvFFM_DEC_ReadFrame(obj, &pic->frame, &pic->width, &pic->height, &fmt) != 0)
            return false;
        pic->format = static_cast<AVPixelFormat>(fmt);  // the decoder's own format
        return true;
    }
    if (prvFFM_DEC_ReadVideoFrame(obj, &pic->frame, &pic->width, &pic->height, &fmt) != 0)
        return false;
    pic->format = ffm::pixfmt_from_interface(fmt);  // an interface number
    return true;
}

// Runs the frame loop until the input ends. Without an input, an encoder
// picture or a scaler it ends as at the end of the input.
void run_loop(FFM_EasyObj *obj) {
    if (!obj->inctx || !obj->enc_picture) return;
    const FFM_EncParam &p = obj->encparam;
    const AVPixelFormat enc_fmt = ffm::pixfmt_from_interface(p.pix_fmt);
    const int bytes = av_image_get_buffer_size(enc_fmt, p.width, p.height, 1);
    if (bytes <= 0) return;
    const bool direct = may_skip_output_picture(obj);

    LoopPicture pic;
    while (read_picture(obj, direct, &pic)) {
        report_progress(obj);
        // Made on the first picture; made anew only if the pictures change.
        obj->enc_sws = sws_getCachedContext(obj->enc_sws, pic.width, pic.height, pic.format,
                                            p.width, p.height, enc_fmt, SWS_BICUBIC, nullptr,
                                            nullptr, nullptr);
        if (!obj->enc_sws) return;
        sws_scale(obj->enc_sws, pic.frame->data, pic.frame->linesize, 0, pic.height,
                  obj->enc_picture->data, obj->enc_picture->linesize);
        if (direct) av_frame_unref(pic.frame);  // the decoder's buffers go back at once
        // A failed write has printed its line; the loop goes on.
        prvFFM_ENC_WriteVideoFrame(obj, obj->enc_picture->data[0], static_cast<uint32_t>(bytes));
    }
}

}  // namespace

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyTransCode(FFM_EasyObj *obj) {
    return ffm::guarded<int32_t>(1, [obj] {
        if (!obj) return 1;
        if (!obj->encode) return 0;
        // One output per object: a second open would orphan the first, and a
        // failed open has left its remains for the release.
        if (obj->outctx) return 1;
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

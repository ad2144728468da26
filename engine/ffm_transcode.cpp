// The transcode loop: every picture of the read path, scaled once more to the
// encoder's size and format and encoded; and the caller's own pictures.
#include "common/ffm_guard.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

void report_progress(FFM_EasyObj *obj) {
    // Read afresh for every picture: the callback may replace itself.
    const FFM_ProcessNotifyCallback cb = obj->progress_cb;
    const intptr_t user = obj->progress_user;
    if (!cb) return;
    const int64_t pos = obj->inctx && obj->inctx->pb ? obj->inctx->pb->pos : 0;
    cb(obj, static_cast<int32_t>(static_cast<uint32_t>(pos)), obj->totalfilesize, user);
}

// Runs the frame loop until the input ends. Without an input, an encoder
// picture or a scaler it ends as at the end of the input.
void run_loop(FFM_EasyObj *obj) {
    if (!obj->inctx || !obj->enc_picture) return;
    const FFM_EncParam &p = obj->encparam;
    const AVPixelFormat enc_fmt = ffm::pixfmt_from_interface(p.pix_fmt);
    const int bytes = av_image_get_buffer_size(enc_fmt, p.width, p.height, 1);
    if (bytes <= 0) return;

    AVFrame *pic = nullptr;
    int32_t w = 0, h = 0, fmt = 0;
    while (prvFFM_DEC_ReadVideoFrame(obj, &pic, &w, &h, &fmt) == 0) {
        report_progress(obj);
        obj->enc_sws = sws_getCachedContext(obj->enc_sws, w, h, ffm::pixfmt_from_interface(fmt),
                                            p.width, p.height, enc_fmt, SWS_BICUBIC, nullptr,
                                            nullptr, nullptr);
        if (!obj->enc_sws) return;
        sws_scale(obj->enc_sws, pic->data, pic->linesize, 0, h, obj->enc_picture->data,
                  obj->enc_picture->linesize);
        // A failed write has printed its line; the loop goes on.
        prvFFM_ENC_WriteVideoFrame(obj, obj->enc_picture->data[0], static_cast<uint32_t>(bytes));
    }
}

}  // namespace

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyTransCode(FFM_EasyObj *obj) {
    return ffm::guarded<int32_t>(1, [obj] {
        if (!obj) return 1;
        if (!obj->encode) return 0;
        if (obj->outctx) return 1;  // one output per object, already open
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

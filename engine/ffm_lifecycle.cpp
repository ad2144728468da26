// Creation and release of the easy object, the packed pictures it owns, and
// what the one-call functions take from the engine.
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/ffm_guard.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_engine_api.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

AVFrame *prvFFM_AllocPicture(int32_t pixfmt, int32_t width, int32_t height) {
    const AVPixelFormat fmt = ffm::pixfmt_from_interface(pixfmt);
    // No picture beyond the picture budget is made: the caller gets none.
    if (fmt == AV_PIX_FMT_NONE || !ffm::budget::picture_fits(width, height)) return nullptr;
    // align 1: rows packed at width x bytes per pixel, planes back to back.
    const int size = av_image_get_buffer_size(fmt, width, height, 1);
    if (size <= 0) return nullptr;
    ffm::FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    // The scaler's vector code writes whole blocks and may run a few bytes past
    // the end of the last packed row (up to 10 measured with FFmpeg 5.1); the
    // slack keeps those writes inside the buffer. It is not part of the picture.
    constexpr size_t kScalerSlack = 64;
    auto *buffer = static_cast<uint8_t *>(av_malloc(static_cast<size_t>(size) + kScalerSlack));
    if (!buffer ||
        av_image_fill_arrays(frame->data, frame->linesize, buffer, fmt, width, height, 1) < 0) {
        av_free(buffer);
        return nullptr;
    }
    frame->format = fmt;
    frame->width = width;
    frame->height = height;
    return frame.release();
}

void prvFFM_FreePicture(AVFrame **picture) {
    if (!picture || !*picture) return;
    // The buffer is ours, not reference-counted: free it before the frame.
    av_freep(&(*picture)->data[0]);
    av_frame_free(picture);
}

int32_t prvFFM_DEC_Close(FFM_EasyObj *obj) {
    obj->dec.close();
    return 0;
}

void prvFFM_ENC_Close(FFM_EasyObj *obj) {
    ffm::EncoderSide &enc = obj->enc;
    // A file without a header gets no trailer. The trailer can fail (a full
    // disk); the output is released all the same.
    if (enc.header_written && enc.outctx) {
        prvFFM_ENC_Drain(obj);
        const int written = av_write_trailer(enc.outctx.get());
        if (written < 0)
            ffm::diag::ffmpeg_failed(enc.outctx.get(), AV_LOG_ERROR, "writing the trailer",
                                     written);
    }
    // Then the rest, as far as it exists: an output whose open failed part-way
    // is torn down as far as it got.
    enc.close();
}

namespace ffm::engine {

void global_init() { (void)pixfmt_from_interface(0); }

void open_for_first_picture(FFM_EasyObj *obj) { obj->open_for_picture = 1; }

}  // namespace ffm::engine

extern "C" FFM_EXPORTED FFM_EasyObj *FFM_CALL FFM_easyInit(void) {
    return ffm::guarded<FFM_EasyObj *>(nullptr, [] {
        void *mem = std::malloc(sizeof(FFM_EasyObj));
        if (!mem) return static_cast<FFM_EasyObj *>(nullptr);
        std::memset(mem, 0, sizeof(FFM_EasyObj));
        // Value-initialised: every member zero, as the bytes already are.
        return new (mem) FFM_EasyObj();
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyCleanup(FFM_EasyObj *obj) {
    return ffm::guarded<int32_t>(0, [obj] {
        if (!obj) return 0;
        // The decoder side first, then the encoder side. The encoder teardown
        // runs whatever `encode` says now: it tests every field and does
        // nothing for an output that was never opened, and an output opened
        // while encoding was on is finished even if the flag was cleared since.
        prvFFM_DEC_Close(obj);
        prvFFM_ENC_Close(obj);
        obj->~FFM_EasyObj();
        std::free(obj);
        return 0;
    });
}

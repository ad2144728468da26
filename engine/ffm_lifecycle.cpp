// Creation and release of the easy object, and the packed pictures it owns.
#include <cstdlib>
#include <cstring>

#include "common/ffm_guard.h"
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
    AVFrame *frame = av_frame_alloc();
    if (!frame) return nullptr;
    // The scaler's vector code writes whole blocks and may run a few bytes past
    // the end of the last packed row (up to 10 measured with FFmpeg 5.1); the
    // slack keeps those writes inside the buffer. It is not part of the picture.
    constexpr size_t kScalerSlack = 64;
    auto *buffer = static_cast<uint8_t *>(av_malloc(static_cast<size_t>(size) + kScalerSlack));
    if (!buffer ||
        av_image_fill_arrays(frame->data, frame->linesize, buffer, fmt, width, height, 1) < 0) {
        av_free(buffer);
        av_frame_free(&frame);
        return nullptr;
    }
    frame->format = fmt;
    frame->width = width;
    frame->height = height;
    return frame;
}

void prvFFM_FreePicture(AVFrame **picture) {
    if (!picture || !*picture) return;
    // The buffer is ours, not reference-counted: free it before the frame.
    av_freep(&(*picture)->data[0]);
    av_frame_free(picture);
}

int32_t prvFFM_DEC_Close(FFM_EasyObj *obj) {
    av_frame_free(&obj->dec_frame);
    av_frame_free(&obj->dec_scaled);
    prvFFM_FreePicture(&obj->out_picture);
    prvFFM_FreePicture(&obj->rot_picture);
    prvFFM_FreePicture(&obj->enc_picture);
    avcodec_free_context(&obj->dec_ctx);
    avformat_close_input(&obj->inctx);
    // The byte stream was opened by us, so the container leaves it open.
    avio_closep(&obj->in_pb);
    av_packet_free(&obj->packet);
    sws_freeContext(obj->dec_sws);
    obj->dec_sws = nullptr;
    return 0;
}

void prvFFM_ENC_Close(FFM_EasyObj *obj) {
    // Each step only for what exists: an output whose open failed part-way is
    // torn down as far as it got, and a file without a header gets no trailer.
    if (obj->enc_header_written && obj->outctx) {
        prvFFM_ENC_Drain(obj);
        av_write_trailer(obj->outctx);
    }
    avcodec_free_context(&obj->enc_ctx);
    // Reference-counted from enc_pool: freeing the frame gives its buffer back.
    av_frame_free(&obj->picture);
    av_packet_free(&obj->enc_packet);
    if (obj->outctx) {
        if (!(obj->outctx->oformat->flags & AVFMT_NOFILE)) avio_closep(&obj->outctx->pb);
        avformat_free_context(obj->outctx);  // frees the streams too
        obj->outctx = nullptr;
        obj->video_st = nullptr;
    }
    // Last: the pool goes once every buffer has come back, and the muxer may
    // have held one until it was freed just above.
    av_buffer_pool_uninit(&obj->enc_pool);
    sws_freeContext(obj->enc_sws);
    obj->enc_sws = nullptr;
    obj->outfmt = nullptr;
    obj->enc_next_pts = 0;
    obj->enc_quality = 0;
    obj->enc_header_written = 0;
}

extern "C" FFM_EXPORTED FFM_EasyObj *FFM_CALL FFM_easyInit(void) {
    return ffm::guarded<FFM_EasyObj *>(nullptr, [] {
        void *mem = std::malloc(sizeof(FFM_EasyObj));
        if (!mem) return static_cast<FFM_EasyObj *>(nullptr);
        std::memset(mem, 0, sizeof(FFM_EasyObj));
        return static_cast<FFM_EasyObj *>(mem);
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
        std::free(obj);
        return 0;
    });
}

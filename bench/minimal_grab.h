// The minimal program the first-frame grab is measured against: the shortest
// honest sequence written directly on FFmpeg doing the same work (open,
// stream info, open the decoder single-threaded, decode to the first frame,
// one bicubic conversion to BGRA at the frame's own size).
#ifndef FFM_BENCH_MINIMAL_GRAB_H
#define FFM_BENCH_MINIMAL_GRAB_H

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace bench {

// The first picture of `path` as packed BGRA rows into `bgra` when not null;
// its size into w and h. False when there is none.
inline bool minimal_grab(const char *path, int *w, int *h, std::vector<uint8_t> *bgra = nullptr) {
    AVFormatContext *fmt = nullptr;
    AVCodecContext *dec = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc(), *out = av_frame_alloc();
    SwsContext *sws = nullptr;
    bool ok = false;
    const AVCodec *codec = nullptr;
    int vi = -1;
    if (!pkt || !frame || !out || avformat_open_input(&fmt, path, nullptr, nullptr) < 0) goto done;
    if (avformat_find_stream_info(fmt, nullptr) < 0) goto done;
    vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (vi < 0 || !(dec = avcodec_alloc_context3(codec))) goto done;
    if (avcodec_parameters_to_context(dec, fmt->streams[vi]->codecpar) < 0) goto done;
    dec->pkt_timebase = fmt->streams[vi]->time_base;
    dec->thread_count = 1;
    if (avcodec_open2(dec, codec, nullptr) < 0) goto done;
    for (bool got = false, eof = false; !got;) {
        const int r = avcodec_receive_frame(dec, frame);
        if (r == 0) {
            got = true;
        } else if (r == AVERROR_EOF || eof) {
            goto done;
        } else if (av_read_frame(fmt, pkt) < 0) {
            avcodec_send_packet(dec, nullptr);
            eof = true;
        } else {
            if (pkt->stream_index == vi) avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
        }
    }
    out->format = AV_PIX_FMT_BGRA;
    out->width = frame->width;
    out->height = frame->height;
    if (av_frame_get_buffer(out, 0) < 0) goto done;
    sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                         frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                         nullptr, nullptr);
    if (!sws) goto done;
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
    *w = frame->width;
    *h = frame->height;
    if (bgra) {
        const size_t row = static_cast<size_t>(out->width) * 4;
        bgra->resize(row * out->height);
        for (int y = 0; y < out->height; ++y)
            std::memcpy(bgra->data() + row * y, out->data[0] + out->linesize[0] * y, row);
    }
    ok = true;
done:
    sws_freeContext(sws);
    av_frame_free(&out);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return ok;
}

}  // namespace bench

#endif

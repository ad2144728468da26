// Owning pointers for the FFmpeg objects the engine holds: one stateless
// deleter per FFmpeg type, so that every object has one owner and one
// release. An open builds into locals of these types and moves them into the
// easy object once its step has succeeded; a failure on the way frees what
// the locals hold. A null pointer is all zero bytes and the deleters take no
// space, so a part made of these pointers is valid in the easy object's
// zero-filled memory.
#ifndef FFM_OWNED_H
#define FFM_OWNED_H

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ffm {

// A frame and the buffers it references: the decoder's frames and the
// library's own packed pictures alike (their buffer is reference-counted too).
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct CodecContextFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct ScalerFree {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct BufferPoolFree {
    void operator()(AVBufferPool *p) const { av_buffer_pool_uninit(&p); }
};
struct DictionaryFree {
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};
// An input container; a byte stream the engine opened itself is not closed
// with it (ByteStreamClose).
struct InputClose {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
// A byte stream opened with avio_open2.
struct ByteStreamClose {
    void operator()(AVIOContext *pb) const { avio_closep(&pb); }
};
// An output container: its file is closed (unless the muxer opens its own
// files), then the context and its streams are freed. The trailer is not
// this deleter's business: it is an explicit step that can fail, taken
// before (Output::finish).
struct OutputFree {
    void operator()(AVFormatContext *c) const {
        if (c->oformat && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFree>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using ByteStreamPtr = std::unique_ptr<AVIOContext, ByteStreamClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

static_assert(sizeof(FramePtr) == sizeof(AVFrame *), "a deleter without state takes no space");
static_assert(sizeof(OutputPtr) == sizeof(AVFormatContext *),
              "a deleter without state takes no space");

}  // namespace ffm

#endif

// The decoder side of the easy object: the input that option 0 opens, the
// decoder of its first video stream, the decode loop's state, and the read
// path's pictures (options 1 to 3) and scaler. Opened by prvFFM_DEC_Open
// (ffm_input.cpp), read by prvFFM_DEC_ReadFrame and prvFFM_DEC_ReadVideoFrame
// (ffm_decode.cpp), closed by DecoderSide::close.
#ifndef FFM_DECODER_H
#define FFM_DECODER_H

#include <cstdint>

#include "engine/ffm_analysis.h"
#include "engine/ffm_owned.h"
#include "engine/ffm_rotate.h"
#include "ffm/ffm_easy.h"

namespace ffm {

// The decode loop's state between reads (ffm_decode.cpp).
struct ReadState {
    int32_t draining;  // the end of the input was reached and the decoder told so
    int32_t eof;       // the decoder has given out every frame
    int32_t started;   // the first read has run (the early first picture is tried once)
    int32_t restart;   // the decoder was drained after the first video packet, which
                       // `packet` still holds: the next read restarts it from there
    int32_t skip;      // the restarted decoder repeats the early picture: drop it once
    int64_t skip_pts;  // pts of that picture (AV_NOPTS_VALUE when unknown)
    int32_t pending;   // `packet` holds the video stream's next packet, read but not decoded
    int32_t held;      // dec_frame holds the first frame, decoded by the open: the first
                       // read hands it out
};

struct DecoderSide {
    // ---- The input and its decoder (option 0) ----
    ByteStreamPtr in_pb;       // the input's byte stream, opened by the engine
    InputPtr inctx;            // the container, reading in_pb
    int32_t video_index;       // first video stream, -1 when none
    CodecContextPtr dec_ctx;   // decoder of that stream
    const AVCodec *dec_codec;  // not owned
    FramePtr dec_frame;        // receives decoded pictures
    PacketPtr packet;          // the demuxed packet
    ReadState read;
    int32_t analysis;  // how the open analysed the streams (AnalysisKind)

    // ---- The read path's output (options 1 to 3) ----
    PicturePtr out_picture;     // options 1, 2: the scaled output
    PicturePtr rot_picture;     // option 3: the turned output
    prvFFM_RotateFn rotate_fn;  // option 3
    ScalerPtr dec_sws;          // decoded frame -> out_picture
    FramePtr dec_scaled;        // aligned scaler target, copied into out_picture, for
                                // packed rows the scaler would not fill

    // Undoes the opening of the decoder (its context, frame and packet, and
    // the decode loop's state), leaving the container as it is.
    void close_decoder();

    // Releases everything, the container after its decoder and the byte
    // stream after the container, and returns every field to its zero state;
    // a second call does nothing.
    void close();
};

}  // namespace ffm

// ---- Opening the input (ffm_input.cpp) ----------------------------------------

// 0: decoder open; -1: container not opened or not probed; 1: no video stream,
// no decoder or the decoder fails to open.
int32_t prvFFM_DEC_Open(const char *path, FFM_EasyObj *obj);

// (Re)opens the container on the input's byte stream `in_pb`, read from its
// start, into `inctx`: `format` null probes the demuxer; the budget limits
// the stream analysis that follows. 0 or -1.
int32_t prvFFM_DEC_OpenContainer(FFM_EasyObj *obj, const char *url, const AVInputFormat *format,
                                 const ffm::AnalysisBudget &budget);

// Opens the decoder of stream `video_index` into dec_ctx, with its frame and
// packet. 0, or 1 (no decoder: "Unsupported codec!" on standard error).
int32_t prvFFM_DEC_OpenDecoder(FFM_EasyObj *obj);

// Fills a clip-information record from an open container (FFM_easyGetInfo).
void prvFFM_DEC_FillInfo(const AVFormatContext *ctx, FFM_ClipInfo *info);

// ---- Reading (ffm_decode.cpp) -------------------------------------------------

// The next decoded frame (the decoder's own frame, dec_frame) with its width,
// height and AVPixelFormat. 0, or 1 at the end of the input.
int32_t prvFFM_DEC_ReadFrame(FFM_EasyObj *obj, AVFrame **frame, int32_t *width, int32_t *height,
                             int32_t *pixfmt);

// Scales a decoded frame for the output picture (options 1 and 2) and returns
// the picture holding the result: the output picture, or, where the scaler
// cannot write that one directly, the aligned stand-in `dec_scaled`. Null on
// failure.
AVFrame *prvFFM_DEC_ScaleFrame(FFM_EasyObj *obj, const AVFrame *frame);

// True when the output picture exists and matches the output options.
bool prvFFM_DEC_OutputFits(const FFM_EasyObj *obj);

// The next output picture: decoded, scaled, and turned by the rotation mode;
// its width, height and interface pixel format. 0, or 1 when there is none.
int32_t prvFFM_DEC_ReadVideoFrame(FFM_EasyObj *obj, AVFrame **picture, int32_t *width,
                                  int32_t *height, int32_t *pixfmt);

#endif

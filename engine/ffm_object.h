// The easy object's private layout and the engine's internal functions.
// Only engine/ and api/ include this header.
#ifndef FFM_OBJECT_H
#define FFM_OBJECT_H

#include <cstdint>

#include "engine/ffm_analysis.h"
#include "engine/ffm_budget.h"
#include "engine/ffm_rotate.h"
#include "ffm/ffm_easy.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

constexpr size_t kFFM_PathBytes = 512;

// Allocated with malloc and zero-filled as a whole by FFM_easyInit, freed with
// free by FFM_easyCleanup: every member must be valid when all its bytes are 0.
struct FFM_EasyObj {
    char inputfile[kFFM_PathBytes];   // option 0
    char outputfile[kFFM_PathBytes];  // option 8
    FFM_EncParam encparam;            // option 10

    // ---- Encoder side (opened by FFM_easyTransCode) ----
    const AVOutputFormat *outfmt;  // guessed from outputfile; not owned
    AVFormatContext *outctx;       // owned
    AVStream *video_st;            // owned by outctx
    AVFrame *picture;              // encoder input picture, packed, its buffer from enc_pool; owned
    AVFrame *enc_picture;          // option 10: the record's picture; the loop needs it; owned
    SwsContext *enc_sws;           // the loop's second scaler, into `picture`; owned
    AVCodecContext *enc_ctx;       // the output stream's encoder context; owned
    AVPacket *enc_packet;          // receives encoded packets; owned
    AVBufferPool *enc_pool;      // buffers for `picture`, recycled once the encoder lets go; owned
    int64_t enc_next_pts;        // index of the next picture handed to the encoder
    int32_t enc_quality;         // lambda put on every picture; 0 when the encoder ignores it
    int32_t enc_header_written;  // nonzero once the header is written: the trailer is due

    // ---- Settings ----
    int32_t encode;      // option 9
    int32_t out_width;   // option 2
    int32_t out_height;  // option 2
    int32_t out_pixfmt;  // option 1 (interface number)
    int32_t rotate;      // option 3
    int32_t transcode;   // option 5

    // ---- Decoder side (opened by option 0) ----
    AVFormatContext *inctx;     // owned
    AVIOContext *in_pb;         // the input's byte stream, opened by us; owned
    int32_t video_index;        // first video stream, -1 when none
    AVCodecContext *dec_ctx;    // decoder context of that stream; owned
    const AVCodec *dec_codec;   // not owned
    AVFrame *dec_frame;         // receives decoded pictures; owned
    AVFrame *out_picture;       // options 1, 2: scaled output with its own buffer; owned
    AVFrame *rot_picture;       // option 3: rotated output with its own buffer; owned
    AVPacket *packet;           // the demuxed packet; owned
    int32_t frame_finished;     // a frame was received by the last decode step
    SwsContext *dec_sws;        // decoded frame -> out_picture; owned
    prvFFM_RotateFn rotate_fn;  // option 3
    int32_t totalfilesize;      // low 32 bits of the input's size
    int32_t open_for_picture;   // set by the one-call grab before option 0: the open analyses
                                // only as far as the first picture needs
    int32_t analysis;           // how the open analysed the streams (FFM_AnalysisKind)

    FFM_ProcessNotifyCallback progress_cb;
    intptr_t progress_user;
    int32_t loop_running;  // the transcode loop runs: options and reads are refused

    ffm::budget::CallBudget budget;  // the open or read in progress

    // ---- Decode-loop state ----
    int32_t dec_draining;  // the end of the input was reached and the decoder told so
    int32_t dec_eof;       // the decoder has given out every frame
    int32_t dec_started;   // the first read has run (the early first picture is tried once)
    int32_t dec_restart;   // the decoder was drained after the first video packet, which
                           // `packet` still holds: the next read restarts it from there
    int32_t dec_skip;      // the restarted decoder repeats the early picture: drop it once
    int64_t dec_skip_pts;  // pts of that picture (AV_NOPTS_VALUE when unknown)
    int32_t dec_pending;   // `packet` holds the video stream's next packet, read but not decoded
    int32_t dec_held;      // dec_frame holds the first frame, decoded by the open: the first
                           // read hands it out
    AVFrame *dec_scaled;   // aligned scaler target, copied into out_picture, for
                           // packed rows the scaler would not fill; owned
};

// ---- Lifecycle and pictures ------------------------------------------------

// A frame whose planes lie packed in one av_malloc buffer (rows at width x bytes
// per pixel). `pixfmt` is an interface number. Null on any failure.
AVFrame *prvFFM_AllocPicture(int32_t pixfmt, int32_t width, int32_t height);

// Frees a picture made by prvFFM_AllocPicture (buffer first, then frame) and
// nulls the pointer. Does nothing for null.
void prvFFM_FreePicture(AVFrame **picture);

int32_t prvFFM_DEC_Close(FFM_EasyObj *obj);
void prvFFM_ENC_Close(FFM_EasyObj *obj);

// ---- Input -----------------------------------------------------------------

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

// ---- Reading ---------------------------------------------------------------

int32_t prvFFM_DEC_ReadFrame(FFM_EasyObj *obj, AVFrame **frame, int32_t *width, int32_t *height,
                             int32_t *pixfmt);
// Scales a decoded frame for the output picture (options 1 and 2) and returns
// the picture holding the result: the output picture, or, where the scaler
// cannot write that one directly, the aligned stand-in `dec_scaled`. Null on
// failure.
AVFrame *prvFFM_DEC_ScaleFrame(FFM_EasyObj *obj, const AVFrame *frame);

// True when the output picture exists and matches the output options.
bool prvFFM_DEC_OutputFits(const FFM_EasyObj *obj);

int32_t prvFFM_DEC_ReadVideoFrame(FFM_EasyObj *obj, AVFrame **picture, int32_t *width,
                                  int32_t *height, int32_t *pixfmt);

// ---- Encoding --------------------------------------------------------------

int32_t prvFFM_ENC_Open(FFM_EasyObj *obj, const char *name, const FFM_EncParam *param);
AVStream *prvFFM_ENC_AddVideoStream(FFM_EasyObj *obj, const FFM_EncParam *param, int32_t codec_id);
int32_t prvFFM_ENC_WriteVideoFrame(FFM_EasyObj *obj, const uint8_t *bytes, uint32_t count);

// The encoder's next input picture (`picture`, packed, its buffer from the
// pool and held by nobody else), for a caller that fills it in place; then
// prvFFM_ENC_SendPicture encodes it. Null without an open output or when no
// buffer is to be had (the write diagnostic is printed).
AVFrame *prvFFM_ENC_NextPicture(FFM_EasyObj *obj);
// Stamps and encodes `picture` as filled, and writes the packets that are
// ready: 1 without an open output or when a write failed, else 0.
int32_t prvFFM_ENC_SendPicture(FFM_EasyObj *obj);

// Writes the pictures the encoder still holds back (B-frames, look-ahead);
// run by prvFFM_ENC_Close before the trailer. Does nothing unless the output
// is open.
void prvFFM_ENC_Drain(FFM_EasyObj *obj);

#endif

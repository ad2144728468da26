// The encoder side of the easy object: the output file, its one video stream
// and encoder, the encoder's input picture, and the transcode loop's picture
// (option 10) and scaler. Opened by prvFFM_ENC_Open (ffm_output.cpp), fed by
// ffm_encode.cpp, finished by prvFFM_ENC_Close and closed by
// EncoderSide::close.
#ifndef FFM_ENCODER_H
#define FFM_ENCODER_H

#include <cstdint>

#include "engine/ffm_owned.h"
#include "ffm/ffm_easy.h"

namespace ffm {

struct EncoderSide {
    // ---- The output (FFM_easyTransCode) ----
    const AVOutputFormat *outfmt;  // guessed from the output name; not owned
    OutputPtr outctx;              // the output container
    AVStream *video_st;            // its video stream, owned by outctx
    CodecContextPtr enc_ctx;       // the stream's encoder
    PacketPtr enc_packet;          // receives encoded packets
    BufferPoolPtr input_pool;      // buffers of input_picture, recycled once the encoder
                                   // lets go of them
    FramePtr input_picture;        // the encoder's input picture: packed rows, its buffer
                                   // from input_pool
    int64_t next_pts;              // index of the next picture handed to the encoder
    int32_t quality;               // lambda put on every picture; 0 when the encoder ignores it
    int32_t header_written;        // nonzero once the header is written: the trailer is due

    // ---- The transcode loop ----
    PicturePtr enc_picture;  // option 10: a picture at the record's size and format
    ScalerPtr enc_sws;       // the loop's second scaler, into input_picture

    // True while the output is open: its header is written and everything a
    // picture needs exists.
    bool is_open() const;

    // Releases everything (no trailer: prvFFM_ENC_Close writes it first):
    // the encoder and its pictures, then the output (its file, then the
    // context), and returns every field to its zero state; a second call
    // does nothing.
    void close();
};

}  // namespace ffm

// ---- Opening the output (ffm_output.cpp) -------------------------------------

// Opens the output: container, stream, encoder, input picture, file, header.
// 0 when the header is written, 1 on any failure (its line is printed); what
// a failure leaves is released by prvFFM_ENC_Close.
int32_t prvFFM_ENC_Open(FFM_EasyObj *obj, const char *name, const FFM_EncParam *param);

// Adds the video stream with an encoder context set up from `param`. Null
// when there is none (the line-361 message is printed).
AVStream *prvFFM_ENC_AddVideoStream(FFM_EasyObj *obj, const FFM_EncParam *param, int32_t codec_id);

// ---- Pictures and packets (ffm_encode.cpp) -------------------------------------

// Sets up the encoder context `ctx` (not yet opened) from the record; `fmt`
// is the output's container.
void prvFFM_ENC_Configure(AVCodecContext *ctx, const FFM_EncParam &param,
                          const AVOutputFormat *fmt);

// Makes the encoder's input picture and its buffer pool for the opened
// encoder. False when they cannot be made.
bool prvFFM_ENC_MakeInputPicture(ffm::EncoderSide &enc);

// Copies `count` bytes of one picture into the encoder's input picture,
// encodes it and writes what is ready: 1 without an open output, for more
// bytes than the picture holds, or when a write failed; else 0.
int32_t prvFFM_ENC_WriteVideoFrame(FFM_EasyObj *obj, const uint8_t *bytes, uint32_t count);

// The encoder's next input picture (packed, its buffer held by nobody else),
// for a caller that fills it in place; then prvFFM_ENC_SendPicture encodes
// it. Null without an open output or when no buffer is to be had (the write
// diagnostic is printed).
AVFrame *prvFFM_ENC_NextPicture(FFM_EasyObj *obj);

// Stamps and encodes the input picture as filled, and writes the packets
// that are ready: 1 without an open output or when a write failed, else 0.
int32_t prvFFM_ENC_SendPicture(FFM_EasyObj *obj);

// Writes the pictures the encoder still holds back (B-frames, look-ahead);
// run by prvFFM_ENC_Close before the trailer. Does nothing unless the output
// is open.
void prvFFM_ENC_Drain(FFM_EasyObj *obj);

// Readies an encoded packet for the muxer: a packet the encoder left without
// a duration lasts one picture (1 in `enc_tb`, the encoder's time base of one
// picture), then its times are rescaled to the stream's time base `st_tb`
// and it is given to stream `index`. The packets' durations come from here.
void prvFFM_ENC_StampPacket(AVPacket *pkt, AVRational enc_tb, AVRational st_tb, int index);

#endif

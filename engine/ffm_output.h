// The encoder side: an output file in the container guessed from its name,
// with one video stream in the codec FFmpeg guesses for that name, encoded at
// a fixed quantiser from the caller's FFM_EncParam record; the encoder's
// input picture; and the packets it gives back. Opened by open
// (ffm_output.cpp), fed by next_picture/send or write (ffm_encode.cpp),
// finished by finish and released by close.
//
// Timing: every picture carries its index as pts in the time base
// 1/frame_rate, and every packet gets a duration of one picture before it is
// rescaled to the stream's time base, which the muxer may have replaced while
// writing the header. Pictures the encoder holds back (B-frames, look-ahead)
// are drained by finish before the trailer.
#ifndef FFM_OUTPUT_H
#define FFM_OUTPUT_H

#include <cstdint>

#include "common/ffm_text.h"
#include "engine/ffm_owned.h"
#include "engine/ffm_status.h"
#include "ffm/ffm_easy.h"

namespace ffm {

class Output {
  public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { close(); }

    // Opens the output: container, stream, encoder, input picture, file,
    // header. One open per output: a second is refused. What a failed open
    // made stays until close (or finish, which releases it too).
    Status open(const FilePath &name, const FFM_EncParam &param);
    // True once open has started (it may have failed part-way).
    bool was_opened() const { return outctx_ != nullptr; }
    // True while the output is open: its header is written and everything a
    // picture needs exists.
    bool is_open() const;

    // The encoder's next input picture (packed, its buffer held by nobody
    // else), for a caller that fills it in place; then send encodes it.
    Status next_picture(AVFrame **picture);
    // Stamps and encodes the input picture as filled, and writes the packets
    // that are ready. write_failed when a packet could not be written (it is
    // lost; the output stays open).
    Status send();
    // Copies `count` bytes of one picture into the input picture and sends
    // it. Refused (no_output, refused) before anything changes without an
    // open output or for more bytes than the picture holds.
    Status write(const uint8_t *bytes, uint32_t count);

    // Finishes the file: drains the encoder, writes the trailer when the
    // header was written, then releases everything. The first failure on the
    // way is the result; the output is released all the same.
    Status finish();
    // Releases everything without a trailer; a second call does nothing.
    void close();

    // The encoder, for what it was set up with; null while closed.
    const AVCodecContext *encoder() const { return enc_ctx_.get(); }
    // The transcode loop's second scaler, into the input picture; it lives as
    // long as the output.
    ScalerPtr &loop_scaler() { return loop_sws_; }
    // The aligned stand-in for input pictures the scaler cannot write
    // directly (odd widths); likewise.
    FramePtr &loop_stand_in() { return loop_stand_in_; }

  private:
    friend class OutputAccess;  // tests

    Status add_video_stream(const FFM_EncParam &param, AVCodecID codec_id);
    bool make_input_picture();
    bool take_writable_buffer();
    Status write_ready_packets();
    Status drain();

    const AVOutputFormat *outfmt_ = nullptr;  // guessed from the output name; not owned
    OutputPtr outctx_;                        // the output container
    AVStream *video_st_ = nullptr;            // its video stream, owned by outctx_
    CodecContextPtr enc_ctx_;                 // the stream's encoder
    PacketPtr enc_packet_;                    // receives encoded packets
    BufferPoolPtr input_pool_;     // buffers of input_picture_, recycled once the encoder lets go
    FramePtr input_picture_;       // the encoder's input picture: packed rows, from input_pool_
    int64_t next_pts_ = 0;         // index of the next picture handed to the encoder
    int32_t quality_ = 0;          // lambda put on every picture; 0 when the encoder ignores it
    bool header_written_ = false;  // the trailer is due
    ScalerPtr loop_sws_;
    FramePtr loop_stand_in_;
};

// Sets up the encoder context `ctx` (not yet opened) from the record; `fmt`
// is the output's container.
void configure_encoder(AVCodecContext *ctx, const FFM_EncParam &param, const AVOutputFormat *fmt);

// Readies an encoded packet for the muxer: a packet the encoder left without
// a duration lasts one picture (1 in `enc_tb`, the encoder's time base of one
// picture), then its times are rescaled to the stream's time base `st_tb`
// and it is given to stream `index`. The packets' durations come from here.
void stamp_packet(AVPacket *pkt, AVRational enc_tb, AVRational st_tb, int index);

}  // namespace ffm

#endif

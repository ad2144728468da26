// The encoder side: an output file in the container guessed from its name,
// with one video stream in the codec FFmpeg guesses for that name, encoded at
// a fixed quantiser from the caller's FFM_EncParam record; the encoder's
// input picture; and the packets it gives back. Opened by open
// (ffm_output.cpp), fed by next_picture/send or write (ffm_encode.cpp),
// finished by finish and released by close.
//
// Timing: the encoder's clock ticks once a picture at the output's rate (the
// record's frame_rate, or OutputOptions::rate), or finer where
// OutputOptions::tick says so, and every picture is stamped with its tick:
//
// - A picture of the caller's own (write, send) takes the next tick: one
//   picture a tick.
// - A picture with a time of its own (send_at, the transcode loop) takes the
//   tick of that time. One that falls on a tick an earlier picture took is
//   left out. Each lasts until the next one's tick, and the last one until
//   the end given by end_at. In a container that keeps no timestamps (raw
//   streams, YUV4MPEG) or counts pictures (Ogg's Theora) the picture before a
//   gap is repeated on every tick of it, so that the pictures keep their
//   times at a constant rate, and the last one until its end. Elsewhere a
//   last picture that lasts longer than one picture at the output's rate is
//   repeated for the last such time, as not every container keeps the last
//   packet's duration.
//
// Every packet carries the duration of its picture, rescaled to the stream's
// time base, which the muxer may have replaced while writing the header.
// Pictures the encoder holds back (B-frames, look-ahead) are drained by
// finish before the trailer.
//
// Shape: the encoder takes the record's pixel format where it can at the
// record's size. Where that format's chroma subsampling does not divide the
// size (4:2:0 at an odd width) and the encoder has a format that does, it
// gets that one; where it has none and refuses the size, the picture is
// padded to the next size the subsampling divides, its last column and row
// repeated. The record's layout stays what write takes; the pictures are
// converted on the way. The sample aspect ratio of OutputOptions goes to the
// encoder and the container.
#ifndef FFM_OUTPUT_H
#define FFM_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ffm_text.h"
#include "engine/ffm_owned.h"
#include "engine/ffm_status.h"
#include "ffm/ffm_easy.h"

namespace ffm {

// What an output takes beyond the caller's record.
struct OutputOptions {
    // Pictures a second, as the encoder and the container are told;
    // {0, 1}: the record's whole frame_rate.
    AVRational rate{0, 1};
    // One tick of the encoder's clock, its time base; {0, 1}: one picture at
    // `rate`. Finer, it keeps the times of pictures that are not evenly
    // spaced (fine_tick).
    AVRational tick{0, 1};
    // The shape of the encoded pictures' samples, for the encoder and the
    // container; {0, 1}: not known (they are shown square).
    AVRational sample_aspect{0, 1};
    // The encoder; null: FFmpeg's encoder for the codec it guesses from the
    // output's name.
    const AVCodec *encoder = nullptr;
};

// What was written, in ticks of the encoder's clock.
struct OutputTimeline {
    int64_t pictures = 0;        // pictures encoded, repeats included
    int64_t repeated = 0;        // of those, repeats of the picture before (see above)
    int64_t dropped = 0;         // pictures left out: their tick was an earlier picture's
    int64_t shortened = 0;       // gaps between pictures cut to the longest the output takes
    int64_t cut = 0;             // the ticks they lost in all
    int64_t end = 0;             // where the last picture ends
    bool constant_rate = false;  // the container holds one picture a tick
};

// Pictures the encoder has not given back yet, most of them B-frames and
// look-ahead, whose durations the output keeps; the list is made once and
// never grows past this.
constexpr size_t kEncoderDurationsKept = 512;

class Output {
  public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { close(); }

    // Opens the output: container, stream, encoder, input picture, file,
    // header. One open per output: a second is refused. What a failed open
    // made stays until close (or finish, which releases it too).
    Status open(const FilePath &name, const FFM_EncParam &param, const OutputOptions &options = {});
    // True once open has started (it may have failed part-way).
    bool was_opened() const { return outctx_ != nullptr; }
    // True while the output is open: its header is written and everything a
    // picture needs exists.
    bool is_open() const;

    // The encoder's next input picture at the record's size, in the
    // encoder's pixel format (packed, its buffer held by nobody else), for a
    // caller that fills it in place; then send or send_at encodes it.
    Status next_picture(AVFrame **picture);
    // Encodes the input picture as filled at the next tick, and writes the
    // packets that are ready. write_failed when a packet could not be
    // written (it is lost; the output stays open).
    Status send();
    // The same at `tick`, the picture's own time on the encoder's clock
    // counted from the first picture's. The picture is encoded once the next
    // one's tick (or end_at) tells how long it lasts.
    Status send_at(int64_t tick);
    // The last picture given to send_at lasts until `tick` (at least one
    // tick); it is encoded now.
    Status end_at(int64_t tick);
    // Copies `count` bytes of one picture in the record's pixel format and
    // size into the input picture and sends it. Refused (no_output, refused)
    // before anything changes without an open output or for more bytes than
    // such a picture holds.
    Status write(const uint8_t *bytes, uint32_t count);
    // Scales `h` rows of a w x h picture in `fmt` into the encoder's next
    // input picture, for send or send_at; the scaler is made on the first
    // picture and anew only when the pictures change.
    Status convert_in(const uint8_t *const data[], const int linesize[], int w, int h,
                      AVPixelFormat fmt);

    // Finishes the file: encodes a picture still waiting for its end, drains
    // the encoder, writes the trailer when the header was written and closes
    // the file. The first failure on the way is the result: a packet lost
    // (write_failed), the trailer or the file's last bytes or its close
    // (trailer_failed). The output is released all the same.
    Status finish();
    // Releases everything without a trailer; a second call does nothing.
    void close();

    // The encoder, for what it was set up with (its format and size: the
    // record's size, or the padded one); null while closed.
    const AVCodecContext *encoder() const { return enc_ctx_.get(); }
    // True when the encoder's pictures are larger than the record's, padded.
    bool padded() const { return padded_; }
    // One tick of the encoder's clock; {0, 1} while closed.
    AVRational tick() const;
    // What was written so far.
    const OutputTimeline &timeline() const { return timeline_; }

  private:
    friend class OutputAccess;  // tests

    Status add_video_stream(const FFM_EncParam &param, const AVCodec *encoder, AVCodecID codec,
                            const OutputOptions &options);
    Status open_encoder(const AVCodec *encoder, const FFM_EncParam &param,
                        const OutputOptions &options);
    bool make_input_picture();
    bool take_writable_buffer();
    void fill_padding();
    Status encode(AVFrame *picture, int64_t pts, int64_t duration);
    Status release_held(int64_t until, bool last = false);
    int64_t after_gaps(int64_t tick);
    Status write_ready_packets();
    Status drain();
    Status check_file(const char *what, Code code);
    void remember_duration(int64_t pts, int64_t duration);
    int64_t take_duration(int64_t pts);

    const AVOutputFormat *outfmt_ = nullptr;  // guessed from the output name; not owned
    OutputPtr outctx_;                        // the output container
    AVStream *video_st_ = nullptr;            // its video stream, owned by outctx_
    CodecContextPtr enc_ctx_;                 // the stream's encoder
    PacketPtr enc_packet_;                    // receives encoded packets
    BufferPoolPtr input_pool_;  // buffers of input_picture_, recycled once the encoder lets go
    FramePtr input_picture_;    // the encoder's input picture: packed rows, from input_pool_
    FramePtr content_;          // a view of input_picture_ at the record's size (padding)
    FramePtr held_;             // a picture of send_at waiting for its end
    int64_t held_pts_ = 0;
    // The record's pictures, as write takes them, where the encoder's differ.
    AVPixelFormat record_fmt_ = AV_PIX_FMT_NONE;
    int record_width_ = 0, record_height_ = 0;
    FramePtr record_picture_;
    // The scaler into the input picture, and its aligned stand-in for input
    // pictures it cannot write directly (odd widths).
    ScalerPtr sws_;
    FramePtr stand_in_;
    bool padded_ = false;
    int64_t picture_ticks_ = 1;    // one picture at the output's rate, in ticks
    int64_t next_pts_ = 0;         // the first tick the next picture may take
    int64_t longest_gap_ = 0;      // the most ticks a picture may last; 0: no limit
    int64_t cut_ = 0;              // ticks left out of earlier gaps, taken off later times
    int32_t quality_ = 0;          // lambda put on every picture; 0 when the encoder ignores it
    bool header_written_ = false;  // the trailer is due
    // The durations of pictures in the encoder, by pts, until their packets come out.
    std::vector<std::pair<int64_t, int64_t>> durations_;
    OutputTimeline timeline_;
};

// Sets up the encoder context `ctx` (not yet opened) from the record; `fmt`
// is the output's container, `rate` the pictures a second ({0, 1}: the
// record's frame_rate) and `tick` the clock's ({0, 1}: one picture at `rate`).
void configure_encoder(AVCodecContext *ctx, const FFM_EncParam &param, const AVOutputFormat *fmt,
                       AVRational rate = {0, 1}, AVRational tick = {0, 1});

// True when `encoder` takes pictures in `fmt` (at some size).
bool encoder_takes(const AVCodec *encoder, AVPixelFormat fmt);

// Why an encoder may refuse a size in `fmt`: chroma planes of half the width
// or height need it even. Empty when the size suits the format.
std::string size_problem(AVPixelFormat fmt, int width, int height);

// The most ticks one picture may last in an output in `fmt` encoded by
// `enc`, whose stream's time base the header has fixed at `stream_tb`; 0: no
// limit.
int64_t longest_gap(const AVOutputFormat *fmt, const AVCodecContext *enc, AVRational stream_tb);

// True when the container `fmt` holds one picture a tick rather than each
// picture's time: raw streams (no timestamps), YUV4MPEG, Ogg (whose Theora
// positions count pictures).
bool holds_constant_rate(const AVOutputFormat *fmt);

// The finest clock for pictures of a stream whose time base is `stream_tb`,
// at `rate` pictures a second, in container `fmt` with codec `codec`: the
// stream's own time base where the container keeps each picture's time and
// the codec takes any clock, with terms of 16 bits (as MPEG-4's needs);
// else one picture at `rate`. AVI keeps a time only as a count of pictures
// at its rate, and MPEG-1 and MPEG-2 video take standard rates only.
AVRational fine_tick(const AVOutputFormat *fmt, AVCodecID codec, AVRational rate,
                     AVRational stream_tb);

// Readies an encoded packet for the muxer: a packet the encoder left without
// a duration lasts one tick (1 in `enc_tb`, the encoder's time base), then
// its times are rescaled to the stream's time base `st_tb`
// and it is given to stream `index`.
void stamp_packet(AVPacket *pkt, AVRational enc_tb, AVRational st_tb, int index);

// The pixel format of `encoder`'s own that comes closest to `wanted` among
// those whose chroma subsampling divides width x height; `wanted` itself
// when it is one of them (or the encoder takes any format). AV_PIX_FMT_NONE
// when no format of the encoder fits that size. With `interface_only`, only
// formats with an interface number count.
AVPixelFormat fitting_format(const AVCodec *encoder, AVPixelFormat wanted, int width, int height,
                             bool interface_only);

// True when the chroma subsampling of `fmt` divides width x height.
bool size_fits(AVPixelFormat fmt, int width, int height);

}  // namespace ffm

#endif

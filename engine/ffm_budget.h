// What one call may spend on an input. Media files are outside input, and a
// host draws the first frame of every clip a user drops into it, in its own
// (often 32-bit) process, where 2 GiB of address space is all there is. These
// budgets keep every call well inside a quarter of that, whatever the file
// declares:
//
// - Pictures: at most kMaxPixels (8K UHD, 7680 x 4320) wherever a picture is
//   made: the output, rotation and encoder pictures of the options, the
//   encoder, the decoder (FFmpeg's own pixel limit, max_pixels) and the
//   decoders the open's analysis runs. A first video stream larger than that
//   is refused when the input is opened.
// - The decoder's pictures: the reference pictures a stream declares, plus the
//   one being decoded, must fit kDecoderBytes. FFmpeg reports the reference
//   count once it has decoded the first packet; a stream over the budget
//   gives no picture.
// - Container tables: an MP4 or QuickTime file may declare at most one sample
//   per byte of the file and kMaxSamples in all, no table may declare more
//   entries than its box holds, and its movie header may not be compressed
//   (ffm_box_tables.cpp). FFmpeg's demuxer for these files builds its whole
//   index while opening and does not apply the format context's
//   max_index_size. In an AVI file's header, no chunk that the demuxer
//   allocates for (text tags, codec set-up data) may run past the end of the
//   file (ffm_riff_chunks.cpp).
// - Input per call: an open fails, and a read ends as at the end of the
//   input, once it has read kInputBytes without a picture or run for
//   kCallMicroseconds, through FFmpeg's interrupt callback.
#ifndef FFM_BUDGET_H
#define FFM_BUDGET_H

#include <cstdint>
#include <string>

#include "engine/ffm_status.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ffm::budget {

// ---- Pictures ----------------------------------------------------------------

// 8K UHD: 33,177,600 pixels; a BGRA picture of that size takes 127 MiB.
constexpr int64_t kMaxPixels = int64_t{7680} * 4320;

// True for a picture of positive size within kMaxPixels.
bool picture_fits(int64_t width, int64_t height);

// over_budget for a stream whose known size is beyond the budget (an unknown
// size passes: nothing can be made of it either).
Status stream_size_fits(const AVCodecParameters *par);

// Puts the picture budget on a codec context before it is opened: a decoder
// then refuses larger pictures, and an encoder does not open for them.
void limit_pictures(AVCodecContext *ctx);

// Per-stream options for avformat_find_stream_info that put the picture
// budget on the video decoders the analysis opens (and on those of streams
// of a type not known yet). Streams the analysis itself discovers are opened
// by FFmpeg without options.
class AnalysisOptions {
  public:
    explicit AnalysisOptions(const AVFormatContext *ctx);
    ~AnalysisOptions();
    AnalysisOptions(const AnalysisOptions &) = delete;
    AnalysisOptions &operator=(const AnalysisOptions &) = delete;
    AVDictionary **get() { return dicts_; }

  private:
    AVDictionary **dicts_ = nullptr;
    unsigned count_ = 0;
};

// ---- The decoder's pictures --------------------------------------------------

// 288 MiB: a level-conformant 8K H.264 stream (5 reference pictures of 47.5 MiB
// in 8-bit 4:2:0) with the picture being decoded.
constexpr int64_t kDecoderBytes = int64_t{288} << 20;

// over_budget when the reference pictures the decoder reports, and the one
// being decoded, would not fit kDecoderBytes at its picture size.
Status decoder_pictures_fit(const AVCodecContext *dec);

// ---- Container tables ----------------------------------------------------------

// 4,194,304 samples: about ten hours of 60 fps video with its audio. FFmpeg
// keeps about 36 bytes per sample (index entry, composition offset, size).
constexpr uint64_t kMaxSamples = uint64_t{1} << 22;

// For a file that `format` (the demuxer probed for it) reads as MP4 or
// QuickTime, or as AVI: reads its header from `pb` and returns false when it
// declares more than the limits above, with the reason in `why`, leaving `pb`
// at the start of the file. Files of every other kind pass at once, untouched.
bool container_tables_fit(AVIOContext *pb, const AVInputFormat *format, std::string *why);

// ---- Input per call ----------------------------------------------------------

// 96 MiB of input without a picture, and 3 s, per open and per read. The
// bytes are more than an open reads on its way to a late first picture: up to
// 32 MiB looking for it, FFmpeg's own analysis, then up to 32 MiB of packets
// more (ffm_analysis.cpp); the time is over twice what an 8K H.264 open takes.
constexpr int64_t kInputBytes = int64_t{96} << 20;
constexpr int64_t kCallMicroseconds = 3000000;

// The budget of the call in progress on one input: an open, or a read.
// Its interrupt callback is handed to the input's byte stream and container.
class CallBudget {
  public:
    // Starts a call: its time (`microseconds`) runs from now, and the bytes
    // it may read count from what `pb` (the input's byte stream; null before
    // it is open) has read so far.
    void start(const AVIOContext *pb, int64_t microseconds = kCallMicroseconds);
    // The byte stream opened during the call: its bytes count from here.
    void watch(const AVIOContext *pb);
    // True when the call in progress went over its budget.
    bool spent() const { return spent_ != Spent::no; }
    // Which limit it went over, in words ("" while within the budget).
    std::string why() const;
    // The interrupt callback; this budget must stay where it is while in use.
    AVIOInterruptCB callback() { return AVIOInterruptCB{&CallBudget::interrupt, this}; }

  private:
    static int interrupt(void *opaque);
    const AVIOContext *pb_ = nullptr;
    int64_t deadline_ = 0;   // av_gettime_relative() after which the call ends
    int64_t read_mark_ = 0;  // the byte stream's bytes_read at the start of the call
    enum class Spent { no, bytes, time } spent_ = Spent::no;
};

}  // namespace ffm::budget

#endif

// What one call may spend on an input. Media files are outside input, and a
// host draws the first frame of every clip a user drops into it, in its own
// (often 32-bit) process, where 2 GiB of address space is all there is. Each
// budget is derived from what real footage needs, so that no legitimate file
// is turned away, and stops whatever a file declares beyond that, before the
// expensive work:
//
// - Pictures: at most kMaxPixels (HEVC level 6's largest picture, 8192 x
//   4352) wherever a picture is made: the output, rotation and encoder
//   pictures of the options, the encoder, the decoder (FFmpeg's own pixel
//   limit, max_pixels) and the decoders the open's analysis runs. A first
//   video stream larger than that is refused when the input is opened.
// - The decoder's pictures: what the decoder will hold, counted before it
//   decodes anything (from the stream's parameter sets where it declares
//   them): one picture for intra-only codecs, two for those that keep the
//   last one, an H.264 stream's references plus one, an HEVC stream's
//   decoded picture buffer. At most kMaxDecoderBytes, and kDecoderBytes for a
//   stream declaring more than its level allows.
// - Container headers: an MP4 or QuickTime file may declare at most one
//   sample per byte of the file and kMaxSamples in all (fragments a complete
//   segment index covers are not counted: the demuxer reads them as it goes),
//   no table may declare more entries than its box holds, and its movie
//   header may not be compressed (ffm_box_tables.cpp). In an AVI file's
//   header, no chunk that the demuxer allocates for may run past the end of
//   the file (ffm_riff_chunks.cpp). A Matroska file's attachments, which the
//   demuxer reads whole while opening, may take kMaxAttachmentBytes
//   (ffm_mkv_attachments.cpp).
// - Input per call: an open fails, and a read ends as at the end of the
//   input, once it has read kInputBytes without a picture or used
//   kCallCpuMicroseconds of the calling thread's processor time (more for
//   pictures larger than kTimeBaseArea), through FFmpeg's interrupt callback
//   and between the packets the decoder is given. Bytes the header walk has
//   vetted (the tables, the demuxer's refill at each fragment, the
//   attachments) and one packet of an uncompressed picture are allowed on
//   top.
//
// Every refusal is an over_budget status whose cause names the budget in the
// user's terms ("its tables declare 9.6 M samples; this library reads at
// most 9.5 M").
#ifndef FFM_BUDGET_H
#define FFM_BUDGET_H

#include <cstdint>
#include <string>

#include "engine/ffm_parameter_sets.h"
#include "engine/ffm_status.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ffm::budget {

// Numbers in refusals: "288.0 MiB", "9.6 M".
std::string mebibytes(int64_t bytes);
std::string millions(uint64_t n);

// ---- Pictures ----------------------------------------------------------------

// HEVC level 6's largest picture: 35,651,584 pixels, 8192 x 4352 (so cinema
// 8K, 8192 x 4320, and 8192 x 4096 360-degree video, and 8K UHD). A BGRA
// picture of that size takes 136 MiB.
constexpr int64_t kMaxPixels = 35651584;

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

// The most a decoder may hold: six pictures of 8192 x 4320 at 10 bits 4:2:0,
// what an HEVC level-6 stream at that size may keep (an H.264 level-6 stream
// at 8K UHD keeps at most five references and the current picture, 597 MB):
// 607.5 MiB.
constexpr int64_t kMaxDecoderBytes = 6 * int64_t{8192} * 4320 * 3;

// What a stream declaring more pictures than its level allows (or a level
// the tables do not know) may hold: 288 MiB, as much as a level-conformant 8K
// 8-bit H.264 stream (5 references of 47.5 MiB and the current picture).
constexpr int64_t kDecoderBytes = int64_t{288} << 20;

// What the set-up data of the stream of decoder `dec` declares of its
// pictures (H.264's and HEVC's sequence parameter set), read once as the
// decoder opens.
struct StreamSetup {
    int nal_length_size = 0;  // of the NAL units in its packets; 0: start codes
    bool declared = false;    // the set-up data holds a sequence parameter set
    SequencePictures seq;     // what that declares
};
StreamSetup read_stream_setup(const AVCodecContext *dec);

// over_budget when the pictures the decoder of `dec` will hold do not fit,
// counted as the header comment says. Before a packet is decoded `pkt` is
// that packet (a keyframe may carry parameter sets of its own); null counts
// from the stream's set-up data `setup`, or else from the decoder's own
// report (references, level, pixel format).
Status decoder_pictures_fit(const AVCodecContext *dec, const StreamSetup &setup,
                            const AVPacket *pkt = nullptr);
// The same with the set-up data read anew.
Status decoder_pictures_fit(const AVCodecContext *dec, const AVPacket *pkt = nullptr);

// ---- Container headers ---------------------------------------------------------

// A day of 60 fps video with 48 kHz AAC (46.875 frames a second) declares
// 9,234,000 samples; 9.5 M leaves room for a track more (timecode, metadata).
// FFmpeg keeps 36 bytes and more per sample (index entry, size, time and
// chunk tables): about 400 MiB in a 32-bit process at this count.
constexpr uint64_t kMaxSamples = 9500000;

// FFmpeg's Matroska demuxer reads every attachment while opening and keeps it
// twice (the element read and the attachment stream's copy), three times while
// the streams are analysed: 115 MB of fonts peak at 380 MiB in a 32-bit
// process. 128 MiB holds the largest font collections of subtitled video.
constexpr int64_t kMaxAttachmentBytes = int64_t{128} << 20;

// What a header check found.
struct HeaderCheck {
    std::string refusal;       // empty: the header fits
    int64_t vetted_bytes = 0;  // bytes the demuxer's open may read that the walk vetted
    bool fits() const { return refusal.empty(); }
};

// For a file that `format` (the demuxer probed for it) reads as MP4 or
// QuickTime, AVI or Matroska: reads its header from `pb` and checks it,
// leaving `pb` at the start of the file. Files of every other kind pass at
// once, untouched.
HeaderCheck check_header(AVIOContext *pb, const AVInputFormat *format);

// ---- The further analysis ------------------------------------------------------

// Where FFmpeg's own analysis (5 s of stream time, 7 s for program and
// transport streams, and 5 MB of packets) leaves the first video stream's
// size unknown, the open analyses further (ffm_analysis.cpp): video that
// starts late behind audio, or whose first keyframe comes late in a busy
// multiplex cut in mid-GOP. The bytes bound the packets held meanwhile (they
// stay buffered for the reads that follow): 48 MiB reach the next keyframe of
// a 90 Mbit/s multiplex with keyframes every 4 s. The stream time costs
// nothing of its own beside them: ten minutes reach video starting far behind
// its audio.
constexpr int64_t kAnalysisBytes = int64_t{48} << 20;
constexpr int64_t kAnalysisMicroseconds = int64_t{600} * 1000000;

// ---- Input per call ----------------------------------------------------------

// 96 MiB of input without a picture per open and per read: more than an open
// reads on its way to a late first picture (up to 32 MiB looking for it,
// FFmpeg's own analysis, then up to 48 MiB of packets more: ffm_analysis.cpp).
constexpr int64_t kInputBytes = int64_t{96} << 20;

// 3 s of the calling thread's processor time per call, for pictures of up to
// kTimeBaseArea (DCI 4K); larger pictures get time in proportion to their
// area (8K UHD 11.25 s, 8192 x 4352 12.1 s): one 8K 16-bit RGB JPEG 2000
// picture took 3.3 s to decode where the budgets were measured, and a probe
// decodes it once.
constexpr int64_t kCallCpuMicroseconds = 3000000;
constexpr int64_t kTimeBaseArea = int64_t{4096} * 2160;

// The bytes of one packet of a stream whose codec stores pictures
// uncompressed (r210, v210, raw video, ...), at its size within the picture
// budget; 0 for every other stream.
int64_t uncompressed_picture_bytes(const AVCodecParameters *par);

// The budget of the call in progress on one input (an open, or a read), and
// what the input itself adds to every call's budget. Its interrupt callback
// is handed to the input's byte stream and container.
class CallBudget {
  public:
    // ---- One call ----
    // Starts a call: its processor time counts from now, and the bytes it
    // may read from what `pb` (the input's byte stream; null before it is
    // open) has read so far.
    void start(const AVIOContext *pb);
    // The byte stream opened during the call: its bytes count from here.
    void watch(const AVIOContext *pb);
    // The container's header is about to be read (again): what the header
    // walk vetted is allowed once more in this call.
    void container_opening() { allowance_ += vetted_; }
    // Checks the call now, as the interrupt callback does (for the decode
    // loop, which reads no input while the decoder works); true once it went
    // over its budget, and it stays so.
    bool check();
    // True when the call in progress went over its budget.
    bool spent() const { return spent_ != Spent::no; }
    // Which limit it went over, in words ("" while within the budget).
    std::string why() const;
    // The interrupt callback; this budget must stay where it is while in use.
    AVIOInterruptCB callback() { return AVIOInterruptCB{&CallBudget::interrupt, this}; }

    // ---- The input ----
    // The header walk vetted `bytes` of what the demuxer's open reads.
    void header_vetted(int64_t bytes) { vetted_ = bytes; }
    // The container was opened, or its streams analysed: the first video
    // stream's size scales the time, and a packet of an uncompressed picture
    // is allowed.
    void follow_streams(const AVFormatContext *ctx);
    // The size that scales the time.
    void picture(int64_t width, int64_t height);

    // ---- The limits ----
    int64_t byte_limit() const { return kInputBytes + packet_ + allowance_; }
    int64_t time_limit() const;
    // The check itself at `cpu_us` of the thread's processor time and
    // `bytes` read by the byte stream so far.
    bool over(int64_t cpu_us, int64_t bytes);
    // Starts a call at `cpu_us` and `bytes`.
    void start_at(int64_t cpu_us, int64_t bytes);

  private:
    static int interrupt(void *opaque);
    const AVIOContext *pb_ = nullptr;
    // The input's.
    int64_t vetted_ = 0;  // header bytes the walk vetted
    int64_t packet_ = 0;  // one uncompressed picture
    int64_t area_ = 0;    // the first video stream's pixels
    // The call's.
    int64_t cpu_start_ = 0;  // the thread's processor time at the start
    int64_t read_mark_ = 0;  // the byte stream's bytes_read at the start
    int64_t allowance_ = 0;  // vetted bytes allowed in this call
    enum class Spent { no, bytes, time } spent_ = Spent::no;
};

}  // namespace ffm::budget

#endif

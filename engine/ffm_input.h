// The decoder side: an input file, its container and the decoder of its
// first video stream, and the decoded frames read from it one after another.
//
// Opening reads that one file and nothing else (ffm_demuxer.h) within the
// budgets on hostile input (ffm_budget.h): every open and every read is one
// call with a budget of its own, started by start_call. Operations are spread
// over a few sources: ffm_input.cpp (open, close, clip information),
// ffm_analysis.cpp (how far the open analyses the streams), ffm_decode.cpp
// (frames) and ffm_seek.cpp (the picture at a position).
#ifndef FFM_INPUT_H
#define FFM_INPUT_H

#include <cstdint>
#include <string>

#include "common/ffm_text.h"
#include "engine/ffm_budget.h"
#include "engine/ffm_owned.h"
#include "engine/ffm_status.h"
#include "ffm/ffm_easy.h"

namespace ffm {

// Checks that `path` names a regular file that can be read and is not empty,
// and gives its size. Codes: bad_name (a name that did not convert),
// no_such_file, access_denied, not_a_file, empty_file (with the size, 0,
// written).
Status check_input_file(const FilePath &path, uint64_t *size);

// Fills a clip-information record from an open container: the whole record
// is written, zero where the container says nothing.
void fill_clip_info(const AVFormatContext *ctx, FFM_ClipInfo *info);

// How far an open analyses the streams.
enum class OpenFor {
    information,    // FFmpeg's full analysis, as the clip information reports it
    first_picture,  // only as far as the first picture needs: where that picture
                    // tells what the analysis would, it is decoded at once and
                    // the first read hands it out
};

// A position in the video, for seek_picture.
struct SeekTarget {
    bool percent = false;  // `value` is a share of the video's duration, 0 to 100
    double value = 0;      // seconds from the start of the video stream, or percent
};

// What seek_picture did.
struct SeekReport {
    double asked = 0;            // the position asked for, seconds from the video's start
    double time = 0;             // where the frame handed out lies, likewise
    int64_t timestamp = 0;       // the same in the video stream's time base
    const char *method = "";     // how it was reached: "seek", "byte seek" or "reading"
    AVRational time_base{0, 1};  // of the video stream
    int64_t start = 0;           // the video's start, in that time base
    int64_t picture = 1;         // one picture's duration, in that time base
};

class Input {
  public:
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input() { close(); }

    // Opens the container and the decoder of its first video stream. One open
    // per input; a second is refused.
    Status open(const FilePath &path, OpenFor how);
    bool is_open() const { return inctx_ && dec_ctx_; }
    // True once the container is open, even when its video is not usable.
    bool has_container() const { return inctx_ != nullptr; }

    // Fills a clip-information record from the open container.
    void fill_info(FFM_ClipInfo *info) const { fill_clip_info(inctx_.get(), info); }

    // Starts the budget of one call (an open starts its own).
    void start_call() { budget_.start(in_pb_.get()); }

    // The next decoded frame of the first video stream, owned by the input
    // and valid until the next read. end_of_input when there is none; the
    // budget of the call in progress ends a read as at the end of the input.
    Status next_frame(AVFrame **frame);

    // The first frame at or after `target`, owned by the input as a read's
    // frame is: by a seek when the container seeks well, else by bytes, else
    // reading from the start. Every picture decoded on the way is a read with
    // a budget of its own. A time past the end is refused (end_of_input); a
    // share of the duration takes the last picture. Reads afterwards go on
    // from there.
    Status seek_picture(const SeekTarget &target, AVFrame **frame, SeekReport *report);

    // The container, for facts beyond the clip information; null when closed.
    const AVFormatContext *container() const { return inctx_.get(); }
    // The first video stream, null when there is none.
    const AVStream *video_stream() const;
    // The offset in the file up to which bytes have been read into the
    // input's buffer.
    int64_t read_position() const;
    // Where the video read so far ends, in its stream's time base: the
    // latest end (time and duration) of a packet read; AV_NOPTS_VALUE while
    // no packet told its duration.
    int64_t video_end() const { return video_end_; }

    // Releases everything; a second call does nothing.
    void close();

  private:
    friend class InputAccess;  // tests

    // The decode loop's state between reads (ffm_decode.cpp).
    struct ReadState {
        bool draining = false;  // the end of the input was reached and the decoder told so
        bool eof = false;       // the decoder has given out every frame
        bool started = false;   // the first read has run (the early first picture is tried once)
        bool restart = false;   // the decoder was drained after the first video packet, which
                                // `packet_` still holds: the next read restarts it from there
        bool skip = false;      // the restarted decoder repeats the early picture: drop it once
        int64_t skip_pts = 0;   // pts of that picture (AV_NOPTS_VALUE when unknown)
        bool pending = false;   // `packet_` holds the video stream's next packet, read but not
                                // decoded
        bool held = false;      // `frame_` holds the first frame, decoded by the open: the first
                                // read hands it out
        bool wait_for_key = false;  // after a seek: packets before the next key packet are dropped
    };

    // ---- ffm_input.cpp ----
    Status open_byte_stream(const std::string &url);
    // (Re)opens the container on the byte stream, read from its start;
    // `format` null probes the demuxer. `probesize` and `analyzeduration`
    // bound the analysis that follows (0: FFmpeg's defaults).
    Status open_container(const AVInputFormat *format, int64_t probesize, int64_t analyzeduration);
    // Opens the decoder of stream `video_index_` with its frame and packet.
    // Chooses the first video stream and opens its decoder, for a stream
    // within the picture budget.
    Status open_first_video();
    Status open_decoder();
    void close_decoder();
    Status open_video(const FilePath &path, OpenFor how);

    // ---- ffm_analysis.cpp ----
    Status analyse_streams();
    Status find_stream_info();
    // True when the first picture was decoded at once; `status` tells why
    // not when the container could not be opened again.
    bool open_for_picture(Status *status);
    bool decode_first_picture(bool *read);

    // ---- ffm_decode.cpp ----
    bool read_video_packet();
    void note_video_packet(const AVPacket *pkt);
    int send_packet(const AVPacket *pkt);
    void drain();
    void start_draining();
    void feed_decoder();
    bool next_decoded_frame(AVFrame *f);
    bool early_picture_is_first(const AVPacket *pkt) const;
    bool may_be_half_a_frame(const AVFrame *f) const;
    bool first_frame_early(AVFrame *f);
    void restart_decoder();
    bool is_repeat_of_early_picture(const AVFrame *f);
    // After a seek: forget what the decoder holds and wait for a key packet.
    void restart_after_seek();

    // ---- ffm_seek.cpp ----
    Status rewind();

    std::string url_;            // "file:" and the name as FFmpeg opens it
    ByteStreamPtr in_pb_;        // the input's byte stream, opened by the engine
    InputPtr inctx_;             // the container, reading in_pb_
    int video_index_ = -1;       // first video stream, -1 when none
    CodecContextPtr dec_ctx_;    // decoder of that stream
    budget::StreamSetup setup_;  // what its set-up data declares, for the decoder budget
    FramePtr frame_;             // receives decoded pictures
    PacketPtr packet_;           // the demuxed packet
    ReadState read_;
    Status stop_;                         // why the decoder gave up early (a budget), else ok
    int64_t video_end_ = AV_NOPTS_VALUE;  // see video_end()
    int32_t analysis_ = 0;                // how the open analysed the streams (ffm_analysis.cpp)
    budget::CallBudget budget_;
};

}  // namespace ffm

#endif

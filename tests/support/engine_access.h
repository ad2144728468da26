// What white-box tests read inside the engine's parts: the decode loop's
// state, how the open analysed the streams, the pictures the read path made,
// the encoder side's progress.
#ifndef FFM_TEST_ENGINE_ACCESS_H
#define FFM_TEST_ENGINE_ACCESS_H

#include "engine/ffm_input.h"
#include "engine/ffm_output.h"
#include "engine/ffm_read_path.h"

namespace ffm {

class InputAccess {
  public:
    static int video_index(const Input &in) { return in.video_index_; }
    static int32_t analysis(const Input &in) { return in.analysis_; }
    // The first read drained the decoder for its early picture: the next one
    // restarts it with the packet it keeps.
    static bool restarts(const Input &in) { return in.read_.restart; }
    static bool skips_repeat(const Input &in) { return in.read_.skip; }
    static const AVPacket *packet(const Input &in) { return in.packet_.get(); }
    static budget::CallBudget &budget(Input &in) { return in.budget_; }
};

class ReadPathAccess {
  public:
    static const AVFrame *out_picture(const ReadPath &r) { return r.out_picture_.get(); }
    static const AVFrame *rot_picture(const ReadPath &r) { return r.rot_picture_.get(); }
    static const SwsContext *scaler(const ReadPath &r) { return r.sws_.get(); }
};

class OutputAccess {
  public:
    static bool header_written(const Output &o) { return o.header_written_; }
    static int64_t next_pts(const Output &o) { return o.next_pts_; }
    static const AVFormatContext *container(const Output &o) { return o.outctx_.get(); }
    // The encoder's input picture, as the last picture left it.
    static const AVFrame *input_picture(const Output &o) { return o.input_picture_.get(); }
};

}  // namespace ffm

#endif

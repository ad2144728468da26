// How far the open analyses the input's streams before the decoder opens.
//
// The full analysis is FFmpeg's own (what the clip information reports),
// carried further when it leaves the first video stream's size or pixel format
// unknown: video that starts late behind audio, headerless streams. Without a
// size from it the clip has no usable video.
#ifndef FFM_ANALYSIS_H
#define FFM_ANALYSIS_H

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

struct FFM_EasyObj;

namespace ffm {

// Limits of one stream analysis; 0 leaves FFmpeg's default.
struct AnalysisBudget {
    int64_t probesize;        // bytes of packets
    int64_t analyzeduration;  // stream time, in AV_TIME_BASE units
};

// The first stream of type video, or null.
const AVStream *first_video_stream(const AVFormatContext *ctx);

// True when the stream's size and pixel format are known.
bool video_is_known(const AVStream *st);

// Runs the full analysis on obj->inctx, reopening the container with a larger
// budget when the first video stream's size or pixel format is left unknown.
// Negative when the streams cannot be analysed, else 0.
int analyse_streams(FFM_EasyObj *obj);

}  // namespace ffm

#endif

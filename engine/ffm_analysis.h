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

// How the open analysed the input's streams (DecoderSide::analysis).
enum AnalysisKind : int32_t {
    kNotAnalysed = 0,
    kAnalysedFull = 1,        // FFmpeg's own analysis
    kAnalysedFurther = 2,     // ... reopened with the larger budget
    kAnalysedForPicture = 3,  // none: the first picture was decoded at once
};

// Limits of one stream analysis; 0 leaves FFmpeg's default.
struct AnalysisBudget {
    int64_t probesize;        // bytes of packets
    int64_t analyzeduration;  // stream time, in AV_TIME_BASE units
};

// The first stream of type video, or null.
const AVStream *first_video_stream(const AVFormatContext *ctx);

// True when the stream's size and pixel format are known.
bool video_is_known(const AVStream *st);

// Runs the full analysis on the decoder side's container, reopening it with a
// larger budget when the first video stream's size or pixel format is left
// unknown; records which in the decoder side's `analysis`. Negative when the
// streams cannot be analysed, else 0.
int analyse_streams(FFM_EasyObj *obj);

// The one-call grab's open: the first video stream's decoder opens on the
// container's own description of it, and decodes the first picture at once;
// its size and pixel format then stand for the stream's (as the full analysis
// would have taken them from the same picture), and the first read hands it
// out. True when done so. False where that might not give what the full
// analysis gives; the container is then as freshly opened, for the full
// analysis to run (-1 from `reopened` when it could not be opened again).
bool open_for_picture(FFM_EasyObj *obj, int *reopened);

}  // namespace ffm

#endif

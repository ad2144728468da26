// How far an open analyses the input's streams before the decoder opens
// (the Input's operations are in ffm_analysis.cpp; this header has what
// others ask of the container).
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

namespace ffm {

// How the open analysed the input's streams (Input::analysis_).
enum AnalysisKind : int32_t {
    kNotAnalysed = 0,
    kAnalysedFull = 1,        // FFmpeg's own analysis
    kAnalysedFurther = 2,     // ... reopened with the larger budget
    kAnalysedForPicture = 3,  // none: the first picture was decoded at once
};

// The first stream of type video, or null.
const AVStream *first_video_stream(const AVFormatContext *ctx);

// True when the stream's size and pixel format are known.
bool video_is_known(const AVStream *st);

}  // namespace ffm

#endif

// The open's stream analysis: FFmpeg's own, and further where it leaves the
// first video stream unknown.
#include "engine/ffm_analysis.h"

#include <string>

#include "engine/ffm_object.h"

namespace ffm {
namespace {

// The budget of the further analysis. FFmpeg's default stops after 5 s of
// stream time (7 s for program and transport streams) and 5 MB of packets;
// video that starts later than that behind audio is left without a size. A
// minute of stream time reaches video starting well behind its audio, and the
// byte limit bounds the packets held meanwhile (they stay buffered for the
// reads that follow).
constexpr AnalysisBudget kFurtherAnalysis = {32 << 20, 60 * int64_t{AV_TIME_BASE}};

}  // namespace

const AVStream *first_video_stream(const AVFormatContext *ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return ctx->streams[i];
    return nullptr;
}

bool video_is_known(const AVStream *st) {
    const AVCodecParameters *par = st->codecpar;
    return par->width > 0 && par->height > 0 && par->format != AV_PIX_FMT_NONE;
}

int analyse_streams(FFM_EasyObj *obj) {
    if (avformat_find_stream_info(obj->inctx, nullptr) < 0) return -1;
    const AVStream *video = first_video_stream(obj->inctx);
    // Only a decoder tells the pixel format; without one there is nothing to
    // gain from reading further.
    if (!video || video_is_known(video) || !avcodec_find_decoder(video->codecpar->codec_id))
        return 0;
    // The analysis cannot be resumed: open the container afresh, with the
    // demuxer already found, and analyse again within the larger budget.
    const AVInputFormat *format = obj->inctx->iformat;
    const std::string url = obj->inctx->url;
    if (prvFFM_DEC_OpenContainer(obj, url.c_str(), format, kFurtherAnalysis) != 0) return -1;
    return avformat_find_stream_info(obj->inctx, nullptr) < 0 ? -1 : 0;
}

}  // namespace ffm

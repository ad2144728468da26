// The open's stream analysis: FFmpeg's own, and further where it leaves the
// first video stream unknown.
#include "engine/ffm_analysis.h"

#include <string>

#include "engine/ffm_diag.h"
#include "engine/ffm_object.h"

namespace ffm {
namespace {

// The budget of the further analysis (ffm_budget.h).
constexpr AnalysisBudget kFurtherAnalysis = {budget::kAnalysisBytes,
                                             budget::kAnalysisMicroseconds};

// The picture open reads at most this far for the first video packet before
// it leaves the stream to the full analysis.
constexpr int64_t kPictureSearchBytes = 32 << 20;

// The stream the full analysis would report first among the video streams,
// as far as the streams known so far tell; null while there is none. `unsure`
// when a stream before it is not identified yet and might turn out video.
const AVStream *picture_stream(const AVFormatContext *ctx, bool *unsure) {
    *unsure = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters *par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) return ctx->streams[i];
        if (par->codec_id == AV_CODEC_ID_NONE) *unsure = true;
    }
    return nullptr;
}

// Whether the first picture tells what the full analysis would report. The
// analysis takes the size and pixel format from the first picture it decodes
// and then stops decoding, except for H.264: there it goes on through the
// pictures of its whole span to settle the decoder's delay, and reports the
// size of the last one. Without a decoder the full path says so.
bool first_picture_tells(const AVStream *st) {
    const AVCodecID id = st->codecpar->codec_id;
    return id != AV_CODEC_ID_H264 && avcodec_find_decoder(id) != nullptr;
}

// FFmpeg's analysis, with the picture budget on the decoders it opens.
// Negative when it fails or the open has gone over its input budget.
int find_stream_info(FFM_EasyObj *obj) {
    AVFormatContext *ctx = obj->dec.inctx.get();
    budget::AnalysisOptions limits(ctx);
    const int r = avformat_find_stream_info(ctx, limits.get());
    if (r < 0) diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "analysing the streams", r);
    return r < 0 || budget::call_spent(obj) ? -1 : r;
}

// Reads up to the first packet of the stream that the full analysis would
// report as the first video stream, into `pkt`. Null when that cannot be told
// from what has been read; `read` tells whether anything was.
const AVStream *find_picture_packet(AVFormatContext *ctx, AVPacket *pkt, bool *read) {
    *read = false;
    bool have_packet = false;
    for (;;) {
        bool unsure = false;
        const AVStream *video = picture_stream(ctx, &unsure);
        if (unsure || (video && !first_picture_tells(video))) return nullptr;
        if (video && have_packet && pkt->stream_index == video->index) return video;
        av_packet_unref(pkt);
        // A container with a header names its streams up front; one without
        // makes them as their packets come.
        if (!video && !(ctx->ctx_flags & AVFMTCTX_NOHEADER)) return nullptr;
        if (avio_tell(ctx->pb) > kPictureSearchBytes) return nullptr;
        if (av_read_frame(ctx, pkt) < 0) return nullptr;
        *read = have_packet = true;
    }
}

// The picture open proper; false leaves what it read and opened for the
// caller to undo.
bool decode_first_picture(FFM_EasyObj *obj, bool *read) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return false;
    DecoderSide &dec = obj->dec;
    const AVStream *video = find_picture_packet(dec.inctx.get(), pkt.get(), read);
    if (!video) return false;
    dec.video_index = video->index;
    if (prvFFM_DEC_OpenDecoder(obj) != 0) return false;
    av_packet_move_ref(dec.packet.get(), pkt.get());
    dec.read.pending = 1;

    AVFrame *frame = nullptr;
    int32_t w = 0, h = 0, fmt = 0;
    if (prvFFM_DEC_ReadFrame(obj, &frame, &w, &h, &fmt) != 0) return false;
    dec.read.held = 1;
    AVCodecParameters *par = dec.inctx->streams[dec.video_index]->codecpar;
    par->width = frame->width;
    par->height = frame->height;
    par->format = frame->format;
    return true;
}

}  // namespace

bool open_for_picture(FFM_EasyObj *obj, int *reopened) {
    *reopened = 0;
    bool read = false;
    if (decode_first_picture(obj, &read)) {
        obj->dec.analysis = kAnalysedForPicture;
        return true;
    }
    obj->dec.close_decoder();
    if (read) {
        const AVFormatContext *ctx = obj->dec.inctx.get();
        const std::string url = ctx->url;
        *reopened = prvFFM_DEC_OpenContainer(obj, url.c_str(), ctx->iformat, {});
    }
    return false;
}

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
    if (find_stream_info(obj) < 0) return -1;
    const AVStream *video = first_video_stream(obj->dec.inctx.get());
    // Only a decoder tells the pixel format; without one there is nothing to
    // gain from reading further.
    obj->dec.analysis = kAnalysedFull;
    if (!video || video_is_known(video) || !avcodec_find_decoder(video->codecpar->codec_id))
        return 0;
    obj->dec.analysis = kAnalysedFurther;
    // The analysis cannot be resumed: open the container afresh, with the
    // demuxer already found, and analyse again within the larger budget.
    const AVInputFormat *format = obj->dec.inctx->iformat;
    const std::string url = obj->dec.inctx->url;
    if (prvFFM_DEC_OpenContainer(obj, url.c_str(), format, kFurtherAnalysis) != 0) return -1;
    return find_stream_info(obj) < 0 ? -1 : 0;
}

}  // namespace ffm

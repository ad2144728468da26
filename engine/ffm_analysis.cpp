// The open's stream analysis: FFmpeg's own, and further where it leaves the
// first video stream unknown; and the one-call grab's open, which decodes the
// first picture at once where that tells what the analysis would.
#include "engine/ffm_analysis.h"

#include "engine/ffm_diag.h"
#include "engine/ffm_input.h"

namespace ffm {
namespace {

// The budget of the further analysis (ffm_budget.h).
constexpr int64_t kFurtherProbeBytes = budget::kAnalysisBytes;
constexpr int64_t kFurtherAnalysisTime = budget::kAnalysisMicroseconds;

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

// FFmpeg's analysis, with the picture budget on the decoders it opens.
Status Input::find_stream_info() {
    AVFormatContext *ctx = inctx_.get();
    budget::AnalysisOptions limits(ctx);
    const int r = avformat_find_stream_info(ctx, limits.get());
    if (budget_.spent()) return {Code::over_budget, budget_.why()};
    if (r < 0) {
        diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "analysing the streams", r);
        return ffmpeg_status(Code::not_media, "not a media file (its streams cannot be analysed)",
                             r);
    }
    return {};
}

Status Input::analyse_streams() {
    if (Status s = find_stream_info(); !s.ok()) return s;
    const AVStream *video = first_video_stream(inctx_.get());
    // Only a decoder tells the pixel format; without one there is nothing to
    // gain from reading further.
    analysis_ = kAnalysedFull;
    if (!video || video_is_known(video) || !avcodec_find_decoder(video->codecpar->codec_id))
        return {};
    analysis_ = kAnalysedFurther;
    // The analysis cannot be resumed: open the container afresh, with the
    // demuxer already found, and analyse again within the larger budget.
    if (Status s = open_container(inctx_->iformat, kFurtherProbeBytes, kFurtherAnalysisTime);
        !s.ok())
        return s;
    return find_stream_info();
}

// The picture open proper; false leaves what it read and opened for the
// caller to undo.
bool Input::decode_first_picture(bool *read) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return false;
    const AVStream *video = find_picture_packet(inctx_.get(), pkt.get(), read);
    if (!video) return false;
    video_index_ = video->index;
    if (!open_decoder().ok()) return false;
    av_packet_move_ref(packet_.get(), pkt.get());
    read_.pending = true;

    AVFrame *frame = nullptr;
    if (!next_frame(&frame).ok()) return false;
    read_.held = true;
    AVCodecParameters *par = inctx_->streams[video_index_]->codecpar;
    par->width = frame->width;
    par->height = frame->height;
    par->format = frame->format;
    budget_.follow_streams(inctx_.get());  // with the size the picture has
    return true;
}

// The one-call grab's open: the first video stream's decoder opens on the
// container's own description of it, and decodes the first picture at once;
// its size and pixel format then stand for the stream's (as the full analysis
// would have taken them from the same picture), and the first read hands it
// out. False where that might not give what the full analysis gives; the
// container is then as freshly opened, for the full analysis to run
// (`status` says why when it could not be opened again).
bool Input::open_for_picture(Status *status) {
    bool read = false;
    if (decode_first_picture(&read)) {
        analysis_ = kAnalysedForPicture;
        return true;
    }
    close_decoder();
    if (read) *status = open_container(inctx_->iformat, 0, 0);
    return false;
}

}  // namespace ffm

// The picture, decoder and container budgets (see ffm_budget.h): FFmpeg's
// types only, so that the ffm tool's own opens carry them too.
#include "engine/ffm_budget.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/ffm_header_reader.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace ffm::budget {

bool picture_fits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPixels && height <= kMaxPixels &&
           width * height <= kMaxPixels;
}

namespace {

std::string pixels_text(int64_t pixels) {
    return std::to_string(pixels / 1000000) + "." + std::to_string(pixels / 100000 % 10) +
           " million pixels";
}

}  // namespace

Status stream_size_fits(const AVCodecParameters *par) {
    if (par->width <= 0 || par->height <= 0 || picture_fits(par->width, par->height)) return {};
    return {Code::over_budget, "its video is " + std::to_string(par->width) + "x" +
                                   std::to_string(par->height) +
                                   "; this library decodes pictures of at most " +
                                   pixels_text(kMaxPixels) + " (7680x4320)"};
}

void limit_pictures(AVCodecContext *ctx) { ctx->max_pixels = kMaxPixels; }

AnalysisOptions::AnalysisOptions(const AVFormatContext *ctx) : count_(ctx->nb_streams) {
    if (count_ == 0) return;
    dicts_ = static_cast<AVDictionary **>(av_calloc(count_, sizeof *dicts_));
    if (!dicts_) return;
    // Only pictures need the limit. Each option costs the decoder's open a
    // search through its whole option table, a few per cent of a short
    // clip's probe, so sound and other streams are opened as FFmpeg opens them.
    const std::string limit = std::to_string(kMaxPixels);
    for (unsigned i = 0; i < count_; ++i) {
        const AVMediaType type = ctx->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_UNKNOWN)
            av_dict_set(&dicts_[i], "max_pixels", limit.c_str(), 0);
    }
}

AnalysisOptions::~AnalysisOptions() {
    if (!dicts_) return;
    for (unsigned i = 0; i < count_; ++i) av_dict_free(&dicts_[i]);
    av_freep(&dicts_);
}

Status decoder_pictures_fit(const AVCodecContext *dec) {
    const int w = std::max(dec->coded_width, dec->width);
    const int h = std::max(dec->coded_height, dec->height);
    if (w <= 0 || h <= 0) return {};  // nothing known yet
    // Before the decoder has chosen its format, count 8-bit 4:2:0.
    const AVPixelFormat fmt = dec->pix_fmt == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : dec->pix_fmt;
    const int picture = av_image_get_buffer_size(fmt, w, h, 1);
    if (picture <= 0) return {};  // an unknown layout: the pixel limit applies alone
    const int64_t pictures = std::max(dec->refs, 1) + 1;
    if (pictures * picture <= kDecoderBytes) return {};
    return {Code::over_budget, "its decoder would hold " + std::to_string(pictures) +
                                   " pictures of " + std::to_string(w) + "x" + std::to_string(h) +
                                   " (" + std::to_string((pictures * picture) >> 20) +
                                   " MiB); this library gives a decoder at most " +
                                   std::to_string(kDecoderBytes >> 20) + " MiB"};
}

// ---- Container headers ---------------------------------------------------------

bool container_tables_fit(AVIOContext *pb, const AVInputFormat *format, std::string *why) {
    if (!format || !pb || !(pb->seekable & AVIO_SEEKABLE_NORMAL)) return true;
    // The demuxers that allocate what their headers declare.
    const bool mp4 = std::strcmp(format->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0;
    const bool avi = std::strcmp(format->name, "avi") == 0;
    if (!mp4 && !avi) return true;
    const int64_t size = avio_size(pb);
    if (size <= 0) return true;
    HeaderReader src(pb, size);
    const bool fits = mp4 ? mp4_tables_fit(src) : avi_header_fits(src);
    if (!fits && why) *why = "its header declares more than the file holds";
    return fits;
}

}  // namespace ffm::budget

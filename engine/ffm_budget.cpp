// The picture, decoder, container and call budgets (see ffm_budget.h):
// FFmpeg's types only, so that the ffm tool's own opens carry them too.
#include "engine/ffm_budget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/ffm_compat.h"
#include "engine/ffm_header_reader.h"
#include "engine/ffm_parameter_sets.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace ffm::budget {

std::string mebibytes(int64_t bytes) {
    char buf[32];
    const double mib = double(bytes) / double(1 << 20);
    std::snprintf(buf, sizeof buf, mib < 10 ? "%.2f MiB" : "%.1f MiB", mib);
    return buf;
}

std::string millions(uint64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f M", double(n) / 1e6);
    return buf;
}

namespace {

std::string size_text(int64_t w, int64_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

std::string seconds_text(int64_t us) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", double(us) / 1e6);
    return buf;
}

}  // namespace

// ---- Pictures ----------------------------------------------------------------

bool picture_fits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPixels && height <= kMaxPixels &&
           width * height <= kMaxPixels;
}

Status stream_size_fits(const AVCodecParameters *par) {
    if (par->width <= 0 || par->height <= 0 || picture_fits(par->width, par->height)) return {};
    return {Code::over_budget, "its video is " + size_text(par->width, par->height) +
                                   " pixels; this library makes pictures of at most " +
                                   millions(kMaxPixels) + " pixels (8192 x 4352)"};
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

// ---- The decoder's pictures --------------------------------------------------

namespace {

// What the decoder of a stream will hold.
struct Held {
    int64_t width = 0, height = 0;
    int64_t picture = 0;     // bytes of one picture
    int pictures = 0;        // held at once, the one being decoded included
    bool declared = false;   // the stream declares the count (H.264, HEVC)
    int level_pictures = 0;  // what its level allows; 0 unknown
    double level = 0;
};

// Codecs that keep the last picture while decoding the next: PNG (for
// animated PNG's blending) and FFV1 (to conceal a damaged slice).
bool keeps_last_picture(AVCodecID id) {
    return id == AV_CODEC_ID_PNG || id == AV_CODEC_ID_APNG || id == AV_CODEC_ID_FFV1;
}

bool takes_sequence(AVCodecID id) { return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC; }

bool count_from_sequence(const AVCodecContext *dec, const StreamSetup &setup, const AVPacket *pkt,
                         Held *held) {
    const AVCodecID id = dec->codec_id;
    if (!takes_sequence(id)) return false;
    SequencePictures seq;
    // A keyframe may carry parameter sets of its own, which then apply.
    const bool in_packet =
        pkt && pkt->data && pkt->size > 0 && (pkt->flags & AV_PKT_FLAG_KEY) &&
        read_sequence(id, pkt->data, size_t(pkt->size), setup.nal_length_size, &seq);
    if (!in_packet) {
        if (!setup.declared) return false;
        seq = setup.seq;
    }
    held->width = seq.width;
    held->height = seq.height;
    held->picture = seq.picture_bytes();
    held->pictures = seq.pictures;
    held->declared = true;
    held->level_pictures = seq.level_pictures;
    held->level = seq.level();
    return true;
}

bool count_from_decoder(const AVCodecContext *dec, Held *held) {
    held->width = std::max(dec->coded_width, dec->width);
    held->height = std::max(dec->coded_height, dec->height);
    if (held->width <= 0 || held->height <= 0) return false;  // nothing known yet
    // Before the decoder has chosen its format, count 8-bit 4:2:0.
    const AVPixelFormat fmt = dec->pix_fmt == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : dec->pix_fmt;
    held->picture = av_image_get_buffer_size(fmt, int(held->width), int(held->height), 1);
    if (held->picture <= 0) return false;  // an unknown layout: the pixel limit applies alone
    const AVCodecDescriptor *desc = avcodec_descriptor_get(dec->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY))
        held->pictures = 1;
    else if (keeps_last_picture(dec->codec_id))
        held->pictures = 2;
    else
        held->pictures = std::max(dec->refs, 1) + 1;
    if (dec->codec_id == AV_CODEC_ID_H264) {
        // FFmpeg reports the references and the level once it has read the
        // stream's parameter set.
        held->declared = true;
        if (dec->level > 0) {
            held->level_pictures =
                h264_level_pictures(dec->level, int(held->width), int(held->height));
            held->level = dec->level / 10.0;
        }
    }
    return true;
}

}  // namespace

StreamSetup read_stream_setup(const AVCodecContext *dec) {
    StreamSetup setup;
    const AVCodecID id = dec->codec_id;
    if (!takes_sequence(id)) return setup;
    const size_t size = size_t(std::max(dec->extradata_size, 0));
    setup.nal_length_size = nal_length_size(id, dec->extradata, size);
    setup.declared = read_sequence(id, dec->extradata, size, 0, &setup.seq);
    return setup;
}

Status decoder_pictures_fit(const AVCodecContext *dec, const AVPacket *pkt) {
    return decoder_pictures_fit(dec, read_stream_setup(dec), pkt);
}

Status decoder_pictures_fit(const AVCodecContext *dec, const StreamSetup &setup,
                            const AVPacket *pkt) {
    Held held;
    if (!count_from_sequence(dec, setup, pkt, &held) && !count_from_decoder(dec, &held)) return {};
    const int64_t total = held.pictures * held.picture;
    const bool within_level =
        held.declared && held.level_pictures > 0 && held.pictures <= held.level_pictures;
    const int64_t limit = !held.declared || within_level ? kMaxDecoderBytes : kDecoderBytes;
    if (total <= limit) return {};
    const std::string pictures = std::to_string(held.pictures) + " pictures of " +
                                 size_text(held.width, held.height) + " (" + mebibytes(total) + ")";
    if (limit == kMaxDecoderBytes)
        return {Code::over_budget, "its decoder would hold " + pictures +
                                       "; this library decodes at most " +
                                       mebibytes(kMaxDecoderBytes) + " of pictures"};
    char level[64];
    if (held.level_pictures > 0)
        std::snprintf(level, sizeof level, "its level (%.1f) allows %d", held.level,
                      held.level_pictures);
    else
        std::snprintf(level, sizeof level, "its level is not one this library knows");
    return {Code::over_budget, "its decoder would hold " + pictures + ", and " + level +
                                   "; this library decodes at most " + mebibytes(kDecoderBytes) +
                                   " of pictures for such a stream"};
}

// ---- Container headers ---------------------------------------------------------

HeaderCheck check_header(AVIOContext *pb, const AVInputFormat *format) {
    HeaderCheck check;
    if (!format || !pb || !(pb->seekable & AVIO_SEEKABLE_NORMAL)) return check;
    // The demuxers that allocate what their headers declare.
    const bool mp4 = std::strcmp(format->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0;
    const bool avi = std::strcmp(format->name, "avi") == 0;
    const bool mkv = std::strcmp(format->name, "matroska,webm") == 0;
    if (!mp4 && !avi && !mkv) return check;
    const int64_t size = avio_size(pb);
    if (size <= 0) return check;
    HeaderReader src(pb, size);
    if (mp4) return mp4_tables(src);
    if (avi) return avi_header(src);
    return mkv_attachments(src);
}

// ---- Input per call ----------------------------------------------------------

int64_t uncompressed_picture_bytes(const AVCodecParameters *par) {
    const int64_t w = par->width, h = par->height;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO || !picture_fits(w, h)) return 0;
    // Rows may be padded to a multiple of 4 bytes.
    const int64_t padding = 4 * h;
    switch (par->codec_id) {
        case AV_CODEC_ID_R210:
        case AV_CODEC_ID_R10K:
        case AV_CODEC_ID_AVRP:
#if FFM_COMPAT_HAS_CODEC_IDS_V308_V408_V410
        case AV_CODEC_ID_V410:
        case AV_CODEC_ID_V408:
#endif
#if FFM_COMPAT_HAS_CODEC_ID_AYUV
        case AV_CODEC_ID_AYUV:
#endif
            return 4 * w * h;
#if FFM_COMPAT_HAS_CODEC_IDS_V308_V408_V410
        case AV_CODEC_ID_V308:
            return 3 * w * h + padding;
#endif
        case AV_CODEC_ID_V210:  // 6 pixels in 16 bytes, rows of whole 48-pixel blocks
            return (w + 47) / 48 * 128 * h;
        case AV_CODEC_ID_BITPACKED:  // 4:2:2 at 10 bits: 2 pixels in 5 bytes
            return (w * 5 + 1) / 2 * h + padding;
        case AV_CODEC_ID_Y41P:
        case AV_CODEC_ID_YUV4:
            return w * h * 3 / 2 + padding;
        case AV_CODEC_ID_RAWVIDEO: {
            if (par->format != AV_PIX_FMT_NONE) {
                const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(par->format),
                                                           int(w), int(h), 1);
                if (bytes > 0) return bytes + padding;
            }
            if (par->bits_per_coded_sample > 0)
                return (w * par->bits_per_coded_sample + 31) / 32 * 4 * h;
            return 8 * w * h;  // 16-bit RGBA, the widest pixel there is
        }
        default:
            return 0;
    }
}

void CallBudget::follow_streams(const AVFormatContext *ctx) {
    bool first = true;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters *par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (first) picture(par->width, par->height);
        first = false;
        packet_ = std::max(packet_, uncompressed_picture_bytes(par));
    }
}

void CallBudget::picture(int64_t width, int64_t height) {
    area_ = picture_fits(width, height) ? width * height : 0;
}

int64_t CallBudget::time_limit() const {
    return kCallCpuMicroseconds * std::max(area_, kTimeBaseArea) / kTimeBaseArea;
}

void CallBudget::start_at(int64_t cpu_us, int64_t bytes) {
    cpu_start_ = cpu_us;
    read_mark_ = bytes;
    allowance_ = 0;
    spent_ = Spent::no;
}

bool CallBudget::over(int64_t cpu_us, int64_t bytes) {
    if (spent()) return true;
    if (bytes - read_mark_ > byte_limit())
        spent_ = Spent::bytes;
    else if (cpu_us - cpu_start_ > time_limit())
        spent_ = Spent::time;
    return spent();
}

std::string CallBudget::why() const {
    switch (spent_) {
        case Spent::bytes:
            return "it takes more than " + mebibytes(byte_limit()) +
                   " of input without a picture, the most this library reads for one";
        case Spent::time:
            return "it takes more than " + seconds_text(time_limit()) +
                   " of processor time, the most this library gives one call" +
                   (area_ > kTimeBaseArea ? " at this picture size" : "");
        case Spent::no:
            break;
    }
    return "";
}

}  // namespace ffm::budget

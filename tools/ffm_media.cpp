#include "tools/ffm_media.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/ffm_budget.h"
#include "engine/ffm_demuxer.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_os.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
}

namespace ffm::cli {

void InputCloser::operator()(AVFormatContext *ctx) const {
    if (!ctx) return;
    AVIOContext *pb = ctx->pb;  // opened here, so not closed by FFmpeg
    avformat_close_input(&ctx);
    avio_closep(&pb);
}

Input open_input(const std::string &path, bool analyse, Refusal *why,
                 budget::HeaderCheck *header) {
    // "file:" keeps FFmpeg from reading the name as a URL or a pattern.
    const std::string url = "file:" + path;
    AVDictionary *io_opts = nullptr;
    av_dict_set(&io_opts, "protocol_whitelist", "file", 0);
    AVIOContext *pb = nullptr;
    const int io = avio_open2(&pb, url.c_str(), AVIO_FLAG_READ, nullptr, &io_opts);
    av_dict_free(&io_opts);
    if (io < 0) return nullptr;

    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx) {
        avio_closep(&pb);
        return nullptr;
    }
    ctx->pb = pb;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->io_open = refuse_nested_open;
    // The tool opens files the library has refused too (to say why): the
    // library's confinement and budgets hold here as well.
    const AVInputFormat *format = find_demuxer(pb, url.c_str(), nullptr, why, header);
    if (!format) {
        avformat_free_context(ctx);
        avio_closep(&pb);
        return nullptr;
    }
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&ctx, url.c_str(), format, &opts);  // frees ctx
    av_dict_free(&opts);
    if (opened != 0) {
        avio_closep(&pb);
        return nullptr;
    }
    Input in(ctx);
    if (analyse) {
        budget::AnalysisOptions limits(ctx);
        if (avformat_find_stream_info(ctx, limits.get()) < 0) return nullptr;
    }
    return in;
}

int first_stream(const AVFormatContext *ctx, AVMediaType type) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
    return -1;
}

DisplayTurn display_turn(const AVStream *st) {
    DisplayTurn t;
    size_t size = 0;
    const uint8_t *sd = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!sd || size < 9 * sizeof(int32_t)) return t;
    int32_t matrix[9];
    std::memcpy(matrix, sd, sizeof matrix);
    const double degrees = av_display_rotation_get(matrix);
    if (std::isnan(degrees)) return t;
    t.tagged = true;
    t.degrees = degrees;
    const double quarters = std::round(degrees / 90.0);
    t.quarter = std::fabs(degrees - quarters * 90.0) < 1.0;
    // The matrix turns the stored picture counter-clockwise by `degrees` for
    // display; the rotation modes count counter-clockwise quarter turns too.
    if (t.quarter) t.mode = static_cast<int>(((static_cast<long>(quarters) % 4) + 4) % 4);
    return t;
}

namespace {

// The library keeps names in 512-byte fields, terminator included.
constexpr size_t kLongestName = 511;

}  // namespace

Problem check_input(const std::string &path) {
    const std::string name = "cannot read '" + path + "': ";
    if (path.size() > kLongestName)
        return {kExitInput, name + "the name is longer than the library takes (" +
                                std::to_string(kLongestName) + " bytes)"};
    if (!os::name_is_valid_text(path))
        return {kExitInput, name + "the name is not valid UTF-8, which the library needs"};
    const os::PathInfo p = os::inspect(path);
    switch (p.kind) {
        case os::Kind::missing:
            return {kExitInput, name + "no such file"};
        case os::Kind::denied:
            return {kExitInput, name + "permission denied"};
        case os::Kind::directory:
            return {kExitInput, name + "it is a directory"};
        case os::Kind::other:
            return {kExitInput, name + "not a regular file"};
        case os::Kind::error:
            return {kExitInput, name + p.error};
        case os::Kind::file:
            break;
    }
    if (p.size == 0) return {kExitInput, name + "the file is empty"};
    return {};
}

namespace {

// The decoder budget's verdict on a stream, from what its parameters declare.
budget::Verdict decoder_pictures(const AVCodecParameters *par) {
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    if (!ctx || avcodec_parameters_to_context(ctx, par) < 0) {
        avcodec_free_context(&ctx);
        return {};
    }
    budget::Verdict v = budget::decoder_pictures(ctx, nullptr);
    avcodec_free_context(&ctx);
    return v;
}

}  // namespace

Problem explain_open_failure(const std::string &path) {
    Refusal why = Refusal::kNone;
    budget::HeaderCheck header;
    const Input in = open_input(path, true, &why, &header);
    if (why == Refusal::kConfined)
        return {kExitMedia, "'" + path + "' is of a format that opens other files; it is not read"};
    if (why == Refusal::kOverBudget)
        return {kExitMedia, "'" + path + "': " + header.refusal + "; it is not read"};
    if (!in) return {kExitMedia, "'" + path + "' is not a media file (no format recognises it)"};
    const int v = first_stream(in.get(), AVMEDIA_TYPE_VIDEO);
    if (v < 0) {
        std::string kinds;
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            const char *k = av_get_media_type_string(in->streams[i]->codecpar->codec_type);
            const std::string kind = k ? k : "unknown";
            if (kinds.find(kind) == std::string::npos) kinds += (kinds.empty() ? "" : ", ") + kind;
        }
        return {kExitMedia, "'" + path + "' has no video stream" +
                                (kinds.empty() ? " (no streams at all)" : " (only " + kinds + ")")};
    }
    const AVCodecParameters *par = in->streams[v]->codecpar;
    const AVCodecID id = par->codec_id;
    if (id == AV_CODEC_ID_NONE) {
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {0};
        av_fourcc_make_string(tag, par->codec_tag);
        return {kExitMedia,
                "'" + path + "': no decoder for its video (an unknown codec, tag " + tag + ")"};
    }
    if (!avcodec_find_decoder(id))
        return {kExitMedia, "'" + path + "': no decoder for its video (" + avcodec_get_name(id) +
                                ") in this build"};
    for (const budget::Verdict &v : {budget::stream_size(par), decoder_pictures(par)})
        if (!v.fits()) return {kExitMedia, "'" + path + "': " + v.refusal + "; it is not decoded"};
    if (par->width <= 0 || par->height <= 0)
        return {kExitMedia, "'" + path + "': its video (" + std::string(avcodec_get_name(id)) +
                                ") shows no picture size in the first " +
                                budget::mebibytes(budget::kAnalysisBytes) + " or " +
                                std::to_string(budget::kAnalysisMicroseconds / 60000000) +
                                " minutes of the stream, as far as this library reads for one"};
    return {kExitMedia, "'" + path + "': its video (" + std::string(avcodec_get_name(id)) +
                            ") cannot be decoded"};
}

Problem check_output(const std::string &in, const std::string &out, bool overwrite) {
    if (out.size() > kLongestName)
        return {kExitOutput, "cannot write '" + out + "': the name is longer than the library " +
                                 "takes (" + std::to_string(kLongestName) + " bytes)"};
    const os::PathInfo o = os::inspect(out, false);
    if (o.kind == os::Kind::missing) return {};
    const os::PathInfo i = os::inspect(in, false);
    if (o.has_id && i.has_id && o.id == i.id)
        return {kExitOutput, "'" + out + "' is the input file; write the output to another file"};
    if (o.kind == os::Kind::directory) return {kExitOutput, "'" + out + "' is a directory"};
    if (!overwrite && o.kind != os::Kind::denied && o.kind != os::Kind::error)
        return {kExitOutput, "'" + out + "' exists; -y (--overwrite) replaces it"};
    return {};
}

std::string fraction(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

std::string rate_text(AVRational r) {
    if (r.num <= 0 || r.den <= 0) return "an unknown rate";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", av_q2d(r));
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

int rotation_for(const std::string &path, bool autorotate, int extra) {
    if (!autorotate) return extra;
    const Input in = open_input(path, false);
    const int v = in ? first_stream(in.get(), AVMEDIA_TYPE_VIDEO) : -1;
    if (v < 0) return extra;
    const DisplayTurn t = display_turn(in->streams[v]);
    if (t.tagged && !t.quarter) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "the display matrix turns the picture by %.1f degrees, which is no "
                      "multiple of 90; the picture is left as stored",
                      t.degrees);
        warn(buf);
    }
    return combine_turns(t.mode, extra);
}

}  // namespace ffm::cli

// ffm probe [--json] FILE
//
// The library's clip information, and beside it what ffprobe users look for
// in the first video and audio stream, read from the same open container.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "engine/ffm_input.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_json.h"
#include "tools/ffm_media.h"
#include "tools/ffm_os.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

namespace ffm::cli {

namespace {

// FFmpeg's number for a profile it does not know, the same in every
// generation (FF_PROFILE_UNKNOWN, later AV_PROFILE_UNKNOWN).
constexpr int kProfileUnknown = -99;

// Turns a timestamp in units of tb into seconds: 180000 at 1/90000 is 2.0. NAN stands for a time
// FFmpeg does not know.
double seconds_or_nan(int64_t ts, AVRational tb) {
    return ts == AV_NOPTS_VALUE ? NAN : ts * av_q2d(tb);
}

// An unset or invalid ratio, such as FFmpeg's 0/1 for unknown, becomes an empty string, which
// text_or_null() then reports as null.
std::string aspect_text(AVRational r) {
    return r.num > 0 && r.den > 0 ? std::to_string(r.num) + ":" + std::to_string(r.den) : "";
}

// Treats a null pointer and an empty string alike, so FFmpeg's name lookups can be passed in
// without a check.
void text_or_null(Json &j, const char *key, const char *v) {
    if (v && *v)
        j.text(key, v);
    else
        j.null(key);
}

// FFmpeg leaves bit rates and frame counts at 0 when it does not know them, so 0 is reported as
// null and not as a measured value.
void positive_or_null(Json &j, const char *key, int64_t v) {
    if (v > 0)
        j.integer(key, v);
    else
        j.null(key);
}

// The fields ffprobe shows for every stream, then those of its kind.
void stream_json(Json &j, const AVFormatContext *ctx, const AVStream *st) {
    const AVCodecParameters *par = st->codecpar;
    const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
    const AVCodec *dec = avcodec_find_decoder(par->codec_id);
    j.object(nullptr);
    j.integer("index", st->index);
    text_or_null(j, "codec_type", av_get_media_type_string(par->codec_type));
    j.text("codec_name", avcodec_get_name(par->codec_id));
    text_or_null(j, "codec_long_name", desc ? desc->long_name : nullptr);
    // The profile's name, else its number, as ffprobe gives them (VP8's
    // profiles have numbers only).
    const char *profile = avcodec_profile_name(par->codec_id, par->profile);
    if (profile || par->profile == kProfileUnknown)
        text_or_null(j, "profile", profile);
    else
        j.text("profile", std::to_string(par->profile));
    text_or_null(j, "decoder_name", dec ? dec->name : nullptr);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        j.integer("width", par->width);
        j.integer("height", par->height);
        text_or_null(j, "pix_fmt", av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)));
        // The container's or the stream's, as ffprobe guesses it.
        const AVRational sar = av_guess_sample_aspect_ratio(const_cast<AVFormatContext *>(ctx),
                                                            const_cast<AVStream *>(st), nullptr);
        text_or_null(j, "sample_aspect_ratio", aspect_text(sar).c_str());
        AVRational dar{0, 1};
        if (par->width > 0 && par->height > 0 && sar.num > 0) {
            av_reduce(&dar.num, &dar.den, static_cast<int64_t>(par->width) * sar.num,
                      static_cast<int64_t>(par->height) * sar.den, 1 << 30);
        }
        text_or_null(j, "display_aspect_ratio", aspect_text(dar).c_str());
        j.text("r_frame_rate", fraction(st->r_frame_rate));
        j.text("avg_frame_rate", fraction(st->avg_frame_rate));
        j.number("rotation", display_turn(st).degrees);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        text_or_null(j, "sample_fmt",
                     av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format)));
        j.integer("sample_rate", par->sample_rate);
        j.integer("channels", par->ch_layout.nb_channels);
        // A layout that says no more than its count of channels (ASF's, WAV's
        // without a mask) is left out, as ffprobe leaves it out.
        if (par->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
            char layout[128] = "";
            if (av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) < 0)
                layout[0] = 0;
            text_or_null(j, "channel_layout", layout);
        }
    }
    j.text("time_base", fraction(st->time_base));
    j.number("start_time", seconds_or_nan(st->start_time, st->time_base));
    // A duration of 0 is one, as ffprobe shows it; only an unknown one is null.
    j.number("duration", seconds_or_nan(st->duration, st->time_base));
    positive_or_null(j, "bit_rate", par->bit_rate);
    positive_or_null(j, "nb_frames", st->nb_frames);
    j.end();
}

// Builds one object from two sources: the top-level fields repeat the library's FFM_ClipInfo,
// while "format" and "streams" come from the tool's own FFmpeg context. in may be null; the
// library's part is then still complete.
std::string json_report(const std::string &path, const FFM_ClipInfo &i, const AVFormatContext *in,
                        uint64_t size) {
    Json j;
    // The library's record, as it is.
    j.text("format_name", i.format_name);
    j.object("duration")
        .integer("hours", i.dur_hours)
        .integer("minutes", i.dur_minutes)
        .integer("seconds", i.dur_seconds)
        .integer("microseconds", i.dur_microseconds)
        .end();
    j.object("video")
        .integer("decoder_found", i.video_decoder_found)
        .text("codec_name", i.video_codec_name)
        .integer("width", i.video_width)
        .integer("height", i.video_height)
        .integer("pixfmt", i.video_pixfmt)
        .number("frame_rate", static_cast<double>(i.video_frame_rate))
        .end();
    j.object("audio")
        .integer("decoder_found", i.audio_decoder_found)
        .text("codec_name", i.audio_codec_name)
        .integer("sample_rate", i.audio_sample_rate)
        .integer("channels", i.audio_channels)
        .end();
    // ffprobe's names and meanings.
    j.object("format").text("filename", path);
    // Without a context, "format" keeps only filename, size and a null bit_rate, and "streams" is
    // an empty array.
    if (in) {
        j.text("format_name", in->iformat->name);
        text_or_null(j, "format_long_name", in->iformat->long_name);
        j.integer("nb_streams", in->nb_streams);
        // Container times are in units of AV_TIME_BASE, a millionth of a second: 12500000 is 12.5
        // seconds.
        j.number("start_time", seconds_or_nan(in->start_time, AV_TIME_BASE_Q));
        j.number("duration",
                 in->duration == AV_NOPTS_VALUE ? NAN : in->duration / double(AV_TIME_BASE));
    }
    j.integer("size", static_cast<long long>(size));
    positive_or_null(j, "bit_rate", in ? in->bit_rate : 0);
    j.end();
    j.array("streams");
    if (in) {
        // Takes at most one stream of each type, video before audio whatever their order in the
        // file; "index" in each entry gives the real position.
        for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
            const int s = first_stream(in, type);
            if (s >= 0) stream_json(j, in, in->streams[s]);
        }
    }
    j.end();
    return j.finish();
}

void print_text(const std::string &path, const FFM_ClipInfo &i, const AVFormatContext *in,
                uint64_t size) {
    print(stdout, "%s\n", path.c_str());  // the name as typed, on a console too
    std::printf("  container   %s\n", i.format_name);
    std::printf("  duration    %02d:%02d:%02d.%06d\n", i.dur_hours, i.dur_minutes, i.dur_seconds,
                i.dur_microseconds);
    const int64_t rate = in && in->bit_rate > 0 ? in->bit_rate : 0;
    std::printf("  size        %" PRIu64 " bytes%s\n", size,
                rate ? (", " + std::to_string((rate + 500) / 1000) + " kb/s").c_str() : "");
    const int v = in ? first_stream(in, AVMEDIA_TYPE_VIDEO) : -1;
    const char *pixfmt =
        v >= 0 ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(in->streams[v]->codecpar->format))
               : nullptr;
    std::printf("  video       %s, %dx%d, %s (pixel format %d), %.3f fps\n",
                i.video_decoder_found ? i.video_codec_name : "(no decoder)", i.video_width,
                i.video_height, pixfmt ? pixfmt : "unknown", i.video_pixfmt,
                static_cast<double>(i.video_frame_rate));
    if (v >= 0) {
        const DisplayTurn t = display_turn(in->streams[v]);
        if (t.tagged && t.quarter && t.mode != 0) {
            const bool swap = swaps_sides(t.mode);
            std::printf("  rotation    %g degrees (shown %s, %dx%d)\n", t.degrees,
                        t.mode == 2   ? "upside down turned round"
                        : t.mode == 1 ? "turned a quarter to the left"
                                      : "turned a quarter to the right",
                        swap ? i.video_height : i.video_width,
                        swap ? i.video_width : i.video_height);
        } else if (t.tagged && !t.quarter) {
            std::printf("  rotation    %g degrees (no multiple of 90: not applied)\n", t.degrees);
        }
    }
    if (i.audio_sample_rate || i.audio_channels || i.audio_codec_name[0])
        std::printf("  audio       %s, %d Hz, %d channel%s\n",
                    i.audio_decoder_found ? i.audio_codec_name : "(no decoder)",
                    i.audio_sample_rate, i.audio_channels, i.audio_channels == 1 ? "" : "s");
    else
        std::printf("  audio       none\n");
}

}  // namespace

int probe(const Args &args, const Globals &) {
    bool json = false;
    const std::vector<Option> table = {{"--json", false, [&](const std::string &) {
                                            json = true;
                                            return std::string();
                                        }}};
    std::vector<std::string> files;
    const std::string bad = parse_options(args, table, &files);
    if (!bad.empty()) return fail(kExitUsage, bad);
    if (files.size() != 1) return fail(kExitUsage, "probe takes one FILE; see ffm probe --help");
    const std::string &path = files[0];
    if (const Problem p = check_input(path)) return fail(p.status, p.line);
    Input in;
    if (const Problem p = open_video(in, path, OpenFor::information)) return fail(p.status, p.line);
    FFM_ClipInfo info;
    in.fill_info(&info);
    const uint64_t size = os::inspect(path).size;
    if (json)
        os::write_text(stdout, json_report(path, info, in.container(), size));
    else
        print_text(path, info, in.container(), size);
    return kExitOk;
}

}  // namespace ffm::cli

// ffm probe [--json] FILE
#include <cinttypes>
#include <cstdio>
#include <string>

#include "ffm/ffm_api.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_quiet.h"

namespace {

std::string json_string(const char *s) {
    std::string out = "\"";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
        switch (*p) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (*p < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", *p);
                    out += buf;
                } else {
                    out += static_cast<char>(*p);
                }
        }
    }
    return out + "\"";
}

void print_json(const FFM_ClipInfo &i) {
    std::printf("{\n");
    std::printf("  \"format_name\": %s,\n", json_string(i.format_name).c_str());
    std::printf(
        "  \"duration\": {\"hours\": %d, \"minutes\": %d, \"seconds\": %d, "
        "\"microseconds\": %d},\n",
        i.dur_hours, i.dur_minutes, i.dur_seconds, i.dur_microseconds);
    std::printf(
        "  \"video\": {\"decoder_found\": %d, \"codec_name\": %s, \"width\": %d, "
        "\"height\": %d, \"pixfmt\": %d, \"frame_rate\": %.9g},\n",
        i.video_decoder_found, json_string(i.video_codec_name).c_str(), i.video_width,
        i.video_height, i.video_pixfmt, static_cast<double>(i.video_frame_rate));
    std::printf(
        "  \"audio\": {\"decoder_found\": %d, \"codec_name\": %s, \"sample_rate\": %d, "
        "\"channels\": %d}\n",
        i.audio_decoder_found, json_string(i.audio_codec_name).c_str(), i.audio_sample_rate,
        i.audio_channels);
    std::printf("}\n");
}

void print_text(const std::string &path, const FFM_ClipInfo &i) {
    std::printf("%s\n", path.c_str());
    std::printf("  container   %s\n", i.format_name);
    std::printf("  duration    %02d:%02d:%02d.%06d\n", i.dur_hours, i.dur_minutes, i.dur_seconds,
                i.dur_microseconds);
    std::printf("  video       %s, %dx%d, pixel format %d, %.3f fps\n",
                i.video_decoder_found ? i.video_codec_name : "(no decoder)", i.video_width,
                i.video_height, i.video_pixfmt, static_cast<double>(i.video_frame_rate));
    if (i.audio_sample_rate || i.audio_channels || i.audio_codec_name[0])
        std::printf("  audio       %s, %d Hz, %d channel%s\n",
                    i.audio_decoder_found ? i.audio_codec_name : "(no decoder)",
                    i.audio_sample_rate, i.audio_channels, i.audio_channels == 1 ? "" : "s");
    else
        std::printf("  audio       none\n");
}

}  // namespace

namespace ffm::cli {

int probe(const Args &args) {
    bool json = false;
    std::string path;
    for (const std::string &a : args) {
        if (a == "--json")
            json = true;
        else if (path.empty())
            path = a;
        else
            return fail("probe takes one file");
    }
    if (path.empty()) return fail("probe needs a file");

    FFM_ClipInfo info;
    // The engine prints notices of its own on standard output (file size,
    // empty file); keep standard output for the report alone.
    const int32_t ok = quiet_stdout([&] { return FFM_DetectionClipInfo(path.c_str(), &info); });
    if (!ok)
        return fail("cannot read clip information from '" + path +
                    "' (missing, empty, not a video file, or no decoder for its video)");
    if (json)
        print_json(info);
    else
        print_text(path, info);
    return 0;
}

}  // namespace ffm::cli

// Fuzz target: the one-call probe (FFM_DetectionClipInfo) on any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ffm/ffm_api.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FFM_ClipInfo info;
    // The known pattern makes an untouched record recognisable: after a failed probe every byte is
    // compared with 0xA5, so a partial write shows up.
    std::memset(&info, 0xA5, sizeof info);
    const int32_t ok = FFM_DetectionClipInfo(ffm::fuzz::input_path(data, size), &info);
    if (ok != 1) ffm::fuzz::report("probe: %d", ok);
    if (ok == 1) {
        ffm::fuzz::report("probe: 1, format %.255s, video %.31s %dx%d pixfmt %d", info.format_name,
                          info.video_codec_name, info.video_width, info.video_height,
                          info.video_pixfmt);
        using ffm::fuzz::size_class;
        using ffm::fuzz::text_value;
        // Video and audio outcomes are counted as two separate features, so a new picture size
        // counts as new even when the audio is already known, and the reverse.
        ffm::fuzz::feature({text_value(info.format_name), text_value(info.video_codec_name),
                            size_class(info.video_width), size_class(info.video_height),
                            static_cast<uint64_t>(info.video_pixfmt)});
        // The duration enters as a class of whole seconds: 1 h 2 min 5 s is 3725 s, which
        // size_class() turns into 12.
        ffm::fuzz::feature(
            {text_value(info.format_name), text_value(info.audio_codec_name),
             size_class(info.audio_sample_rate), size_class(info.audio_channels),
             size_class(info.dur_hours * 3600 + info.dur_minutes * 60 + info.dur_seconds)});
    }
    // abort() is how a broken promise becomes a crash that libFuzzer records together with its
    // input.
    if (ok != 0 && ok != 1) std::abort();
    if (ok == 1) {
        // A filled record holds terminated names and durations in range.
        if (!std::memchr(info.format_name, 0, sizeof info.format_name) ||
            info.video_codec_name[sizeof info.video_codec_name - 1] != 0 ||
            info.audio_codec_name[sizeof info.audio_codec_name - 1] != 0)
            std::abort();
        // The ranges are symmetric, so the parts of a negative duration pass as well; hours have
        // no bound here.
        if (info.dur_minutes < -59 || info.dur_minutes > 59 || info.dur_seconds < -59 ||
            info.dur_seconds > 59 || info.dur_microseconds < -999999 ||
            info.dur_microseconds > 999999)
            std::abort();
    } else {
        // A failed probe leaves the record as it was.
        for (unsigned char b : reinterpret_cast<const unsigned char(&)[sizeof info]>(info))
            if (b != 0xA5) std::abort();
    }
    return 0;
}

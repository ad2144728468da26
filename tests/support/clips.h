// Fixtures and oracles shared by the frame-reading tests: small clips made with
// the ffmpeg tool, the tool's own decode of them as the reference, and a
// tolerant picture comparison.
#ifndef FFM_TEST_DECODE_MEDIA_H
#define FFM_TEST_DECODE_MEDIA_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ffm/ffm_api.h"
#include "tests/support/easy_obj.h"
#include "tests/support/media.h"

namespace decode_test {

using Obj = media::EasyObj;

inline Obj new_obj() { return Obj(FFM_Create()); }

// A clip made from one of the tool's test sources.
struct Clip {
    const char *name;   // file name; its extension picks the container
    const char *args;   // ffmpeg arguments before the output name
    int width, height;  // the stream's own size
};

// The source of every video clip: a moving, colourful pattern at 5 frames a
// second, so that neighbouring frames differ clearly and a frame out of place
// shows.
inline std::string source(int w, int h, double seconds = 2.4) {
    return "-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
           ":rate=5:duration=" + std::to_string(seconds) + " ";
}

// The test source makes even sizes only: an odd size is cut from the next even
// one, in an RGB format so that the crop is not rounded to chroma pairs (and
// lossless clips stay exact).
// Test parameters print as their file name.
inline void PrintTo(const Clip &c, std::ostream *os) { *os << c.name; }

inline std::string make(const Clip &c) {
    const int w = c.width + c.width % 2, h = c.height + c.height % 2;
    std::string crop;
    if (w != c.width || h != c.height)
        crop = "-vf format=gbrp,crop=" + std::to_string(c.width) + ":" + std::to_string(c.height) +
               ":0:0 ";
    return media::make(c.name, source(w, h) + crop + c.args);
}

// Frames the ffmpeg tool decodes from the first video stream (0 when it
// decodes none or cannot read the file).
inline int decoded_frames(const std::string &path) {
    const std::string out =
        media::run("ffmpeg -nostdin -v quiet -threads 1 -i " + media::sh_quote(path) +
                   " -map 0:v:0 -fps_mode passthrough -f framecrc - 2>/dev/null"
                   " | grep -vc '^#'");
    return std::atoi(out.c_str());
}

// What the ffmpeg tool makes of the first `frames` frames: decoded
// single-threaded, every frame passed through (no frame-rate fix-up), then
// `filters`, then raw bytes in `pix_fmt`.
inline std::vector<uint8_t> oracle(const std::string &path, const std::string &filters,
                                   const std::string &pix_fmt, int frames = 1) {
    std::string cmd = "ffmpeg -nostdin -loglevel error -threads 1 -i " + media::sh_quote(path) +
                      " -map 0:v:0 -fps_mode passthrough";
    if (frames > 0) cmd += " -frames:v " + std::to_string(frames);
    if (!filters.empty()) cmd += " -vf " + media::sh_quote(filters);
    cmd += " -pix_fmt " + pix_fmt + " -f rawvideo -";
    int status = 0;
    const std::string out = media::run(cmd, &status);
    if (status != 0) throw std::runtime_error("ffmpeg could not decode " + path);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The tool's bicubic conversion to `w` x `h`, then `turn` (a filter chain or "").
inline std::string scale_to(int w, int h, const std::string &pix_fmt,
                            const std::string &turn = "") {
    std::string f =
        "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=bicubic,format=" + pix_fmt;
    return turn.empty() ? f : f + "," + turn;
}

// The tool's filters for each rotation mode: 1 a quarter turn counter-clockwise,
// 2 a half turn, 3 a quarter turn clockwise.
inline std::string turn_filter(int mode) {
    switch (mode) {
        case 1:
            return "transpose=cclock";
        case 2:
            return "vflip,hflip";
        case 3:
            return "transpose=clock";
        default:
            return "";
    }
}

// Within a small tolerance: no byte off by more than `max_diff` and a mean
// difference of at most `max_mean` (rounding in a conversion, nothing more).
inline ::testing::AssertionResult pictures_close(const uint8_t *got, size_t got_size,
                                                 const uint8_t *want, size_t want_size,
                                                 int max_diff = 3, double max_mean = 0.5) {
    if (got_size != want_size)
        return ::testing::AssertionFailure()
               << "size " << got_size << " bytes, expected " << want_size;
    int worst = 0;
    size_t worst_at = 0;
    uint64_t total = 0;
    for (size_t i = 0; i < got_size; ++i) {
        const int d = std::abs(int(got[i]) - int(want[i]));
        total += static_cast<uint64_t>(d);
        if (d > worst) {
            worst = d;
            worst_at = i;
        }
    }
    const double mean = got_size ? double(total) / double(got_size) : 0.0;
    if (worst > max_diff || mean > max_mean)
        return ::testing::AssertionFailure()
               << "largest difference " << worst << " at byte " << worst_at << ", mean " << mean;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult pictures_close(const uint8_t *got, size_t got_size,
                                                 const std::vector<uint8_t> &want) {
    return pictures_close(got, got_size, want.data(), want.size());
}

inline int32_t open_input(FFM_EasyObj *o, const std::string &path) {
    return FFM_easySetOpt(o, FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(path.c_str()));
}

// Opens `path` on `o` and sets the output format, size and rotation, in the
// documented order.
inline bool configure(FFM_EasyObj *o, const std::string &path, int32_t pixfmt, int32_t w, int32_t h,
                      int32_t rotate) {
    const int32_t size[2] = {w, h};
    return open_input(o, path) == 0 && FFM_easySetOpt(o, FFM_OPT_OUT_PIXFMT, pixfmt) == 0 &&
           FFM_easySetOpt(o, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size)) == 0 &&
           FFM_easySetOpt(o, FFM_OPT_ROTATE, rotate) == 0;
}

// Clips in several containers and codecs, at sizes that are not multiples of
// 8 or 16. The first five are lossy with the usual reordering (B-frames) where
// the codec has them; the last is lossless, for exact checks.
inline const std::vector<Clip> &clips() {
    static const std::vector<Clip> list = {
        {"dec_h264_bframes.mp4", "-c:v libx264 -preset veryfast -bf 3 -g 12 -pix_fmt yuv420p", 90,
         66},
        {"dec_mpeg4_bframes.avi", "-c:v mpeg4 -bf 2 -q:v 3", 84, 60},
        {"dec_mpeg2_bframes.mpg", "-c:v mpeg2video -bf 2 -q:v 3 -f vob", 98, 70},
        {"dec_hevc_bframes.mkv",
         "-c:v libx265 -preset ultrafast -x265-params log-level=error:bframes=3", 102, 58},
        {"dec_vp9.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 400k", 86, 62},
        {"dec_ffv1_bgr0_odd.mkv", "-c:v ffv1 -pix_fmt bgr0", 77, 53},
    };
    return list;
}

// Interlaced MPEG-2 with B-frames in a program stream: its first picture waits
// for the decoder's reordering delay.
inline std::string interlaced_mpeg2() {
    return media::make(
        "dec_mpeg2_interlaced.mpg",
        source(98, 70) + "-c:v mpeg2video -bf 2 -flags +ildct+ilme -top 1 -q:v 3 -f vob");
}

// H.264 whose first packet (its key frame) is dropped: the decoder has to read
// on to the next key frame, five frames later.
inline std::string h264_without_first_key_frame() {
    return media::make(
        "dec_h264_no_first_idr.mkv",
        source(90, 66, 3.0) +
            "-c:v libx264 -preset veryfast -g 5 -bf 2 -bsf:v 'noise=drop=lt(n\\,1)'");
}

// Clips whose first picture takes more than the first video packet, with
// their own size.
struct SlowStartClip {
    const char *what;
    std::string path;
    int w, h;
};

inline std::vector<SlowStartClip> slow_start_clips() {
    return {
        {"stream starting after its key frame", h264_without_first_key_frame(), 90, 66},
        {"interlaced MPEG-2 with B-frames", interlaced_mpeg2(), 98, 70},
    };
}

// Test names from file names: letters and digits only.
inline std::string clip_test_name(const ::testing::TestParamInfo<Clip> &info) {
    std::string out;
    for (const char *p = info.param.name; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

}  // namespace decode_test

#endif

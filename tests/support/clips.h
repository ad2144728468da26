// Clips that several suites read: small clips made with the ffmpeg tool in
// several containers and codecs, the ones whose first picture takes more than
// one packet, and the sources of the encoder tests.
#ifndef FFM_TEST_CLIPS_H
#define FFM_TEST_CLIPS_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/media.h"

namespace clips {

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

// Test parameters print as their file name.
inline void PrintTo(const Clip &c, std::ostream *os) { *os << c.name; }

// The test source makes even sizes only: an odd size is cut from the next even
// one, in an RGB format so that the crop is not rounded to chroma pairs (and
// lossless clips stay exact).
inline std::string make(const Clip &c) {
    const int w = c.width + c.width % 2, h = c.height + c.height % 2;
    std::string crop;
    if (w != c.width || h != c.height)
        crop = "-vf format=gbrp,crop=" + std::to_string(c.width) + ":" + std::to_string(c.height) +
               ":0:0 ";
    return media::make(c.name, source(w, h) + crop + c.args);
}

// Clips in several containers and codecs, at sizes that are not multiples of
// 8 or 16. The first five are lossy with the usual reordering (B-frames) where
// the codec has them; the last is lossless, for exact checks.
inline const std::vector<Clip> &decoding() {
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

// A picture size asked for; -1 stands for the stream's own.
struct Size {
    int32_t w, h;
};

// Test names from file names: letters and digits only.
inline std::string test_name(const ::testing::TestParamInfo<Clip> &info) {
    std::string out;
    for (const char *p = info.param.name; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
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
struct SlowStart {
    const char *what;
    std::string path;
    int w, h;
};

inline std::vector<SlowStart> slow_start() {
    return {
        {"stream starting after its key frame", h264_without_first_key_frame(), 90, 66},
        {"interlaced MPEG-2 with B-frames", interlaced_mpeg2(), 98, 70},
    };
}

// ---- Sources of the encoder ------------------------------------------------

constexpr int kEncodeFrames = 10;  // pictures in encode_source()
constexpr int kEncodeRate = 25;

// 160x120, 10 pictures at 25 fps, lossless (ffv1), with further arguments
// (colour tags) for the encoder: made as `name`.
inline std::string encode_source_with(const std::string &name, const std::string &args) {
    return media::make(name,
                       "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -c:v ffv1 "
                       "-pix_fmt yuv420p " +
                           args);
}

// The plain one, also the reference for quality measurements.
inline const std::string &encode_source() {
    static const std::string path = encode_source_with("enc_source_160x120.mkv", "");
    return path;
}

// 160x120, 60 pictures at 25 fps, lossless (220 KB): several groups of
// pictures, and more input than a read buffers at once.
constexpr int kLongEncodeFrames = 60;
inline const std::string &long_encode_source() {
    static const std::string path = media::make(
        "enc_source_60_160x120.mkv",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2.4 -c:v ffv1 -pix_fmt yuv420p");
    return path;
}

// 640x480, 3 pictures of four coloured quadrants: red, green (top), blue,
// white (bottom). Lossless.
inline const std::string &quadrants() {
    static const std::string path = media::make(
        "enc_quadrants_640x480.mkv",
        "-f lavfi -i color=red:s=320x240:r=25:d=0.12 -f lavfi -i color=lime:s=320x240:r=25:d=0.12 "
        "-f lavfi -i color=blue:s=320x240:r=25:d=0.12 -f lavfi -i "
        "color=white:s=320x240:r=25:d=0.12 "
        "-filter_complex '[0][1]hstack[t];[2][3]hstack[b];[t][b]vstack' -c:v ffv1 -pix_fmt "
        "yuv444p");
    return path;
}

// ---- Sources whose pictures are not evenly spaced -----------------------------

// One picture in six ticks of 1/25 s: 17 pictures over 3.88 s in an AVI whose
// index has empty entries between them, as where a capture dropped frames.
inline const std::string &sparse_avi() {
    static const std::string path =
        media::make("time_sparse.avi",
                    "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 "
                    "-vf select='not(mod(n\\,6))' -fps_mode passthrough -c:v mpeg4");
    return path;
}

// Six pictures at chosen times, each further from the one before: 0, 0.16,
// 0.64, 1.44, 2.56 and 4 s, in Matroska's milliseconds.
inline const std::string &sparse_mkv() {
    static const std::string path = media::make(
        "time_sparse.mkv",
        "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.24 "
        "-vf settb=1/1000,setpts='N*N*0.16/TB' -fps_mode passthrough -enc_time_base 1:1000 "
        "-c:v libx264 -preset ultrafast -bf 0");
    return path;
}

// A second without pictures: 30 pictures at 25 fps, a gap of 1 s, 45 more;
// ASF, in milliseconds.
inline const std::string &gap_asf() {
    static const std::string path =
        media::make("time_gap.asf",
                    "-f lavfi -i testsrc2=size=64x48:rate=25:duration=3 "
                    "-vf settb=1/1000,setpts='(N+if(gte(N\\,30)\\,25\\,0))/25/TB' "
                    "-fps_mode passthrough -c:v mpeg4");
    return path;
}

// A phone's variable rate: 45 pictures about 33 ms apart with a jitter of up
// to 28 ms and a pause of 150 ms, in MP4 (whose average rate is no whole
// number: 27.9 fps).
inline const std::string &variable_mp4() {
    static const std::string path = media::make(
        "time_variable.mp4",
        "-f lavfi -i testsrc2=size=64x48:rate=30:duration=1.5 "
        "-vf settb=1/1000,setpts='(N*33+mod(N*N\\,5)*7+if(gt(N\\,30)\\,120\\,0))/1000/TB' "
        "-fps_mode passthrough -enc_time_base 1:1000 -c:v libx264 -preset ultrafast -bf 0");
    return path;
}

// ---- Pixels that are not square --------------------------------------------------

// 176x144 (QCIF), samples of 12:11 (shown 4:3), 10 pictures of H.263 in 3GP,
// as a phone of that generation recorded them.
inline const std::string &sar_3gp() {
    static const std::string path =
        media::make("shape_12_11.3gp",
                    "-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.4 -vf setsar=12/11 "
                    "-c:v h263");
    return path;
}

// ---- Odd sizes ----------------------------------------------------------------------

// 65x49, 10 pictures at 25 fps, lossless, in `pix_fmt`: "bgra" (raw, in NUT),
// "yuv444p" or "yuv420p" (FFV1, in Matroska). The test source makes even
// sizes only: these are scaled from 66x50.
inline std::string odd_source(const std::string &pix_fmt) {
    const bool raw = pix_fmt == "bgra";
    return media::make(
        "odd_65x49_" + pix_fmt + (raw ? ".nut" : ".mkv"),
        "-f lavfi -i testsrc2=size=66x50:rate=25:duration=0.4 -vf scale=65:49,format=" + pix_fmt +
            (raw ? " -c:v rawvideo" : " -c:v ffv1"));
}

}  // namespace clips

#endif

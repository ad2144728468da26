// FFM_easyReadVideoFrame against the ffmpeg tool's decode: every frame in
// order, every rotation group, the scaler following its source, and the reads
// that must give nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/clips.h"
#include "tests/support/easy_obj.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using clips::Clip;
using media::configure;
using media::new_obj;
using media::scale_to;
using media::turn_filter;

class Read : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        av_log_set_level(AV_LOG_QUIET);
        FFM_GlobalInit();
    }
};

struct Picture {
    uint8_t *data = nullptr;
    int32_t width = -7, height = -7, pixfmt = -7;
};

int32_t read(FFM_EasyObj *o, Picture &p) {
    return FFM_easyReadVideoFrame(o, &p.data, &p.width, &p.height, &p.pixfmt);
}

// Bytes of a packed picture in one of the formats used here.
size_t picture_bytes(int32_t pixfmt, int32_t w, int32_t h) {
    const size_t n = static_cast<size_t>(w) * h;
    switch (pixfmt) {
        case FFM_PIXFMT_YUV420P:
            return n + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
        case FFM_PIXFMT_RGB24:
        case FFM_PIXFMT_BGR24:
        case FFM_PIXFMT_YUV444P:
            return 3 * n;
        case FFM_PIXFMT_RGBA:
        case FFM_PIXFMT_BGRA:
            return 4 * n;
        case FFM_PIXFMT_YUYV422:
        case FFM_PIXFMT_UYVY422:
            return static_cast<size_t>((w + 1) / 2) * 4 * h;
        default:
            return 2 * n;  // the 5-6-5 formats
    }
}

// Splits the tool's output of several frames into pictures of `bytes` each.
std::vector<std::vector<uint8_t>> split(const std::vector<uint8_t> &all, size_t bytes) {
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + bytes <= all.size(); at += bytes)
        frames.emplace_back(all.begin() + static_cast<long>(at),
                            all.begin() + static_cast<long>(at + bytes));
    return frames;
}

// Reads every frame of an object set up for BGRA at w x h and checks it, in
// order, against the tool's decode of all frames; then the reads after the end.
void expect_every_frame_in_order(FFM_EasyObj *o, const std::string &path, int32_t w, int32_t h) {
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    const auto want = split(media::decode_raw(path, scale_to(w, h, "bgra"), "bgra", 0), bytes);
    ASSERT_GE(want.size(), 3u);
    // The comparison can tell neighbouring frames apart, so a frame that is
    // lost, repeated or out of place shows.
    for (size_t i = 0; i + 1 < want.size(); ++i)
        ASSERT_FALSE(pictures::similar(want[i].data(), bytes, want[i + 1].data(), bytes))
            << "frame " << i;

    Picture first;
    size_t count = 0;
    for (;;) {
        Picture p;
        if (read(o, p) != 0) break;
        SCOPED_TRACE("frame " + std::to_string(count));
        ASSERT_LT(count, want.size()) << "more frames than the tool decodes";
        EXPECT_EQ(p.width, w);
        EXPECT_EQ(p.height, h);
        EXPECT_EQ(p.pixfmt, FFM_PIXFMT_BGRA);
        EXPECT_TRUE(pictures::similar(p.data, bytes, want[count]));
        // Every read fills the same picture.
        if (count == 0) first = p;
        EXPECT_EQ(p.data, first.data);
        ++count;
    }
    EXPECT_EQ(count, want.size());

    // After the end: nothing, and the out-values stay as they were.
    for (int again = 0; again < 2; ++again) {
        Picture p;
        EXPECT_EQ(read(o, p), 1);
        EXPECT_EQ(p.data, nullptr);
        EXPECT_EQ(p.width, -7);
        EXPECT_EQ(p.height, -7);
        EXPECT_EQ(p.pixfmt, -7);
    }
}

// ---- Every frame, in order ------------------------------------------------

class ReadClip : public Read, public ::testing::WithParamInterface<Clip> {};

// Includes the frames after the first, which come from a decoder restarted
// after the early first picture on the clips with B-frames.
TEST_P(ReadClip, EveryFrameInOrderAtOwnAndScaledSize) {
    const Clip &c = GetParam();
    const std::string path = clips::make(c);
    for (const clips::Size s : {clips::Size{c.width, c.height}, clips::Size{61, 45}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        auto o = new_obj();
        ASSERT_TRUE(configure(o.get(), path, FFM_PIXFMT_BGRA, s.w, s.h, 0));
        expect_every_frame_in_order(o.get(), path, s.w, s.h);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, ReadClip, ::testing::ValuesIn(clips::decoding()), clips::test_name);

TEST_F(Read, EveryFrameInOrderWhenTheFirstNeedsSeveralPackets) {
    const auto cases = clips::slow_start();
    for (const clips::SlowStart &k : cases) {
        SCOPED_TRACE(k.what);
        auto o = new_obj();
        ASSERT_TRUE(configure(o.get(), k.path, FFM_PIXFMT_BGRA, k.w, k.h, 0));
        expect_every_frame_in_order(o.get(), k.path, k.w, k.h);
    }
}

// Two MPEG-TS streams of different sizes one after the other: the scaler is
// remade for the second size, and the output keeps the size asked for.
TEST_F(Read, FrameSizeChangeMidStream) {
    const std::string a = media::make(
        "dec_size_a.ts", clips::source(64, 48, 1.2) + "-c:v mpeg2video -q:v 3 -f mpegts");
    const std::string b = media::make(
        "dec_size_b.ts", clips::source(90, 62, 1.2) + "-c:v mpeg2video -q:v 3 -f mpegts");
    const std::string joined = files::media_dir() + "/dec_size_change.ts";
    media::run("cat " + media::sh_quote(a) + " " + media::sh_quote(b) + " > " +
               media::sh_quote(joined) + ".tmp && mv " + media::sh_quote(joined) + ".tmp " +
               media::sh_quote(joined));
    // The tool sees both sizes.
    const std::string sizes = media::run(
        "ffprobe -v error -show_entries frame=width,height -of compact=p=0:nk=1 " +
        media::sh_quote(joined) + " | awk -F'|' '$1 ~ /^[0-9]+$/ {print $1 \"x\" $2}' | sort -u");
    ASSERT_EQ(sizes, "64x48\n90x62\n");

    auto o = new_obj();
    ASSERT_TRUE(configure(o.get(), joined, FFM_PIXFMT_BGRA, 72, 54, 0));
    expect_every_frame_in_order(o.get(), joined, 72, 54);
}

// A picture the scaler cannot take (8256 x 48 into 70 x 3437, which FFmpeg's
// own scale filter refuses too) fails its read alone: nothing is written, and
// the next read goes on with the pictures after it.
TEST_F(Read, APictureTheScalerCannotTakeFailsItsReadAlone) {
    const std::string small = media::make(
        "dec_unscalable_a.ts", clips::source(64, 48, 0.6) + "-c:v libx264 -bf 0 -f mpegts");
    const std::string wide =
        media::make("dec_unscalable_b.ts",
                    "-f lavfi -i testsrc2=size=8256x48:rate=5 -frames:v 1 -c:v libx264 -f mpegts");
    const std::string joined = files::media_dir() + "/dec_unscalable.ts";
    media::run("cat " + media::sh_quote(small) + " " + media::sh_quote(wide) + " " +
               media::sh_quote(small) + " > " + media::sh_quote(joined) + ".tmp && mv " +
               media::sh_quote(joined) + ".tmp " + media::sh_quote(joined));
    const std::string sizes = media::run("ffprobe -v error -show_entries frame=width -of csv=p=0 " +
                                         media::sh_quote(joined) + " | grep -o '^[0-9][0-9]*'");
    ASSERT_EQ(sizes, "64\n64\n64\n8256\n64\n64\n64\n");

    auto o = new_obj();
    ASSERT_TRUE(configure(o.get(), joined, FFM_PIXFMT_BGRA, 70, 3437, 0));
    std::string results;
    for (int i = 0; i < 9; ++i) {
        Picture p;
        const int32_t r = read(o.get(), p);
        results += std::to_string(r);
        if (r == 0) {
            EXPECT_EQ(p.width, 70);
            EXPECT_EQ(p.height, 3437);
        } else {
            EXPECT_EQ(p.data, nullptr);
            EXPECT_EQ(p.width, -7);
        }
    }
    EXPECT_EQ(results, "000100011");
}

// ---- Rotation groups ------------------------------------------------------

struct Format {
    int32_t number;
    const char *name;  // the tool's name for it
};

// Reference turn of a packed picture of `elem`-byte elements, written from the
// mode's definition: mode 1 sends source column x to row w-1-x, mode 3 sends
// row y to column h-1-y, mode 2 does both flips.
std::vector<uint8_t> turn_elements(const std::vector<uint8_t> &src, int w, int h, int elem,
                                   int mode) {
    std::vector<uint8_t> dst(src.size());
    const int dw = (mode == 2) ? w : h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int dx = 0, dy = 0;
            if (mode == 1) {
                dx = y;
                dy = w - 1 - x;
            }
            if (mode == 2) {
                dx = w - 1 - x;
                dy = h - 1 - y;
            }
            if (mode == 3) {
                dx = h - 1 - y;
                dy = x;
            }
            for (int b = 0; b < elem; ++b)
                dst[(static_cast<size_t>(dy) * dw + dx) * elem + b] =
                    src[(static_cast<size_t>(y) * w + x) * elem + b];
        }
    return dst;
}

// The expected picture for a rotation group member: the tool's transpose and
// flip filters where they move the format's elements whole, otherwise the tool's
// unrotated picture turned element by element (packed 4:2:2, whose 16-bit
// elements travel whole with no re-pairing of chroma).
std::vector<uint8_t> rotated_oracle(const std::string &path, const Format &f, int w, int h,
                                    int mode) {
    const bool packed422 = f.number == FFM_PIXFMT_YUYV422 || f.number == FFM_PIXFMT_UYVY422;
    if (!packed422)
        return media::decode_raw(path, scale_to(w, h, f.name, turn_filter(mode)), f.name);
    const auto plain = media::decode_raw(path, scale_to(w, h, f.name), f.name);
    return mode == 0 ? plain : turn_elements(plain, w, h, 2, mode);
}

const char kLossless[] = "dec_ffv1_bgr0_even.mkv";

std::string lossless_clip() {
    return media::make(kLossless, clips::source(78, 54) + "-c:v ffv1 -pix_fmt bgr0");
}

TEST_F(Read, EveryRotationModeOnEveryRotationGroup) {
    const Format formats[] = {
        {FFM_PIXFMT_YUYV422, "yuyv422"},   {FFM_PIXFMT_UYVY422, "uyvy422"},
        {FFM_PIXFMT_RGB565LE, "rgb565le"}, {FFM_PIXFMT_BGR565LE, "bgr565le"},
        {FFM_PIXFMT_RGBA, "rgba"},         {FFM_PIXFMT_BGRA, "bgra"},
        {FFM_PIXFMT_YUV444P, "yuv444p"},
    };
    struct Size {
        int32_t w, h;
        bool odd;
    };
    // The stream's own size, a scaled one, and an odd one (not for packed
    // 4:2:2, whose odd rows cannot be turned; see below).
    const Size sizes[] = {{78, 54, false}, {50, 38, false}, {45, 31, true}};
    const std::string path = lossless_clip();
    for (const Format &f : formats) {
        for (const Size s : sizes) {
            const bool packed422 = f.number == FFM_PIXFMT_YUYV422 || f.number == FFM_PIXFMT_UYVY422;
            if (s.odd && packed422) continue;
            for (int32_t mode = 0; mode <= 3; ++mode) {
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.w) + "x" +
                             std::to_string(s.h) + " mode " + std::to_string(mode));
                auto o = new_obj();
                ASSERT_TRUE(configure(o.get(), path, f.number, s.w, s.h, mode));
                Picture p;
                ASSERT_EQ(read(o.get(), p), 0);
                const bool quarter = mode == 1 || mode == 3;
                EXPECT_EQ(p.width, quarter ? s.h : s.w);
                EXPECT_EQ(p.height, quarter ? s.w : s.h);
                EXPECT_EQ(p.pixfmt, f.number);
                // The whole buffer from the returned pointer: for YUV444P the
                // three turned planes follow one another.
                EXPECT_TRUE(pictures::similar(p.data, picture_bytes(f.number, p.width, p.height),
                                              rotated_oracle(path, f, s.w, s.h, mode)));
            }
        }
    }
}

TEST_F(Read, FormatsOutsideTheTableComeBackUnrotated) {
    const Format formats[] = {
        {FFM_PIXFMT_YUV420P, "yuv420p"}, {FFM_PIXFMT_RGB24, "rgb24"}, {FFM_PIXFMT_BGR24, "bgr24"}};
    const std::string path = lossless_clip();
    for (const Format &f : formats) {
        for (int32_t mode : {1, 2, 3}) {
            SCOPED_TRACE(std::string(f.name) + " mode " + std::to_string(mode));
            auto o = new_obj();
            ASSERT_TRUE(configure(o.get(), path, f.number, 45, 31, mode));
            Picture p;
            ASSERT_EQ(read(o.get(), p), 0);
            EXPECT_EQ(p.width, 45);
            EXPECT_EQ(p.height, 31);
            EXPECT_EQ(p.pixfmt, f.number);
            EXPECT_TRUE(
                pictures::similar(p.data, picture_bytes(f.number, 45, 31),
                                  media::decode_raw(path, scale_to(45, 31, f.name), f.name)));
        }
    }
}

// A packed 4:2:2 row of odd width ends in half a pixel pair: such a picture is
// handed out unrotated like any other, but cannot be turned element by element,
// so a turn that would need it gives no picture (and reads nothing).
TEST_F(Read, PackedFourTwoTwoWithOddRowsIsNotTurned) {
    const std::string path = lossless_clip();
    struct Case {
        int32_t w, h, mode;
        bool picture;
    };
    const Case cases[] = {
        {45, 30, 0, true},   // odd width, no turn
        {45, 30, 2, false},  // odd width
        {44, 31, 1, false},  // the turned width is odd
        {44, 31, 2, true},   // odd height alone is fine for a half turn
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " mode " +
                     std::to_string(k.mode));
        auto o = new_obj();
        ASSERT_TRUE(configure(o.get(), path, FFM_PIXFMT_YUYV422, k.w, k.h, k.mode));
        Picture p;
        ASSERT_EQ(read(o.get(), p), k.picture ? 0 : 1);
        if (!k.picture) {
            EXPECT_EQ(p.data, nullptr);
            EXPECT_EQ(p.width, -7);
            // Nothing was read: without the turn the first frame comes next.
            ASSERT_EQ(FFM_easySetOpt(o.get(), FFM_OPT_ROTATE, 0), 0);
            ASSERT_EQ(read(o.get(), p), 0);
        }
        const Format f{FFM_PIXFMT_YUYV422, "yuyv422"};
        const int mode = k.picture ? k.mode : 0;
        EXPECT_TRUE(pictures::similar(p.data, picture_bytes(f.number, p.width, p.height),
                                      rotated_oracle(path, f, k.w, k.h, mode)));
    }
}

// ---- Options that change between reads, and reads with nothing to fill ----

TEST_F(Read, ScalerFollowsANewOutputSizeBetweenReads) {
    const std::string path = lossless_clip();
    const auto frames =
        split(media::decode_raw(path, scale_to(40, 30, "bgra"), "bgra", 2), 40 * 30 * 4);
    ASSERT_EQ(frames.size(), 2u);
    auto o = new_obj();
    ASSERT_TRUE(configure(o.get(), path, FFM_PIXFMT_BGRA, 78, 54, 0));
    Picture p;
    ASSERT_EQ(read(o.get(), p), 0);
    const int32_t smaller[2] = {40, 30};
    ASSERT_EQ(FFM_easySetOpt(o.get(), FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(smaller)), 0);
    ASSERT_EQ(read(o.get(), p), 0);
    EXPECT_EQ(p.width, 40);
    EXPECT_EQ(p.height, 30);
    EXPECT_TRUE(pictures::similar(p.data, 40 * 30 * 4, frames[1]));
}

TEST_F(Read, ReadsWithNothingToFillGiveNothingAndReadNothing) {
    const std::string path = lossless_clip();
    const auto first = media::tool_bgra(path, 40, 30);
    const int32_t size[2] = {40, 30};
    const int32_t other[2] = {30, 20};
    struct Case {
        const char *what;
        void (*setup)(FFM_EasyObj *, const int32_t *, const int32_t *);
    };
    const Case cases[] = {
        {"no output picture yet", [](FFM_EasyObj *, const int32_t *, const int32_t *) {}},
        {"output format the scaler cannot write",
         [](FFM_EasyObj *o, const int32_t *s, const int32_t *) {
             FFM_easySetOpt(o, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(s));
             FFM_easySetOpt(o, FFM_OPT_OUT_PIXFMT, 11);  // PAL8: an input-only format
         }},
        {"a size that is not positive",
         [](FFM_EasyObj *o, const int32_t *, const int32_t *) {
             const int32_t none[2] = {0, 30};
             FFM_easySetOpt(o, FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA);
             FFM_easySetOpt(o, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(none));
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto o = new_obj();
        ASSERT_EQ(media::open_input(o.get(), path), 0);
        k.setup(o.get(), size, other);
        Picture p;
        EXPECT_EQ(read(o.get(), p), 1);
        EXPECT_EQ(p.data, nullptr);
        EXPECT_EQ(p.width, -7);
        EXPECT_EQ(p.height, -7);
        EXPECT_EQ(p.pixfmt, -7);
        // Once the options are complete, the first frame is still there.
        ASSERT_TRUE(FFM_easySetOpt(o.get(), FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA) == 0 &&
                    FFM_easySetOpt(o.get(), FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size)) ==
                        0 &&
                    FFM_easySetOpt(o.get(), FFM_OPT_ROTATE, 0) == 0);
        ASSERT_EQ(read(o.get(), p), 0);
        EXPECT_TRUE(pictures::similar(p.data, 40 * 30 * 4, first));
    }
}

// The pictures are made by the read for the options in force then: the output
// options may come in any order, and change before any read.
TEST_F(Read, OutputOptionsMayComeInAnyOrder) {
    const std::string path = lossless_clip();
    const Format f{FFM_PIXFMT_BGRA, "bgra"};
    const auto want = rotated_oracle(path, f, 40, 30, 1);
    const int32_t size[2] = {40, 30};
    const int32_t other[2] = {12, 8};
    const char *orders[] = {"fsr", "rsf", "srf", "rfs", "Sfsr", "RfsR"};
    for (const char *order : orders) {
        SCOPED_TRACE(order);
        auto o = new_obj();
        ASSERT_EQ(media::open_input(o.get(), path), 0);
        for (const char *c = order; *c; ++c) {
            switch (*c) {
                case 'f':
                    ASSERT_EQ(FFM_easySetOpt(o.get(), FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA), 0);
                    break;
                case 's':
                    ASSERT_EQ(
                        FFM_easySetOpt(o.get(), FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size)),
                        0);
                    break;
                case 'S':  // another size first, replaced before the read
                    ASSERT_EQ(FFM_easySetOpt(o.get(), FFM_OPT_OUT_SIZE,
                                             reinterpret_cast<intptr_t>(other)),
                              0);
                    break;
                case 'r':
                    ASSERT_EQ(FFM_easySetOpt(o.get(), FFM_OPT_ROTATE, 1), 0);
                    break;
                case 'R':  // another mode first, or again
                    ASSERT_EQ(FFM_easySetOpt(o.get(), FFM_OPT_ROTATE, *(c + 1) ? 3 : 1), 0);
                    break;
            }
        }
        Picture p;
        ASSERT_EQ(read(o.get(), p), 0);
        EXPECT_EQ(p.width, 30);
        EXPECT_EQ(p.height, 40);
        EXPECT_TRUE(pictures::similar(p.data, 40 * 30 * 4, want));
    }
}

TEST_F(Read, NoInputOrNullArgumentsGiveNothing) {
    auto o = new_obj();
    Picture p;
    EXPECT_EQ(read(o.get(), p), 1);  // no input open
    EXPECT_EQ(FFM_easyReadVideoFrame(nullptr, &p.data, &p.width, &p.height, &p.pixfmt), 1);

    auto ready = new_obj();
    ASSERT_TRUE(configure(ready.get(), lossless_clip(), FFM_PIXFMT_BGRA, 40, 30, 0));
    EXPECT_EQ(FFM_easyReadVideoFrame(ready.get(), nullptr, &p.width, &p.height, &p.pixfmt), 1);
    EXPECT_EQ(FFM_easyReadVideoFrame(ready.get(), &p.data, nullptr, &p.height, &p.pixfmt), 1);
    EXPECT_EQ(FFM_easyReadVideoFrame(ready.get(), &p.data, &p.width, nullptr, &p.pixfmt), 1);
    EXPECT_EQ(FFM_easyReadVideoFrame(ready.get(), &p.data, &p.width, &p.height, nullptr), 1);
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.width, -7);
}

}  // namespace

// The transcode loop: B-frames drained, rotation before the second scale,
// progress reports, and the loop's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"
#include "tests/encode/encode_support.h"
#include "tests/support/media.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

namespace {

std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Transcode : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

// ---- B-frames ---------------------------------------------------------------

TEST_F(Transcode, BFramesHeldBackAreWrittenAtRelease) {
    for (const char *ext : {"avi", "mp4", "mkv", "mov", "mpg"}) {
        SCOPED_TRACE(ext);
        enc::Job job;
        job.input = enc::source_clip();
        job.output = media::scratch_dir(std::string("bframes_") + ext) + "/out." + ext;
        job.rec = enc::record(160, 120, 4, 2);
        ASSERT_EQ(enc::transcode(job), 0);

        EXPECT_EQ(enc::facts(job.output).frames, enc::kFrames);
        const auto types = enc::picture_types(job.output);
        EXPECT_NE(std::find(types.begin(), types.end(), "B"), types.end())
            << "the encoder made no B-frame, so nothing was held back";
        EXPECT_EQ(enc::packet_count(job.output), enc::kFrames);
        // Matroska's reader leaves the first packets' dts unknown; the rest
        // must rise.
        const auto dts = enc::packet_dts(job.output);
        EXPECT_GE(dts.size(), static_cast<size_t>(enc::kFrames - 2));
        for (size_t i = 1; i < dts.size(); ++i) EXPECT_GT(dts[i], dts[i - 1]) << "packet " << i;
    }
}

// ---- Rotation and the second scale -------------------------------------------

struct Rgb {
    int r, g, b;
};

// Colour at the centre of each quadrant of a decoded rgb24 picture.
std::vector<Rgb> quadrant_colours(const std::vector<uint8_t> &rgb, int w, int h) {
    std::vector<Rgb> out;
    for (int qy : {h / 4, 3 * h / 4})
        for (int qx : {w / 4, 3 * w / 4}) {
            const uint8_t *p = &rgb[(static_cast<size_t>(qy) * w + qx) * 3];
            out.push_back({p[0], p[1], p[2]});
        }
    return out;  // top left, top right, bottom left, bottom right
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

struct RotationCase {
    const char *what;
    int32_t out_pixfmt;
    int32_t mode;
    Rgb tl, tr, bl, br;
};

// The source has red, green on top and blue, white below. Quarter turns
// make the loop's pictures 480x640, which the record squeezes into 320x240.
const RotationCase kRotations[] = {
    {"none", FFM_PIXFMT_BGRA, FFM_ROTATE_NONE, kRed, kGreen, kBlue, kWhite},
    {"left", FFM_PIXFMT_BGRA, FFM_ROTATE_LEFT90, kGreen, kWhite, kRed, kBlue},
    {"half", FFM_PIXFMT_BGRA, FFM_ROTATE_180, kWhite, kBlue, kGreen, kRed},
    {"right", FFM_PIXFMT_BGRA, FFM_ROTATE_RIGHT90, kBlue, kRed, kWhite, kGreen},
    {"yuv444p left", FFM_PIXFMT_YUV444P, FFM_ROTATE_LEFT90, kGreen, kWhite, kRed, kBlue},
    // The read path turns no YUV420P picture: the loop gets it unturned.
    {"yuv420p left", FFM_PIXFMT_YUV420P, FFM_ROTATE_LEFT90, kRed, kGreen, kBlue, kWhite},
};

TEST_F(Transcode, RotationComesBeforeTheSecondScale) {
    for (const RotationCase &c : kRotations) {
        SCOPED_TRACE(c.what);
        enc::Job job;
        job.input = enc::quadrant_clip();
        job.output = media::scratch_dir("rotation") + "/out.avi";
        job.out_width = 640;
        job.out_height = 480;
        job.out_pixfmt = c.out_pixfmt;
        job.rotate = c.mode;
        job.rec = enc::record(320, 240, 2);
        ASSERT_EQ(enc::transcode(job), 0);

        const enc::StreamFacts f = enc::facts(job.output);
        EXPECT_EQ(f.frames, 3);
        ASSERT_EQ(f.width, 320);
        ASSERT_EQ(f.height, 240);
        const auto got = quadrant_colours(media::decode_raw(job.output, "", "rgb24"), 320, 240);
        const Rgb want[] = {c.tl, c.tr, c.bl, c.br};
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE("quadrant " + std::to_string(q));
            EXPECT_NEAR(got[q].r, want[q].r, 12);
            EXPECT_NEAR(got[q].g, want[q].g, 12);
            EXPECT_NEAR(got[q].b, want[q].b, 12);
        }
    }
}

// ---- The loop's output is the read path's through a second scale ---------------

// The two-scale chain through the public interface: each picture of the read
// path (FFM_easyReadVideoFrame), a bicubic scale of our own into an aligned
// frame, FFM_easyWriteVideoFrame. Returns the output file's bytes.
std::string chain_reference(enc::Job job, const std::string &output) {
    job.output = output;
    job.transcode = 0;
    {
        enc::Obj obj = enc::prepare(job);
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        const FFM_EncParam &r = job.rec;
        const AVPixelFormat enc_fmt = ffm::pixfmt_from_interface(r.pix_fmt);
        AVFrame *dst = av_frame_alloc();
        dst->width = r.width;
        dst->height = r.height;
        dst->format = enc_fmt;
        EXPECT_EQ(av_frame_get_buffer(dst, 64), 0);
        std::vector<uint8_t> packed(
            static_cast<size_t>(av_image_get_buffer_size(enc_fmt, r.width, r.height, 1)));
        SwsContext *sws = nullptr;
        uint8_t *data = nullptr;
        int32_t w = 0, h = 0, f = 0;
        while (FFM_easyReadVideoFrame(obj.get(), &data, &w, &h, &f) == 0) {
            const AVPixelFormat fmt = ffm::pixfmt_from_interface(f);
            const uint8_t *src[4] = {};
            int src_linesize[4] = {};
            av_image_fill_arrays(const_cast<uint8_t **>(src), src_linesize, data, fmt, w, h, 1);
            sws = sws_getCachedContext(sws, w, h, fmt, r.width, r.height, enc_fmt, SWS_BICUBIC,
                                       nullptr, nullptr, nullptr);
            sws_scale(sws, src, src_linesize, 0, h, dst->data, dst->linesize);
            av_image_copy_to_buffer(packed.data(), static_cast<int>(packed.size()), dst->data,
                                    dst->linesize, enc_fmt, r.width, r.height, 1);
            EXPECT_EQ(FFM_easyWriteVideoFrame(obj.get(), packed.data(),
                                              static_cast<int32_t>(packed.size())),
                      0);
        }
        sws_freeContext(sws);
        av_frame_free(&dst);
    }
    return read_bytes(output);
}

const std::string &full_range_clip() {
    static const std::string path = media::make(
        "enc_source_full_range_160x120.mkv",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -c:v ffv1 -pix_fmt yuv420p "
        "-color_range pc");
    return path;
}

const std::string &bt709_clip() {
    static const std::string path = media::make(
        "enc_source_bt709_160x120.mkv",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -c:v ffv1 -pix_fmt yuv420p "
        "-colorspace bt709 -color_primaries bt709 -color_trc bt709");
    return path;
}

// The loop gives the chain's output byte for byte (.y4m holds the encoder's
// input as it was), and leaves the first scale out (no read-path scaler is
// made) only where it would copy the decoded frame unchanged.
TEST_F(Transcode, OutputIsTheReadPathsPictureScaledOnceMore) {
    struct Case {
        const char *what;
        const std::string &(*clip)();
        int32_t pixfmt, width, height;
        FFM_EncParam rec;
        bool first_scale_left_out;
    };
    const Case cases[] = {
        {"yuv420p at the source size", enc::source_clip, FFM_PIXFMT_YUV420P, 160, 120,
         enc::record(128, 96), true},
        {"yuv420p at the source size, full range", full_range_clip, FFM_PIXFMT_YUV420P, 160, 120,
         enc::record(128, 96), false},
        {"yuv420p at another size", enc::source_clip, FFM_PIXFMT_YUV420P, 200, 150,
         enc::record(128, 96), false},
        {"bgra at the source size", enc::source_clip, FFM_PIXFMT_BGRA, 160, 120,
         enc::record(128, 96), false},
        {"bgra at the source size, BT.709", bt709_clip, FFM_PIXFMT_BGRA, 160, 120,
         enc::record(128, 96), false},
        {"bgra of odd width", enc::source_clip, FFM_PIXFMT_BGRA, 77, 53, enc::record(128, 96),
         false},
        {"yuv444p larger than both", enc::source_clip, FFM_PIXFMT_YUV444P, 320, 240,
         enc::record(128, 96), false},
        {"gray", enc::source_clip, 8, 160, 120, enc::record(128, 96), false},
        {"rgb565", enc::source_clip, FFM_PIXFMT_RGB565LE, 160, 120, enc::record(128, 96), false},
        {"bgra into an odd-width encoder", enc::source_clip, FFM_PIXFMT_BGRA, 160, 120,
         enc::record(77, 53), false},
        {"yuv420p into an odd-width encoder", enc::source_clip, FFM_PIXFMT_YUV420P, 160, 120,
         enc::record(77, 53), true},
        {"yuv444p encoder", enc::source_clip, FFM_PIXFMT_BGRA, 160, 120,
         enc::record(100, 70, 3, 0, FFM_PIXFMT_YUV444P), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        enc::Job job;
        job.input = c.clip();
        const std::string dir = media::scratch_dir("chain");
        job.output = dir + "/loop.y4m";
        job.out_pixfmt = c.pixfmt;
        job.out_width = c.width;
        job.out_height = c.height;
        job.rec = c.rec;
        {
            enc::Obj obj = enc::prepare(job);
            ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
            EXPECT_EQ(obj->dec_sws == nullptr, c.first_scale_left_out);
        }
        EXPECT_EQ(enc::facts(job.output).frames, enc::kFrames);
        const std::string loop = read_bytes(job.output);
        const std::string chain = chain_reference(job, dir + "/chain.y4m");
        ASSERT_GT(loop.size(), static_cast<size_t>(c.rec.width * c.rec.height * enc::kFrames));
        EXPECT_TRUE(loop == chain) << "the loop's encoder input differs from the chain's";
    }
}

// An encoder picture of odd width has planes that neither start nor step on
// the scaler's block: its rows must still be filled to the end, as the ffmpeg
// tool's scale fills them.
TEST_F(Transcode, OddWidthEncoderPictureMatchesTheToolsScale) {
    enc::Job job;
    job.input = enc::source_clip();
    job.output = media::scratch_dir("odd_encoder") + "/out.y4m";
    job.out_pixfmt = FFM_PIXFMT_BGRA;
    job.rec = enc::record(77, 53);
    ASSERT_EQ(enc::transcode(job), 0);

    const auto got = media::decode_raw(job.output, "", "yuv420p", enc::kFrames);
    const auto want = media::decode_raw(enc::source_clip(),
                                        "scale=160:120,format=bgra,scale=77:53,format=yuv420p",
                                        "yuv420p", enc::kFrames);
    const size_t picture = 77 * 53 + 2 * (39 * 27);
    ASSERT_EQ(want.size(), picture * enc::kFrames);
    ASSERT_EQ(got.size(), want.size());
    for (int f = 0; f < enc::kFrames; ++f) {
        SCOPED_TRACE("picture " + std::to_string(f));
        const uint8_t *g = &got[f * picture];
        const uint8_t *w = &want[f * picture];
        int last_column_off = 0;
        for (int y = 0; y < 53; ++y) last_column_off += g[y * 77 + 76] != w[y * 77 + 76];
        EXPECT_EQ(last_column_off, 0) << "the rows' last pixels are not the tool's";
        EXPECT_TRUE(std::equal(g, g + picture, w));
    }
}

// ---- Progress ---------------------------------------------------------------

struct Call {
    FFM_EasyObj *obj;
    int32_t pos, total;
    intptr_t user;
};

struct Recorder {
    std::vector<Call> first, second;
    size_t replace_after = 0;  // 0: never
};

Recorder *g_recorder = nullptr;

int32_t FFM_CALL second_cb(FFM_EasyObj *obj, int32_t pos, int32_t total, intptr_t user) {
    g_recorder->second.push_back({obj, pos, total, user});
    return 1;  // ignored
}

int32_t FFM_CALL first_cb(FFM_EasyObj *obj, int32_t pos, int32_t total, intptr_t user) {
    Recorder &r = *g_recorder;
    r.first.push_back({obj, pos, total, user});
    if (r.first.size() == r.replace_after) FFM_ProcessNotify(obj, second_cb, 77);
    return 0;
}

TEST_F(Transcode, ProgressOncePerPictureWithItsArguments) {
    Recorder rec;
    g_recorder = &rec;
    enc::Job job;
    job.input = enc::source_clip();
    job.output = media::scratch_dir("progress") + "/out.avi";
    enc::Obj obj = enc::prepare(job);
    EXPECT_EQ(FFM_ProcessNotify(obj.get(), first_cb, 1234), 0);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);

    const long size = enc::file_size(enc::source_clip());
    ASSERT_EQ(rec.first.size(), static_cast<size_t>(enc::kFrames));
    int32_t last = 0;
    for (const Call &c : rec.first) {
        EXPECT_EQ(c.obj, obj.get());
        EXPECT_EQ(c.total, size);
        EXPECT_EQ(c.user, 1234);
        // After the picture was read: some input is always in.
        EXPECT_GT(c.pos, 0);
        EXPECT_LE(c.pos, c.total);
        EXPECT_GE(c.pos, last);
        last = c.pos;
    }
    EXPECT_TRUE(rec.second.empty());
}

TEST_F(Transcode, ProgressCallbackReplacedFromInside) {
    Recorder rec;
    rec.replace_after = 3;
    g_recorder = &rec;
    enc::Job job;
    job.input = enc::source_clip();
    job.output = media::scratch_dir("progress_replace") + "/out.avi";
    enc::Obj obj = enc::prepare(job);
    FFM_ProcessNotify(obj.get(), first_cb, 1);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    // The change takes effect at the next picture.
    EXPECT_EQ(rec.first.size(), 3u);
    ASSERT_EQ(rec.second.size(), static_cast<size_t>(enc::kFrames - 3));
    for (const Call &c : rec.second) EXPECT_EQ(c.user, 77);
}

TEST_F(Transcode, NullCallbackEndsTheReports) {
    Recorder rec;
    g_recorder = &rec;
    enc::Job job;
    job.input = enc::source_clip();
    job.output = media::scratch_dir("progress_null") + "/out.avi";
    enc::Obj obj = enc::prepare(job);
    EXPECT_EQ(FFM_ProcessNotify(obj.get(), first_cb, 1), 0);
    EXPECT_EQ(FFM_ProcessNotify(obj.get(), nullptr, 0), 0);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    EXPECT_TRUE(rec.first.empty());
    obj.reset();
    EXPECT_EQ(enc::facts(job.output).frames, enc::kFrames);
}

// ---- Loop switches and edge cases ----------------------------------------------

TEST_F(Transcode, EncodeOffTouchesNothing) {
    Recorder rec;
    g_recorder = &rec;
    for (bool with_input : {true, false}) {
        SCOPED_TRACE(with_input ? "with input" : "without input");
        enc::Job job;
        job.input = with_input ? enc::source_clip() : "";
        job.output = media::scratch_dir("encode_off") + "/out.avi";
        job.encode = 0;
        enc::Obj obj = enc::prepare(job);
        FFM_ProcessNotify(obj.get(), first_cb, 1);
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        EXPECT_EQ(obj->outctx, nullptr);
        obj.reset();
        EXPECT_FALSE(enc::file_exists(job.output));
    }
    EXPECT_TRUE(rec.first.empty());
}

TEST_F(Transcode, LoopOffGivesHeaderAndTrailerOnly) {
    Recorder rec;
    g_recorder = &rec;
    // Containers whose reader takes a file without pictures (5.1's Matroska
    // and MP4 readers refuse one, whoever wrote it).
    for (const char *ext : {"avi", "y4m"}) {
        SCOPED_TRACE(ext);
        enc::Job job;
        job.input = enc::source_clip();
        job.output = media::scratch_dir("loop_off") + "/out." + ext;
        job.transcode = 0;
        enc::Obj obj = enc::prepare(job);
        FFM_ProcessNotify(obj.get(), first_cb, 1);
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        EXPECT_TRUE(enc::file_exists(job.output));
        EXPECT_EQ(obj->enc_next_pts, 0) << "no picture is read";
        obj.reset();
        // A valid file: the container is recognised, and it holds no picture.
        EXPECT_EQ(enc::facts(job.output).frames, 0);
    }
    EXPECT_TRUE(rec.first.empty());
}

TEST_F(Transcode, LoopWithoutSomethingToReadOrFillEndsAtOnce) {
    struct Case {
        const char *what;
        bool input;
        void (*spoil)(FFM_EasyObj *);
    };
    const Case cases[] = {
        {"no input", false, [](FFM_EasyObj *) {}},
        {"no encoder picture", true, [](FFM_EasyObj *o) { prvFFM_FreePicture(&o->enc_picture); }},
        {"no output picture", true, [](FFM_EasyObj *o) { prvFFM_FreePicture(&o->out_picture); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        enc::Job job;
        job.input = c.input ? enc::source_clip() : "";
        job.output = media::scratch_dir("loop_ends") + "/out.avi";
        enc::Obj obj = enc::prepare(job);
        c.spoil(obj.get());
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        EXPECT_EQ(obj->enc_next_pts, 0);
        obj.reset();
        EXPECT_EQ(enc::facts(job.output).frames, 0);
    }
}

TEST_F(Transcode, SecondCallOnAnOpenOutputIsRefused) {
    enc::Job job;
    job.input = enc::source_clip();
    job.output = media::scratch_dir("second_call") + "/out.mp4";
    enc::Obj obj = enc::prepare(job);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    AVFormatContext *const first = obj->outctx;
    EXPECT_EQ(FFM_easyTransCode(obj.get()), 1);
    EXPECT_EQ(obj->outctx, first) << "the open output stays as it was";
    obj.reset();
    EXPECT_EQ(enc::facts(job.output).frames, enc::kFrames);
}

// Clearing the encode flag after the output was opened does not leave the
// output unfinished or its encoder behind (the sanitizer run checks leaks).
TEST_F(Transcode, OutputOpenedThenEncodeClearedIsStillFinished) {
    enc::Job job;
    job.input = enc::source_clip();
    job.output = media::scratch_dir("encode_cleared") + "/out.mp4";
    job.rec = enc::record(160, 120, 3, 2);  // B-frames: pictures held back until the drain
    enc::Obj obj = enc::prepare(job);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    EXPECT_EQ(FFM_easySetOpt(obj.get(), FFM_OPT_ENCODE, 0), 0);
    obj.reset();
    EXPECT_EQ(enc::facts(job.output).frames, enc::kFrames);
}

}  // namespace

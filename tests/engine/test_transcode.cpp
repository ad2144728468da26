// The transcode loop's output: B-frames drained, rotation before the second
// scale, and the read path's picture scaled once more for the encoder. Its
// progress calls and its switches are in test_transcode_loop.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"
#include "tests/engine/encode_job.h"
#include "tests/support/clips.h"
#include "tests/support/engine_access.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

namespace {

using enc::Transcode;

// ---- B-frames ---------------------------------------------------------------

TEST_F(Transcode, BFramesHeldBackAreWrittenAtRelease) {
    for (const char *ext : {"avi", "mp4", "mkv", "mov", "mpg"}) {
        SCOPED_TRACE(ext);
        enc::Job job = enc::from_source(std::string("bframes_") + ext, std::string("out.") + ext);
        job.rec = enc::record(160, 120, 4, 2);
        ASSERT_EQ(enc::transcode(job), 0);

        EXPECT_EQ(media::facts(job.output).frames, clips::kEncodeFrames);
        const auto types = media::picture_types(job.output);
        EXPECT_NE(std::find(types.begin(), types.end(), "B"), types.end())
            << "the encoder made no B-frame, so nothing was held back";
        EXPECT_EQ(media::packet_count(job.output), clips::kEncodeFrames);
        // Matroska's reader leaves the first packets' dts unknown; the rest
        // must rise.
        const auto dts = media::packet_dts(job.output);
        EXPECT_GE(dts.size(), static_cast<size_t>(clips::kEncodeFrames - 2));
        for (size_t i = 1; i < dts.size(); ++i) EXPECT_GT(dts[i], dts[i - 1]) << "packet " << i;
    }
}

// ---- Timing -------------------------------------------------------------------

// The loop puts each picture at its time on the record's clock, counted from
// the first picture; the caller's own pictures come one a tick.
TEST_F(Transcode, PicturesKeepTheInputsTimesOnTheRecordsClock) {
    struct Case {
        const char *what;
        const std::string &(*clip)();  // null: pictures of the caller's own
        const char *out;
        int32_t rate;               // the record's frame_rate
        std::vector<double> times;  // of the output's pictures; empty: the input's
        double duration;            // of the output; 0: the input's
    };
    const Case cases[] = {
        {"sparse AVI", clips::sparse_avi, "out.mkv", 25, {}, 0},
        {"sparse, chosen times", clips::sparse_mkv, "out.mkv", 25, {}, 0},
        {"a gap of 1 s", clips::gap_asf, "out.mp4", 25, {}, 0},
        // A coarser clock: the times move to its ticks.
        {"sparse AVI at 10 fps",
         clips::sparse_avi,
         "out.mkv",
         10,
         {0, 0.2, 0.5, 0.7, 1.0, 1.2, 1.4, 1.7, 1.9, 2.2, 2.4, 2.6, 2.9, 3.1, 3.4, 3.6, 3.8},
         3.9},
        {"own pictures", nullptr, "out.mkv", 25, {0, 0.04, 0.08, 0.12, 0.16}, 0.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        enc::Job job;
        if (c.clip) job.input = c.clip();
        job.output = files::scratch_dir("timing") + "/" + c.out;
        job.out_width = 64;
        job.out_height = 48;
        job.out_pixfmt = FFM_PIXFMT_YUV420P;
        job.rec = enc::record(64, 48);
        job.rec.frame_rate = c.rate;
        job.transcode = c.clip ? 1 : 0;
        {
            media::EasyObj obj = enc::prepare(job);
            ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
            std::vector<uint8_t> picture(64 * 48 * 3 / 2, 0x80);
            if (!c.clip) {
                for (size_t i = 0; i < c.times.size(); ++i)
                    ASSERT_EQ(FFM_easyWriteVideoFrame(obj.get(), picture.data(),
                                                      static_cast<int32_t>(picture.size())),
                              0);
            }
            ASSERT_EQ(FFM_easyCleanup(obj.release()), 0);
        }
        const std::vector<double> want =
            c.times.empty() ? media::picture_times(job.input) : c.times;
        const std::vector<double> got = media::picture_times(job.output);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.0011) << i;
        const double duration = c.duration ? c.duration : media::facts(job.input).duration;
        EXPECT_NEAR(media::facts(job.output).duration, duration, 0.0011);
    }
}

// ---- The shape of the pixels ------------------------------------------------------

// The input's sample aspect ratio goes to the encoder and the container,
// turned with the picture and kept in shape through the scales.
TEST_F(Transcode, SampleAspectRatioKeepsThePicturesShape) {
    struct Case {
        const char *what;
        int32_t out_pixfmt, rotate, width, height;  // the read path's, then the record's size
        const char *want;
    };
    const Case cases[] = {
        {"as it is", FFM_PIXFMT_BGRA, FFM_ROTATE_NONE, 176, 144, "12:11"},
        {"a quarter turn", FFM_PIXFMT_BGRA, FFM_ROTATE_LEFT90, 144, 176, "11:12"},
        {"a half turn", FFM_PIXFMT_YUV444P, FFM_ROTATE_180, 176, 144, "12:11"},
        // The read path turns no YUV420P picture: nor does its shape turn.
        {"a quarter turn not made", FFM_PIXFMT_YUV420P, FFM_ROTATE_LEFT90, 176, 144, "12:11"},
        {"half the width", FFM_PIXFMT_BGRA, FFM_ROTATE_NONE, 88, 144, "24:11"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        enc::Job job;
        job.input = clips::sar_3gp();
        job.output = files::scratch_dir("shape") + "/out.mkv";
        job.out_pixfmt = c.out_pixfmt;
        job.out_width = 176;
        job.out_height = 144;
        job.rotate = c.rotate;
        job.rec = enc::record(c.width, c.height);
        ASSERT_EQ(enc::transcode(job), 0);
        EXPECT_EQ(
            media::probe(
                job.output,
                "-show_entries stream=sample_aspect_ratio")["streams.stream.0.sample_aspect_ratio"],
            c.want);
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
        job.input = clips::quadrants();
        job.output = files::scratch_dir("rotation") + "/out.avi";
        job.out_width = 640;
        job.out_height = 480;
        job.out_pixfmt = c.out_pixfmt;
        job.rotate = c.mode;
        job.rec = enc::record(320, 240, 2);
        ASSERT_EQ(enc::transcode(job), 0);

        const media::StreamFacts f = media::facts(job.output);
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
        media::EasyObj obj = enc::prepare(job);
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
    return files::read_bytes(output);
}

const std::string &full_range_clip() {
    static const std::string path =
        clips::encode_source_with("enc_source_full_range_160x120.mkv", "-color_range pc");
    return path;
}

const std::string &bt709_clip() {
    static const std::string path =
        clips::encode_source_with("enc_source_bt709_160x120.mkv",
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
        {"yuv420p at the source size", clips::encode_source, FFM_PIXFMT_YUV420P, 160, 120,
         enc::record(128, 96), true},
        {"yuv420p at the source size, full range", full_range_clip, FFM_PIXFMT_YUV420P, 160, 120,
         enc::record(128, 96), false},
        {"yuv420p at another size", clips::encode_source, FFM_PIXFMT_YUV420P, 200, 150,
         enc::record(128, 96), false},
        {"bgra at the source size", clips::encode_source, FFM_PIXFMT_BGRA, 160, 120,
         enc::record(128, 96), false},
        {"bgra at the source size, BT.709", bt709_clip, FFM_PIXFMT_BGRA, 160, 120,
         enc::record(128, 96), false},
        {"bgra of odd width", clips::encode_source, FFM_PIXFMT_BGRA, 77, 53, enc::record(128, 96),
         false},
        {"yuv444p larger than both", clips::encode_source, FFM_PIXFMT_YUV444P, 320, 240,
         enc::record(128, 96), false},
        {"gray", clips::encode_source, 8, 160, 120, enc::record(128, 96), false},
        {"rgb565", clips::encode_source, FFM_PIXFMT_RGB565LE, 160, 120, enc::record(128, 96),
         false},
        {"bgra into an odd-width encoder", clips::encode_source, FFM_PIXFMT_BGRA, 160, 120,
         enc::record(77, 53), false},
        {"yuv420p into an odd-width encoder", clips::encode_source, FFM_PIXFMT_YUV420P, 160, 120,
         enc::record(77, 53), true},
        {"yuv444p encoder", clips::encode_source, FFM_PIXFMT_BGRA, 160, 120,
         enc::record(100, 70, 3, 0, FFM_PIXFMT_YUV444P), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        enc::Job job;
        job.input = c.clip();
        const std::string dir = files::scratch_dir("chain");
        job.output = dir + "/loop.y4m";
        job.out_pixfmt = c.pixfmt;
        job.out_width = c.width;
        job.out_height = c.height;
        job.rec = c.rec;
        {
            media::EasyObj obj = enc::prepare(job);
            ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
            EXPECT_EQ(ffm::ReadPathAccess::scaler(obj->read) == nullptr, c.first_scale_left_out);
        }
        EXPECT_EQ(media::facts(job.output).frames, clips::kEncodeFrames);
        const std::string loop = files::read_bytes(job.output);
        const std::string chain = chain_reference(job, dir + "/chain.y4m");
        ASSERT_GT(loop.size(),
                  static_cast<size_t>(c.rec.width * c.rec.height * clips::kEncodeFrames));
        EXPECT_TRUE(loop == chain) << "the loop's encoder input differs from the chain's";
    }
}

// An encoder picture of odd width has planes that neither start nor step on
// the scaler's block: its rows must still be filled to the end, as the ffmpeg
// tool's scale fills them.
TEST_F(Transcode, OddWidthEncoderPictureMatchesTheToolsScale) {
    enc::Job job = enc::from_source("odd_encoder", "out.y4m");
    job.out_pixfmt = FFM_PIXFMT_BGRA;
    job.rec = enc::record(77, 53);
    ASSERT_EQ(enc::transcode(job), 0);

    const auto got = media::decode_raw(job.output, "", "yuv420p", clips::kEncodeFrames);
    const auto want = media::decode_raw(clips::encode_source(),
                                        "scale=160:120,format=bgra,scale=77:53,format=yuv420p",
                                        "yuv420p", clips::kEncodeFrames);
    const size_t picture = 77 * 53 + 2 * (39 * 27);
    ASSERT_EQ(want.size(), picture * clips::kEncodeFrames);
    ASSERT_EQ(got.size(), want.size());
    for (int f = 0; f < clips::kEncodeFrames; ++f) {
        SCOPED_TRACE("picture " + std::to_string(f));
        const uint8_t *g = &got[f * picture];
        const uint8_t *w = &want[f * picture];
        int last_column_off = 0;
        for (int y = 0; y < 53; ++y) last_column_off += g[y * 77 + 76] != w[y * 77 + 76];
        EXPECT_EQ(last_column_off, 0) << "the rows' last pixels are not the tool's";
        EXPECT_TRUE(std::equal(g, g + picture, w));
    }
}

}  // namespace

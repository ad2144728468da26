// The transcode loop: B-frames drained, rotation before the second scale,
// progress reports, and the loop's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ffm_object.h"
#include "tests/encode/encode_support.h"
#include "tests/support/media.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The log level is global to the process, so setting it once before the suite's first test is
// enough.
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
        // The last two arguments are the quantiser scale and the number of B-frames allowed in a
        // row. With B-frames the encoder returns packets later than it takes pictures, so some are
        // still inside it when the input ends.
        job.rec = enc::record(160, 120, 4, 2);
        // This form releases the object before it returns, so the checks below read a finished
        // file.
        ASSERT_EQ(enc::transcode(job), 0);

        EXPECT_EQ(enc::facts(job.output).frames, enc::kFrames);
        const auto types = enc::picture_types(job.output);
        EXPECT_NE(std::find(types.begin(), types.end(), "B"), types.end())
            << "the encoder made no B-frame, so nothing was held back";
        // Counted apart from the decoded frames: a packet lost at the end or written twice would
        // show here.
        EXPECT_EQ(enc::packet_count(job.output), enc::kFrames);
        // Matroska's reader leaves the first packets' dts unknown; the rest
        // must rise.
        const auto dts = enc::packet_dts(job.output);
        // Up to two packets may lack a dts. The loop then compares neighbours among those that
        // have one, and equal values fail as well as falling ones.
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
    // Samples lie at one and three quarters of each side, far from the edges where scaling mixes
    // colours. For 320x240 the first is x 80, y 60, at byte (60 * 320 + 80) * 3 = 57840. The
    // caller must pass at least w * h * 3 bytes, since nothing is checked here.
    std::vector<Rgb> out;
    for (int qy : {h / 4, 3 * h / 4})
        for (int qx : {w / 4, 3 * w / 4}) {
            const uint8_t *p = &rgb[(static_cast<size_t>(qy) * w + qx) * 3];
            out.push_back({p[0], p[1], p[2]});
        }
    return out;  // top left, top right, bottom left, bottom right
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// One rotation with the colours expected in the output's four quadrants. The pixel format belongs
// to the case because it decides whether the picture is turned at all.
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
        // The loop's picture is larger than the record's 320x240, so a second scale is needed
        // after the rotation. The output size stays the record's even when a quarter turn has
        // swapped the sides of the picture.
        job.out_width = 640;
        job.out_height = 480;
        job.out_pixfmt = c.out_pixfmt;
        job.rotate = c.mode;
        job.rec = enc::record(320, 240, 2);
        ASSERT_EQ(enc::transcode(job), 0);

        const enc::StreamFacts f = enc::facts(job.output);
        EXPECT_EQ(f.frames, 3);
        // Fatal, unlike the frame count, because the sampling below computes its offsets from 320
        // and 240.
        ASSERT_EQ(f.width, 320);
        ASSERT_EQ(f.height, 240);
        const auto got = quadrant_colours(media::decode_raw(job.output, "", "rgb24"), 320, 240);
        const Rgb want[] = {c.tl, c.tr, c.bl, c.br};
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE("quadrant " + std::to_string(q));
            // The tolerance takes up what the conversion to YUV and the lossy coding change; a
            // wrong quadrant is off by 255 in at least one channel.
            EXPECT_NEAR(got[q].r, want[q].r, 12);
            EXPECT_NEAR(got[q].g, want[q].g, 12);
            EXPECT_NEAR(got[q].b, want[q].b, 12);
        }
    }
}

// ---- Which way the loop's pictures go -------------------------------------------

// The decoded output picture is skipped (no read-path scaler is made) only
// when it would lose nothing the encoder keeps; a lossy one must show.
TEST_F(Transcode, OutputPictureSkippedOnlyWhenItLosesNothing) {
    // The skipped field is checked on the object and the grey field on the written pixels, so both
    // the chosen route and its visible result are tested.
    struct Case {
        const char *what;
        int32_t pixfmt, width, height;
        bool skipped;
        bool grey;  // the output must have no colour
    };
    // The sizes are to be read against the 160x120 source and the 128x96 record. An 80x60 picture
    // drops detail that the encoder would keep, while 320x240 drops none. Gray and rgb565 lose
    // colour even at the full size.
    const Case cases[] = {
        {"bgra at the source size", FFM_PIXFMT_BGRA, 160, 120, true, false},
        {"yuv444p larger than both", FFM_PIXFMT_YUV444P, 320, 240, true, false},
        {"yuv420p at the source size", FFM_PIXFMT_YUV420P, 160, 120, true, false},
        {"bgra smaller than both", FFM_PIXFMT_BGRA, 80, 60, false, false},
        {"gray", 8, 160, 120, false, true},
        {"rgb565", FFM_PIXFMT_RGB565LE, 160, 120, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        enc::Job job;
        job.input = enc::source_clip();
        // Y4M stores uncompressed pictures, so no video coding blurs the colours counted below.
        job.output = media::scratch_dir("route") + "/out.y4m";
        job.out_pixfmt = c.pixfmt;
        job.out_width = c.width;
        job.out_height = c.height;
        job.rec = enc::record(128, 96);
        enc::Obj obj = enc::prepare(job);
        ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
        // The scaler pointer has to be read while the object still lives. The reset that follows
        // releases the object before the file is examined.
        EXPECT_EQ(obj->dec_sws == nullptr, c.skipped);
        obj.reset();

        EXPECT_EQ(enc::facts(job.output).frames, enc::kFrames);
        const auto yuv = media::decode_raw(job.output, "", "yuv420p");
        // One yuv420p picture: 128 * 96 = 12288 luma bytes and half as many chroma bytes, 18432 in
        // all.
        ASSERT_EQ(yuv.size(), 128u * 96 * 3 / 2);
        int far_from_grey = 0;
        // Starts behind the luma, so it visits the 6144 chroma bytes, where 128 means no colour.
        // Each byte more than 4 away from that adds one.
        for (size_t i = 128 * 96; i < yuv.size(); ++i) far_from_grey += std::abs(yuv[i] - 128) > 4;
        if (c.grey)
            EXPECT_EQ(far_from_grey, 0);
        else
            EXPECT_GT(far_from_grey, 1000) << "the test pattern's colours are gone";
    }
}

// ---- Progress ---------------------------------------------------------------

struct Call {
    FFM_EasyObj *obj;
    int32_t pos, total;
    intptr_t user;
};

// What the two callbacks saw, in order of arrival. After replace_after calls first_cb installs
// second_cb in its own place; zero is never reached, because a call is stored before the count is
// compared.
struct Recorder {
    std::vector<Call> first, second;
    size_t replace_after = 0;  // 0: never
};

// The callbacks are plain functions and their user value is itself under test, so they find the
// recorder here. It points at a local of the running test, which must set it before starting a
// transcode.
Recorder *g_recorder = nullptr;

int32_t FFM_CALL second_cb(FFM_EasyObj *obj, int32_t pos, int32_t total, intptr_t user) {
    g_recorder->second.push_back({obj, pos, total, user});
    return 1;  // ignored
}

int32_t FFM_CALL first_cb(FFM_EasyObj *obj, int32_t pos, int32_t total, intptr_t user) {
    Recorder &r = *g_recorder;
    r.first.push_back({obj, pos, total, user});
    // The current call is already stored, so with replace_after at 3 the change is made during the
    // third report. The new user value 77 tells the later reports apart from those registered by
    // the test.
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

    // The total is expected to be the input's size in bytes, which makes the position a byte count
    // too.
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
        // Equal positions are allowed: several pictures can come out of input that has already
        // been read.
        EXPECT_GE(c.pos, last);
        last = c.pos;
    }
    EXPECT_TRUE(rec.second.empty());
}

TEST_F(Transcode, ProgressCallbackReplacedFromInside) {
    Recorder rec;
    // The first callback gets three reports and the second all the others, so together they must
    // cover every picture with none missing or doubled.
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
    // Registering null after a real callback must succeed and remove it, and the transcode must
    // still write every picture.
    EXPECT_EQ(FFM_ProcessNotify(obj.get(), nullptr, 0), 0);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    EXPECT_TRUE(rec.first.empty());
    obj.reset();
    EXPECT_EQ(enc::facts(job.output).frames, enc::kFrames);
}

// ---- Loop switches and edge cases ----------------------------------------------

TEST_F(Transcode, EncodeOffTouchesNothing) {
    // Shared by both rounds and checked after them, so a report from either one fails the test.
    Recorder rec;
    g_recorder = &rec;
    for (bool with_input : {true, false}) {
        SCOPED_TRACE(with_input ? "with input" : "without input");
        enc::Job job;
        job.input = with_input ? enc::source_clip() : "";
        job.output = media::scratch_dir("encode_off") + "/out.avi";
        // The loop switch keeps its default of 1, so this shows that encode alone is enough to
        // stop everything.
        job.encode = 0;
        enc::Obj obj = enc::prepare(job);
        FFM_ProcessNotify(obj.get(), first_cb, 1);
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        EXPECT_EQ(obj->outctx, nullptr);
        // Released before looking for the file, so the check also covers anything the cleanup
        // might write.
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
        // This counter stands for the next picture's timestamp, and zero shows that no picture
        // went to the encoder.
        EXPECT_EQ(obj->enc_next_pts, 0) << "no picture is read";
        obj.reset();
        // A valid file: the container is recognised, and it holds no picture.
        EXPECT_EQ(enc::facts(job.output).frames, 0);
    }
    EXPECT_TRUE(rec.first.empty());
}

// Each case takes away one thing the loop needs: the input, the encoder's picture or the output
// picture. The call must still return 0 and leave a readable file without pictures.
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
        // Runs after prepare, once all options are set, so that no later option can make the freed
        // picture again.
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
    // Kept to compare identity: the refused call must not have closed the context or put another
    // in its place.
    AVFormatContext *const first = obj->outctx;
    EXPECT_EQ(FFM_easyTransCode(obj.get()), 1);
    EXPECT_EQ(obj->outctx, first) << "the open output stays as it was";
    obj.reset();
    // The first call's pictures must all be there after the release, and no second set behind
    // them.
    EXPECT_EQ(enc::facts(job.output).frames, enc::kFrames);
}

}  // namespace

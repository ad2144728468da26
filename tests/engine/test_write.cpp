// Pictures of the caller's own through FFM_easyWriteVideoFrame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ffm_object.h"
#include "engine/ffm_transcode.h"
#include "tests/engine/encode_job.h"
#include "tests/support/clips.h"
#include "tests/support/engine_access.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kW = 64, kH = 48;
// 64 * 48 = 3072 luma bytes plus two 32 x 24 chroma planes of 768 each gives 4608; the formula
// needs an even width and height.
constexpr size_t kPictureBytes = kW * kH * 3 / 2;  // yuv420p, packed

// A picture that differs in every frame and every plane.
std::vector<uint8_t> picture(int index) {
    std::vector<uint8_t> p(kPictureBytes);
    // Picture 0 starts 0, 7, 14 and picture 1 starts 31, 38, 45. Within picture 0 the chroma
    // planes, at offsets 3072 and 3840, start with 169 and 23, so swapped planes or pictures show
    // in a byte comparison.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + index * 31) % 251);
    return p;
}

class WriteVideoFrame : public ::testing::Test {
  protected:
    // The log level is global to the process, so setting it once covers the whole suite.
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }

    // An output opened for the caller's pictures (the loop switched off).
    static media::EasyObj open_output(const std::string &path, int32_t b_frames = 0) {
        enc::Job job;
        job.output = path;
        // With the loop off, FFM_easyTransCode opens the output and returns without reading a
        // picture, which leaves the encoder to write(). The file is finished when the returned
        // object is released.
        job.transcode = 0;
        job.rec = enc::record(kW, kH, 3, b_frames);
        media::EasyObj obj = enc::prepare(job);
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        return obj;
    }

    static int32_t write(FFM_EasyObj *obj, const std::vector<uint8_t> &p) {
        return FFM_easyWriteVideoFrame(obj, p.data(), static_cast<int32_t>(p.size()));
    }
};

TEST_F(WriteVideoFrame, PicturesArriveExactlyInARawContainer) {
    const std::string path = files::scratch_dir("write_exact") + "/out.y4m";
    std::vector<uint8_t> all;
    {
        // The inner scope releases the object, and so finishes the file, before it is decoded
        // below.
        media::EasyObj obj = open_output(path);
        for (int i = 0; i < 5; ++i) {
            const auto p = picture(i);
            ASSERT_EQ(write(obj.get(), p), 0) << "picture " << i;
            all.insert(all.end(), p.begin(), p.end());
        }
    }
    EXPECT_EQ(media::decode_raw(path, "", "yuv420p", 5), all);
}

TEST_F(WriteVideoFrame, DelayingEncoderAcceptsPicturesBeforeWritingAny) {
    const std::string path = files::scratch_dir("write_delay") + "/out.avi";
    {
        media::EasyObj obj = open_output(path, 2);
        const int64_t after_header = avio_tell(ffm::OutputAccess::container(obj->output)->pb);
        EXPECT_EQ(write(obj.get(), picture(0)), 0);
        EXPECT_EQ(write(obj.get(), picture(1)), 0);
        EXPECT_EQ(avio_tell(ffm::OutputAccess::container(obj->output)->pb), after_header)
            << "the encoder holds them back";
        for (int i = 2; i < 8; ++i) ASSERT_EQ(write(obj.get(), picture(i)), 0);
    }
    EXPECT_EQ(media::facts(path).frames, 8);
}

TEST_F(WriteVideoFrame, RefusedWritesChangeNothing) {
    const auto good = picture(0);
    std::vector<uint8_t> too_big(kPictureBytes + 1, 0x80);

    // Without an open output.
    for (int32_t encode : {0, 1}) {
        enc::Job job;
        job.output = files::scratch_dir("write_refused_closed") + "/out.avi";
        job.encode = encode;
        media::EasyObj obj = enc::prepare(job);
        EXPECT_EQ(write(obj.get(), good), 1);
        EXPECT_EQ(ffm::OutputAccess::next_pts(obj->output), 0);
    }

    const std::string path = files::scratch_dir("write_refused_open") + "/out.avi";
    {
        media::EasyObj obj = open_output(path);
        struct Case {
            const char *what;
            const uint8_t *bytes;
            int32_t count;
        };
        const Case cases[] = {
            {"one byte beyond the picture", too_big.data(), static_cast<int32_t>(too_big.size())},
            {"negative count", good.data(), -1},
            {"no bytes", nullptr, 16},
        };
        const int64_t at = avio_tell(ffm::OutputAccess::container(obj->output)->pb);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(FFM_easyWriteVideoFrame(obj.get(), c.bytes, c.count), 1);
            EXPECT_EQ(ffm::OutputAccess::next_pts(obj->output), 0);
            EXPECT_EQ(avio_tell(ffm::OutputAccess::container(obj->output)->pb), at);
        }
        // The output is still fine for the next pictures.
        EXPECT_EQ(write(obj.get(), good), 0);
        EXPECT_EQ(write(obj.get(), picture(1)), 0);
    }
    EXPECT_EQ(media::facts(path).frames, 2);
}

// Each side's teardown releases what it holds once and leaves its part empty:
// run again, and then by the release, it does nothing (the sanitizer build
// checks that nothing is freed twice or leaked). The output is finished by
// the first one.
TEST_F(WriteVideoFrame, TeardownsRunTwiceReleaseOnce) {
    const std::string path = files::scratch_dir("write_teardown") + "/out.avi";
    enc::Job job;
    job.input = clips::encode_source();
    job.output = path;
    job.transcode = 0;
    job.rec = enc::record(kW, kH, 3, 2);
    media::EasyObj obj = enc::prepare(job);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(write(obj.get(), picture(i)), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(obj->output.finish().ok());
        obj->input.close();
        obj->read.close();
        EXPECT_FALSE(obj->output.is_open());
        EXPECT_FALSE(obj->output.was_opened());
        EXPECT_FALSE(obj->input.has_container());
        EXPECT_EQ(ffm::ReadPathAccess::out_picture(obj->read), nullptr);
        EXPECT_EQ(media::facts(path).frames, 4) << "the pictures held back were written";
    }
    EXPECT_EQ(write(obj.get(), picture(5)), 1) << "no output any more";
    obj.reset();
    EXPECT_EQ(media::facts(path).frames, 4);
}

// ---- Odd sizes --------------------------------------------------------------

constexpr int kOddW = 65, kOddH = 49;
constexpr size_t kOddChroma = 33 * 25;  // each chroma plane of 4:2:0 at 65x49
constexpr size_t kOddBytes = kOddW * kOddH + 2 * kOddChroma;

// A smooth picture of 4:2:0 at 65x49 whose every column and row differs.
std::vector<uint8_t> odd_picture(int index) {
    std::vector<uint8_t> p(kOddBytes);
    for (int y = 0; y < kOddH; ++y)
        for (int x = 0; x < kOddW; ++x)
            p[static_cast<size_t>(y) * kOddW + x] = static_cast<uint8_t>(16 + x * 2 + y + index);
    for (size_t i = 0; i < 2 * kOddChroma; ++i)
        p[kOddW * kOddH + i] = static_cast<uint8_t>(96 + (i % 33) + index);
    return p;
}

// 4:2:0 at an odd width: H.264 refuses it, so the encoder gets 4:4:4, and
// the caller's pictures (in the record's 4:2:0 layout) are converted on the
// way.
TEST_F(WriteVideoFrame, OddSizeOfTheRecordGoesToAFormatTheEncoderTakes) {
    const std::string path = files::scratch_dir("write_odd") + "/out.mkv";
    enc::Job job;
    job.output = path;
    job.transcode = 0;
    job.rec = enc::record(kOddW, kOddH, 2);
    std::vector<uint8_t> all;
    {
        media::EasyObj obj = enc::prepare(job);
        ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
        EXPECT_EQ(obj->output.encoder()->pix_fmt, AV_PIX_FMT_YUV444P);
        EXPECT_FALSE(obj->output.padded());
        for (int i = 0; i < 5; ++i) {
            const auto p = odd_picture(i * 20);
            ASSERT_EQ(write(obj.get(), p), 0);
            all.insert(all.end(), p.begin(), p.end());
        }
    }
    const media::StreamFacts f = media::facts(path);
    EXPECT_EQ(f.width, kOddW);
    EXPECT_EQ(f.height, kOddH);
    const std::vector<uint8_t> back = media::decode_raw(path, "", "yuv420p", 5);
    ASSERT_EQ(back.size(), all.size());
    long worst = 0;
    for (size_t i = 0; i < all.size(); ++i)
        worst = std::max(worst, std::labs(long(back[i]) - long(all[i])));
    EXPECT_LE(worst, 6) << "the pictures as written, within the encoder's loss";
}

// An encoder that has 4:2:0 only and refuses an odd size (WMV 8) gets the
// picture padded to the next even size, its last column and row repeated:
// pictures of the caller's own and the loop's alike.
TEST_F(WriteVideoFrame, AnEncoderThatNeedsAnEvenSizeGetsThePicturePadded) {
    const AVCodec *wmv2 = avcodec_find_encoder_by_name("wmv2");
    if (!wmv2) GTEST_SKIP() << "no WMV 8 encoder in this FFmpeg";
    ffm::OutputOptions options;
    options.encoder = wmv2;
    // The padding as the encoder gets it: the last column and row repeat
    // the picture's own.
    const auto expect_padded = [](const ffm::Output &out) {
        const AVFrame *pic = ffm::OutputAccess::input_picture(out);
        ASSERT_EQ(pic->width, kOddW + 1);
        ASSERT_EQ(pic->height, kOddH + 1);
        const uint8_t *y = pic->data[0];
        const int stride = pic->linesize[0];
        for (int row = 0; row < kOddH; ++row)
            EXPECT_EQ(y[row * stride + kOddW], y[row * stride + kOddW - 1]) << "row " << row;
        for (int x = 0; x <= kOddW; ++x)
            EXPECT_EQ(y[kOddH * stride + x], y[(kOddH - 1) * stride + x]) << "column " << x;
    };
    const std::string d = files::scratch_dir("write_padded");
    {
        ffm::Output out;
        const FFM_EncParam rec = enc::record(kOddW, kOddH);
        ASSERT_TRUE(
            out.open(ffm::FilePath::from_narrow((d + "/own.avi").c_str()), rec, options).ok());
        EXPECT_TRUE(out.padded());
        for (int i = 0; i < 3; ++i) {
            const auto p = odd_picture(i);
            ASSERT_TRUE(out.write(p.data(), static_cast<uint32_t>(p.size())).ok());
            expect_padded(out);
        }
        EXPECT_TRUE(out.finish().ok());
    }
    {
        ffm::Input in;
        ASSERT_TRUE(in.open(ffm::FilePath::from_narrow(clips::encode_source().c_str()),
                            ffm::OpenFor::information)
                        .ok());
        ffm::Output out;
        ASSERT_TRUE(out.open(ffm::FilePath::from_narrow((d + "/loop.avi").c_str()),
                             enc::record(kOddW, kOddH), options)
                        .ok());
        ffm::ReadPath path;
        const ffm::LoopResult r = ffm::run_transcode(
            in, path, {FFM_PIXFMT_YUV420P, 160, 120, FFM_ROTATE_NONE}, out, [] { return true; });
        EXPECT_EQ(r.pictures, clips::kEncodeFrames);
        EXPECT_EQ(r.lost, 0);
        expect_padded(out);
        EXPECT_TRUE(out.finish().ok());
    }
    for (const char *name : {"/own.avi", "/loop.avi"}) {
        const media::StreamFacts f = media::facts(d + name);
        EXPECT_EQ(f.codec, "wmv2");
        EXPECT_EQ(f.width, kOddW + 1);
        EXPECT_EQ(f.height, kOddH + 1);
    }
}

}  // namespace

// Pictures of the caller's own through FFM_easyWriteVideoFrame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ffm_object.h"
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
constexpr size_t kPictureBytes = kW * kH * 3 / 2;  // yuv420p, packed

// A picture that differs in every frame and every plane.
std::vector<uint8_t> picture(int index) {
    std::vector<uint8_t> p(kPictureBytes);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + index * 31) % 251);
    return p;
}

class WriteVideoFrame : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }

    // An output opened for the caller's pictures (the loop switched off).
    static media::EasyObj open_output(const std::string &path, int32_t b_frames = 0) {
        enc::Job job;
        job.output = path;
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

}  // namespace

// White-box: where the first read takes the early first picture (the decoder
// drained after the first packet and restarted on the next read), and where it
// must not. Whether the frames come out right either way is checked through
// the library in test_read.cpp; this checks that the shortcut is taken where
// it pays and left where it would be unsafe.
#include <gtest/gtest.h>

#include <string>

#include "engine/ffm_object.h"
#include "tests/support/clips.h"
#include "tests/support/easy_obj.h"
#include "tests/support/engine_access.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using media::configure;
using media::new_obj;

class EarlyPicture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

struct Case {
    const char *what;
    std::string path;
    bool early;  // the first read drains the decoder after one packet
};

TEST_F(EarlyPicture, TakenForReorderingDecodersOnly) {
    const auto &table = clips::decoding();
    const Case cases[] = {
        {"H.264 with B-frames", clips::make(table[0]), true},
        {"MPEG-4 with B-frames", clips::make(table[1]), true},
        {"MPEG-2 with B-frames", clips::make(table[2]), true},
        {"HEVC with B-frames", clips::make(table[3]), true},
        // No reordering delay: the first packet gives its frame at once.
        {"VP9", clips::make(table[4]), false},
        {"FFV1", clips::make(table[5]), false},
        {"H.264 without B-frames",
         media::make(
             "dec_h264_no_bframes.mkv",
             clips::source(90, 66) + "-c:v libx264 -preset veryfast -bf 0 -tune zerolatency"),
         false},
        // Unsafe: a field may be half a frame.
        {"interlaced MPEG-2", clips::interlaced_mpeg2(), false},
        // Unsafe: the first packet is no key frame.
        {"H.264 starting after its key frame", clips::h264_without_first_key_frame(), false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto o = new_obj();
        ASSERT_TRUE(configure(o.get(), k.path, FFM_PIXFMT_BGRA, 32, 24, 0));
        uint8_t *data = nullptr;
        int32_t w = 0, h = 0, f = 0;
        ASSERT_EQ(FFM_easyReadVideoFrame(o.get(), &data, &w, &h, &f), 0);
        EXPECT_EQ(ffm::InputAccess::restarts(o->input), k.early);
        // The kept packet is the first video packet, a key frame.
        if (k.early) {
            EXPECT_GT(ffm::InputAccess::packet(o->input)->size, 0);
            EXPECT_TRUE(ffm::InputAccess::packet(o->input)->flags & AV_PKT_FLAG_KEY);
            EXPECT_TRUE(ffm::InputAccess::skips_repeat(o->input));
        }
        // The second read restarts the decoder and drops the repeat.
        ASSERT_EQ(FFM_easyReadVideoFrame(o.get(), &data, &w, &h, &f), 0);
        EXPECT_FALSE(ffm::InputAccess::restarts(o->input));
        EXPECT_EQ(ffm::InputAccess::packet(o->input)->size, 0);
        EXPECT_FALSE(ffm::InputAccess::skips_repeat(o->input));
    }
}

}  // namespace

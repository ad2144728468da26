// Inputs of 2 GiB and more: a real clip at the start of a sparse file, so that
// its size needs more than 32 bits of file offset (and, from 4 GiB on, more
// than the 32 bits the size is reported in).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/ffm_object.h"
#include "ffm/ffm_api.h"
#include "tests/support/easy_obj.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

struct LargeFile {
    const char *name;
    uint64_t size;
};

const LargeFile kLargeFiles[] = {
    {"3 GiB: the low 32 bits read as a negative number", 3 * kGiB},
    {"4 GiB: the low 32 bits are all zero, yet the file is not empty", 4 * kGiB},
    {"a little over 5 GiB", 5 * kGiB + 4096},
};

// The size line option 0 prints: the low 32 bits as a signed number.
std::string size_line(uint64_t size) {
    char line[64];
    std::snprintf(line, sizeof line, "obj->totalfilesize = %d\n",
                  static_cast<int32_t>(static_cast<uint32_t>(size)));
    return line;
}

class LargeInput : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
    void SetUp() override {
        clip_ = media::make("large_base.avi",
                            "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                            "-c:v mpeg4 -c:a libmp3lame -ac 2");
        testing::internal::CaptureStdout();
        const int32_t probed = FFM_DetectionClipInfo(clip_.c_str(), &clip_info_);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(probed, 1);
        dir_ = files::scratch_dir("large_input");
    }
    void TearDown() override { media::run("rm -rf " + media::sh_quote(dir_)); }

    std::string clip_, dir_;
    FFM_ClipInfo clip_info_;
};

TEST_F(LargeInput, OpensProbesAndDecodesLikeTheClipAlone) {
    for (const LargeFile &f : kLargeFiles) {
        SCOPED_TRACE(f.name);
        const std::string path = dir_ + "/large.avi";
        // The clip at the start of the file, a hole after it (made by the
        // truncate tool, whatever this program's own file offsets are).
        files::sparse_copy(clip_, path, f.size);

        auto o = media::new_obj();
        testing::internal::CaptureStdout();
        const int32_t opened = media::open_input(o.get(), path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), size_line(f.size));
        ASSERT_EQ(opened, 0);
        EXPECT_EQ(static_cast<uint32_t>(o->totalfilesize), static_cast<uint32_t>(f.size));

        // The same clip information, field by field, as the clip on its own.
        FFM_ClipInfo info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(FFM_easyGetInfo(o.get(), &info), 0);
        EXPECT_EQ(std::memcmp(&info, &clip_info_, sizeof info), 0);
        EXPECT_STREQ(info.format_name, "avi");
        EXPECT_EQ(info.video_width, 160);
        EXPECT_EQ(info.video_height, 120);
        EXPECT_EQ(info.audio_channels, 2);

        testing::internal::CaptureStdout();
        EXPECT_EQ(FFM_DetectionClipInfo(path.c_str(), &info), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::memcmp(&info, &clip_info_, sizeof info), 0);

        auto grab = media::new_obj();
        uint8_t *pixels = nullptr;
        int32_t w = 0, h = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(FFM_GetBufferFromFile(grab.get(), path.c_str(), &pixels, -1, -1, &w, &h, 0), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(pixels, nullptr);
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

}  // namespace

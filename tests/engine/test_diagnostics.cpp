// Every diagnostic line of the encoder side that can be provoked here, with
// its exact text, and the release after each failed open (the sanitizer
// build checks that it frees everything).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

class Diagnostics : public ::testing::Test {
  protected:
    // FFmpeg's own log must not mix with the lines under test.
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

std::string repeat(const std::string &line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
}

struct OpenFailure {
    const char *what;
    const char *file;  // in a scratch directory; "missing/..." is never made
    int32_t pix_fmt;
    const char *line;  // expected on standard error; "%s" stands for the output path
    bool file_made;    // the file was created before the failure
};

const OpenFailure kOpenFailures[] = {
    {"no container for the name", "out.nosuchformat", FFM_PIXFMT_YUV420P,
     " prvFFM_ENC_Open,517: Could not find suitable output format \n", false},
    // The container's check comes before the file is created.
    {"container refuses the stream", "out.y4m", FFM_PIXFMT_BGRA,
     " prvFFM_ENC_Open,542: Invalid output format parameters \n", false},
    {"no encoder for the guessed codec", "out.cavs", FFM_PIXFMT_YUV420P,
     " prvFFM_ENC_Open,553: codec not found \n", false},
    {"encoder refuses the pixel format", "out.avi", FFM_PIXFMT_BGRA,
     " prvFFM_ENC_Open,559: could not open codec \n", false},
    // 15 is a hardware format without a counterpart: the raw-picture encoder
    // takes it, but no picture can be made for it.
    {"no picture for the pixel format", "out.y4m", 15,
     " prvFFM_ENC_Open,589: Could not allocate picture \n", false},
    {"folder does not exist", "missing/out.avi", FFM_PIXFMT_YUV420P,
     " prvFFM_ENC_Open,596: Could not open <%s>. \n", false},
    {"header cannot be written", "full.mp4", FFM_PIXFMT_YUV420P,
     " prvFFM_ENC_Open,600: Could not write header \n", true},
    {"container without video", "out.mka", FFM_PIXFMT_YUV420P, "", false},
};

// An easy object set up for the failure's output at `path`.
media::EasyObj prepare(const OpenFailure &c, const std::string &path) {
    enc::Job job;
    job.input = clips::encode_source();
    job.output = path;
    job.rec = enc::record(64, 48, 3, 0, c.pix_fmt);
    return enc::prepare(job);
}

TEST_F(Diagnostics, EachFailedOpenPrintsItsLineAndReleasesCleanly) {
    for (const OpenFailure &c : kOpenFailures) {
        SCOPED_TRACE(c.what);
        const std::string dir = files::scratch_dir("diag_open");
        const std::string path = dir + "/" + c.file;
        // A name that says .mp4 for a device that takes no byte.
        ASSERT_EQ(::symlink("/dev/full", (dir + "/full.mp4").c_str()), 0);
        media::EasyObj obj = prepare(c, path);

        testing::internal::CaptureStderr();
        const int32_t result = FFM_easyTransCode(obj.get());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 1);
        std::string want = c.line;
        const auto slot = want.find("%s");
        if (slot != std::string::npos) want.replace(slot, 2, path);
        EXPECT_EQ(err, want);
        EXPECT_FALSE(ffm::OutputAccess::header_written(obj->output));

        testing::internal::CaptureStderr();
        obj.reset();  // release prints nothing and writes no trailer
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // No header, so no trailer either: the file stays empty.
        if (c.file_made) {
            EXPECT_EQ(files::size(path), 0);
        } else {
            EXPECT_FALSE(files::exists(path));
        }
    }
}

// An output refused before its file would be created leaves a file of that
// name as it was.
TEST_F(Diagnostics, RefusedOutputLeavesAnExistingFileAsItWas) {
    const std::string kept = "bytes of a file that was there before";
    for (const OpenFailure &c : kOpenFailures) {
        const std::string file = c.file;
        if (c.file_made || file.rfind("missing/", 0) == 0) continue;  // no refusal of the output
        SCOPED_TRACE(c.what);
        const std::string path = files::scratch_dir("diag_kept") + "/" + file;
        files::write_file(path, kept);
        media::EasyObj obj = prepare(c, path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 1);
        testing::internal::GetCapturedStderr();
        obj.reset();
        EXPECT_EQ(files::read_bytes(path), kept);
    }
}

// A single image name takes one picture; every later write fails.
const char kWriteFailed[] = " prvFFM_ENC_WriteVideoFrame,656: Error while writing video frame \n";

TEST_F(Diagnostics, FailedWriteOfOwnPicturePrintsItsLine) {
    const std::string path = files::scratch_dir("diag_write") + "/out.png";
    enc::Job job;
    job.output = path;
    job.transcode = 0;
    job.rec = enc::record(64, 48, 3, 0, FFM_PIXFMT_RGB24);
    media::EasyObj obj = enc::prepare(job);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    const std::vector<uint8_t> pic(64 * 48 * 3, 0x40);
    const int32_t n = static_cast<int32_t>(pic.size());

    testing::internal::CaptureStderr();
    EXPECT_EQ(FFM_easyWriteVideoFrame(obj.get(), pic.data(), n), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(FFM_easyWriteVideoFrame(obj.get(), pic.data(), n), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), kWriteFailed);
    }
    obj.reset();
    EXPECT_GT(files::size(path), 0);  // the first picture
}

// Each lost picture has its line, the loop goes on, and the result tells
// that pictures were lost.
TEST_F(Diagnostics, FailedWritesInTheLoopAreReportedAndTheLoopGoesOn) {
    const std::string path = files::scratch_dir("diag_loop") + "/out.png";
    enc::Job job;
    job.input = clips::encode_source();
    job.output = path;
    job.rec = enc::record(64, 48, 3, 0, FFM_PIXFMT_RGB24);
    media::EasyObj obj = enc::prepare(job);
    testing::internal::CaptureStderr();
    const int32_t result = FFM_easyTransCode(obj.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ffm::OutputAccess::next_pts(obj->output), clips::kEncodeFrames)
        << "every picture was still converted";
    EXPECT_EQ(err, repeat(kWriteFailed, clips::kEncodeFrames - 1));
}

}  // namespace

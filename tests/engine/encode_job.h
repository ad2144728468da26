// The encoder tests' transcodes: an easy object set up from one record of
// what a transcode is made of, and the encoder record itself.
#ifndef FFM_TEST_ENCODE_JOB_H
#define FFM_TEST_ENCODE_JOB_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ffm/ffm_api.h"
#include "tests/support/easy_obj.h"

extern "C" {
#include <libavutil/log.h>
}

namespace enc {

// The transcode loop's suite (test_transcode.cpp, test_transcode_loop.cpp).
class Transcode : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

FFM_EncParam record(int32_t width, int32_t height, int32_t qscale = 3, int32_t b_frames = 0,
                    int32_t pix_fmt = FFM_PIXFMT_YUV420P);

// What one transcode is made of.
struct Job {
    std::string input;  // empty: no option 0
    std::string output;
    int32_t out_width = 160, out_height = 120;
    int32_t out_pixfmt = FFM_PIXFMT_BGRA;
    int32_t rotate = FFM_ROTATE_NONE;
    FFM_EncParam rec = record(160, 120);
    int32_t encode = 1;
    int32_t transcode = 1;
};

// A job from the encoder's plain source (clips::encode_source()) into
// `file` in a fresh scratch folder named `scratch`.
Job from_source(const std::string &scratch, const std::string &file = "out.avi");

// Sets up an easy object for `job` (option 0 quietly, standard output kept
// clean) without running anything.
media::EasyObj prepare(const Job &job);

// prepare + FFM_easyTransCode + FFM_easyCleanup; the result of the transcode.
int32_t transcode(const Job &job);

}  // namespace enc

#endif

// The fixed quantiser as libx264 receives it: x264 writes the settings it
// ran with into the stream (an SEI text "x264 - core ... qp=N ..."), so the
// quantiser the library chose for a qscale can be read back from the file.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/encode_job.h"
#include "tests/support/clips.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The value of `key` in x264's settings text (" key=value "), or "" when
// the stream carries no such setting.
std::string x264_setting(const std::string &stream, const std::string &key) {
    const size_t text = stream.find("x264 - core");
    if (text == std::string::npos) return "";
    const size_t end = stream.find('\0', text);
    const std::string settings = stream.substr(text, end == std::string::npos ? end : end - text);
    const size_t at = settings.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 2;
    return settings.substr(from, settings.find(' ', from) - from);
}

struct QuantiserCase {
    int32_t qscale;
    int qp;  // round(12 + 6 log2(qscale / 0.85)), clamped to 1..31 first
};

class X264Quantiser : public ::testing::TestWithParam<QuantiserCase> {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

TEST_P(X264Quantiser, TheStreamCarriesTheMappedQp) {
    const QuantiserCase c = GetParam();
    enc::Job job = enc::from_source("x264_q" + std::to_string(c.qscale), "out.mp4");
    job.rec = enc::record(160, 120, c.qscale);
    ASSERT_EQ(enc::transcode(job), 0);

    const std::string bytes = files::read_bytes(job.output);
    EXPECT_EQ(x264_setting(bytes, "rc"), "cqp") << "a constant quantiser, not a rate";
    EXPECT_EQ(x264_setting(bytes, "qp"), std::to_string(c.qp));
}

const QuantiserCase kCases[] = {
    {1, 13}, {2, 19}, {5, 27}, {31, 43}, {0, 13}, {99, 43},
};

INSTANTIATE_TEST_SUITE_P(Encode, X264Quantiser, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QuantiserCase> &i) {
                             return "qscale" + std::to_string(i.param.qscale);
                         });

}  // namespace

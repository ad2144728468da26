// The fixed quantiser as libx264 receives it: x264 writes the settings it
// ran with into the stream (an SEI text "x264 - core ... qp=N ..."), so the
// quantiser the library chose for a qscale can be read back from the file.
// The encoders that write no such text are checked on the context the
// quantiser is set on: VP9's crf, Theora's and FFmpeg's own encoders' quality.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "engine/ffm_quantiser.h"
#include "tests/engine/encode_job.h"
#include "tests/support/clips.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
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

// ---- The quantiser as the context of each encoder carries it ----------------

struct GivenCase {
    const char *encoder;
    int32_t qscale;
    const char *setting;  // the context's option (or its encoder's) that the encoder reads
    int64_t value;
    int32_t lambda;  // what every picture must carry; 0: none
};

void PrintTo(const GivenCase &c, std::ostream *os) { *os << c.encoder << " " << c.qscale; }

class GivenQuantiser : public ::testing::TestWithParam<GivenCase> {};

// On a context made for the encoder, with the bit rate a caller's record may
// hold.
TEST_P(GivenQuantiser, TheContextCarriesTheMappedValue) {
    const GivenCase c = GetParam();
    const AVCodec *encoder = avcodec_find_encoder_by_name(c.encoder);
    ASSERT_NE(encoder, nullptr) << c.encoder;
    AVCodecContext *ctx = avcodec_alloc_context3(encoder);
    ASSERT_NE(ctx, nullptr);
    ctx->bit_rate = 50000;
    EXPECT_EQ(ffm::apply_quantiser(ctx, encoder, c.qscale), c.lambda);
    EXPECT_NE(ctx->flags & AV_CODEC_FLAG_QSCALE, 0);
    int64_t value = -1;
    EXPECT_GE(av_opt_get_int(ctx, c.setting, AV_OPT_SEARCH_CHILDREN, &value), 0) << c.setting;
    EXPECT_EQ(value, c.value) << c.setting;
    // With a bit rate, VP9 takes the crf as a cap on the quality only.
    if (std::string(c.setting) == "crf") {
        EXPECT_EQ(ctx->bit_rate, 0);
    }
    avcodec_free_context(&ctx);
}

// VP9:    crf = round(7 + 11 log2(qscale)), qscale clamped to 1..31 first;
// Theora: round(10 (31 - qscale) / 30 x 118 (FF_QP2LAMBDA)), clamped likewise;
// FFmpeg's own encoders: qscale x 118, on the context and on every picture.
const GivenCase kGiven[] = {
    {"libvpx-vp9", 0, "crf", 7, 0},
    {"libvpx-vp9", 1, "crf", 7, 0},
    {"libvpx-vp9", 2, "crf", 18, 0},
    {"libvpx-vp9", 5, "crf", 33, 0},
    {"libvpx-vp9", 31, "crf", 61, 0},
    {"libvpx-vp9", 99, "crf", 61, 0},
    {"libtheora", 0, "global_quality", 1180, 0},
    {"libtheora", 1, "global_quality", 1180, 0},
    {"libtheora", 2, "global_quality", 1141, 0},
    {"libtheora", 5, "global_quality", 1023, 0},
    {"libtheora", 31, "global_quality", 0, 0},
    {"libtheora", 99, "global_quality", 0, 0},
    {"mpeg4", 1, "global_quality", 118, 118},
    {"mpeg4", 2, "global_quality", 236, 236},
    {"mpeg4", 31, "global_quality", 3658, 3658},
};

INSTANTIATE_TEST_SUITE_P(Encode, GivenQuantiser, ::testing::ValuesIn(kGiven),
                         [](const ::testing::TestParamInfo<GivenCase> &i) {
                             std::string name = i.param.encoder;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + "_qscale" + std::to_string(i.param.qscale);
                         });

}  // namespace

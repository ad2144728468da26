// Every container the library is expected to write: each picture of the input
// arrives, at the record's size, in the codec FFmpeg guesses for the name, on
// time; the fixed quantiser really decides size and quality, whatever bit
// rate the record gives; and key pictures come at the record's distance.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/encode_job.h"
#include "tests/support/clips.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Container {
    const char *ext;
    const char *codec;  // as ffprobe names the stream
    bool quantised;     // false: raw pictures, no quantiser
};

const Container kContainers[] = {
    {"avi", "mpeg4", true},      {"mp4", "h264", true},   {"mkv", "h264", true},
    {"mpg", "mpeg1video", true}, {"mov", "h264", true},   {"y4m", "rawvideo", false},
    {"webm", "vp9", true},       {"ogv", "theora", true},
};

void PrintTo(const Container &c, std::ostream *os) { *os << c.ext; }

std::string name_of(const ::testing::TestParamInfo<Container> &info) { return info.param.ext; }

class EachContainer : public ::testing::TestWithParam<Container> {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }

    std::string output(const std::string &stem) {
        return files::scratch_dir(std::string("containers_") + GetParam().ext + "_" + stem) +
               "/out." + GetParam().ext;
    }
};

TEST_P(EachContainer, EveryPictureAtTheRecordsSizeOnTime) {
    enc::Job job;
    job.input = clips::encode_source();
    job.output = output("timing");
    // Not the source's size, so that the second scale shows; large enough
    // that the MPEG program stream gives each picture its own timestamp.
    job.rec = enc::record(176, 144);
    ASSERT_EQ(enc::transcode(job), 0);

    const media::StreamFacts f = media::facts(job.output);
    EXPECT_EQ(f.codec, GetParam().codec);
    EXPECT_EQ(f.frames, clips::kEncodeFrames);
    EXPECT_EQ(f.width, 176);
    EXPECT_EQ(f.height, 144);
    const double input_duration = static_cast<double>(clips::kEncodeFrames) / clips::kEncodeRate;
    EXPECT_NEAR(f.duration, input_duration, 0.5 / clips::kEncodeRate);

    const std::vector<double> t = media::picture_times(job.output);
    ASSERT_EQ(t.size(), static_cast<size_t>(clips::kEncodeFrames));
    for (size_t i = 1; i < t.size(); ++i) {
        EXPECT_GT(t[i], t[i - 1]) << "picture " << i;
        // One picture apart: the pictures' own timestamps, not made-up ones.
        EXPECT_NEAR(t[i] - t[i - 1], 1.0 / clips::kEncodeRate, 1e-3) << "picture " << i;
    }
}

TEST_P(EachContainer, LowerQscaleGivesALargerBetterFile) {
    struct Encoded {
        int32_t qscale;
        int64_t size = 0;
        double psnr = 0;
    } fine{2}, coarse{20};
    for (Encoded *e : {&fine, &coarse}) {
        enc::Job job;
        job.input = clips::encode_source();
        job.output = output("q" + std::to_string(e->qscale));
        job.rec = enc::record(160, 120, e->qscale);  // the source's size, for PSNR
        ASSERT_EQ(enc::transcode(job), 0);
        e->size = files::size(job.output);
        e->psnr = media::psnr(job.output, clips::encode_source());
    }
    // Sane at a low quantiser: close to the source despite the BGRA picture
    // in between.
    EXPECT_GT(fine.psnr, 35.0);
    if (!GetParam().quantised) {
        EXPECT_EQ(fine.size, coarse.size);
        return;
    }
    EXPECT_GT(fine.size, coarse.size);
    EXPECT_GT(fine.psnr, coarse.psnr + 1.0);
}

// The record's bit rate does not loosen the fixed quantiser: an encoder that
// would take it as a target (VP9 caps its quality at it) gives the same file
// size and quality as without one.
TEST_P(EachContainer, BitRateLeavesTheFixedQuantiserAlone) {
    struct Encoded {
        int32_t bit_rate;
        int64_t size = 0;
        double psnr = 0;
    } without{0}, low{50000};
    for (Encoded *e : {&without, &low}) {
        enc::Job job;
        job.input = clips::encode_source();
        job.output = output("rate" + std::to_string(e->bit_rate));
        job.rec = enc::record(160, 120, 2);
        job.rec.bit_rate = e->bit_rate;
        ASSERT_EQ(enc::transcode(job), 0);
        e->size = files::size(job.output);
        e->psnr = media::psnr(job.output, clips::encode_source());
    }
    EXPECT_EQ(low.size, without.size);
    EXPECT_NEAR(low.psnr, without.psnr, 0.01);
}

// The record's GOP size is the distance between key pictures, not the
// encoder's default (12 for FFmpeg's own encoders).
TEST_P(EachContainer, KeyPicturesAtTheRecordsGopSize) {
    for (const int32_t gop : {5, 50}) {
        SCOPED_TRACE("gop " + std::to_string(gop));
        enc::Job job;
        job.input = clips::long_encode_source();
        job.output = output("gop" + std::to_string(gop));
        job.rec = enc::record(176, 144);
        job.rec.gop_size = gop;
        ASSERT_EQ(enc::transcode(job), 0);
        // Raw pictures are each a key picture.
        const int step = GetParam().quantised ? gop : 1;
        std::vector<int> want;
        for (int k = 0; k < clips::kLongEncodeFrames; k += step) want.push_back(k);
        EXPECT_EQ(media::packet_count(job.output), clips::kLongEncodeFrames);
        EXPECT_EQ(media::key_packets(job.output), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Encode, EachContainer, ::testing::ValuesIn(kContainers), name_of);

}  // namespace

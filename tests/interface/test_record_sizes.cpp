// The sizes of the records that cross the interface, checked when the tests
// run, for this build's pointer size: a 32-bit build has the sizes a 32-bit
// host expects, and records without pointers have them in every build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ffm/ffm_api.h"
#include "ffm/ffm_bridge.h"
#include "ffm/ffm_sibling.h"
#include "ffm/qmw_plugin.h"
#include "tests/support/media.h"

namespace {

constexpr size_t kPointerBits = 8 * sizeof(void *);

struct Record {
    const char *name;
    size_t size;    // in this build
    size_t size32;  // where pointers are 32 bits: the interface's own size
    size_t size64;  // where pointers are 64 bits: the same order, naturally aligned
};

const Record kRecords[] = {
    {"FFM_ClipInfo", sizeof(FFM_ClipInfo), 368, 368},
    {"FFM_EncParam", sizeof(FFM_EncParam), 36, 36},
    {"QMWDeCoderDesc", sizeof(QMWDeCoderDesc), 128, 208},
    {"QMWDeCoderObj", sizeof(QMWDeCoderObj), 36, 48},
    {"QMWDeCoderMediaInfo", sizeof(QMWDeCoderMediaInfo), 96, 96},
    {"FFT_MediaInfo", sizeof(FFT_MediaInfo), 192, 192},
    {"FFM_TransParam", sizeof(FFM_TransParam), 56, 56},
    {"FFM_TransProgress", sizeof(FFM_TransProgress), 12, 24},
};

TEST(RecordSizes, MatchThisBuildsPointerSize) {
    ASSERT_TRUE(kPointerBits == 32 || kPointerBits == 64) << kPointerBits;
    for (const Record &r : kRecords) {
        EXPECT_EQ(r.size, kPointerBits == 32 ? r.size32 : r.size64)
            << r.name << " in a " << kPointerBits << "-bit build";
    }
}

// The library fills a caller's clip-information record up to its last field
// and not one byte beyond it.
TEST(RecordSizes, ClipInformationIsFilledWithinItsRecord) {
    const std::string clip =
        media::make("record_sizes.avi",
                    "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                    "-c:v mpeg4 -c:a libmp3lame -ac 2");
    struct Guarded {
        FFM_ClipInfo info;
        unsigned char after[64];
    } g;
    static_assert(offsetof(Guarded, after) == 368, "the guard follows the record directly");
    std::memset(&g, 0xA5, sizeof g);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();  // FFmpeg's summary of the input
    const int32_t probed = FFM_DetectionClipInfo(clip.c_str(), &g.info);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(probed, 1);
    int32_t channels;  // the last field, at 364
    std::memcpy(&channels, reinterpret_cast<const unsigned char *>(&g) + 364, sizeof channels);
    EXPECT_EQ(channels, 2);
    for (size_t i = 0; i < sizeof g.after; ++i) EXPECT_EQ(g.after[i], 0xA5) << "byte " << 368 + i;
}

}  // namespace

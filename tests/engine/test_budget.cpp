// The budgets on their own: the picture budget and the options that make
// pictures, the decoder's pictures and the input of one call. The container
// budget has its own file (test_container_budget.cpp).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ffm_budget.h"
#include "engine/ffm_output.h"
#include "engine/ffm_read_path.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

namespace {

namespace budget = ffm::budget;

// ---- Pictures ------------------------------------------------------------------

TEST(PictureBudget, EightKUhdFitsAndNoLargerArea) {
    struct Case {
        int64_t w, h;
        bool fits;
    };
    const Case cases[] = {
        {7680, 4320, true},  {4320, 7680, true},        {7681, 4320, false},   {8192, 4320, false},
        {1, 33177600, true}, {1, 33177601, false},      {16000, 16000, false}, {0, 100, false},
        {100, -1, false},    {INT_MAX, INT_MAX, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(budget::picture_fits(c.w, c.h), c.fits) << c.w << "x" << c.h;
}

// The read path makes no picture beyond the budget, and no encoder opens for
// one: reads then give nothing.
TEST(PictureBudget, NoPictureBeyondItIsMade) {
    struct Case {
        int32_t w, h;
        bool made;
    };
    const std::string out = files::scratch_dir("budget_big") + "/big.avi";
    for (const Case c : {Case{7680, 4320, true}, Case{7681, 4320, false}, Case{4320, 7680, true},
                         Case{16000, 16000, false}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        for (int32_t mode : {FFM_ROTATE_NONE, FFM_ROTATE_LEFT90}) {
            ffm::ReadPath path;
            EXPECT_EQ(path.prepare({FFM_PIXFMT_BGRA, c.w, c.h, mode}).ok(), c.made) << mode;
        }
        FFM_EncParam rec{0, 0, c.w, c.h, FFM_PIXFMT_YUV420P, 25, 12, 0, 5};
        ffm::Output output;
        const ffm::Status opened = output.open(ffm::FilePath::from_narrow(out.c_str()), rec);
        if (c.made) continue;  // 8K encodes are left to the encoder tests: this is about refusal
        EXPECT_EQ(opened.code(), ffm::Code::encoder_refused) << opened.cause();
    }
}

// ---- The decoder's pictures ----------------------------------------------------

TEST(DecoderBudget, ReferencePicturesAndTheCurrentOneMustFit) {
    struct Case {
        const char *what;
        int w, h;
        AVPixelFormat fmt;
        int refs;
        bool fits;
    };
    const Case cases[] = {
        {"8K, 5 references (the level's most)", 7680, 4320, AV_PIX_FMT_YUV420P, 5, true},
        {"8K, 6 references", 7680, 4320, AV_PIX_FMT_YUV420P, 6, false},
        {"8K 10-bit, 2 references", 7680, 4320, AV_PIX_FMT_YUV420P10LE, 2, true},
        {"8K 10-bit, 3 references", 7680, 4320, AV_PIX_FMT_YUV420P10LE, 3, false},
        {"4096 x 4096, 16 references", 4096, 4096, AV_PIX_FMT_YUV420P, 16, false},
        {"4096 x 2160, 16 references", 4096, 2160, AV_PIX_FMT_YUV420P, 16, true},
        {"format not chosen yet: counted as 4:2:0", 4096, 4096, AV_PIX_FMT_NONE, 16, false},
        {"size not known yet", 0, 0, AV_PIX_FMT_NONE, 16, true},
    };
    for (const Case &c : cases) {
        AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
        ASSERT_NE(ctx, nullptr);
        ctx->coded_width = c.w;
        ctx->coded_height = c.h;
        ctx->pix_fmt = c.fmt;
        ctx->refs = c.refs;
        EXPECT_EQ(budget::decoder_pictures_fit(ctx).ok(), c.fits) << c.what;
        avcodec_free_context(&ctx);
    }
}

TEST(DecoderBudget, LimitsThePixelsOfACodec) {
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    ASSERT_NE(ctx, nullptr);
    budget::limit_pictures(ctx);
    EXPECT_EQ(ctx->max_pixels, int64_t{7680} * 4320);
    avcodec_free_context(&ctx);
}

// ---- The input of one call ---------------------------------------------------------

TEST(CallBudget, EndsAtItsDeadlineOrAfterItsBytes) {
    uint8_t buffer[64];
    AVIOContext *pb =
        avio_alloc_context(buffer, sizeof buffer, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(pb, nullptr);
    budget::CallBudget b;
    const AVIOInterruptCB cb = b.callback();
    ASSERT_EQ(cb.opaque, &b);

    b.start(pb);
    EXPECT_EQ(cb.callback(cb.opaque), 0);
    pb->bytes_read += budget::kInputBytes;
    EXPECT_EQ(cb.callback(cb.opaque), 0) << "exactly the budget";
    pb->bytes_read += 1;
    EXPECT_EQ(cb.callback(cb.opaque), 1);
    EXPECT_TRUE(b.spent());
    EXPECT_NE(b.why().find("96 MiB"), std::string::npos) << b.why();

    b.start(pb);  // the next call counts from here
    EXPECT_EQ(cb.callback(cb.opaque), 0);
    EXPECT_FALSE(b.spent());
    EXPECT_EQ(b.why(), "");

    b.start(pb, -1);  // a call whose time is up
    EXPECT_EQ(cb.callback(cb.opaque), 1);
    EXPECT_NE(b.why().find("3 s"), std::string::npos) << b.why();
    pb->bytes_read = 0;
    EXPECT_EQ(cb.callback(cb.opaque), 1) << "a spent call stays spent";
    avio_context_free(&pb);
}

}  // namespace

// The budgets on their own: the picture budget and the options that make
// pictures, the decoder's pictures, and the input and processor time of one
// call. The container budget has its own file (test_container_budget.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/ffm_budget.h"
#include "engine/ffm_input.h"
#include "engine/ffm_output.h"
#include "engine/ffm_read_path.h"
#include "tests/support/engine_access.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace budget = ffm::budget;

bool mentions(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// ---- Pictures ------------------------------------------------------------------

TEST(PictureBudget, HevcLevel6sLargestPictureFitsAndNoLargerArea) {
    struct Case {
        int64_t w, h;
        bool fits;
    };
    const Case cases[] = {
        {8192, 4352, true},        {8192, 4353, false},   {4352, 8192, true}, {8193, 4352, false},
        {8192, 4320, true},        {8192, 4096, true},    {7680, 4320, true}, {1, 35651584, true},
        {1, 35651585, false},      {16000, 16000, false}, {0, 100, false},    {100, -1, false},
        {INT_MAX, INT_MAX, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(budget::picture_fits(c.w, c.h), c.fits) << c.w << "x" << c.h;
}

TEST(PictureBudget, AStreamBeyondItIsRefusedWithItsSize) {
    AVCodecParameters *par = avcodec_parameters_alloc();
    ASSERT_NE(par, nullptr);
    par->width = 8192;
    par->height = 4353;
    const ffm::Status v = budget::stream_size_fits(par);
    EXPECT_EQ(v.code(), ffm::Code::over_budget);
    EXPECT_TRUE(mentions(v.cause(), "8192 x 4353")) << v.cause();
    EXPECT_TRUE(mentions(v.cause(), "35.7 M")) << v.cause();
    par->height = 4352;
    EXPECT_TRUE(budget::stream_size_fits(par).ok());
    par->width = par->height = 0;  // not known: nothing to refuse yet
    EXPECT_TRUE(budget::stream_size_fits(par).ok());
    avcodec_parameters_free(&par);
}

// The read path makes no picture beyond the budget, and no encoder opens for
// one: reads then give nothing.
TEST(PictureBudget, NoPictureBeyondItIsMade) {
    struct Case {
        int32_t w, h;
        bool made;
    };
    const std::string out = files::scratch_dir("budget_big") + "/big.avi";
    for (const Case c : {Case{8192, 4352, true}, Case{8192, 4353, false}, Case{4352, 8192, true},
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

TEST(PictureBudget, LimitsThePixelsOfACodec) {
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    ASSERT_NE(ctx, nullptr);
    budget::limit_pictures(ctx);
    EXPECT_EQ(ctx->max_pixels, int64_t{8192} * 4352);
    avcodec_free_context(&ctx);
}

// ---- The decoder's pictures ----------------------------------------------------

// A decoder context as FFmpeg describes a stream it has read: its codec,
// coded size, pixel format, references and level.
struct Described {
    AVCodecID codec;
    int w, h;
    AVPixelFormat fmt;
    int refs, level;
};

ffm::Status pictures_of(const Described &d) {
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    if (!ctx) return {ffm::Code::out_of_memory, "no context"};
    ctx->codec_id = d.codec;
    ctx->coded_width = d.w;
    ctx->coded_height = d.h;
    ctx->pix_fmt = d.fmt;
    ctx->refs = d.refs;
    ctx->level = d.level;
    const ffm::Status v = budget::decoder_pictures_fit(ctx);
    avcodec_free_context(&ctx);
    return v;
}

TEST(DecoderBudget, CountsWhatTheDecoderWillHold) {
    const AVCodecID h264 = AV_CODEC_ID_H264;
    const AVPixelFormat p420 = AV_PIX_FMT_YUV420P, p420_10 = AV_PIX_FMT_YUV420P10LE;
    struct Case {
        const char *what;
        Described d;
        bool fits;
    };
    const Case cases[] = {
        // H.264 within its level: up to the decoder's most, 607.5 MiB.
        {"8K 10-bit, 4 references, level 6.0", {h264, 7680, 4320, p420_10, 4, 60}, true},
        {"8K 10-bit, 5 references, level 6.2 (its most)", {h264, 7680, 4320, p420_10, 5, 62}, true},
        // Beyond its level: 288 MiB.
        {"8K 10-bit, 6 references, level 6.2", {h264, 7680, 4320, p420_10, 6, 62}, false},
        {"4096 x 4096, 16 references, level 6.2 (10 allowed)",
         {h264, 4096, 4096, p420, 16, 62},
         false},
        {"4096 x 2160, 16 references, level 5.1 (5 allowed), 215 MiB",
         {h264, 4096, 2160, p420, 16, 51},
         true},
        {"8K, 5 references, no level known: 284.8 MiB", {h264, 7680, 4320, p420, 5, 0}, true},
        {"8192 x 4352, 5 references, no level known: 306 MiB",
         {h264, 8192, 4352, p420, 5, 0},
         false},
        {"format not chosen yet: counted as 8-bit 4:2:0",
         {h264, 4096, 4096, AV_PIX_FMT_NONE, 16, 62},
         false},
        // Codecs whose count the stream does not declare: 607.5 MiB.
        {"8192 x 4320 10-bit, 5 references (six pictures: the most)",
         {AV_CODEC_ID_VP9, 8192, 4320, p420_10, 5, 0},
         true},
        {"8192 x 4320 10-bit, 6 references", {AV_CODEC_ID_VP9, 8192, 4320, p420_10, 6, 0}, false},
        {"intra-only: one picture of 16-bit RGBA at 8192 x 4352",
         {AV_CODEC_ID_PRORES, 8192, 4352, AV_PIX_FMT_RGBA64LE, 1, 0},
         true},
        {"PNG keeps the last picture: two of 16-bit RGBA at 8192 x 4352",
         {AV_CODEC_ID_PNG, 8192, 4352, AV_PIX_FMT_RGBA64BE, 1, 0},
         true},
        {"FFV1 keeps the last picture: two of 16-bit RGB at 8K",
         {AV_CODEC_ID_FFV1, 7680, 4320, AV_PIX_FMT_GBRP16LE, 1, 0},
         true},
        {"size not known yet", {h264, 0, 0, AV_PIX_FMT_NONE, 16, 0}, true},
    };
    for (const Case &c : cases) {
        const ffm::Status v = pictures_of(c.d);
        EXPECT_EQ(v.ok(), c.fits) << c.what << ": " << v.cause();
        if (!c.fits) {
            EXPECT_EQ(v.code(), ffm::Code::over_budget) << c.what;
        }
    }
}

TEST(DecoderBudget, TheRefusalSaysHowManyPicturesAndWhatTheLevelAllows) {
    const std::string beyond_level =
        pictures_of({AV_CODEC_ID_H264, 4096, 4096, AV_PIX_FMT_YUV420P, 16, 62}).cause();
    EXPECT_TRUE(mentions(beyond_level, "17 pictures of 4096 x 4096")) << beyond_level;
    EXPECT_TRUE(mentions(beyond_level, "level (6.2) allows 11")) << beyond_level;
    EXPECT_TRUE(mentions(beyond_level, "288.0 MiB")) << beyond_level;
    const std::string beyond_all =
        pictures_of({AV_CODEC_ID_VP9, 8192, 4320, AV_PIX_FMT_YUV420P10LE, 6, 0}).cause();
    EXPECT_TRUE(mentions(beyond_all, "7 pictures of 8192 x 4320")) << beyond_all;
    EXPECT_TRUE(mentions(beyond_all, "607.5 MiB")) << beyond_all;
}

// The stream's own parameter set counts before FFmpeg has decoded anything
// (its report then still says one reference).
TEST(DecoderBudget, TheParameterSetCountsBeforeDecoding) {
    struct Case {
        int refs;
        bool fits;
    };
    for (const Case c : {Case{10, true}, Case{16, false}}) {
        const std::string refs = std::to_string(c.refs);
        const std::string path = media::make(
            "budget_4096_refs" + refs + ".mp4",
            "-f lavfi -i color=black:size=4096x4096:rate=25 -frames:v 1 -c:v libx264 -preset "
            "ultrafast -pix_fmt yuv420p -x264-params ref=" +
                refs + ":log-level=none");
        AVFormatContext *fmt = nullptr;
        ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
        AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
        ASSERT_GE(avcodec_parameters_to_context(ctx, fmt->streams[0]->codecpar), 0);
        ctx->refs = 1;
        const ffm::Status v = budget::decoder_pictures_fit(ctx);
        EXPECT_EQ(v.ok(), c.fits) << refs << " references: " << v.cause();
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
    }
}

// ---- The input and time of one call ----------------------------------------------

TEST(CallBudget, EndsPastItsBytesWithTheVettedHeaderOnTop) {
    budget::CallBudget b;
    b.start_at(0, 1000);
    EXPECT_FALSE(b.over(0, 1000 + budget::kInputBytes)) << "exactly the budget";
    EXPECT_TRUE(b.over(0, 1001 + budget::kInputBytes));
    EXPECT_TRUE(b.spent());
    EXPECT_TRUE(mentions(b.why(), "96.0 MiB of input without a picture")) << b.why();
    EXPECT_TRUE(b.over(0, 0)) << "a spent call stays spent";

    // What the header walk vetted is allowed each time the header is read.
    b.header_vetted(5000);
    b.start_at(0, 0);
    b.container_opening();
    EXPECT_FALSE(b.over(0, budget::kInputBytes + 5000));
    EXPECT_TRUE(b.over(0, budget::kInputBytes + 5001));
    b.start_at(0, 0);
    b.container_opening();
    b.container_opening();  // opened once more in the same call
    EXPECT_FALSE(b.over(0, budget::kInputBytes + 10000));
    EXPECT_TRUE(b.over(0, budget::kInputBytes + 10001));
    // A read does not read the header.
    b.start_at(0, 0);
    EXPECT_EQ(b.byte_limit(), budget::kInputBytes);
}

TEST(CallBudget, EndsPastItsProcessorTimeScaledAbove4k) {
    struct Case {
        int64_t w, h, limit_us;
    } cases[] = {
        {0, 0, 3000000},        {4096, 2160, 3000000},
        {1920, 1080, 3000000},  {7680, 4320, 11250000},
        {8192, 4352, 12088888}, {8192, 4353, 3000000},  // beyond the picture budget: the base
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        budget::CallBudget b;
        b.picture(c.w, c.h);
        b.start_at(500, 0);
        EXPECT_EQ(b.time_limit(), c.limit_us);
        EXPECT_FALSE(b.over(500 + c.limit_us, 0));
        EXPECT_TRUE(b.over(501 + c.limit_us, 0));
        EXPECT_TRUE(mentions(b.why(), "of processor time")) << b.why();
    }
}

// A stream of an uncompressed codec may have one packet of a picture read
// whole, in every call.
TEST(CallBudget, AllowsOneUncompressedPicture) {
    struct Case {
        AVCodecID codec;
        int w, h;
        int64_t bytes;
    } cases[] = {
        {AV_CODEC_ID_R210, 7680, 4320, int64_t{7680} * 4320 * 4},
        {AV_CODEC_ID_V210, 7680, 4320, int64_t{160} * 128 * 4320},  // 48-pixel blocks
        {AV_CODEC_ID_R210, 8192, 4353, 0},                          // beyond the picture budget
        {AV_CODEC_ID_H264, 7680, 4320, 0},                          // compressed
    };
    for (const Case &c : cases) {
        AVFormatContext *ctx = avformat_alloc_context();
        ASSERT_NE(ctx, nullptr);
        AVStream *st = avformat_new_stream(ctx, nullptr);
        ASSERT_NE(st, nullptr);
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = c.codec;
        st->codecpar->width = c.w;
        st->codecpar->height = c.h;
        EXPECT_EQ(budget::uncompressed_picture_bytes(st->codecpar), c.bytes) << c.codec;
        budget::CallBudget b;
        b.follow_streams(ctx);
        for (int call = 0; call < 2; ++call) {
            b.start_at(0, 0);
            EXPECT_FALSE(b.over(0, budget::kInputBytes + c.bytes));
            EXPECT_TRUE(b.over(0, budget::kInputBytes + c.bytes + 1));
        }
        avformat_free_context(ctx);
    }
}

// The interrupt callback ends the call past its bytes, and the next call
// counts from where it starts; its time is the thread's processor time, which
// waiting does not spend.
TEST(CallBudget, TheCallbackEndsTheCall) {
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
    EXPECT_TRUE(mentions(b.why(), "96.0 MiB")) << b.why();

    b.start(pb);  // the next call counts from here
    EXPECT_EQ(cb.callback(cb.opaque), 0);
    EXPECT_FALSE(b.spent());
    EXPECT_EQ(b.why(), "");
    std::this_thread::sleep_for(std::chrono::microseconds(budget::kCallCpuMicroseconds) +
                                std::chrono::milliseconds(200));
    EXPECT_EQ(cb.callback(cb.opaque), 0) << "waiting is no processor time";
    pb->bytes_read = 0;
    EXPECT_FALSE(b.check());
    avio_context_free(&pb);
}

// Decoding checks the call's budget between packets: once it is spent, a
// read gives what the decoder holds and no more (FFV1 holds nothing back),
// and says which budget ended it.
TEST(CallBudget, DecodingStopsOnceTheCallIsSpent) {
    const std::string clip = media::make("budget_ffv1_20_pictures.mkv",
                                         "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 20 "
                                         "-c:v ffv1");
    ffm::Input in;
    ASSERT_TRUE(in.open(ffm::FilePath::from_narrow(clip.c_str()), ffm::OpenFor::information).ok());
    AVFrame *frame = nullptr;
    in.start_call();
    ASSERT_TRUE(in.next_frame(&frame).ok());
    ASSERT_TRUE(in.next_frame(&frame).ok());
    // Spent as by its processor time.
    EXPECT_TRUE(ffm::InputAccess::budget(in).over(INT64_MAX / 2, 0));
    const ffm::Status s = in.next_frame(&frame);
    EXPECT_EQ(s.code(), ffm::Code::over_budget) << s.cause();
    EXPECT_TRUE(mentions(s.cause(), "of processor time")) << s.cause();
}

}  // namespace

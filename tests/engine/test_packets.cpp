// The packets the encoder side hands the muxer: each lasts one picture in the
// stream's time base. Encoders such as mpeg4 and libx264 leave the duration
// 0; FFmpeg's muxers would fall back on the stream's frame rate, but the
// durations are the library's own, set where each packet is readied
// (ffm::stamp_packet, engine/ffm_encode.cpp), and checked here on the packets of real encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ffm_output.h"
#include "ffm/ffm_easy.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

namespace {

class Packets : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

struct StampCase {
    const char *what;
    AVRational enc_tb, st_tb;
    int64_t pts, duration;            // as the encoder gives them
    int64_t want_pts, want_duration;  // as the muxer gets them
};

TEST_F(Packets, StampGivesEveryPacketItsDurationInTheStreamsTimeBase) {
    const StampCase cases[] = {
        {"MP4's 1/12800 at 25 fps", {1, 25}, {1, 12800}, 3, 0, 3 * 512, 512},
        {"Matroska's milliseconds at 25 fps", {1, 25}, {1, 1000}, 7, 0, 280, 40},
        {"transport stream's 90 kHz at 30 fps", {1, 30}, {1, 90000}, 1, 0, 3000, 3000},
        {"the encoder's own time base", {1, 25}, {1, 25}, 9, 0, 9, 1},
        {"a duration the encoder set stays", {1, 25}, {1, 12800}, 0, 2, 0, 1024},
    };
    for (const StampCase &c : cases) {
        SCOPED_TRACE(c.what);
        AVPacket *pkt = av_packet_alloc();
        ASSERT_NE(pkt, nullptr);
        pkt->pts = pkt->dts = c.pts;
        pkt->duration = c.duration;
        ffm::stamp_packet(pkt, c.enc_tb, c.st_tb, 4);
        EXPECT_EQ(pkt->pts, c.want_pts);
        EXPECT_EQ(pkt->dts, c.want_pts);
        EXPECT_EQ(pkt->duration, c.want_duration);
        EXPECT_EQ(pkt->stream_index, 4);
        av_packet_free(&pkt);
    }
}

// The packets of encoders set up as the library sets them up, with and
// without B-frames: every one, the drained ones too, lasts one picture.
TEST_F(Packets, EveryPacketOfARealEncoderLastsOnePicture) {
    struct Case {
        const char *encoder;
        int32_t b_frames;
    };
    const AVOutputFormat *mp4 = av_guess_format(nullptr, "x.mp4", nullptr);
    ASSERT_NE(mp4, nullptr);
    const AVRational stream_tb{1, 12800};
    constexpr int kPictures = 6;
    for (const Case c : {Case{"mpeg4", 0}, Case{"mpeg4", 2}, Case{"libx264", 2}}) {
        SCOPED_TRACE(std::string(c.encoder) + " b_frames " + std::to_string(c.b_frames));
        const AVCodec *codec = avcodec_find_encoder_by_name(c.encoder);
        ASSERT_NE(codec, nullptr);
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ASSERT_NE(ctx, nullptr);
        FFM_EncParam rec{};
        rec.width = 64;
        rec.height = 48;
        rec.pix_fmt = FFM_PIXFMT_YUV420P;
        rec.frame_rate = 25;
        rec.gop_size = 12;
        rec.max_b_frames = c.b_frames;
        rec.qscale = 3;
        ffm::configure_encoder(ctx, rec, mp4);
        ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);

        AVFrame *pic = av_frame_alloc();
        pic->format = ctx->pix_fmt;
        pic->width = ctx->width;
        pic->height = ctx->height;
        ASSERT_EQ(av_frame_get_buffer(pic, 0), 0);
        AVPacket *pkt = av_packet_alloc();
        std::vector<int64_t> durations;
        auto collect = [&] {
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                ffm::stamp_packet(pkt, ctx->time_base, stream_tb, 0);
                durations.push_back(pkt->duration);
                av_packet_unref(pkt);
            }
        };
        for (int i = 0; i < kPictures; ++i) {
            ASSERT_EQ(av_frame_make_writable(pic), 0);
            for (int p = 0; p < 3; ++p)
                std::fill_n(pic->data[p], pic->linesize[p] * (p ? 24 : 48), uint8_t(i * 40 + p));
            pic->pts = i;
            ASSERT_EQ(avcodec_send_frame(ctx, pic), 0);
            collect();
        }
        ASSERT_EQ(avcodec_send_frame(ctx, nullptr), 0);
        collect();

        EXPECT_EQ(durations, std::vector<int64_t>(kPictures, 512));
        av_packet_free(&pkt);
        av_frame_free(&pic);
        avcodec_free_context(&ctx);
    }
}

}  // namespace

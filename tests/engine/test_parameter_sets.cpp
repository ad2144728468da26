// The reading of H.264 and HEVC sequence parameter sets for the decoder
// budget, against FFmpeg's own reading of the same streams (its
// trace_headers filter) as the oracle: from the set-up data of MP4 (avcC,
// hvcC) and from the first packet of raw streams (start codes).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ffm_parameter_sets.h"
#include "tests/support/media.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace budget = ffm::budget;

struct Stream {
    const char *name;  // its extension picks the container
    const char *args;  // the encoder and its settings
    AVCodecID codec;
};

const Stream kStreams[] = {
    {"sps_h264_refs3.mp4", "-c:v libx264 -x264-params ref=3:log-level=none", AV_CODEC_ID_H264},
    {"sps_h264_baseline.h264", "-c:v libx264 -profile:v baseline -x264-params log-level=none",
     AV_CODEC_ID_H264},
    {"sps_h264_422_10bit.h264",
     "-c:v libx264 -pix_fmt yuv422p10le -x264-params ref=2:log-level=none", AV_CODEC_ID_H264},
    {"sps_h264_444.mp4", "-c:v libx264 -pix_fmt yuv444p -x264-params log-level=none",
     AV_CODEC_ID_H264},
    {"sps_h264_interlaced.h264",
     "-c:v libx264 -flags +ildct+ilme -x264-params interlaced=1:ref=4:log-level=none",
     AV_CODEC_ID_H264},
    {"sps_hevc_main.mp4", "-c:v libx265 -x265-params log-level=none", AV_CODEC_ID_HEVC},
    {"sps_hevc_main10.hevc", "-c:v libx265 -pix_fmt yuv420p10le -x265-params log-level=none",
     AV_CODEC_ID_HEVC},
    {"sps_hevc_444_12bit.mp4", "-c:v libx265 -pix_fmt yuv444p12le -x265-params log-level=none",
     AV_CODEC_ID_HEVC},
    {"sps_hevc_sub_layers.hevc",
     "-c:v libx265 -x265-params temporal-layers=1:bframes=4:log-level=none", AV_CODEC_ID_HEVC},
};

void PrintTo(const Stream &s, std::ostream *os) { *os << s.name; }

// The first value of each syntax element FFmpeg traces in the stream's
// headers ("... pic_width_in_mbs_minus1    00100 = 3"); for the decoded
// picture buffer of HEVC, the largest over its sub-layers.
std::map<std::string, long> traced(const std::string &path) {
    const std::string out =
        media::run("ffmpeg -nostdin -hide_banner -i " + media::sh_quote(path) +
                   " -map 0:v:0 -c copy -bsf:v trace_headers -frames:v 1 -f null - 2>&1");
    std::map<std::string, long> values;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("trace_headers") == std::string::npos) continue;
        const size_t eq = line.rfind(" = ");
        if (eq == std::string::npos) continue;
        std::istringstream fields(line.substr(line.find(']') + 1));
        std::string position, name;
        fields >> position >> name;
        const long value = std::stol(line.substr(eq + 3));
        if (name.rfind("sps_max_dec_pic_buffering_minus1", 0) == 0)
            values["dpb"] = std::max(values["dpb"], value + 1);
        else if (!values.count(name))
            values[name] = value;
    }
    return values;
}

long value_or(const std::map<std::string, long> &m, const std::string &k, long fallback) {
    const auto it = m.find(k);
    return it == m.end() ? fallback : it->second;
}

// What the oracle says the reader must find.
budget::SequencePictures expected(AVCodecID codec, const std::map<std::string, long> &t) {
    budget::SequencePictures e;
    e.chroma_format = int(value_or(t, "chroma_format_idc", 1));
    e.bit_depth = int(std::max(value_or(t, "bit_depth_luma_minus8", 0),
                               value_or(t, "bit_depth_chroma_minus8", 0)) +
                      8);
    if (codec == AV_CODEC_ID_H264) {
        e.width = int(16 * (value_or(t, "pic_width_in_mbs_minus1", -1) + 1));
        e.height = int(16 * (value_or(t, "pic_height_in_map_units_minus1", -1) + 1) *
                       (2 - value_or(t, "frame_mbs_only_flag", 1)));
        e.pictures = int(value_or(t, "max_num_ref_frames", -1) + 1);
        e.level_idc = int(value_or(t, "level_idc", -1));
    } else {
        e.width = int(value_or(t, "pic_width_in_luma_samples", -1));
        e.height = int(value_or(t, "pic_height_in_luma_samples", -1));
        e.pictures = int(value_or(t, "dpb", -1));
        e.level_idc = int(value_or(t, "general_level_idc", -1));
    }
    return e;
}

class ParameterSets : public ::testing::TestWithParam<Stream> {};

TEST_P(ParameterSets, ReadAsFFmpegReadsThem) {
    const Stream &s = GetParam();
    const std::string path = media::make(
        s.name, std::string("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -preset "
                            "ultrafast ") +
                    s.args);
    const budget::SequencePictures want = expected(s.codec, traced(path));

    AVFormatContext *ctx = nullptr;
    ASSERT_EQ(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
    const AVCodecParameters *par = ctx->streams[0]->codecpar;
    ASSERT_EQ(par->codec_id, s.codec);
    budget::SequencePictures got;
    const bool raw = par->extradata_size == 0 || par->extradata[0] != 1;
    if (raw) {
        // Start codes: the parameter sets come with the first packet.
        EXPECT_EQ(budget::nal_length_size(s.codec, par->extradata, size_t(par->extradata_size)), 0);
        AVPacket *pkt = av_packet_alloc();
        ASSERT_EQ(av_read_frame(ctx, pkt), 0);
        EXPECT_TRUE(budget::read_sequence(s.codec, pkt->data, size_t(pkt->size), 0, &got));
        av_packet_free(&pkt);
    } else {
        EXPECT_EQ(budget::nal_length_size(s.codec, par->extradata, size_t(par->extradata_size)), 4);
        EXPECT_TRUE(
            budget::read_sequence(s.codec, par->extradata, size_t(par->extradata_size), 0, &got));
    }
    avformat_close_input(&ctx);

    EXPECT_EQ(got.codec, s.codec);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.chroma_format, want.chroma_format);
    EXPECT_EQ(got.bit_depth, want.bit_depth);
    EXPECT_EQ(got.pictures, want.pictures);
    EXPECT_EQ(got.level_idc, want.level_idc);
    // Small pictures: the levels (1 to 2.1 here) allow the most there is.
    EXPECT_EQ(got.level_pictures, s.codec == AV_CODEC_ID_H264 ? 17 : 16);
}

INSTANTIATE_TEST_SUITE_P(Streams, ParameterSets, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<Stream> &info) {
                             std::string n = info.param.name;
                             n = n.substr(4, n.find('.') - 4);
                             n.erase(std::remove(n.begin(), n.end(), '_'), n.end());
                             return n;
                         });

TEST(ParameterSets, NoneInDataWithout) {
    budget::SequencePictures got;
    const uint8_t junk[] = {0, 0, 1, 0x65, 0x88, 0x84, 0, 0, 1, 0x41, 0x9a};
    EXPECT_FALSE(budget::read_sequence(AV_CODEC_ID_H264, junk, sizeof junk, 0, &got));
    EXPECT_FALSE(budget::read_sequence(AV_CODEC_ID_HEVC, junk, sizeof junk, 0, &got));
    EXPECT_FALSE(budget::read_sequence(AV_CODEC_ID_H264, nullptr, 0, 0, &got));
    // A length that runs past the packet.
    const uint8_t cut[] = {0, 0, 0, 40, 0x67, 0x64};
    EXPECT_FALSE(budget::read_sequence(AV_CODEC_ID_H264, cut, sizeof cut, 4, &got));
    // Other codecs have none to read.
    EXPECT_FALSE(budget::read_sequence(AV_CODEC_ID_MPEG2VIDEO, junk, sizeof junk, 0, &got));
}

// Bits of a parameter set written here, for what no encoder at hand writes:
// an H.264 sequence parameter set with scaling lists.
class BitWriter {
  public:
    void u(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
    }
    void ue(uint32_t v) {
        const uint32_t x = v + 1;
        int n = 0;
        while ((x >> n) > 1) ++n;
        u(n, 0);
        u(n + 1, x);
    }
    void se(int32_t v) { ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }
    // The NAL unit: its header, the bits with the stop bit, and the
    // emulation-prevention bytes a stream carries (00 00 03).
    std::string nal(uint8_t header) const {
        std::vector<int> b = bits_;
        b.push_back(1);
        while (b.size() % 8) b.push_back(0);
        std::string out(1, char(header));
        int zeros = 0;
        for (size_t i = 0; i < b.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t k = 0; k < 8; ++k) byte = uint8_t(byte << 1 | b[i + k]);
            if (zeros >= 2 && byte <= 3) {
                out += '\x03';
                zeros = 0;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            out += char(byte);
        }
        return out;
    }

  private:
    std::vector<int> bits_;
};

TEST(ParameterSets, H264ScalingListsAreSkipped) {
    BitWriter w;
    w.u(8, 100);  // High profile
    w.u(8, 0);
    w.u(8, 40);  // level 4
    w.ue(0);     // seq_parameter_set_id
    w.ue(1);     // 4:2:0
    w.ue(0);     // 8-bit luma and chroma
    w.ue(0);
    w.u(1, 0);
    w.u(1, 1);  // seq_scaling_matrix_present_flag
    for (int list = 0; list < 8; ++list) {
        const bool present = list == 0 || list == 3 || list == 6;
        w.u(1, present);
        if (!present) continue;
        const int size = list < 6 ? 16 : 64;
        if (list == 3) {
            w.se(-8);  // the next scale 0 at once: the default list, no more deltas
            continue;
        }
        for (int j = 0; j < size; ++j) w.se(j % 2 ? 3 : -2);
    }
    w.ue(0);  // log2_max_frame_num_minus4
    w.ue(0);  // pic_order_cnt_type
    w.ue(0);  // log2_max_pic_order_cnt_lsb_minus4
    w.ue(7);  // max_num_ref_frames
    w.u(1, 0);
    w.ue(1920 / 16 - 1);
    w.ue(1088 / 16 - 1);
    w.u(1, 1);  // frame_mbs_only_flag
    const std::string sps = std::string("\0\0\0\1", 4) + w.nal(0x67);
    budget::SequencePictures got;
    ASSERT_TRUE(budget::read_sequence(
        AV_CODEC_ID_H264, reinterpret_cast<const uint8_t *>(sps.data()), sps.size(), 0, &got));
    EXPECT_EQ(got.width, 1920);
    EXPECT_EQ(got.height, 1088);
    EXPECT_EQ(got.pictures, 8);
    EXPECT_EQ(got.level_idc, 40);
    EXPECT_EQ(got.level_pictures, 5);  // 32,768 macroblocks: 4 references at 1080p
}

TEST(ParameterSets, H264LevelsBoundTheReferencesBySize) {
    struct Case {
        int level_idc, w, h, pictures;  // references plus the current picture
    } cases[] = {
        {62, 7680, 4320, 6},                         // 8K UHD: 5 references
        {60, 8192, 4352, 6},                         // 5 references at the largest picture
        {62, 4096, 4096, 11},                        // 10 references
        {51, 4096, 2160, 6},  {51, 1920, 1088, 17},  // 16 references at most
        {10, 176, 144, 5},    {9, 176, 144, 5},      // level 1b
        {99, 1920, 1080, 0},  {0, 1920, 1080, 0},    // levels not in the table
    };
    for (const Case &c : cases)
        EXPECT_EQ(budget::h264_level_pictures(c.level_idc, c.w, c.h), c.pictures)
            << "level " << c.level_idc << " at " << c.w << "x" << c.h;
}

}  // namespace

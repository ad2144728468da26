// Reading H.264 and HEVC sequence parameter sets far enough for the decoder
// budget: the picture size, chroma format, bit depth, the pictures the decoder
// holds, and the level with what it allows.
#include "engine/ffm_parameter_sets.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ffm::budget {
namespace {

// ---- Bits --------------------------------------------------------------------

// A NAL unit's payload with the emulation-prevention bytes (00 00 03) taken
// out, read bit by bit; reads past the end give zeros and set `overrun`.
class Bits {
  public:
    Bits(const uint8_t *p, size_t n) {
        // A sequence parameter set fits a few hundred bytes; 4 KiB leaves
        // room for the largest scaling lists.
        n = std::min<size_t>(n, 4096);
        bytes_.reserve(n);
        int zeros = 0;
        for (size_t i = 0; i < n; ++i) {
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = p[i] == 0 ? zeros + 1 : 0;
            bytes_.push_back(p[i]);
        }
    }
    uint32_t u(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | bit();
        return v;
    }
    void skip(int n) {
        for (int i = 0; i < n; ++i) bit();
    }
    uint32_t ue() {
        int zeros = 0;
        while (bit() == 0 && !overrun) {
            if (++zeros > 31) {
                overrun = true;
                return 0;
            }
        }
        return zeros ? ((1u << zeros) - 1) + u(zeros) : 0;
    }
    int32_t se() {
        const uint32_t v = ue();
        return (v & 1) ? int32_t((v + 1) / 2) : -int32_t(v / 2);
    }
    bool overrun = false;

  private:
    uint32_t bit() {
        if (pos_ >= bytes_.size() * 8) {
            overrun = true;
            return 0;
        }
        const uint32_t b = bytes_[pos_ / 8] >> (7 - pos_ % 8) & 1;
        ++pos_;
        return b;
    }
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// ---- Levels ------------------------------------------------------------------

// H.264: the decoded picture buffer of each level, in macroblocks.
int h264_max_dpb_mbs(int level_idc) {
    static const struct {
        int idc, mbs;
    } kLevels[] = {{9, 396},     {10, 396},    {11, 900},    {12, 2376},   {13, 2376},
                   {20, 2376},   {21, 4752},   {22, 8100},   {30, 8100},   {31, 18000},
                   {32, 20480},  {40, 32768},  {41, 32768},  {42, 34816},  {50, 110400},
                   {51, 184320}, {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320}};
    for (const auto &l : kLevels)
        if (l.idc == level_idc) return l.mbs;
    return 0;
}

// HEVC: the largest picture of each level, in luma samples.
int64_t hevc_max_luma_ps(int level_idc) {
    static const struct {
        int idc;
        int64_t ps;
    } kLevels[] = {{30, 36864},     {60, 122880},    {63, 245760},   {90, 552960},   {93, 983040},
                   {120, 2228224},  {123, 2228224},  {150, 8912896}, {153, 8912896}, {156, 8912896},
                   {180, 35651584}, {183, 35651584}, {186, 35651584}};
    for (const auto &l : kLevels)
        if (l.idc == level_idc) return l.ps;
    return 0;
}

// HEVC's MaxDpbSize: six pictures at the level's largest size, more for
// smaller pictures, at most 16.
int hevc_level_pictures(int level_idc, int64_t samples) {
    const int64_t max = hevc_max_luma_ps(level_idc);
    if (max <= 0 || samples <= 0 || samples > max) return 0;
    constexpr int kMaxDpbPicBuf = 6;
    if (samples <= max >> 2) return std::min(4 * kMaxDpbPicBuf, 16);
    if (samples <= max >> 1) return std::min(2 * kMaxDpbPicBuf, 16);
    if (samples <= (3 * max) >> 2) return std::min(4 * kMaxDpbPicBuf / 3, 16);
    return kMaxDpbPicBuf;
}

// ---- H.264 -------------------------------------------------------------------

void skip_scaling_list(Bits &b, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && !b.overrun; ++j) {
        if (next != 0) next = (last + b.se() + 256) % 256;
        if (next != 0) last = next;
    }
}

bool read_h264_sps(const uint8_t *nal, size_t n, SequencePictures *out) {
    if (n < 4) return false;
    Bits b(nal + 1, n - 1);  // after the NAL header
    const uint32_t profile = b.u(8);
    b.skip(8);  // constraint flags
    SequencePictures s;
    s.level_idc = int(b.u(8));
    b.ue();  // seq_parameter_set_id
    static const uint32_t kHighProfiles[] = {100, 110, 122, 244, 44,  83, 86,
                                             118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) !=
        std::end(kHighProfiles)) {
        s.chroma_format = int(b.ue());
        if (s.chroma_format > 3) return false;
        if (s.chroma_format == 3) b.skip(1);  // separate_colour_plane_flag
        const uint32_t luma = b.ue() + 8, chroma = b.ue() + 8;
        if (luma > 14 || chroma > 14) return false;
        s.bit_depth = int(std::max(luma, chroma));
        b.skip(1);     // qpprime_y_zero_transform_bypass_flag
        if (b.u(1)) {  // seq_scaling_matrix_present_flag
            for (int i = 0; i < (s.chroma_format == 3 ? 12 : 8); ++i)
                if (b.u(1)) skip_scaling_list(b, i < 6 ? 16 : 64);
        }
    }
    b.ue();  // log2_max_frame_num_minus4
    const uint32_t poc_type = b.ue();
    if (poc_type == 0) {
        b.ue();
    } else if (poc_type == 1) {
        b.skip(1);
        b.se();
        b.se();
        const uint32_t cycle = b.ue();
        if (cycle > 255) return false;
        for (uint32_t i = 0; i < cycle; ++i) b.se();
    } else if (poc_type != 2) {
        return false;
    }
    const uint32_t refs = b.ue();
    b.skip(1);  // gaps_in_frame_num_value_allowed_flag
    const uint32_t w_mbs = b.ue() + 1, h_units = b.ue() + 1;
    const uint32_t frame_mbs_only = b.u(1);
    if (b.overrun || refs > 16 || w_mbs > 2048 || h_units > 2048) return false;
    const uint32_t h_mbs = h_units * (2 - frame_mbs_only);
    s.width = int(w_mbs * 16);
    s.height = int(h_mbs * 16);
    s.pictures = int(refs) + 1;
    s.level_pictures = h264_level_pictures(s.level_idc, s.width, s.height);
    *out = s;
    return true;
}

// ---- HEVC --------------------------------------------------------------------

void skip_profile_tier_level(Bits &b, int max_sub_layers_minus1, int *level_idc) {
    b.skip(88);  // general profile space, tier, profile, compatibility and constraint flags
    *level_idc = int(b.u(8));
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < max_sub_layers_minus1; ++i) {
        profile[i] = b.u(1) != 0;
        level[i] = b.u(1) != 0;
    }
    if (max_sub_layers_minus1 > 0)
        for (int i = max_sub_layers_minus1; i < 8; ++i) b.skip(2);
    for (int i = 0; i < max_sub_layers_minus1; ++i) {
        if (profile[i]) b.skip(88);
        if (level[i]) b.skip(8);
    }
}

bool read_hevc_sps(const uint8_t *nal, size_t n, SequencePictures *out) {
    if (n < 16) return false;
    Bits b(nal + 2, n - 2);  // after the two-byte NAL header
    b.skip(4);               // sps_video_parameter_set_id
    const int sub_layers_minus1 = int(b.u(3));
    if (sub_layers_minus1 > 6) return false;
    b.skip(1);  // sps_temporal_id_nesting_flag
    SequencePictures s;
    skip_profile_tier_level(b, sub_layers_minus1, &s.level_idc);
    b.ue();  // sps_seq_parameter_set_id
    s.chroma_format = int(b.ue());
    if (s.chroma_format > 3) return false;
    if (s.chroma_format == 3) b.skip(1);  // separate_colour_plane_flag
    const uint32_t w = b.ue(), h = b.ue();
    if (b.u(1)) {  // conformance_window_flag
        b.ue();
        b.ue();
        b.ue();
        b.ue();
    }
    const uint32_t luma = b.ue() + 8, chroma = b.ue() + 8;
    b.ue();  // log2_max_pic_order_cnt_lsb_minus4
    const bool per_layer = b.u(1);
    uint32_t buffering = 0;
    for (int i = per_layer ? 0 : sub_layers_minus1; i <= sub_layers_minus1; ++i) {
        buffering = std::max(buffering, b.ue() + 1);  // sps_max_dec_pic_buffering_minus1
        b.ue();                                       // sps_max_num_reorder_pics
        b.ue();                                       // sps_max_latency_increase_plus1
    }
    if (b.overrun || w == 0 || h == 0 || w > 65535 || h > 65535 || luma > 16 || chroma > 16 ||
        buffering > 16)
        return false;
    s.width = int(w);
    s.height = int(h);
    s.bit_depth = int(std::max(luma, chroma));
    s.pictures = int(buffering);
    s.level_pictures = hevc_level_pictures(s.level_idc, int64_t(w) * h);
    *out = s;
    return true;
}

// ---- Finding the parameter set ---------------------------------------------------

bool is_sps(AVCodecID codec, const uint8_t *nal, size_t n) {
    if (n < 2) return false;
    return codec == AV_CODEC_ID_H264 ? (nal[0] & 0x1F) == 7 : ((nal[0] >> 1) & 0x3F) == 33;
}

bool read_nal(AVCodecID codec, const uint8_t *nal, size_t n, SequencePictures *out) {
    if (!is_sps(codec, nal, n)) return false;
    const bool read =
        codec == AV_CODEC_ID_H264 ? read_h264_sps(nal, n, out) : read_hevc_sps(nal, n, out);
    if (read) out->codec = codec;
    return read;
}

uint32_t be(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// NAL units after start codes (00 00 01, or 00 00 00 01).
bool read_start_codes(AVCodecID codec, const uint8_t *p, size_t n, SequencePictures *out) {
    size_t i = 0;
    while (i + 3 <= n) {
        const uint8_t *hit = static_cast<const uint8_t *>(std::memchr(p + i, 1, n - i));
        if (!hit) return false;
        const size_t one = size_t(hit - p);
        if (one >= 2 && p[one - 1] == 0 && p[one - 2] == 0) {
            const size_t start = one + 1;
            // The unit runs to the next start code (or the end).
            size_t end = start;
            while (end + 2 < n && !(p[end] == 0 && p[end + 1] == 0 && p[end + 2] <= 1)) ++end;
            if (end + 2 >= n) end = n;
            if (read_nal(codec, p + start, end - start, out)) return true;
            i = end;
        } else {
            i = one + 1;
        }
    }
    return false;
}

// NAL units each behind a length of `len` bytes.
bool read_lengths(AVCodecID codec, const uint8_t *p, size_t n, int len, SequencePictures *out) {
    size_t i = 0;
    while (i + size_t(len) <= n) {
        const size_t unit = be(p + i, len);
        i += size_t(len);
        if (unit > n - i) return false;
        if (read_nal(codec, p + i, unit, out)) return true;
        i += unit;
    }
    return false;
}

// avcC: version, profile, compatibility, level, length size, then the
// parameter sets, each behind a 16-bit length.
bool read_avcc(const uint8_t *p, size_t n, SequencePictures *out) {
    if (n < 7) return false;
    size_t i = 6;
    for (int k = 0, count = p[5] & 0x1F; k < count && i + 2 <= n; ++k) {
        const size_t unit = be(p + i, 2);
        i += 2;
        if (unit > n - i) return false;
        if (read_nal(AV_CODEC_ID_H264, p + i, unit, out)) return true;
        i += unit;
    }
    return false;
}

// hvcC: 22 bytes of record, the number of arrays, then per array its NAL
// type, the count of its units and the units behind 16-bit lengths.
bool read_hvcc(const uint8_t *p, size_t n, SequencePictures *out) {
    if (n < 23) return false;
    size_t i = 23;
    for (int a = 0, arrays = p[22]; a < arrays && i + 3 <= n; ++a) {
        const int units = int(be(p + i + 1, 2));
        i += 3;
        for (int k = 0; k < units && i + 2 <= n; ++k) {
            const size_t unit = be(p + i, 2);
            i += 2;
            if (unit > n - i) return false;
            if (read_nal(AV_CODEC_ID_HEVC, p + i, unit, out)) return true;
            i += unit;
        }
    }
    return false;
}

bool is_record(AVCodecID codec, const uint8_t *p, size_t n) {
    return n >= (codec == AV_CODEC_ID_H264 ? 7u : 23u) && p[0] == 1;
}

}  // namespace

int64_t SequencePictures::picture_bytes() const {
    const int64_t luma = int64_t(width) * height * (bit_depth > 8 ? 2 : 1);
    static const int kChromaQuarters[] = {0, 2, 4, 8};  // chroma per luma, in quarters
    return luma + luma * kChromaQuarters[std::clamp(chroma_format, 0, 3)] / 4;
}

double SequencePictures::level() const {
    if (codec == AV_CODEC_ID_HEVC) return level_idc / 30.0;
    return level_idc == 9 ? 1.0 : level_idc / 10.0;  // 9: level 1b
}

int h264_level_pictures(int level_idc, int width, int height) {
    const int64_t mbs = int64_t((width + 15) / 16) * ((height + 15) / 16);
    const int dpb = h264_max_dpb_mbs(level_idc);
    if (dpb <= 0 || mbs <= 0) return 0;
    return int(std::min<int64_t>(dpb / mbs, 16)) + 1;
}

bool read_sequence(AVCodecID codec, const uint8_t *data, size_t size, int nal_length_size,
                   SequencePictures *out) {
    if (!data || size == 0 || (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC))
        return false;
    if (nal_length_size > 0) return read_lengths(codec, data, size, nal_length_size, out);
    if (is_record(codec, data, size))
        return codec == AV_CODEC_ID_H264 ? read_avcc(data, size, out) : read_hvcc(data, size, out);
    return read_start_codes(codec, data, size, out);
}

int nal_length_size(AVCodecID codec, const uint8_t *extradata, size_t size) {
    if (!extradata || !is_record(codec, extradata, size)) return 0;
    const int n = (codec == AV_CODEC_ID_H264 ? extradata[4] : extradata[21]) % 4 + 1;
    return n == 3 ? 0 : n;
}

}  // namespace ffm::budget

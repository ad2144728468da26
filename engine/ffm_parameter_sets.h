// What the sequence parameter set of an H.264 or HEVC stream declares about
// the pictures its decoder will hold, read before anything is decoded: from
// the stream's set-up data (avcC, hvcC or start-code form) or from a packet.
// For the decoder budget (ffm_budget.h).
#ifndef FFM_PARAMETER_SETS_H
#define FFM_PARAMETER_SETS_H

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace ffm::budget {

struct SequencePictures {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;  // the coded picture, in luma samples
    int chroma_format = 1;      // 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4
    int bit_depth = 8;          // the larger of luma's and chroma's
    // The pictures the decoder holds at once, the one being decoded included:
    // H.264's reference pictures plus one, HEVC's decoded picture buffer.
    int pictures = 0;
    int level_idc = 0;  // as coded: 10 x the level in H.264 (9 for 1b), 30 x in HEVC
    // The most `pictures` the level allows at this size; 0 for a level not
    // in the tables.
    int level_pictures = 0;

    // Bytes of one decoded picture at this size, format and depth.
    int64_t picture_bytes() const;
    // The level as people write it: "6.2".
    double level() const;
};

// Reads the first sequence parameter set in `data`: H.264 or HEVC set-up
// data (avcC or hvcC records, or start-code form) when `nal_length_size` is
// 0, else a packet whose NAL units carry lengths of that many bytes (start
// codes when the set-up data has none: pass 0 then too). False when there is
// none or it cannot be read.
bool read_sequence(AVCodecID codec, const uint8_t *data, size_t size, int nal_length_size,
                   SequencePictures *out);

// The length size of NAL units in packets that the set-up data declares
// (avcC, hvcC): 1, 2 or 4; 0 for start-code form or no set-up data.
int nal_length_size(AVCodecID codec, const uint8_t *extradata, size_t size);

// H.264's level limit alone (for a stream whose parameter set FFmpeg read):
// the most pictures (references plus one) that `level_idc` allows at `width`
// x `height`; 0 for a level not in the table.
int h264_level_pictures(int level_idc, int width, int height);

}  // namespace ffm::budget

#endif

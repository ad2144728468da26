// The FFmpeg generations the code is built against, from 5.1 (libavcodec 59,
// libavformat 59, libavutil 57) to the newest: every interface that moved
// between them, chosen by the libraries' own version macros. Code elsewhere
// calls these and never the interface of one generation, so that no
// generation sees a deprecated or removed name.
#ifndef FFM_COMPAT_H
#define FFM_COMPAT_H

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/version.h>
}

// The oldest generation served. 5.1 brought the channel layouts in use
// throughout (AVChannelLayout, `ch_layout`, libavutil 57.28), whose older
// interface (`channels`, `channel_layout`) the newer generations removed.
#if LIBAVCODEC_VERSION_INT < AV_VERSION_INT(59, 37, 100) ||  \
    LIBAVFORMAT_VERSION_INT < AV_VERSION_INT(59, 27, 100) || \
    LIBAVUTIL_VERSION_INT < AV_VERSION_INT(57, 28, 100)
#  error "FFmpeg 5.1 or newer is needed"
#endif

// Codec ids of uncompressed video that FFmpeg folded into rawvideo with a
// pixel format (which a rawvideo stream's checks cover): AYUV is gone from
// libavcodec 61 (FFmpeg 7.0) on, V308, V408 and V410 from 63 (9.0), where 8.x
// marks them for removal and its demuxers still give them.
#define FFM_COMPAT_HAS_CODEC_ID_AYUV (LIBAVCODEC_VERSION_MAJOR < 61)
#define FFM_COMPAT_HAS_CODEC_IDS_V308_V408_V410 (LIBAVCODEC_VERSION_MAJOR < 63)

namespace ffm::compat {

// The buffer of an AVIOContext's write callback: constant from libavformat 61
// (FFmpeg 7.0) on.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using AvioWriteBuffer = const uint8_t *;
#else
using AvioWriteBuffer = uint8_t *;
#endif

// Frame properties that became flags in libavutil 58.7 (FFmpeg 6.1); the
// fields they replace are gone from libavutil 60 (FFmpeg 8.0) on.
inline bool frame_is_interlaced(const AVFrame *f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    return (f->flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
    return f->interlaced_frame != 0;
#endif
}

// A decoded frame's duration in its stream's time base (0: unknown): the
// field was renamed in libavutil 57.30, just after FFmpeg 5.1 was cut.
inline int64_t frame_duration(const AVFrame *f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return f->duration;
#else
    return f->pkt_duration;
#endif
}

// A stream's side data of one type (a display matrix, say), or null; `size`
// gets its size. From libavformat 60.15 and libavcodec 60.30 (FFmpeg 6.1) the
// demuxers put it in the stream's codec parameters; the per-stream interface
// is deprecated there and gone from libavformat 62 (FFmpeg 8.0) on.
inline const uint8_t *stream_side_data(const AVStream *st, AVPacketSideDataType type,
                                       size_t *size) {
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100) && \
    LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100)
    const AVPacketSideData *sd = av_packet_side_data_get(st->codecpar->coded_side_data,
                                                         st->codecpar->nb_coded_side_data, type);
    *size = sd ? sd->size : 0;
    return sd ? sd->data : nullptr;
#else
    return av_stream_get_side_data(st, type, size);
#endif
}

// The pixel formats an encoder takes, ending with AV_PIX_FMT_NONE, or null
// when it takes any. A query of libavcodec 61.13 (FFmpeg 7.1) on, where the
// codec's own list is deprecated.
inline const AVPixelFormat *encoder_pixel_formats(const AVCodec *codec) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
    const void *formats = nullptr;
    if (avcodec_get_supported_config(nullptr, codec, AV_CODEC_CONFIG_PIX_FORMAT, 0, &formats,
                                     nullptr) < 0)
        return nullptr;
    return static_cast<const AVPixelFormat *>(formats);
#else
    return codec->pix_fmts;
#endif
}

}  // namespace ffm::compat

#endif  // FFM_COMPAT_H

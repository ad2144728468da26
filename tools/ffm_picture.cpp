#include "tools/ffm_picture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/ffm_owned.h"
#include "tools/ffm_os.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ffm::cli {

double luma_spread(const Picture &p) {
    if (p.width <= 0 || p.height <= 0) return 0;
    const double area = static_cast<double>(p.width) * p.height;
    // The same step serves both axes and is at least 1, so small pictures are read whole.
    // 1920x1080 gives sqrt(31.6) = 5.6, cut to 5, hence 384 x 216 samples.
    const int step = std::max(1, static_cast<int>(std::sqrt(area / 65536.0)));
    double sum = 0, sum2 = 0;
    long n = 0;
    for (int y = 0; y < p.height; y += step) {
        const uint8_t *row = p.bgra.data() + static_cast<size_t>(y) * p.width * 4;
        for (int x = 0; x < p.width; x += step) {
            const uint8_t *px = row + static_cast<size_t>(x) * 4;
            // Bytes are in blue, green, red order. The weights add up to 256, so white comes out
            // as exactly 255.
            const double luma = (29.0 * px[0] + 150.0 * px[1] + 77.0 * px[2]) / 256.0;
            sum += luma;
            sum2 += luma * luma;
            ++n;
        }
    }
    const double mean = sum / n;
    // Rounding can push the variance of a flat picture slightly below zero, and sqrt would then
    // return NaN.
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

std::string image_format_for(const std::string &name, ImageFormat *format) {
    const auto slash = name.find_last_of("/\\");
    // Only the last path component is searched, so a dot in a folder name is not taken for an
    // extension: "out.png/clip" has none and is refused.
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const auto dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? "" : base.substr(dot + 1);
    // Lowers ASCII letters only, independent of the locale.
    for (char &c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "png") {
        *format = ImageFormat::png;
        return "";
    }
    if (ext == "jpg" || ext == "jpeg") {
        *format = ImageFormat::jpeg;
        return "";
    }
    return "cannot tell the image format of '" + name +
           "': the name must end in .png, .jpg or .jpeg";
}

namespace {

// JPEG's fixed quantiser: 1 finest, 31 coarsest.
constexpr int kJpegQuality = 3;

// The BGRA picture in `fmt` at the same size.
FramePtr convert(const Picture &p, AVPixelFormat fmt) {
    FramePtr f(av_frame_alloc());
    if (!f) return nullptr;
    f->format = fmt;
    f->width = p.width;
    f->height = p.height;
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    // No resizing: point sampling for RGB, full-chroma sampling for YUV.
    const int flags =
        fmt == AV_PIX_FMT_RGB24 ? SWS_POINT : SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;
    ScalerPtr sws(sws_getContext(p.width, p.height, AV_PIX_FMT_BGRA, p.width, p.height, fmt, flags,
                                 nullptr, nullptr, nullptr));
    if (!sws) return nullptr;
    const uint8_t *src[4] = {p.bgra.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {p.width * 4, 0, 0, 0};
    if (sws_scale(sws.get(), src, stride, 0, p.height, f->data, f->linesize) != p.height)
        return nullptr;
    return f;
}

PacketPtr encode(const Picture &p, ImageFormat format, std::string *why) {
    const bool png = format == ImageFormat::png;
    const AVCodec *codec = avcodec_find_encoder(png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
    if (!codec) {
        *why = std::string("this build of FFmpeg has no ") + (png ? "PNG" : "JPEG") + " encoder";
        return nullptr;
    }
    const AVPixelFormat fmt = png ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUVJ420P;
    CodecContextPtr enc(avcodec_alloc_context3(codec));
    auto frame = convert(p, fmt);
    if (!enc || !frame) {
        *why = "out of memory";
        return nullptr;
    }
    enc->width = p.width;
    enc->height = p.height;
    enc->pix_fmt = fmt;
    enc->time_base = AVRational{1, 25};
    if (png) {
        // Each row's own best filter: files about a tenth smaller than unfiltered.
        av_opt_set(enc->priv_data, "pred", "mixed", 0);
    } else {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = kJpegQuality * FF_QP2LAMBDA;
        frame->quality = enc->global_quality;
        enc->color_range = AVCOL_RANGE_JPEG;
    }
    PacketPtr pkt(av_packet_alloc());
    if (!pkt || avcodec_open2(enc.get(), codec, nullptr) < 0 ||
        avcodec_send_frame(enc.get(), frame.get()) < 0 ||
        avcodec_send_frame(enc.get(), nullptr) < 0 ||
        avcodec_receive_packet(enc.get(), pkt.get()) < 0) {
        *why = std::string("the ") + (png ? "PNG" : "JPEG") + " encoder refused the picture";
        return nullptr;
    }
    return pkt;
}

}  // namespace

std::string write_image(const Picture &p, ImageFormat format, const std::string &path) {
    std::string why;
    const auto pkt = encode(p, format, &why);
    if (!pkt) return why;
    // One packet of either encoder is a whole image file.
    FILE *f = os::create_file(path);
    if (!f) return "cannot write '" + path + "': " + std::strerror(errno);
    const size_t size = static_cast<size_t>(pkt->size);
    const bool written = std::fwrite(pkt->data, 1, size, f) == size;
    const int err = errno;
    if (std::fclose(f) == 0 && written) return "";
    os::remove_file(path);  // no half-written picture left behind
    return "cannot write '" + path + "': " + std::strerror(err ? err : EIO);
}

}  // namespace ffm::cli

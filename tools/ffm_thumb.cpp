// ffm thumb FILE OUT.png [--size WxH] [--rotate 0-3]
//
// Writes a file's first frame as a PNG: the library's first-frame grab gives
// BGRA, FFmpeg's PNG encoder (which takes RGBA) writes it. One encoded PNG
// packet is a complete PNG file, so it goes to the output file as it is.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ffm/ffm_api.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_quiet.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

struct Options {
    std::string input, output;
    int32_t width = -1, height = -1;  // -1: the stream's own size
    int32_t rotate = 0;
};

// A whole positive number, nothing else.
bool parse_positive(const std::string &s, int32_t *out) {
    if (s.empty() || s.size() > 6) return false;
    int32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v <= 0) return false;
    *out = v;
    return true;
}

bool parse_size(const std::string &s, int32_t *w, int32_t *h) {
    const auto x = s.find('x');
    return x != std::string::npos && parse_positive(s.substr(0, x), w) &&
           parse_positive(s.substr(x + 1), h);
}

// Empty on success, else the reason.
std::string parse(const ffm::cli::Args &args, Options *o) {
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--size" || a == "--rotate") {
            if (i + 1 >= args.size()) return a + " needs a value";
            const std::string &v = args[++i];
            if (a == "--size" && !parse_size(v, &o->width, &o->height))
                return "--size wants WxH with positive numbers, not '" + v + "'";
            if (a == "--rotate" && (v.size() != 1 || v[0] < '0' || v[0] > '3'))
                return "--rotate wants 0, 1, 2 or 3, not '" + v + "'";
            if (a == "--rotate") o->rotate = v[0] - '0';
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return "unknown option '" + a + "'";
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return "thumb needs FILE and OUT.png";
    o->input = files[0];
    o->output = files[1];
    return "";
}

struct FfmObjDeleter {
    void operator()(FFM_EasyObj *o) const { FFM_Release(o); }
};
struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

// The BGRA picture (rows packed at width * 4) as an RGBA frame for the encoder.
std::unique_ptr<AVFrame, FrameDeleter> to_rgba(const uint8_t *bgra, int w, int h) {
    std::unique_ptr<AVFrame, FrameDeleter> f(av_frame_alloc());
    if (!f) return nullptr;
    f->format = AV_PIX_FMT_RGBA;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    std::unique_ptr<SwsContext, SwsDeleter> sws(sws_getContext(
        w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) return nullptr;
    const uint8_t *src[4] = {bgra, nullptr, nullptr, nullptr};
    const int src_stride[4] = {w * 4, 0, 0, 0};
    if (sws_scale(sws.get(), src, src_stride, 0, h, f->data, f->linesize) != h) return nullptr;
    return f;
}

// Encodes the frame as one PNG packet.
std::unique_ptr<AVPacket, PacketDeleter> encode_png(const AVFrame *frame) {
    const AVCodec *png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!png) return nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> enc(avcodec_alloc_context3(png));
    if (!enc) return nullptr;
    enc->width = frame->width;
    enc->height = frame->height;
    enc->pix_fmt = AV_PIX_FMT_RGBA;
    enc->time_base = AVRational{1, 25};
    if (avcodec_open2(enc.get(), png, nullptr) < 0) return nullptr;
    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    if (!pkt || avcodec_send_frame(enc.get(), frame) < 0 ||
        avcodec_send_frame(enc.get(), nullptr) < 0 ||
        avcodec_receive_packet(enc.get(), pkt.get()) < 0)
        return nullptr;
    return pkt;
}

bool write_file(const std::string &path, const AVPacket *pkt) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(pkt->data, 1, static_cast<size_t>(pkt->size), f) ==
                         static_cast<size_t>(pkt->size);
    if (std::fclose(f) == 0 && written) return true;
    std::remove(path.c_str());  // no half-written picture left behind
    return false;
}

}  // namespace

namespace ffm::cli {

int thumb(const Args &args) {
    Options o;
    const std::string bad = parse(args, &o);
    if (!bad.empty()) return fail(bad);

    std::unique_ptr<FFM_EasyObj, FfmObjDeleter> obj(FFM_Create());
    if (!obj) return fail("out of memory");
    uint8_t *pixels = nullptr;
    int32_t w = 0, h = 0;
    // The engine prints notices of its own on standard output.
    const int32_t ok = quiet_stdout([&] {
        return FFM_GetBufferFromFile(obj.get(), o.input.c_str(), &pixels, o.width, o.height, &w, &h,
                                     o.rotate);
    });
    if (!ok)
        return fail("cannot read a first frame from '" + o.input +
                    "' (missing, empty, not a video file, no decoder, or no complete frame)");

    const auto frame = to_rgba(pixels, w, h);
    if (!frame) return fail("cannot convert the picture for PNG");
    const auto png = encode_png(frame.get());
    if (!png) return fail("cannot encode the picture as PNG");
    if (!write_file(o.output, png.get())) return fail("cannot write '" + o.output + "'");
    return 0;
}

}  // namespace ffm::cli

// One library call on one input, in a process of its own, so that the test can
// measure the call's peak memory and time from outside. Results go to standard
// output as "@ key=value" lines (the library prints lines of its own there).
//
//   runner probe FILE
//   runner grab FILE W H MODE
//   runner read FILE W H MODE COUNT      BGRA reads; W or H -1: the stream's size
//                                        (rchar_open and rchar: bytes read so far)
//   runner encode FILE OUT W H           a transcode into a W x H encoder picture
//   runner meddle FILE OUT WHAT          a transcode whose progress callback meddles:
//                                        WHAT is size0, pixfmt or read
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ffm/ffm_api.h"
#include "tests/support/easy_obj.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Obj = media::EasyObj;

// Bytes this process has read from files, as the kernel counts them.
long long bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

void say(const char *key, long long value) { std::printf("@ %s=%lld\n", key, value); }

int32_t open_input(FFM_EasyObj *o, const char *path) {
    return FFM_easySetOpt(o, FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(path));
}

int probe(const char *path) {
    FFM_ClipInfo info;
    std::memset(&info, 0, sizeof info);
    say("result", FFM_DetectionClipInfo(path, &info));
    say("width", info.video_width);
    say("height", info.video_height);
    return 0;
}

int grab(const char *path, int32_t w, int32_t h, int32_t mode) {
    Obj obj(FFM_Create());
    uint8_t *pixels = nullptr;
    int32_t ow = 0, oh = 0;
    say("result", FFM_GetBufferFromFile(obj.get(), path, &pixels, w, h, &ow, &oh, mode));
    say("width", ow);
    say("height", oh);
    return 0;
}

int read(const char *path, int32_t w, int32_t h, int32_t mode, int count) {
    Obj obj(FFM_Create());
    say("open", open_input(obj.get(), path));
    say("rchar_open", bytes_read());
    FFM_ClipInfo info;
    if (FFM_easyGetInfo(obj.get(), &info) == 0 && (w == -1 || h == -1)) {
        w = info.video_width;
        h = info.video_height;
    }
    const int32_t size[2] = {w, h};
    FFM_easySetOpt(obj.get(), FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA);
    FFM_easySetOpt(obj.get(), FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size));
    FFM_easySetOpt(obj.get(), FFM_OPT_ROTATE, mode);
    int reads = 0;
    uint8_t *data = nullptr;
    int32_t rw = 0, rh = 0, fmt = 0;
    while (reads < count && FFM_easyReadVideoFrame(obj.get(), &data, &rw, &rh, &fmt) == 0) ++reads;
    say("reads", reads);
    say("width", rw);
    say("height", rh);
    return 0;
}

FFM_EncParam record(int32_t w, int32_t h) {
    FFM_EncParam p{};
    p.bit_rate = 400000;
    p.width = w;
    p.height = h;
    p.pix_fmt = FFM_PIXFMT_YUV420P;
    p.frame_rate = 25;
    p.gop_size = 12;
    p.qscale = 5;
    return p;
}

// Opens `path`, sets a 64 x 48 BGRA output and the encoding options.
Obj transcoder(const char *path, const char *out, const FFM_EncParam &rec) {
    Obj obj(FFM_Create());
    say("open", open_input(obj.get(), path));
    const int32_t size[2] = {64, 48};
    FFM_easySetOpt(obj.get(), FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA);
    FFM_easySetOpt(obj.get(), FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size));
    FFM_easySetOpt(obj.get(), FFM_OPT_OUTPUT_FILE, reinterpret_cast<intptr_t>(out));
    FFM_easySetOpt(obj.get(), FFM_OPT_ENCODE, 1);
    FFM_easySetOpt(obj.get(), FFM_OPT_ENC_PARAM, reinterpret_cast<intptr_t>(&rec));
    FFM_easySetOpt(obj.get(), FFM_OPT_TRANSCODE, 1);
    return obj;
}

int encode(const char *path, const char *out, int32_t w, int32_t h) {
    Obj obj = transcoder(path, out, record(w, h));
    say("result", FFM_easyTransCode(obj.get()));
    return 0;
}

struct Meddling {
    std::string what;
    int calls = 0;
    int refused = 0;
};

int32_t FFM_CALL meddling_callback(FFM_EasyObj *obj, int32_t, int32_t, intptr_t user) {
    auto *m = reinterpret_cast<Meddling *>(user);
    ++m->calls;
    int32_t r = 0;
    if (m->what == "size0") {
        const int32_t zero[2] = {0, 0};
        r = FFM_easySetOpt(obj, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(zero));
    } else if (m->what == "pixfmt") {
        r = FFM_easySetOpt(obj, FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA);
    } else if (m->what == "read") {
        uint8_t *data = nullptr;
        int32_t w = 0, h = 0, f = 0;
        r = FFM_easyReadVideoFrame(obj, &data, &w, &h, &f);
    }
    if (r == 1) ++m->refused;
    return 0;
}

int meddle(const char *path, const char *out, const char *what) {
    Meddling m;
    m.what = what;
    {
        Obj obj = transcoder(path, out, record(64, 48));
        FFM_ProcessNotify(obj.get(), meddling_callback, reinterpret_cast<intptr_t>(&m));
        say("result", FFM_easyTransCode(obj.get()));
    }  // released: the output is finished
    say("calls", m.calls);
    say("refused", m.refused);
    return 0;
}

int run(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::string action = argv[1];
    const char *path = argv[2];
    if (action == "probe") return probe(path);
    if (action == "grab" && argc == 6)
        return grab(path, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (action == "read" && argc == 7)
        return read(path, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    std::atoi(argv[6]));
    if (action == "encode" && argc == 6)
        return encode(path, argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (action == "meddle" && argc == 5) return meddle(path, argv[3], argv[4]);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    av_log_set_level(AV_LOG_QUIET);
    FFM_GlobalInit();
    const int rc = run(argc, argv);
    say("rchar", bytes_read());
    std::fflush(stdout);
    return rc;
}

#include "tests/hostile/inputs.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/crafted.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

namespace hostile {
namespace {

// The file names spell this number as 80M, and inputs are made once per name, so a new value calls
// for new names as well.
constexpr uint32_t kDeclaredSamples = 80000000;

using files::write_file;

// Builds the ffmpeg arguments for a 25 fps test clip. The fixed part ends in a space so that more
// options can be appended, by extra or by the caller. The duration sets the picture count: 0.04 s
// is one picture, 0.08 s is two.
std::string h264(int w, int h, double seconds, const std::string &extra = "") {
    return "-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
           ":rate=25:duration=" + std::to_string(seconds) +
           " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -x264-params log-level=none " + extra;
}

// The first call makes all three clips, whichever one was asked for. They are static, so the
// returned reference stays valid for later callers.
const std::string &small_clip(const std::string &which) {
    static const std::string mp4 = media::make("hostile_small.mp4", h264(160, 120, 2));
    static const std::string faststart =
        media::make("hostile_small_faststart.mp4", h264(160, 120, 2) + "-movflags +faststart");
    static const std::string mkv = media::make("hostile_small.mkv", h264(160, 120, 2));
    if (which == "mp4") return mp4;
    if (which == "mp4_faststart") return faststart;
    if (which == "mkv") return mkv;
    throw std::runtime_error("no small clip " + which);
}

}  // namespace

std::string png_declaring(unsigned side) {
    return files::made(
        "hostile_declares_" + std::to_string(side) + ".png",
        [side](const std::string &p) { write_file(p, crafted::declared_size_png(side, side)); });
}

std::string png_complete_huge() {
    return files::made("hostile_grey_16000.png", [](const std::string &p) {
        write_file(p, crafted::grey_png(16000, 16000));
    });
}

std::string mkv_declaring_huge_late_video() {
    // The second -itsoffset input is the video, which therefore starts at 15 s and gives 5 x 2 =
    // 10 pictures.
    const std::string src = media::make(
        "hostile_late_video_src.mkv",
        "-f lavfi -i sine=frequency=300:sample_rate=8000:duration=25 -itsoffset 15 -f lavfi -i "
        "testsrc2=size=256x256:rate=5:duration=2 -map 0:a -map 1:v -c:a libopus -b:a 12k "
        "-c:v libx264 -preset ultrafast -g 10 -x264-params log-level=none");
    return files::made("hostile_declares_16000_late_video.mkv", [&](const std::string &p) {
        std::string f = files::read_bytes(src);
        // PixelWidth (0xB0) and PixelHeight (0xBA), two-byte values: 256 -> 16000.
        crafted::replace_once(f, std::string("\xB0\x82\x01\x00", 4), "\xB0\x82\x3E\x80");
        // 0x82 is the element's length, two bytes; 256 is 01 00 and 16000 is 3E 80. As the length
        // stays the same, no enclosing element's size has to change. The search string needs its
        // explicit length because it ends in a zero byte.
        crafted::replace_once(f, std::string("\xBA\x82\x01\x00", 4), "\xBA\x82\x3E\x80");
        write_file(p, f);
    });
}

std::string mp4_declaring_samples() {
    const std::string src = media::make("hostile_one_picture.mp4", h264(16, 16, 0.04));
    return files::made("hostile_declares_80M_samples.mp4", [&](const std::string &p) {
        std::string f = files::read_bytes(src);
        // stsz: version/flags, sample size, count, sizes. One size for all.
        const size_t stsz = crafted::box_payload(f, "stsz");
        crafted::put_be32(f, stsz + 4, crafted::get_be32(f, stsz + 12));
        // In stsz a nonzero common size means that no size per sample follows, so a huge count
        // costs no table bytes. The stsc and stts patches below put the same number into their
        // first entries, so that the three tables agree on it.
        crafted::put_be32(f, stsz + 8, kDeclaredSamples);
        // stsc: version/flags, count, {first chunk, samples per chunk, description}.
        crafted::put_be32(f, crafted::box_payload(f, "stsc") + 12, kDeclaredSamples);
        // stts: version/flags, count, {sample count, duration}.
        crafted::put_be32(f, crafted::box_payload(f, "stts") + 8, kDeclaredSamples);
        write_file(p, f);
    });
}

std::string mp4_fragment_declaring_samples() {
    const std::string src = media::make("hostile_one_picture_fragmented.mp4",
                                        h264(16, 16, 0.08, "-movflags frag_keyframe+empty_moov"));
    return files::made("hostile_fragment_declares_80M_samples.mp4", [&](const std::string &p) {
        std::string f = files::read_bytes(src);
        // trun: version and flags (0: no per-sample fields), count, ...
        const size_t trun = crafted::box_payload(f, "trun");
        // With the flags cleared, the run's samples take their duration and size from defaults, so
        // the count can grow without any entries behind it.
        crafted::put_be32(f, trun, 0);
        crafted::put_be32(f, trun + 4, kDeclaredSamples);
        write_file(p, f);
    });
}

std::string avi_declaring(const char *what) {
    const std::string src = media::make("hostile_small.avi", crafted::kSmallAviArgs);
    return files::made(std::string("hostile_avi_declaring_") + what + ".avi",
                       [&](const std::string &p) {
                           write_file(p, crafted::avi_declaring(files::read_bytes(src), what));
                       });
}

// The clip holds fewer pictures than 16, so the reference count is a claim that the stream never
// uses up.
std::string h264_refs16(int side) {
    const std::string s = std::to_string(side);
    return media::make("hostile_refs16_" + s + ".mp4",
                       "-f lavfi -i color=black:size=" + s + "x" + s + ":rate=25 -frames:v " +
                           (side > 4096 ? "2" : "3") +
                           " -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                           "-x264-params ref=16:log-level=none");
}

std::string ts_late_video() {
    return media::make(
        "hostile_late_video.ts",
        "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=20 -itsoffset 15 -f lavfi -i "
        "testsrc2=size=320x240:rate=25:duration=3 -map 0:a -map 1:v -c:a mp2 -b:a 64k "
        "-c:v libx264 -preset ultrafast -g 25 -x264-params log-level=none");
}

std::string random_h264() {
    return files::made("hostile_random.h264", [](const std::string &p) {
        // 8u << 20 is 8,388,608 bytes, and the fixed seed makes them the same on each run.
        write_file(p, crafted::random_bytes(8u << 20, 0x5eed));
    });
}

std::string ts_then_nothing(int pictures) {
    const std::string n = std::to_string(pictures);
    const std::string clip = media::make("hostile_" + n + "_pictures.ts",
                                         "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v " + n +
                                             " -c:v mpeg2video -q:v 5 -f mpegts");
    return files::made_shared(
        "hostile_" + n + "_pictures_then_128MiB.ts", [&](const std::string &p) {
            std::string null_packet(188, '\xFF');
            null_packet[0] = '\x47';
            null_packet[1] = '\x1F';  // PID 0x1FFF: null packets
            null_packet[2] = '\xFF';
            null_packet[3] = '\x10';
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            out << files::read_bytes(clip);
            std::string block;
            for (int i = 0; i < 1024; ++i) block += null_packet;
            for (size_t written = 0; written < (128u << 20); written += block.size()) out << block;
        });
}

std::string cut_in_half(const char *which) {
    const std::string src = small_clip(which);
    return files::made(
        std::string("hostile_cut_") + which + "." + (std::string(which) == "mkv" ? "mkv" : "mp4"),
        [&](const std::string &p) {
            const std::string f = files::read_bytes(src);
            // Half the bytes, rounded down. An MP4 with its index at the end loses the index; one
            // with its index first keeps it and loses picture data.
            write_file(p, f.substr(0, f.size() / 2));
        });
}

std::string bits_flipped(const char *which) {
    const std::string src = small_clip(which);
    return files::made(std::string("hostile_flipped_") + which + "." +
                           (std::string(which) == "mkv" ? "mkv" : "mp4"),
                       [&](const std::string &p) {
                           // The first 2048 bytes stay as they were; after them one bit changes in
                           // every 499 bytes.
                           write_file(p, crafted::flip_bits(files::read_bytes(src), 2048, 499));
                       });
}

std::string uhd_8k() {
    return media::make_shared(
        "hostile_8k.mp4",
        "-f lavfi -i testsrc2=size=7680x4320:rate=25 -frames:v 3 -c:v libx264 "
        "-preset ultrafast -pix_fmt yuv420p -x264-params ref=5:log-level=none");
}

std::string three_hours_60fps() {
    const std::string minute = media::make(
        "hostile_60fps_60s.mkv",
        "-f lavfi -i testsrc2=size=16x16:rate=60:duration=60 -c:v libx264 -preset ultrafast -g 60 "
        "-x264-params log-level=none");
    // 180 times the same minute, copied.
    return media::make_shared("hostile_3h_60fps.mp4",
                              "-stream_loop 179 -i " + media::sh_quote(minute) + " -c copy");
}

std::string hundred_pictures() {
    // 4 s at 25 fps gives the 100 pictures.
    return media::make("hostile_100_pictures.mkv",
                       "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 -c:v ffv1");
}

}  // namespace hostile

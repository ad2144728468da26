#include "tests/hostile/legitimate.h"

#include <cstdio>
#include <string>

#include "tests/support/crafted.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

namespace legit {
namespace {

using media::sh_quote;

std::string n(int v) { return std::to_string(v); }

// A minute of one picture at `fps` with silent 48 kHz AAC: about 80 KB.
std::string static_minute(int fps) {
    return media::make_shared(
        "legit_minute_" + n(fps) + "fps.mkv",
        "-f lavfi -i color=gray:size=16x16:rate=" + n(fps) +
            ":duration=60 -f lavfi -i anullsrc=r=48000:cl=mono -t 60 -c:v libx264 "
            "-preset ultrafast -g " +
            n(2 * fps) + " -x264-params log-level=none -c:a aac -b:a 8k");
}

// One GOP of `seconds` of noise at 30 fps with its audio, about 32 KB.
std::string noisy_gop(int seconds) {
    return media::make_shared("legit_gop_" + n(seconds) + "s.mkv",
                              "-f lavfi -i color=gray:size=48x32:rate=30:duration=" + n(seconds) +
                                  ",noise=alls=60:allf=t -f lavfi -i anullsrc=r=48000:cl=mono -t " +
                                  n(seconds) + " -c:v libx264 -preset ultrafast -qp " +
                                  (seconds == 1 ? "29" : "39") + " -g " + n(30 * seconds) +
                                  " -x264-params log-level=none -c:a aac -b:a 8k");
}

std::string uhd_source(int frames) {
    return "-f lavfi -i testsrc2=size=7680x4320:rate=25 -frames:v " + n(frames) + " ";
}

}  // namespace

std::string long_recording(int hours, int fps, bool faststart) {
    const std::string minute = static_minute(fps);
    return media::make_shared(
        "legit_" + n(hours) + "h_" + n(fps) + "fps" + (faststart ? "_faststart" : "") + ".mp4",
        "-stream_loop " + n(60 * hours - 1) + " -i " + sh_quote(minute) + " -c copy" +
            (faststart ? " -movflags +faststart" : ""));
}

std::string fragmented(int hours, int fragment_seconds, bool sidx) {
    const std::string gop = noisy_gop(fragment_seconds);
    return media::make_shared("legit_fragmented_" + n(hours) + "h_" + n(fragment_seconds) + "s" +
                                  (sidx ? "_sidx" : "") + ".mp4",
                              "-stream_loop " + n(3600 * hours / fragment_seconds - 1) + " -i " +
                                  sh_quote(gop) +
                                  " -c copy -movflags frag_keyframe+empty_moov+default_base_moof" +
                                  (sidx ? "+global_sidx" : ""));
}

std::string h264_uhd_10bit(int refs) {
    return media::make_shared("legit_h264_uhd_10bit_refs" + n(refs) + ".mp4",
                              uhd_source(3) +
                                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p10le "
                                  "-x264-params ref=" +
                                  n(refs) + ":log-level=none");
}

std::string intra_uhd(const std::string &which) {
    if (which == "prores4444")
        return media::make_shared(
            "legit_uhd_prores4444.mov",
            uhd_source(2) + "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le");
    if (which == "png16")
        return media::make_shared("legit_uhd_rgb48.png",
                                  uhd_source(1) + "-c:v png -pix_fmt rgb48be -update 1");
    if (which == "ffv1")
        return media::make_shared("legit_uhd_ffv1_rgb48.mkv",
                                  uhd_source(2) + "-c:v ffv1 -pix_fmt rgb48le");
    // The slowest of them to make (about 6 s) and to decode.
    return media::make_shared("legit_uhd_jpeg2000_rgb48.mov",
                              uhd_source(1) + "-c:v jpeg2000 -pix_fmt rgb48le");
}

std::string hevc(int w, int h) {
    const bool ten_bit = h == 4320;
    return media::make_shared("legit_hevc_" + n(w) + "x" + n(h) + ".mp4",
                              "-f lavfi -i testsrc2=size=" + n(w) + "x" + n(h) +
                                  ":rate=25 -frames:v 3 -c:v libx265 -preset ultrafast -pix_fmt " +
                                  (ten_bit ? "yuv420p10le" : "yuv420p") +
                                  " -x265-params log-level=none");
}

std::string mkv_with_attachments(int megabytes) {
    // One file of pseudo-random bytes, attached five times.
    constexpr int kFiles = 5;
    const std::string font = files::made_shared(
        "legit_font_" + n(megabytes / kFiles) + "MB.ttf", [&](const std::string &p) {
            files::write_file(p, crafted::random_bytes(size_t(megabytes) * 1000000 / kFiles, 7));
        });
    std::string attach;
    for (int i = 0; i < kFiles; ++i)
        attach += " -attach " + sh_quote(font) + " -metadata:s:t:" + n(i) +
                  " mimetype=application/x-truetype-font";
    return media::make_shared("legit_attachments_" + n(megabytes) + "MB.mkv",
                              "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 "
                              "-preset ultrafast -x264-params log-level=none" +
                                  attach);
}

std::string r210_uhd() {
    return media::make_shared("legit_uhd_r210.mov", uhd_source(1) + "-c:v r210");
}

std::string ts_video_after_audio(int seconds) {
    return media::make_shared(
        "legit_video_" + n(seconds) + "s_after_audio.ts",
        "-f lavfi -i sine=frequency=300:sample_rate=24000:duration=" + n(seconds + 5) +
            " -itsoffset " + n(seconds) +
            " -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -map 0:a -map 1:v -c:a mp2 "
            "-b:a 32k -c:v libx264 -preset ultrafast -g 25 -x264-params log-level=none");
}

std::string ts_multiplex_cut_mid_gop(int gop_seconds) {
    const std::string g = n(gop_seconds);
    const std::string seconds = n(gop_seconds + 2);
    // One programme's video at about 15 Mbit/s: noise keeps the rate up.
    const std::string video = media::make_shared(
        "legit_programme_video_gop" + g + "s.ts",
        "-f lavfi -i color=gray:size=720x576:rate=25:duration=" + seconds +
            ",noise=alls=40:allf=t -c:v libx264 -preset ultrafast -b:v 16M -minrate 16M "
            "-maxrate 16M -bufsize 4M -g " +
            n(25 * gop_seconds) + " -keyint_min " + n(25 * gop_seconds) +
            " -x264-params log-level=none:scenecut=0 -f mpegts");
    const std::string audio =
        media::make_shared("legit_programme_audio_" + seconds + "s.mp2",
                           "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=" + seconds +
                               " -c:a mp2 -b:a 192k");
    std::string maps, programmes;
    for (int i = 0; i < 6; ++i) {
        maps += " -map 0:v -map 1:a";
        programmes += " -program title=P" + n(i) + ":st=" + n(2 * i) + ":st=" + n(2 * i + 1);
    }
    // The first keyframe goes: the cut lands 1 % into the file, on a packet
    // boundary. The whole multiplex is not kept.
    return files::made_shared("legit_multiplex_gop" + g + "s_cut.ts", [&](const std::string &p) {
        const std::string whole = media::make_shared(
            "legit_multiplex_gop" + g + "s.ts", "-i " + sh_quote(video) + " -i " + sh_quote(audio) +
                                                    maps + " -c copy" + programmes + " -f mpegts");
        const std::string f = files::read_bytes(whole);
        const size_t cut = f.size() / 100 / 188 * 188;
        files::write_file(p, f.substr(cut));
        std::remove(whole.c_str());
    });
}

}  // namespace legit

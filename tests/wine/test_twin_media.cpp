// ffmpeg.dll under Wine against ffmpeg.so on the same files: clip
// information, first frames, re-encoding, the plug-in's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"
#include "tests/wine/twin.h"

namespace {

// The size is written out by hand, not probed, so a wrong size reported alike by both builds still
// fails. The file name doubles as the name looked for in report lines.
struct Clip {
    const char *file;
    const char *args;
    int width, height;
};

// Containers and codecs of several kinds, with and without audio, odd sizes,
// a non-integer frame rate.
const std::vector<Clip> &clips() {
    // Tests pick entries 0, 1 and 4 by index and expect their names, sizes and rates, so a new
    // clip belongs at the end. The 99x67 entry starts as 100x68 and is scaled down to get odd
    // sides in both directions.
    static const std::vector<Clip> c = {
        {"wine_mpeg4.avi",
         "-f lavfi -i testsrc2=rate=10:duration=0.5:size=160x120 -c:v mpeg4 -q:v 3", 160, 120},
        {"wine_h264_aac.mp4",
         "-f lavfi -i testsrc2=rate=30000/1001:duration=0.5:size=176x144 -f lavfi -i "
         "sine=frequency=440:sample_rate=22050:duration=0.5 -c:v libx264 -pix_fmt yuv420p "
         "-c:a aac -ac 1 -shortest",
         176, 144},
        {"wine_vp9_opus.webm",
         "-f lavfi -i testsrc2=rate=25:duration=0.4:size=128x96 -f lavfi -i "
         "sine=sample_rate=48000:duration=0.4 -c:v libvpx-vp9 -deadline realtime -c:a libopus",
         128, 96},
        {"wine_mpeg2_mp2.ts",
         "-f lavfi -i testsrc2=rate=25:duration=0.4:size=320x240 -f lavfi -i "
         "sine=sample_rate=44100:duration=0.4 -c:v mpeg2video -c:a mp2 -ac 2",
         320, 240},
        {"wine_ffv1_444_99x67.mkv",
         "-f lavfi -i testsrc2=rate=12:duration=0.5:size=100x68 -f lavfi -i "
         "sine=sample_rate=8000:duration=0.5 -vf scale=99:67 -c:v ffv1 -pix_fmt yuv444p -c:a flac",
         99, 67},
        {"wine_png_rgb.mov",
         "-f lavfi -i testsrc2=rate=5:duration=0.6:size=64x48 -c:v png -pix_fmt rgb24", 64, 48},
    };
    return c;
}

// Keeps the table's order, which becomes the order of the report's lines.
std::vector<std::string> clip_paths() {
    std::vector<std::string> p;
    for (const Clip &c : clips()) p.push_back(media::make(c.file, c.args));
    return p;
}

// Six good clips come first, then four inputs that must be refused: sound without video, an empty
// file, plain text and a path at which this test creates nothing. One run takes them all, so a
// refusal that upset later calls would show in the comparison.
TEST(WineMedia, ClipInformationEqualsTheLinuxBuildsField_by_field) {
    std::vector<std::string> args = {"info"};
    for (const std::string &p : clip_paths()) args.push_back(p);
    const std::string dir = files::scratch_dir("wine_info_inputs");
    files::write_file(dir + "/empty.avi", "");
    files::write_file(dir + "/text.avi", "not a media file\n");
    args.push_back(media::make("wine_audio_only.wav", "-f lavfi -i sine=duration=0.2"));
    args.push_back(dir + "/empty.avi");
    args.push_back(dir + "/text.avi");
    args.push_back(dir + "/missing.avi");
    const twin::Pair p = twin::run_both("info", {}, args);
    twin::expect_same(p);
    // Equality of the two builds alone would also hold if both were wrong in the same way, so
    // result and size are checked against the table too.
    for (const Clip &c : clips()) {
        const std::string n = c.file;
        EXPECT_TRUE(p.dll.has("info " + n + " result 1")) << n;
        EXPECT_TRUE(p.dll.has("info " + n + " video_size " + std::to_string(c.width) + "x" +
                              std::to_string(c.height)))
            << n;
    }
    // The clip is made at 30000/1001 frames a second, about 29.97003. The nearest single-precision
    // value prints as 29.9700298 and has the bits 0x41efc29f, so the check is exact to the last
    // bit.
    EXPECT_TRUE(p.dll.has("info wine_h264_aac.mp4 video_frame_rate 29.9700298 0x41efc29f"));
    EXPECT_TRUE(p.dll.has("info wine_h264_aac.mp4 audio_sample_rate 22050"));
    // A refusal has to leave the caller's record as it was, besides returning 0.
    for (const char *n : {"wine_audio_only.wav", "empty.avi", "text.avi", "missing.avi"}) {
        EXPECT_TRUE(p.dll.has(std::string("info ") + n + " result 0")) << n;
        EXPECT_TRUE(p.dll.has(std::string("info ") + n + " record_untouched 1")) << n;
    }
}

TEST(WineMedia, FirstFramesAreByteEqualInEveryRotationMode) {
    std::vector<std::string> args = {"frames"};
    for (const std::string &p : clip_paths()) args.push_back(p);
    const twin::Pair p = twin::run_both("frames", {}, args);
    twin::expect_same(p);
    for (const Clip &c : clips())
        for (int mode = 0; mode < 4; ++mode) {
            // Modes 1 and 3 swap the sides: the 176x144 clip must come back as 144x176 there, and
            // as 176x144 in modes 0 and 2.
            const bool turned = mode == 1 || mode == 3;
            const int w = turned ? c.height : c.width, h = turned ? c.width : c.height;
            // Stops just before the picture's hash. The hash itself is checked by expect_same,
            // which compares whole lines; here it only matters that there is one such line for
            // each clip and mode.
            const std::string prefix = std::string("frame ") + c.file + " want -1x-1 mode " +
                                       std::to_string(mode) + " result 1 size " +
                                       std::to_string(w) + "x" + std::to_string(h) + " bgra ";
            EXPECT_EQ(p.dll.starting(prefix).size(), 1u) << prefix << "\n" << p.dll.text;
        }
}

// AVI and MP4 outputs of both builds, checked with ffprobe.
TEST(WineMedia, ReEncodesIntoAviAndMp4WithThePictureCountAndSize) {
    const std::string in = media::make(clips()[1].file, clips()[1].args);
    const int pictures = media::count_frames(in);
    ASSERT_GT(pictures, 0);
    for (const char *ext : {"avi", "mp4"}) {
        for (twin::Side side : {twin::Side::so, twin::Side::dll}) {
            SCOPED_TRACE(std::string(ext) + " " + twin::side_name(side));
            twin::Sandbox box(side, std::string("encode_") + ext, {});
            const std::string out = box.dir() + "/out." + ext;
            const twin::Report r = box.run({"encode", in, out, "96", "64"});
            ASSERT_EQ(r.status, 0) << r.text;
            EXPECT_TRUE(r.has("encode out." + std::string(ext) +
                              " options 0x0 transcode 0 pictures " + std::to_string(pictures) +
                              " backwards 0"))
                << r.text;
            // The input's pictures at their times on the record's 25 fps clock.
            EXPECT_EQ(media::count_frames(out), media::pictures_on_clock(in, 25));
            const auto kv =
                media::probe(out, "-select_streams v:0 -show_entries stream=width,height");
            EXPECT_EQ(kv.at("streams.stream.0.width"), "96");
            EXPECT_EQ(kv.at("streams.stream.0.height"), "64");
        }
    }
}

// The video codec an output gets is its container's default in the FFmpeg
// the library is built with: Debian's on Linux has libx264, libvpx and
// libtheora, the one built into ffmpeg.dll has FFmpeg's own encoders only.
// The README's table of containers is this one.
TEST(WineMedia, EachContainerGetsItsDefaultVideoCodecOnEachSide) {
    const std::string in = media::make(clips()[0].file, clips()[0].args);
    struct Case {
        const char *ext;
        const char *so, *dll;  // ffprobe's codec name; empty: the output is refused
    };
    const std::vector<Case> cases = {
        {"avi", "mpeg4", "mpeg4"},
        {"mp4", "h264", "mpeg4"},
        {"mov", "h264", "mpeg4"},
        {"mkv", "h264", "mpeg4"},
        {"m4v", "h264", ""},
        {"webm", "vp9", ""},
        {"ogv", "theora", ""},
        {"flv", "flv1", "flv1"},
        {"mpg", "mpeg1video", "mpeg1video"},
        {"ts", "mpeg2video", "mpeg2video"},
        {"wmv", "msmpeg4v3", "msmpeg4v3"},
    };
    for (twin::Side side : {twin::Side::so, twin::Side::dll}) {
        twin::Sandbox box(side, "container_codecs", {});
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.ext) + " " + twin::side_name(side));
            const std::string out = box.dir() + "/out." + c.ext;
            const twin::Report r = box.run({"encode", in, out, "96", "64"});
            ASSERT_EQ(r.status, 0) << r.text;
            const std::string codec = side == twin::Side::so ? c.so : c.dll;
            const std::string done = "encode out." + std::string(c.ext) +
                                     " options 0x0 transcode " + (codec.empty() ? "1" : "0");
            EXPECT_EQ(r.starting(done).size(), 1u) << r.text;
            if (codec.empty()) continue;
            const auto kv =
                media::probe(out, "-select_streams v:0 -show_entries stream=codec_name");
            EXPECT_EQ(kv.at("streams.stream.0.codec_name"), codec);
        }
    }
}

// The expected lines follow the order of cmd_plugin: descriptor, new object, first clip, missing
// clip, second clip, destruction.
TEST(WineMedia, PluginRecordsReadByByteOffsetMatchTheLinuxBuild) {
    // The two clips differ in name, size and container, so anything left over from the first would
    // show after the second is opened.
    const std::string first = media::make(clips()[0].file, clips()[0].args);
    const std::string second = media::make(clips()[4].file, clips()[4].args);
    const twin::Pair p = twin::run_both("plugin", {}, {"plugin", first, second});
    twin::expect_same(p);
    // The 32-bit layout: the words after the slot table start at offset 92.
    EXPECT_TRUE(p.dll.has("plat.desc_tail_offset 92")) << p.dll.text;
    // Each entry must equal a whole report line. Descriptor lines are printed before and after
    // re-initialization and one match is enough here; expect_same covers both printings. Zero word
    // 4 lies 32 bytes past the slot table, at offset 124 in this layout.
    for (const char *line : {"plugin desc header 256 guid 0b3be4a103112147b06d099af28827a0",
                             "plugin object_type_equals_desc 1",
                             "plugin desc name ffmpeg Decoder",
                             "plugin desc name_and_description_apart 1",
                             "plugin desc slot 5 null",
                             "plugin desc slot 9 null",
                             "plugin desc slot 6 noop returns 0",
                             "plugin desc slot 15 noop returns 0",
                             "plugin desc slot 7 set",
                             "plugin desc zero_word 4 0",
                             "plugin init_twice_same 1",
                             "plugin object header 256 guid 0b3be4a103112147b06d099af28827a0",
                             "plugin object created path (none)",
                             "plugin open first 0",
                             "plugin object first path wine_mpeg4.avi",
                             "plugin open missing 1",
                             "plugin object after_missing path wine_mpeg4.avi",
                             "plugin open second 0",
                             "plugin object second path wine_ffv1_444_99x67.mkv",
                             "plugin destroy 0 destroy_null 1"})
        EXPECT_TRUE(p.dll.has(line)) << line << "\n" << p.dll.text;
    // Eight words and sixteen zeros make the 24 words that the report reads. The clip's width and
    // height, 160 and 120, are words 6 and 7, at byte offsets 24 and 28.
    std::string block = "plugin object first info 96 256 64 256 0 0 160 120";
    for (int i = 0; i < 16; ++i) block += " 0";
    EXPECT_TRUE(p.dll.has(block)) << p.dll.text;
    // The drawing is the one-call grab's picture.
    const twin::Pair f = twin::run_both("plugin_frames", {}, {"frames", first});
    // Mode 0 at the clip's own size, the same conditions as the plug-in's render call, which
    // passes the width and height from the info block.
    const auto grab =
        f.dll.starting("frame wine_mpeg4.avi want -1x-1 mode 0 result 1 size 160x120 bgra ");
    ASSERT_EQ(grab.size(), 1u);
    // The hash is the text after the line's last space. The size assertion above must come first,
    // since grab[0] does not exist when nothing matched.
    const std::string hash = grab[0].substr(grab[0].rfind(' ') + 1);
    EXPECT_EQ(p.dll.starting("plugin object first render 0 picture " + hash).size(), 1u)
        << p.dll.text;
}

// A host keeps its plug-ins in a folder of their own and loads each by its
// full path. The raster library is the host's: the plug-in finds it beside
// itself or in the application's folder, and draws nothing without it. A
// raster library in the current directory is a plant, never loaded (the
// sandbox's decoy logs its load).
TEST(WinePlugin, TheRasterLibraryComesFromBesideThePluginOrTheApplication) {
    const std::string clip = media::make(clips()[0].file, clips()[0].args);
    const twin::Pair grab = twin::run_both("plugin_folder_frames", {}, {"frames", clip});
    const auto frame =
        grab.dll.starting("frame wine_mpeg4.avi want -1x-1 mode 0 result 1 size 160x120 bgra ");
    ASSERT_EQ(frame.size(), 1u) << grab.dll.text;
    const std::string picture = frame[0].substr(frame[0].rfind(' ') + 1);
    struct Case {
        const char *name;
        twin::Raster raster;
        bool drawn;
    };
    for (const Case &c : {Case{"beside", twin::Raster::beside_library, true},
                          Case{"in_app", twin::Raster::in_app_folder, true},
                          Case{"nowhere", twin::Raster::nowhere, false}}) {
        SCOPED_TRACE(c.name);
        const twin::Pair p =
            twin::run_both(std::string("plugin_folder_") + c.name, {}, {"plugin", clip, clip}, "",
                           twin::Layout{true, c.raster});
        twin::expect_same(p);
        EXPECT_TRUE(p.dll.has("plugin open first 0")) << p.dll.text;
        const std::string render = "plugin object first render 0 picture ";
        const auto lines = p.dll.starting(render);
        ASSERT_EQ(lines.size(), 1u) << p.dll.text;
        if (c.drawn)
            EXPECT_EQ(lines[0], render + picture + " drawn 1");
        else
            EXPECT_EQ(lines[0].substr(lines[0].rfind(" drawn")), " drawn 0");
    }
}

}  // namespace

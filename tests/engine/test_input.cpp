// Option 0: the input's open, its clip information against ffprobe, the
// failures, and the one file it may read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/ffm_object.h"
#include "ffm/ffm_api.h"
#include "tests/support/easy_obj.h"
#include "tests/support/engine_access.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using media::open_input;

// Both strings end in a space so that further inputs or encoder options can be appended directly.
// Where they are joined, the video comes first, so it is input 0 and the sound input 1, which the
// -map options below rely on.
const char kVideo[] = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 ";
const char kAudio[] = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 ";

class Input : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

// ---- Clip information against ffprobe -------------------------------------

struct Container {
    // Also the name of the generated file, whose extension tells ffmpeg which container to write
    // unless args name one with -f.
    const char *name;
    const char *args;
};

// The sound source runs at 44100 Hz, yet three entries ask for 22050 or 48000, so a rate taken
// from anywhere but the finished file would not match.
const Container kContainers[] = {
    {"h264_aac.mp4", "-c:v libx264 -preset ultrafast -bf 2 -c:a aac -ac 2"},
    {"mpeg4_mp3.avi", "-c:v mpeg4 -c:a libmp3lame -ar 22050"},
    {"vp9_opus.mkv", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus -ar 48000"},
    {"mpeg2_mp2.mpg", "-c:v mpeg2video -c:a mp2 -ar 48000 -f mpeg"},
};

// The interface numbers of the pixel formats these fixtures use, written out
// here rather than taken from the library's own table.
const std::map<std::string, int32_t> kPixfmtNumbers = {
    {"yuv420p", 0}, {"yuv422p", 4}, {"yuv444p", 5}, {"yuvj420p", 12}, {"gray", 8}};

// Turns a fraction such as "25/1" into 25.0f, and one with a zero on either side into 0. The text
// must contain a slash. The division is done in double and narrowed once, because the result is
// compared with the library's float for exact equality.
float rate_of(const std::string &fraction) {
    const auto slash = fraction.find('/');
    const double num = std::stod(fraction.substr(0, slash));
    const double den = std::stod(fraction.substr(slash + 1));
    return den == 0 || num == 0 ? 0.0f : static_cast<float>(num / den);
}

// The clip record holds a decoder's name while ffprobe reports the codec's, and the two can
// differ: FFmpeg's "mp3float" decodes the codec "mp3". Going through the codec id makes them
// comparable. An unknown decoder yields a text that matches no codec name, so the comparison fails
// with a readable message instead of dereferencing null.
std::string codec_of_decoder(const char *decoder_name) {
    const AVCodec *c = avcodec_find_decoder_by_name(decoder_name);
    return c ? avcodec_get_name(c->id) : "<no decoder " + std::string(decoder_name) + ">";
}

TEST_F(Input, ClipInfoAgreesWithFfprobe) {
    for (const Container &c : kContainers) {
        SCOPED_TRACE(c.name);
        const std::string path =
            media::make(c.name, std::string(kVideo) + kAudio + c.args + " -shortest");
        auto p = media::probe(path,
                              "-show_entries format=format_name,duration:"
                              "stream=codec_type,codec_name,width,height,pix_fmt,"
                              "r_frame_rate,sample_rate,channels");
        FFM_ClipInfo info;
        // Filled with a nonzero pattern, so that a field the call leaves unwritten shows up as
        // garbage and not as a plausible zero.
        std::memset(&info, 0x5A, sizeof info);
        // This call reports success as 1, whereas FFM_easyGetInfo and the option calls report it
        // as 0.
        ASSERT_EQ(FFM_DetectionClipInfo(path.c_str(), &info), 1);

        EXPECT_EQ(std::string(info.format_name), p["format.format_name"]);
        // For "1.023000" the part before the dot gives 1 second and the part after it, read as the
        // decimal number 023000, gives 23000 microseconds. That reading holds only because there
        // are exactly six decimals.
        const std::string d = p["format.duration"];  // seconds with six decimals
        const auto dot = d.find('.');
        const long secs = std::stol(d.substr(0, dot));
        EXPECT_EQ(info.dur_hours, secs / 3600);
        EXPECT_EQ(info.dur_minutes, secs / 60 % 60);
        EXPECT_EQ(info.dur_seconds, secs % 60);
        EXPECT_EQ(info.dur_microseconds, std::stol(d.substr(dot + 1)));

        // Stream 0 is video, stream 1 audio in every fixture.
        ASSERT_EQ(p["streams.stream.0.codec_type"], "video");
        EXPECT_EQ(info.video_decoder_found, 1);
        EXPECT_EQ(codec_of_decoder(info.video_codec_name), p["streams.stream.0.codec_name"]);
        EXPECT_EQ(info.video_width, std::stoi(p["streams.stream.0.width"]));
        EXPECT_EQ(info.video_height, std::stoi(p["streams.stream.0.height"]));
        // at() throws for a format that is not in the map, which fails the test. Indexing with []
        // is not possible on a const map, and a default of 0 would pass for yuv420p.
        EXPECT_EQ(info.video_pixfmt, kPixfmtNumbers.at(p["streams.stream.0.pix_fmt"]));
        EXPECT_EQ(info.video_frame_rate, rate_of(p["streams.stream.0.r_frame_rate"]));

        ASSERT_EQ(p["streams.stream.1.codec_type"], "audio");
        EXPECT_EQ(info.audio_decoder_found, 1);
        EXPECT_EQ(codec_of_decoder(info.audio_codec_name), p["streams.stream.1.codec_name"]);
        EXPECT_EQ(info.audio_sample_rate, std::stoi(p["streams.stream.1.sample_rate"]));
        EXPECT_EQ(info.audio_channels, std::stoi(p["streams.stream.1.channels"]));

        // Names are terminated and the rest of the record is zero.
        EXPECT_EQ(info.video_codec_name[31], 0);
        EXPECT_EQ(info.audio_codec_name[31], 0);
    }
}

TEST_F(Input, AudioFirstThenVideo) {
    const std::string path =
        media::make("audio_first.mkv", std::string(kVideo) + kAudio +
                                           "-map 1:a -map 0:v -c:v mpeg4 -c:a mp2 -shortest");
    auto o = media::new_obj();
    ASSERT_EQ(open_input(o.get(), path), 0);
    EXPECT_EQ(ffm::InputAccess::video_index(o->input), 1);
    FFM_ClipInfo info;
    ASSERT_EQ(FFM_easyGetInfo(o.get(), &info), 0);
    EXPECT_EQ(info.video_width, 160);
    EXPECT_STREQ(info.video_codec_name, "mpeg4");
    EXPECT_EQ(info.audio_sample_rate, 44100);
    EXPECT_STREQ(info.audio_codec_name, "mp2");
}

TEST_F(Input, TwoVideoStreamsReportTheFirst) {
    const std::string path =
        media::make("two_video.mkv", std::string(kVideo) +
                                         "-f lavfi -i testsrc=size=320x240:rate=10:duration=1 "
                                         "-map 0:v -map 1:v -c:v mpeg4");
    auto o = media::new_obj();
    ASSERT_EQ(open_input(o.get(), path), 0);
    EXPECT_EQ(ffm::InputAccess::video_index(o->input), 0);
    FFM_ClipInfo info;
    ASSERT_EQ(FFM_easyGetInfo(o.get(), &info), 0);
    EXPECT_EQ(info.video_width, 160);
    EXPECT_EQ(info.video_frame_rate, 25.0f);
    EXPECT_EQ(info.audio_sample_rate, 0);
    EXPECT_EQ(info.audio_codec_name[0], 0);
}

// ---- Failures of option 0 ---------------------------------------------------

TEST_F(Input, MissingFileFailsSilently) {
    auto o = media::new_obj();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_input(o.get(), files::media_dir() + "/no such file.mp4"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(o->totalfilesize, 0);
    EXPECT_FALSE(o->input.has_container());
}

TEST_F(Input, EmptyFilePrintsBothNotices) {
    const std::string d = files::scratch_dir("empty_input");
    const std::string path = d + "/empty.mp4";
    files::write_file(path, "");
    auto o = media::new_obj();
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_input(o.get(), path), 1);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "obj->totalfilesize = 0\nFFM_easySetOpt: Input file [" + path + "] can not be empty!\n");
    EXPECT_FALSE(o->input.has_container());
    EXPECT_EQ(::unlink(path.c_str()), 0);
}

TEST_F(Input, NotAFileOrNotMedia) {
    const std::string d = files::scratch_dir("not_media");
    files::write_file(d + "/text.mp4", std::string(4096, 'x'));
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
    for (const std::string &path : {d, d + "/fifo", std::string("/dev/zero")}) {
        auto o = media::new_obj();
        testing::internal::CaptureStdout();
        EXPECT_EQ(open_input(o.get(), path), 1) << path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << path;
    }
    auto o = media::new_obj();
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_input(o.get(), d + "/text.mp4"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "obj->totalfilesize = 4096\n");
    FFM_ClipInfo info;
    EXPECT_EQ(FFM_easyGetInfo(o.get(), &info), 1);  // nothing open
    // Not even the file: the object takes the next input.
    const std::string clip = media::make("plain.avi", std::string(kVideo) + "-c:v mpeg4");
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_input(o.get(), clip), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(FFM_easyGetInfo(o.get(), &info), 0);
}

TEST_F(Input, AudioOnlyFailsSilentlyButKeepsTheContainerForRelease) {
    const std::string path = media::make("audio_only.mp3", std::string(kAudio) + "-c:a libmp3lame");
    auto o = media::new_obj();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_input(o.get(), path), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(o->input.has_container());  // closed by the release (the sanitizer run checks it)
    EXPECT_EQ(o->input.video_stream(), nullptr);
    FFM_ClipInfo info;
    EXPECT_EQ(FFM_DetectionClipInfo(path.c_str(), &info), 0);
}

TEST_F(Input, VideoWithoutDecoder) {
    // An AVI whose video carries a fourcc that no decoder knows.
    const std::string path = media::make("unknown_fourcc.avi",
                                         std::string(kVideo) + "-c:v mpeg4 -tag:v ZZZZ -strict -1");
    auto o = media::new_obj();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_input(o.get(), path), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported codec!\n");
    EXPECT_FALSE(o->input.is_open());
    FFM_ClipInfo info;
    ASSERT_EQ(FFM_easyGetInfo(o.get(), &info), 0);  // the container is open
    EXPECT_EQ(info.video_decoder_found, 0);
    EXPECT_EQ(info.video_codec_name[0], 0);
    EXPECT_EQ(info.video_width, 160);
    EXPECT_EQ(info.video_height, 120);
}

TEST_F(Input, SecondInputOnOneObjectIsRefused) {
    const std::string path = media::make("plain.avi", std::string(kVideo) + "-c:v mpeg4");
    auto o = media::new_obj();
    ASSERT_EQ(open_input(o.get(), path), 0);
    const AVFormatContext *first = o->input.container();
    EXPECT_EQ(open_input(o.get(), path), 1);
    EXPECT_EQ(o->input.container(), first);
}

// ---- Only the named file is read ---------------------------------------------

TEST_F(Input, ProtocolLikeNamesAreFiles) {
    // FFmpeg reads the text before a colon as a protocol, and concat and subfile are two of its
    // own. The links carry such names literally, so opening them works only if the name is taken
    // as a file name.
    const std::string d = files::scratch_dir("protocol_names");
    const std::string src = media::make("plain.avi", std::string(kVideo) + "-c:v mpeg4");
    ASSERT_EQ(::symlink(src.c_str(), (d + "/concat:plain.avi").c_str()), 0);
    ASSERT_EQ(::symlink(src.c_str(), (d + "/subfile,,start,0,end,0,,:plain.avi").c_str()), 0);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The names must be passed as relative ones: with a folder in front they would start with a
    // slash and no longer look like a protocol.
    ASSERT_EQ(::chdir(d.c_str()), 0);
    for (const char *name : {"concat:plain.avi", "subfile,,start,0,end,0,,:plain.avi"}) {
        FFM_ClipInfo info;
        testing::internal::CaptureStdout();
        // Inside the loop only EXPECT is used. A failing ASSERT would leave the test at once and
        // skip the return to the old working directory, on which later tests may depend.
        EXPECT_EQ(FFM_DetectionClipInfo(name, &info), 1) << name;
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(info.format_name, "avi") << name;
    }
    EXPECT_EQ(::chdir(cwd), 0);
}

TEST_F(Input, PlaylistsAndScriptsCannotReachOtherFiles) {
    const std::string d = files::scratch_dir("nested_opens");
    const std::string src = media::make("segment.ts", std::string(kVideo) + "-c:v mpeg2video");
    // The segment is a real video lying right beside the playlists. A reader that followed them
    // would find it and report a width of 160, so the failure below cannot be put down to a
    // missing file.
    ASSERT_EQ(::symlink(src.c_str(), (d + "/segment.ts").c_str()), 0);
    files::write_file(d + "/list.m3u8",
                      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsegment.ts\n"
                      "#EXT-X-ENDLIST\n");
    files::write_file(d + "/list.ffconcat", "ffconcat version 1.0\nfile segment.ts\n");
    for (const char *name : {"/list.m3u8", "/list.ffconcat"}) {
        FFM_ClipInfo info;
        std::memset(&info, 0, sizeof info);
        testing::internal::CaptureStdout();
        EXPECT_EQ(FFM_DetectionClipInfo((d + name).c_str(), &info), 0) << name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(info.video_width, 0) << name;
    }
}

// ---- Record arithmetic on made-up containers ----------------------------------

struct FakeContainer {
    AVFormatContext *ctx = avformat_alloc_context();
    FakeContainer(int64_t duration) {
        ctx->iformat = av_find_input_format("avi");
        ctx->duration = duration;
    }
    AVStream *add(AVMediaType type, AVCodecID id) {
        AVStream *st = avformat_new_stream(ctx, nullptr);
        st->codecpar->codec_type = type;
        st->codecpar->codec_id = id;
        return st;
    }
    ~FakeContainer() { avformat_free_context(ctx); }
    FFM_ClipInfo info() {
        FFM_ClipInfo i;
        std::memset(&i, 0x77, sizeof i);
        ffm::fill_clip_info(ctx, &i);
        return i;
    }
};

// Durations are in microseconds: 3723500000 is 3723.5 seconds, hence 1 h, 2 min, 3 s and 500000.
// 59999999 must not round up to a minute, 36000000001 exceeds 32 bits, and AV_NOPTS_VALUE, a huge
// negative number, has to count as unknown and give zeros.
TEST_F(Input, DurationSplit) {
    struct Case {
        int64_t us;
        int32_t h, m, s, micro;
    } cases[] = {
        {3723500000LL, 1, 2, 3, 500000},  {0, 0, 0, 0, 0},
        {59999999, 0, 0, 59, 999999},     {AV_NOPTS_VALUE, 0, 0, 0, 0},
        {36000000000LL + 1, 10, 0, 0, 1},
    };
    for (const Case &c : cases) {
        FakeContainer f(c.us);
        const FFM_ClipInfo i = f.info();
        EXPECT_EQ(i.dur_hours, c.h) << c.us;
        EXPECT_EQ(i.dur_minutes, c.m) << c.us;
        EXPECT_EQ(i.dur_seconds, c.s) << c.us;
        EXPECT_EQ(i.dur_microseconds, c.micro) << c.us;
        EXPECT_STREQ(i.format_name, "avi");
        // No stream was added, so the video and audio fields must be zero in spite of the pattern.
        EXPECT_EQ(i.video_width, 0);
        EXPECT_EQ(i.audio_channels, 0);
    }
}

// 30000/1001 must give exactly the float nearest to 29.97003, as the comparison has no tolerance.
// A zero in either half of the rate gives 0 instead of a division by zero.
TEST_F(Input, FrameRateFromTheBaseRate) {
    struct Case {
        AVRational r;
        float expect;
    } cases[] = {{{30000, 1001}, 29.970029830932617f},
                 {{25, 1}, 25.0f},
                 {{0, 0}, 0.0f},
                 {{25, 0}, 0.0f},
                 {{0, 1}, 0.0f}};
    for (const Case &c : cases) {
        FakeContainer f(AV_NOPTS_VALUE);
        AVStream *st = f.add(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4);
        st->r_frame_rate = c.r;
        st->codecpar->width = 64;
        st->codecpar->format = AV_PIX_FMT_YUV420P10LE;  // no interface number
        const FFM_ClipInfo i = f.info();
        EXPECT_EQ(i.video_frame_rate, c.expect) << c.r.num << "/" << c.r.den;
        EXPECT_EQ(i.video_width, 64);
        // -1 and not 0, because 0 is the number of a real format, yuv420p.
        EXPECT_EQ(i.video_pixfmt, -1);
        EXPECT_STREQ(i.video_codec_name, "mpeg4");
    }
}

// The first sound and video streams have no codec, while the later ones have a known one. The
// record must still describe the first of each kind, 33x17 and 8000 Hz, and not move on to a
// stream that could be decoded. The subtitle stream in front shifts the indices and must be passed
// over.
TEST_F(Input, OnlyFirstStreamOfEachKindAndNoDecoderCases) {
    FakeContainer f(AV_NOPTS_VALUE);
    f.add(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP);
    AVStream *a = f.add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE);
    a->codecpar->sample_rate = 8000;
    a->codecpar->ch_layout.nb_channels = 6;
    AVStream *v = f.add(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE);
    v->codecpar->width = 33;
    v->codecpar->height = 17;
    v->codecpar->format = AV_PIX_FMT_BGRA;
    AVStream *v2 = f.add(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
    v2->codecpar->width = 1920;
    AVStream *a2 = f.add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);
    a2->codecpar->sample_rate = 48000;
    const FFM_ClipInfo i = f.info();
    EXPECT_EQ(i.video_decoder_found, 0);
    EXPECT_EQ(i.video_codec_name[0], 0);
    EXPECT_EQ(i.video_width, 33);
    EXPECT_EQ(i.video_height, 17);
    EXPECT_EQ(i.video_pixfmt, 30);
    EXPECT_EQ(i.audio_decoder_found, 0);
    EXPECT_EQ(i.audio_sample_rate, 8000);
    EXPECT_EQ(i.audio_channels, 6);
    EXPECT_EQ(i.audio_codec_name[0], 0);
}

}  // namespace

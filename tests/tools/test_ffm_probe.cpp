// `ffm probe`: the library's record and the ffprobe-like fields beside it,
// judged against ffprobe; always valid JSON.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "tests/support/crafted.h"
#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"
#include "tests/tools/json_lite.h"

namespace {

using media::sh_quote;

// One fixture for make_clip, which reads only name and args. The field-by-field test alone
// compares pixfmt, with the number in the library's record; the text test fills in 0 and does not
// look at it.
struct Clip {
    const char *name;
    const char *args;
    int pixfmt;  // interface number of the fixture's pixel format
};

// The arguments of the clip come after both inputs, so ffmpeg takes them as output options. The
// picture input is named first and the sine second, and the tests count on that order: stream 0 is
// video, stream 1 is audio.
std::string make_clip(const Clip &c) {
    return media::make(c.name,
                       std::string("-f lavfi -i testsrc2=size=176x144:rate=30000/1001:duration=1 "
                                   "-f lavfi -i sine=sample_rate=48000:duration=1 -shortest ") +
                           c.args);
}

// What ffprobe is asked for, and so which keys the comparison may look up. Add a field here before
// comparing it below: a key that ffprobe did not report reads as an empty string, and std::stoi or
// std::stod throws on that.
const char kProbeEntries[] =
    "-show_entries format=format_name,duration,size,bit_rate:stream=codec_name,codec_type,"
    "width,height,pix_fmt,r_frame_rate,avg_frame_rate,sample_aspect_ratio,sample_rate,channels,"
    "sample_fmt:stream_side_data=rotation";

TEST(FfmProbe, JsonAgreesWithFfprobeFieldByField) {
    const Clip clips[] = {
        {"cli_h264_aac.mp4", "-c:v libx264 -preset ultrafast -c:a aac", 0},
        {"cli_mpeg4_mp3.avi", "-c:v mpeg4 -c:a libmp3lame", 0},
        {"cli_vp9_opus.mkv",
         "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv444p -c:a libopus", 5},
        {"cli_mpeg2_mp2.mpg", "-c:v mpeg2video -c:a mp2 -f mpeg", 0},
    };
    for (const Clip &c : clips) {
        SCOPED_TRACE(c.name);
        const std::string path = make_clip(c);
        const tool::Run r = tool::ffm("probe --json " + sh_quote(path));
        // Ends the whole test, not just this clip: without a successful run there is no report to
        // parse.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const json::Value j = json::parse(r.out);
        auto p = media::probe(path, kProbeEntries);
        // Shortens the flattened keys, so "0.width" looks up "streams.stream.0.width".
        auto fp = [&](const std::string &k) { return p["streams.stream." + k]; };

        // The library's record.
        EXPECT_EQ(j["format_name"].text, p["format.format_name"]);
        // ffprobe gives one decimal number where the library's record has separate parts. 3725.5
        // would split into 5 seconds (3725 % 60), 2 minutes (62 % 60) and 500000 microseconds;
        // whole hours drop out of the minutes and are not compared.
        const double d = std::stod(p["format.duration"]);
        const long secs = static_cast<long>(d);
        EXPECT_EQ(j["duration"]["seconds"].num, secs % 60);
        EXPECT_EQ(j["duration"]["minutes"].num, secs / 60 % 60);
        // Rounded, not cut off: 1.001 - 1 falls just under 0.001 in a double, so truncation would
        // give 999 microseconds instead of 1000.
        EXPECT_EQ(j["duration"]["microseconds"].num, std::lround((d - secs) * 1e6));
        EXPECT_EQ(j["video"]["width"].num, std::stoi(fp("0.width")));
        EXPECT_EQ(j["video"]["height"].num, std::stoi(fp("0.height")));
        EXPECT_EQ(j["video"]["pixfmt"].num, c.pixfmt);
        EXPECT_EQ(j["video"]["decoder_found"].num, 1);
        // Both sides are brought to float, so that the rate, about 29.97, can be compared exactly;
        // as a double, the parsed decimal need not equal the quotient.
        EXPECT_EQ(static_cast<float>(j["video"]["frame_rate"].num), 30000.0f / 1001.0f);
        EXPECT_EQ(j["audio"]["sample_rate"].num, std::stoi(fp("1.sample_rate")));
        EXPECT_EQ(j["audio"]["channels"].num, std::stoi(fp("1.channels")));
        // Here the name only has to be present; the exact codec name is compared with ffprobe's in
        // the streams list below.
        EXPECT_FALSE(j["video"]["codec_name"].text.empty());

        // ffprobe's own fields.
        const json::Value &f = j["format"];
        EXPECT_EQ(f["filename"].text, path);
        EXPECT_EQ(f["format_name"].text, p["format.format_name"]);
        // ffprobe prints six decimals, so the two may differ by the rounding of the last one.
        EXPECT_NEAR(f["duration"].num, d, 1e-6);
        EXPECT_EQ(f["size"].num, std::stol(p["format.size"]));
        EXPECT_EQ(f["bit_rate"].num, std::stol(p["format.bit_rate"]));
        // Guards the two indexings that follow.
        ASSERT_EQ(j["streams"].items.size(), 2u);
        const json::Value &v = j["streams"][0], &a = j["streams"][1];
        EXPECT_EQ(v["codec_type"].text, "video");
        EXPECT_EQ(v["codec_name"].text, fp("0.codec_name"));
        EXPECT_EQ(v["pix_fmt"].text, fp("0.pix_fmt"));
        // The literal pins the form as well as the value: a fraction, as given to testsrc2, and
        // not a rounded 29.97.
        EXPECT_EQ(v["r_frame_rate"].text, "30000/1001");
        EXPECT_EQ(v["r_frame_rate"].text, fp("0.r_frame_rate"));
        EXPECT_EQ(v["avg_frame_rate"].text, fp("0.avg_frame_rate"));
        EXPECT_EQ(v["sample_aspect_ratio"].text, fp("0.sample_aspect_ratio"));
        // None of these clips is given a rotate tag, so no turn is reported.
        EXPECT_EQ(v["rotation"].num, 0);
        EXPECT_EQ(a["codec_type"].text, "audio");
        EXPECT_EQ(a["codec_name"].text, fp("1.codec_name"));
        EXPECT_EQ(a["sample_fmt"].text, fp("1.sample_fmt"));
        EXPECT_EQ(a["sample_rate"].num, std::stoi(fp("1.sample_rate")));
        EXPECT_EQ(a["channels"].num, std::stoi(fp("1.channels")));
    }
}

// An AVI whose stream header declares no picture (its length 0), as some
// capture programs leave it: ffprobe gives the stream a duration of 0.
std::string zero_length_avi() {
    return files::made("cli_zero_length.avi", [](const std::string &tmp) {
        std::string avi = files::read_bytes(
            media::make("cli_one_picture.avi",
                        "-f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 1 -c:v mpeg4"));
        const size_t strh = avi.find("strh");
        // dwLength: after fccType, fccHandler, dwFlags, wPriority, wLanguage,
        // dwInitialFrames, dwScale, dwRate, dwStart.
        crafted::put_le32(avi, strh + 8 + 32, 0);
        files::write_file(tmp, avi);
    });
}

// Where ffprobe's fields are not plain numbers: a profile with a number and
// no name (VP8's "0"), a channel layout that says no more than its count of
// channels (ASF's: ffprobe leaves it out), a stream lasting 0 s (0, not
// null). Each field as ffprobe's own JSON has it.
TEST(FfmProbe, JsonHasFfprobesProfilesLayoutsAndDurations) {
    const std::string sources[] = {
        media::make("cli_vp8_vorbis.webm",
                    "-f lavfi -i testsrc2=size=64x48:rate=5:duration=1 -f lavfi -i "
                    "sine=duration=1 -c:v libvpx -c:a libvorbis"),
        media::make("cli_msmpeg4_wmav2.asf",
                    "-f lavfi -i testsrc2=size=64x48:rate=5:duration=1 -f lavfi -i "
                    "sine=duration=1 -ac 2 -c:v msmpeg4 -c:a wmav2"),
        zero_length_avi(),
    };
    int profiles_by_number = 0, layouts_left_out = 0, zero_durations = 0;
    for (const std::string &path : sources) {
        SCOPED_TRACE(path);
        const tool::Run r = tool::ffm("probe --json " + sh_quote(path));
        ASSERT_EQ(r.status, 0) << r.err;
        const json::Value ours = json::parse(r.out)["streams"];
        const json::Value theirs = json::parse(
            media::run("ffprobe -v error -show_entries stream=index,profile,channel_layout,"
                       "duration -of json " +
                       sh_quote(path)))["streams"];
        for (const json::Value &s : ours.items) {
            const json::Value *t = nullptr;
            for (const json::Value &x : theirs.items)
                if (x["index"].num == s["index"].num) t = &x;
            ASSERT_NE(t, nullptr);
            SCOPED_TRACE("stream " + std::to_string(static_cast<int>(s["index"].num)));
            if (t->has("profile")) {
                EXPECT_EQ(s["profile"].text, (*t)["profile"].text);
                profiles_by_number +=
                    std::isdigit(static_cast<unsigned char>((*t)["profile"].text[0])) != 0;
            } else {
                EXPECT_EQ(s["profile"].type, json::Value::null);
            }
            if (s.has("sample_rate")) {  // audio
                EXPECT_EQ(s.has("channel_layout"), t->has("channel_layout"));
                if (t->has("channel_layout")) {
                    EXPECT_EQ(s["channel_layout"].text, (*t)["channel_layout"].text);
                } else {
                    ++layouts_left_out;
                }
            }
            if (t->has("duration")) {
                ASSERT_EQ(s["duration"].type, json::Value::number);
                EXPECT_NEAR(s["duration"].num, std::stod((*t)["duration"].text), 1e-6);
                zero_durations += (*t)["duration"].text == "0.000000";
            } else {
                EXPECT_EQ(s["duration"].type, json::Value::null);
            }
        }
    }
    EXPECT_EQ(profiles_by_number, 1) << "VP8's";
    EXPECT_EQ(layouts_left_out, 1) << "ASF's";
    EXPECT_EQ(zero_durations, 1) << "the AVI's";
}

// Names with every kind of awkward byte, clips with missing facts: the report
// always parses and keeps the name. A name that is not UTF-8 never reaches
// the library (its conversion refuses it), and the tool says so.
TEST(FfmProbe, JsonStaysValidOnOddNamesAndClips) {
    const std::string d = files::scratch_dir("probe_odd");
    // No audio input, hence the single stream expected of each readable case below.
    const std::string video_only = media::make(
        "cli_video_only.avi", "-f lavfi -i testsrc2=size=64x48:rate=5:duration=1 -c:v mpeg4");
    // A bare H.264 stream has no container around it to state a duration, which makes it the clip
    // with missing facts.
    const std::string raw = media::make(
        "cli_raw.h264",
        "-f lavfi -i testsrc2=size=64x48:rate=5:duration=1 -c:v libx264 -preset ultrafast");
    struct Case {
        std::string name;  // copied to this name in the scratch folder
        std::string source;
        bool valid_utf8;
    };
    // Quotes, backslashes and control bytes must be escaped in JSON, while the accented name is
    // valid as it is. Bytes ff and fe never occur in UTF-8, and e2 82 is the euro sign of the row
    // above without its last byte, ac. A \x escape swallows every hex digit after it, so keep a
    // character such as a space or a dot behind each one.
    const Case cases[] = {
        {"plain.avi", video_only, true},
        {"quote\"back\\slash.avi", video_only, true},
        {"new\nline\ttab\x01.avi", video_only, true},
        {"caf\xc3\xa9 \xe2\x82\xac.avi", video_only, true},
        {"bad\xff\xfe utf8.avi", video_only, false},
        {"cut\xe2\x82.avi", video_only, false},
        {"raw.h264", raw, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = d + "/" + c.name;
        files::copy_file(c.source, path);
        const tool::Run r = tool::ffm("probe --json " + sh_quote(path));
        // The refusal is complete: its own exit status, the name repeated byte for byte in the
        // message, and nothing on standard output that a reader could take for a report. There is
        // then no JSON to parse, so the loop moves on.
        if (!c.valid_utf8) {
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.err, "ffm: cannot read '" + path +
                                 "': the name is not valid UTF-8, which the library needs\n");
            EXPECT_EQ(r.out, "");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        // Declared outside the macro, whose braces would otherwise end its life before the checks
        // below.
        json::Value j;
        ASSERT_NO_THROW(j = json::parse(r.out)) << r.out;
        // The parsed text must equal the original path, so escaping has to keep every byte and not
        // merely produce something that parses.
        EXPECT_EQ(j["format"]["filename"].text, path);
        EXPECT_EQ(j["streams"].items.size(), 1u);
        EXPECT_EQ(j["streams"][0]["width"].num, 64);
    }
}

TEST(FfmProbe, TextReportNamesTheStreamsAndTheRotation) {
    const std::string path =
        make_clip({"cli_h264_aac.mp4", "-c:v libx264 -preset ultrafast -c:a aac", 0});
    const tool::Run r = tool::ffm("probe " + sh_quote(path));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("h264, 176x144, yuv420p"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("48000 Hz"), std::string::npos) << r.out;
    // A clip without a matrix gets no rotation line at all, rather than one saying 0.
    EXPECT_EQ(r.out.find("rotation"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("totalfilesize"), std::string::npos) << "engine notices leaked";

    // The stream is copied, so the stored pixels stay 176x144 and only the matrix is new. A tag of
    // 270 reads back as -90 (270 - 360), and the text report gives the size as shown, with the
    // sides swapped: 144x176.
    const std::string turned = files::scratch_dir("probe_turn") + "/turned.mp4";
    media::run("ffmpeg -nostdin -v error -i " + sh_quote(path) +
               " -c copy -metadata:s:v:0 rotate=270 " + sh_quote(turned));
    const tool::Run t = tool::ffm("probe " + sh_quote(turned));
    ASSERT_EQ(t.status, 0);
    EXPECT_NE(t.out.find("rotation    -90 degrees"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("144x176"), std::string::npos) << t.out;
}

}  // namespace

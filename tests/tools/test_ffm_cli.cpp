/*
 * Runs the ffm tool's probe command on small generated clips and compares what it reports with
 * what ffprobe says of the same file. ffm() runs the tool and keeps its exit status, standard
 * output and standard error apart; json_object() then picks names and values out of the JSON
 * report with a regular expression. Further tests cover failing commands and the report in plain
 * text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "tests/support/media.h"

namespace {

// FFM_TOOL_PATH has to be defined as a string when this is compiled.
const std::string kTool = FFM_TOOL_PATH;

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// `args` goes into the shell command as it is, so callers quote the paths in it. Standard error is
// sent to a file and read back afterwards, which keeps it out of `out`.
ToolRun ffm(const std::string &args) {
    const std::string d = media::scratch_dir("ffm_cli_err");
    const std::string err_file = d + "/stderr";
    ToolRun r;
    r.out = media::run(media::sh_quote(kTool) + " " + args + " 2>" + media::sh_quote(err_file),
                       &r.status);
    r.err = media::run("cat " + media::sh_quote(err_file));
    return r;
}

// "name": value pairs inside one JSON object of the report (flat objects only).
std::map<std::string, std::string> json_object(const std::string &json, const std::string &key) {
    // With an empty key the whole report is scanned, nested objects included, and a name that
    // occurs twice keeps its last value. A key that is not found gives an empty map, on which the
    // callers' at() throws.
    std::map<std::string, std::string> kv;
    std::string body = json;
    if (!key.empty()) {
        const auto at = json.find("\"" + key + "\": {");
        if (at == std::string::npos) return kv;
        const auto open = json.find('{', at);
        // The body ends at the first "}", hence flat objects only: from "duration": {"seconds": 1}
        // it keeps "seconds": 1.
        body = json.substr(open + 1, json.find('}', open) - open - 1);
    }
    // Group 1 is the name, group 2 the value as written, group 3 the text inside the quotes if
    // there are any. So "codec_name": "h264" gives h264 and "width": 176 gives 176. The match
    // needs exactly one space after the colon.
    static const std::regex pair("\"([a-z_]+)\": (\"([^\"]*)\"|[-0-9.e+]+)");
    for (std::sregex_iterator it(body.begin(), body.end(), pair), end; it != end; ++it)
        kv[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
    return kv;
}

struct Clip {
    const char *name;
    const char *args;
    int pixfmt;  // interface number of the fixture's pixel format
};

TEST(FfmProbe, JsonAgreesWithFfprobeFieldByField) {
    // The clips differ in container and codecs. The VP9 one is the only one in yuv444p, and the
    // only one that expects a pixfmt other than 0.
    const Clip clips[] = {
        {"cli_h264_aac.mp4", "-c:v libx264 -preset ultrafast -c:a aac", 0},
        {"cli_mpeg4_mp3.avi", "-c:v mpeg4 -c:a libmp3lame", 0},
        {"cli_vp9_opus.mkv",
         "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv444p -c:a libopus", 5},
        {"cli_mpeg2_mp2.mpg", "-c:v mpeg2video -c:a mp2 -f mpeg", 0},
    };
    for (const Clip &c : clips) {
        SCOPED_TRACE(c.name);
        const std::string path = media::make(
            c.name, std::string("-f lavfi -i testsrc2=size=176x144:rate=30000/1001:duration=1 "
                                "-f lavfi -i sine=sample_rate=48000:duration=1 -shortest ") +
                        c.args);
        const ToolRun r = ffm("probe --json " + media::sh_quote(path));
        // An ASSERT, since after a failed run there is no report to look fields up in.
        ASSERT_EQ(r.status, 0) << r.err;
        auto p = media::probe(path,
                              "-show_entries format=format_name,duration:stream=codec_name,"
                              "width,height,r_frame_rate,sample_rate,channels");
        const auto top = json_object(r.out, "");
        const auto dur = json_object(r.out, "duration");
        const auto video = json_object(r.out, "video");
        const auto audio = json_object(r.out, "audio");

        EXPECT_EQ(top.at("format_name"), p["format.format_name"]);
        const std::string d = p["format.duration"];
        // ffprobe gives one decimal number while the report splits it. For "1.021000" the whole
        // part is 1: 1 second and 0 minutes.
        const long secs = std::stol(d.substr(0, d.find('.')));
        EXPECT_EQ(std::stol(dur.at("seconds")), secs % 60);
        EXPECT_EQ(std::stol(dur.at("minutes")), secs / 60 % 60);
        // ffprobe prints six decimals, so the digits after the point are microseconds. Passing
        // them through stol drops leading zeros: "021000" becomes "21000", as the report writes
        // it.
        EXPECT_EQ(dur.at("microseconds"), std::to_string(std::stol(d.substr(d.find('.') + 1))));
        EXPECT_EQ(video.at("width"), p["streams.stream.0.width"]);
        EXPECT_EQ(video.at("height"), p["streams.stream.0.height"]);
        EXPECT_EQ(std::stoi(video.at("pixfmt")), c.pixfmt);
        EXPECT_EQ(video.at("decoder_found"), "1");
        // An exact comparison: the printed rate must have enough digits to read back as the same
        // float.
        EXPECT_EQ(std::stof(video.at("frame_rate")), 30000.0f / 1001.0f);
        // Checks the clip, not the tool, so that the constant in the line above is known to fit
        // it.
        EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "30000/1001");
        EXPECT_EQ(audio.at("sample_rate"), p["streams.stream.1.sample_rate"]);
        EXPECT_EQ(audio.at("channels"), p["streams.stream.1.channels"]);
        EXPECT_FALSE(video.at("codec_name").empty());
        EXPECT_FALSE(audio.at("codec_name").empty());
    }
}

TEST(FfmProbe, FailuresGiveOneLineAndNonzeroStatus) {
    const std::string d = media::scratch_dir("ffm_cli_fail");
    media::write_file(d + "/empty.mkv", "");
    const std::string cases[] = {
        "probe " + media::sh_quote(d + "/missing.mp4"),
        "probe " + media::sh_quote(d + "/empty.mkv"),
        "probe",
        "no-such-command",
    };
    for (const std::string &args : cases) {
        const ToolRun r = ffm(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(r.out, "") << args;  // nothing but the reason, and that on stderr
        // Other lines may come first, but the last "ffm: " must begin the final line: the next
        // line feed after it is the last character of the output.
        const auto last = r.err.rfind("ffm: ");
        ASSERT_NE(last, std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(r.err.find('\n', last), r.err.size() - 1) << args;
    }
}

TEST(FfmProbe, TextReportNamesTheStreams) {
    // The same name and arguments as the first clip of the JSON test; change both together, as the
    // two tests share the file.
    const std::string path =
        media::make("cli_h264_aac.mp4",
                    "-f lavfi -i testsrc2=size=176x144:rate=30000/1001:duration=1 "
                    "-f lavfi -i sine=sample_rate=48000:duration=1 -shortest "
                    "-c:v libx264 -preset ultrafast -c:a aac");
    const ToolRun r = ffm("probe " + media::sh_quote(path));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("h264, 176x144"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("48000 Hz"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("totalfilesize"), std::string::npos) << "engine notices leaked";
}

}  // namespace

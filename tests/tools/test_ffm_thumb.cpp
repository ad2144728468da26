// `ffm thumb`: the first frame as a PNG, read back with the ffmpeg tool and
// compared with the tool's own conversion; and its one-line failures. (The
// tool's other behaviours are in tests/tools.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/decode/decode_media.h"

#ifndef FFM_TOOL
#  error "FFM_TOOL must name the ffm executable"
#endif

namespace {

using decode_test::oracle;
using decode_test::pictures_close;
using decode_test::scale_to;

struct ToolRun {
    int status = -1;
    std::string err;
};

ToolRun run_thumb(const std::string &dir, const std::string &args) {
    ToolRun r;
    const std::string err_file = dir + "/stderr.txt";
    media::run(std::string(FFM_TOOL) + " thumb " + args + " >/dev/null 2>" +
                   media::sh_quote(err_file) + "; echo $? > " + media::sh_quote(dir + "/status"),
               nullptr);
    std::ifstream st(dir + "/status");
    st >> r.status;
    std::ifstream e(err_file);
    std::stringstream ss;
    ss << e.rdbuf();
    r.err = ss.str();
    return r;
}

bool exists(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

TEST(Thumb, WritesTheFirstFrameAsPng) {
    const decode_test::Clip &c = decode_test::clips()[0];
    const std::string clip = decode_test::make(c);
    const std::string dir = media::scratch_dir("thumb_ok");
    struct Case {
        const char *args;
        int w, h;          // size before the turn (--size gives the size after it)
        const char *turn;  // the tool's filters for it
    };
    const Case cases[] = {
        {"", c.width, c.height, ""},
        {"--size 61x45", 61, 45, ""},
        {"--size 45x61 --rotate 1", 61, 45, "transpose=cclock"},
        {"--rotate 2", c.width, c.height, "vflip,hflip"},
        {"--rotate 3 --size 30x40", 40, 30, "transpose=clock"},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args);
        const std::string out = dir + "/thumb" + std::to_string(n++) + ".png";
        const ToolRun r =
            run_thumb(dir, media::sh_quote(clip) + " " + media::sh_quote(out) + " " + k.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto kv = media::probe(out, "-show_entries stream=codec_name,width,height");
        EXPECT_EQ(kv.at("streams.stream.0.codec_name"), "png");
        const bool quarter = std::string(k.turn).find("transpose") != std::string::npos;
        EXPECT_EQ(kv.at("streams.stream.0.width"), std::to_string(quarter ? k.h : k.w));
        EXPECT_EQ(kv.at("streams.stream.0.height"), std::to_string(quarter ? k.w : k.h));
        const auto got = oracle(out, "", "bgra");
        EXPECT_TRUE(pictures_close(got.data(), got.size(),
                                   oracle(clip, scale_to(k.w, k.h, "bgra", k.turn), "bgra")));
    }
}

TEST(Thumb, FailsWithOneLine) {
    const std::string clip = decode_test::make(decode_test::clips()[0]);
    const std::string dir = media::scratch_dir("thumb_fail");
    const std::string out = dir + "/out.png";
    const std::string q_clip = media::sh_quote(clip), q_out = media::sh_quote(out);
    const std::string cases[] = {
        media::sh_quote(dir + "/missing.mp4") + " " + q_out,
        q_clip,
        q_clip + " " + q_out + " extra",
        q_clip + " " + q_out + " --size 0x5",
        q_clip + " " + q_out + " --size 12",
        q_clip + " " + q_out + " --size axb",
        q_clip + " " + q_out + " --size -1x-1",
        q_clip + " " + q_out + " --size",
        q_clip + " " + q_out + " --rotate 4",
        q_clip + " " + q_out + " --rotate -1",
        q_clip + " " + q_out + " --frobnicate",
        q_clip + " " + media::sh_quote(dir + "/no/such/dir/out.png"),
    };
    for (const std::string &args : cases) {
        SCOPED_TRACE(args);
        const ToolRun r = run_thumb(dir, args);
        EXPECT_NE(r.status, 0);
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.rfind("ffm: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_FALSE(exists(out));
    }
}

}  // namespace

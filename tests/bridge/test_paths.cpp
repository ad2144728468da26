// Paths in the form a transcoder's command line can only read as that file.
#include <gtest/gtest.h>

#include <string>

#include "bridge/ffm_bridge_internal.h"

namespace {

struct PathCase {
    const char *path;
    const char *passed;  // null: refused
};

// Both forms of safe_path agree on every case.
void expect_case(const PathCase &c) {
    std::string s;
    const bool ok = ffm::bridge::safe_path(c.path, &s);
    char buf[256];
    const bool ok_fixed = ffm::bridge::safe_path(c.path, buf, sizeof buf);
    const std::string shown = c.path ? c.path : "<null>";
    if (!c.passed) {
        EXPECT_FALSE(ok) << shown;
        EXPECT_FALSE(ok_fixed) << shown;
        return;
    }
    ASSERT_TRUE(ok) << shown;
    ASSERT_TRUE(ok_fixed) << shown;
    EXPECT_EQ(s, c.passed) << shown;
    EXPECT_STREQ(buf, c.passed) << shown;
}

TEST(SafePath, OrdinaryPathsPassUnchanged) {
    const PathCase table[] = {
        {"/tmp/a.mp4", "/tmp/a.mp4"},
        {"clip.mp4", "clip.mp4"},
        {"", ""},
        {"dir/a:b.mp4", "dir/a:b.mp4"},  // '/' ends the scheme-like run
        {"./concat:x", "./concat:x"},
        {"/abs/-x.mp4", "/abs/-x.mp4"},      // '-' only matters in front
        {"a b:c", "a b:c"},                  // a blank is no scheme character
        {"caf\xC3\xA9:x", "caf\xC3\xA9:x"},  // nor is a non-ASCII byte
        {"video_1:2.mp4", "video_1:2.mp4"},  // nor '_'
        {"\xE6\x97\xA5\xE6\x9C\xAC.mkv", "\xE6\x97\xA5\xE6\x9C\xAC.mkv"},
    };
    for (const PathCase &c : table) expect_case(c);
}

TEST(SafePath, OptionAndProtocolLookalikesGetTheFilePrefix) {
    const PathCase table[] = {
        {"-y", "file:-y"},
        {"-", "file:-"},
        {"-i.mp4", "file:-i.mp4"},
        {"concat:a.mp4|b.mp4", "file:concat:a.mp4|b.mp4"},
        {"subfile,,start,0,end,9,,:x.mp4", "file:subfile,,start,0,end,9,,:x.mp4"},
        {"tcp://host:1234", "file:tcp://host:1234"},
        {"pipe:1", "file:pipe:1"},
        {"file:x.mp4", "file:file:x.mp4"},        // names the file "file:x.mp4"
        {"my.clip+v-2:x", "file:my.clip+v-2:x"},  // every scheme character
        {"crypto+http,x", "file:crypto+http,x"},
#if !defined(_WIN32)
        {"C:\\video\\x.avi", "file:C:\\video\\x.avi"},  // a file name only on Windows
#endif
        {":x", "file::x"},
        {",x", "file:,x"},
    };
    for (const PathCase &c : table) expect_case(c);
}

#if defined(_WIN32)
// A drive and a separator start a file name there, and a UNC path starts
// with a separator: both reach the sibling as they are.
TEST(SafePath, WindowsDriveAndUncPathsPassUnchanged) {
    const PathCase table[] = {
        {"C:\\video\\x.avi", "C:\\video\\x.avi"},
        {"c:/video/x.avi", "c:/video/x.avi"},
        {"Z:\\a,b.mp4", "Z:\\a,b.mp4"},
        {"\\\\server\\share\\x.avi", "\\\\server\\share\\x.avi"},
        {"C:x.avi", "file:C:x.avi"},  // drive-relative: still reads as a scheme
        {"CC:\\x.avi", "file:CC:\\x.avi"},
    };
    for (const PathCase &c : table) expect_case(c);
}
#endif

TEST(SafePath, ControlCharactersAndNullAreRefused) {
    const PathCase table[] = {
        {nullptr, nullptr}, {"\x01", nullptr},  {"a\nb.mp4", nullptr},    {"a\tb", nullptr},
        {"a\rb", nullptr},  {"x\x7f", nullptr}, {"\x1b[0m.mp4", nullptr}, {"-\x1f", nullptr},
    };
    for (const PathCase &c : table) expect_case(c);
}

TEST(SafePath, FixedBufferHoldsTheSafeFormOrRefuses) {
    char buf[256];
    const std::string p255(255, 'p');
    ASSERT_TRUE(ffm::bridge::safe_path(p255.c_str(), buf, sizeof buf));
    EXPECT_EQ(std::string(buf), p255);
    EXPECT_FALSE(ffm::bridge::safe_path(std::string(256, 'p').c_str(), buf, sizeof buf));

    // With the five prefix bytes: 250 bytes fit, 251 do not.
    const std::string u250 = "a:" + std::string(248, 'u');
    ASSERT_TRUE(ffm::bridge::safe_path(u250.c_str(), buf, sizeof buf));
    EXPECT_EQ(std::string(buf), "file:" + u250);
    EXPECT_FALSE(ffm::bridge::safe_path(("a:" + std::string(249, 'u')).c_str(), buf, sizeof buf));
}

TEST(SafePath, RecognisesTheGeneralRule) {
    EXPECT_TRUE(ffm::bridge::reads_as_option_or_url("rtmp:x"));
    EXPECT_TRUE(ffm::bridge::reads_as_option_or_url("Z9+.-:"));
    EXPECT_FALSE(ffm::bridge::reads_as_option_or_url("rtmp"));  // no ':' or ',' after
    EXPECT_FALSE(ffm::bridge::reads_as_option_or_url("/rtmp:x"));
    EXPECT_FALSE(ffm::bridge::reads_as_option_or_url(""));
    EXPECT_TRUE(ffm::bridge::has_control_chars(std::string("a\x02", 2)));
    EXPECT_FALSE(ffm::bridge::has_control_chars("plain \xC3\xA9 ~"));
}

}  // namespace

// The conversion of paths between narrow text and UTF-16 (UTF-8 here).
#include <gtest/gtest.h>

#include <string>

#include "common/ffm_text.h"

namespace {

std::u16string wide(const char *narrow) {
    auto w = ffm::to_utf16(narrow);
    return w ? std::u16string(w.get()) : std::u16string(u"<null>");
}

TEST(Text, CodePageIsUtf8AndStable) {
    EXPECT_EQ(ffm::conversion_code_page(), ffm::plat::kCodePageUtf8);
    EXPECT_EQ(ffm::conversion_code_page(), ffm::plat::kCodePageUtf8);
}

TEST(Text, NullInGivesNullOut) {
    EXPECT_EQ(ffm::to_utf16(nullptr), nullptr);
    EXPECT_EQ(ffm::to_narrow(nullptr), nullptr);
}

TEST(Text, RoundTripsNonAsciiAndAstralText) {
    const char *samples[] = {"", "plain.mp4", "caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.mkv",
                             "\xF0\x9F\x8E\xAC clip.avi", "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5"};
    for (const char *s : samples) {
        auto w = ffm::to_utf16(s);
        ASSERT_NE(w, nullptr) << s;
        auto n = ffm::to_narrow(w.get());
        ASSERT_NE(n, nullptr) << s;
        EXPECT_STREQ(n.get(), s);
    }
    EXPECT_EQ(wide("\xC3\xA9"), u"\u00E9");
    EXPECT_EQ(wide("\xF0\x9F\x8E\xAC"), u"\U0001F3AC");  // a surrogate pair
}

TEST(Text, InvalidNarrowSequencesFail) {
    const char *bad[] = {
        "\xC3",              // truncated
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // an encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",              // never valid
        "ok\x80",            // stray continuation byte
    };
    for (const char *s : bad) EXPECT_EQ(ffm::to_utf16(s), nullptr) << "accepted: " << s;
}

TEST(Text, UnpairedSurrogatesFail) {
    const char16_t lone_high[] = {u'a', 0xD800, u'b', 0};
    const char16_t lone_low[] = {0xDC00, 0};
    const char16_t high_at_end[] = {u'x', 0xDBFF, 0};
    EXPECT_EQ(ffm::to_narrow(lone_high), nullptr);
    EXPECT_EQ(ffm::to_narrow(lone_low), nullptr);
    EXPECT_EQ(ffm::to_narrow(high_at_end), nullptr);
}

// A host's UTF-16 name goes to FFmpeg as UTF-8 whatever the code page, and
// an unpaired surrogate names no file.
TEST(Text, WideNamesReachFfmpegAsUtf8) {
    struct Case {
        const char16_t *wide;
        const char *utf8;
    };
    const char16_t lone_high[] = {u'a', 0xD800, u'b', 0};
    for (const Case &c : {Case{u"plain.mp4", "plain.mp4"},
                          Case{u"caf\u00E9 \u65E5\u672C \u0416.mkv",
                               "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xD0\x96.mkv"},
                          Case{u"\U0001F3AC.avi", "\xF0\x9F\x8E\xAC.avi"}, Case{u"", ""},
                          Case{lone_high, ""}, Case{nullptr, ""}})
        EXPECT_EQ(ffm::path_for_ffmpeg(c.wide), c.utf8);
}

TEST(Text, NarrowBufferFitsThreeByteCharacters) {
    // Every unit of this text needs three UTF-8 bytes: a buffer sized at two
    // bytes per unit would be too small.
    const std::u16string w(40, u'\u65E5');
    auto n = ffm::to_narrow(w.c_str());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::string(n.get()).size(), 120u);
}

}  // namespace

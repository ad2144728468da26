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

TEST(Text, NarrowBufferFitsThreeByteCharacters) {
    // Every unit of this text needs three UTF-8 bytes: a buffer sized at two
    // bytes per unit would be too small.
    const std::u16string w(40, u'\u65E5');
    auto n = ffm::to_narrow(w.c_str());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::string(n.get()).size(), 120u);
}

// A name made from each of its three sources: the same file in every form,
// and a name that does not convert names none.
TEST(Text, FilePathFromEachSource) {
    const char utf8[] = "caf\xC3\xA9 \xE6\x97\xA5.mp4";  // "café 日.mp4"
    const std::u16string wide = u"caf\u00E9 \u65E5.mp4";
    const ffm::FilePath made[] = {ffm::FilePath::from_narrow(utf8), ffm::FilePath::from_utf8(utf8),
                                  ffm::FilePath::from_utf16(wide.c_str())};
    for (const ffm::FilePath &p : made) {
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(std::u16string(p.wide()), wide);
        EXPECT_EQ(p.for_ffmpeg(), utf8);
        EXPECT_EQ(p.shown(), utf8);
    }
    const char16_t lone[] = {u'a', 0xD800, 0};
    const ffm::FilePath bad[] = {
        ffm::FilePath::from_narrow(nullptr), ffm::FilePath::from_utf8("ok\x80"),
        ffm::FilePath::from_utf16(lone), ffm::FilePath::from_utf16(nullptr)};
    for (const ffm::FilePath &p : bad) {
        EXPECT_FALSE(p.valid());
        EXPECT_EQ(p.wide(), nullptr);
        EXPECT_EQ(p.for_ffmpeg(), "");
    }
    EXPECT_TRUE(ffm::FilePath::from_utf16(u"").valid()) << "an empty name is a name";
}

}  // namespace

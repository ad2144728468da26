// The Windows platform layer under Wine: the file check, the code page
// chooser and the conversions in the locale's ANSI code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/ffm_text.h"
#include "platform/ffm_platform.h"
#include "platform/windows/platform_windows.h"
#include "tests/support/files.h"

namespace {

using ffm::plat::FileOpen;

std::u16string u16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(WindowsFileCheck, OnlyDiskFilesCountAndTheirFullSizeIsRead) {
    const std::string dir = files::scratch_dir("windows_file_check");
    files::write_file(dir + "/seven.bin", "1234567");
    files::write_file(dir + "/empty.bin", "");
    const std::string pipe =
        "\\\\.\\pipe\\ffm-file-check-" + std::to_string(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512,
                                       512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    struct Case {
        std::string path;
        FileOpen expected;
        uint64_t size;
    };
    for (const Case &c :
         {Case{dir + "/seven.bin", FileOpen::ok, 7}, Case{dir + "/empty.bin", FileOpen::ok, 0},
          Case{dir, FileOpen::directory, 99},
          Case{pipe, FileOpen::not_regular, 99},   // a named pipe
          Case{"NUL", FileOpen::not_regular, 99},  // a character device
          Case{dir + "/missing.bin", FileOpen::missing, 99}}) {
        SCOPED_TRACE(c.path);
        uint64_t size = 99;
        EXPECT_EQ(ffm::plat::regular_file_size(u16(c.path).c_str(), &size), c.expected);
        EXPECT_EQ(size, c.size);
    }
    ::CloseHandle(server);
    // The check closes the file again: it can be deleted at once.
    uint64_t size = 0;
    ASSERT_EQ(ffm::plat::regular_file_size(u16(dir + "/seven.bin").c_str(), &size), FileOpen::ok);
    EXPECT_TRUE(::DeleteFileA((dir + "/seven.bin").c_str()));
}

TEST(WindowsFiles, WriteFileCreatesOrEmptiesAndWritesEveryPiece) {
    const std::string dir = files::scratch_dir("windows_write");
    const std::u16string path = u16(dir + "/out.bin");
    const ffm::plat::Bytes three[] = {{"abc", 3}, {"", 0}, {"defg", 4}};
    EXPECT_TRUE(ffm::plat::write_file(path.c_str(), three, 3));
    EXPECT_EQ(files::read_bytes(dir + "/out.bin"), "abcdefg");
    const ffm::plat::Bytes one[] = {{"xy", 2}};
    EXPECT_TRUE(ffm::plat::write_file(path.c_str(), one, 1));
    EXPECT_EQ(files::read_bytes(dir + "/out.bin"), "xy") << "an existing file is emptied first";
    EXPECT_FALSE(ffm::plat::write_file(u16(dir + "/missing/x.bin").c_str(), three, 3));
    EXPECT_FALSE(ffm::plat::write_file(u16(dir).c_str(), three, 3));  // a folder
    EXPECT_FALSE(ffm::plat::write_file(nullptr, three, 3));
    EXPECT_EQ(::GetFileAttributesA((dir + "/missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsCodePage, TheChooserTakesTheThreadsAnsiCodePage) {
    ASSERT_TRUE(ffm::plat::win::nt5_or_later());
    EXPECT_EQ(ffm::plat::choose_code_page(), static_cast<ffm::plat::CodePage>(CP_THREAD_ACP));
    EXPECT_EQ(ffm::conversion_code_page(), static_cast<ffm::plat::CodePage>(CP_THREAD_ACP));
    // The older systems' way reads the same code page from the locale.
    EXPECT_EQ(ffm::plat::win::locale_code_page(), ::GetACP());
    struct Case {
        const char *text;
        ffm::plat::CodePage cp;
    };
    for (const Case &c : {Case{"1252", 1252}, Case{"932", 932}, Case{"65001", 65001}, Case{"0", 0},
                          Case{"", 0}, Case{"x1252", 0}, Case{"99999999999", 0}})
        EXPECT_EQ(ffm::plat::win::parse_code_page(c.text), c.cp) << c.text;
}

// What a name outside ASCII looks like in the two ANSI code pages the tests
// run in (LC_ALL=en_US.UTF-8 and ja_JP.UTF-8, see CMakeLists.txt).
struct Sample {
    unsigned code_page;
    const char *narrow;
    const char16_t *wide;
    const char *utf8;
};
const Sample kSamples[] = {
    {1252, "caf\xE9 \x80.avi", u"caf\u00E9 \u20AC.avi", "caf\xC3\xA9 \xE2\x82\xAC.avi"},
    {932, "\x93\xFA\x96\x7B\x8C\xEA.avi", u"\u65E5\u672C\u8A9E.avi",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.avi"},
};

TEST(WindowsText, ConvertsInTheLocalesAnsiCodePage) {
    const Sample *s = nullptr;
    for (const Sample &k : kSamples)
        if (k.code_page == ::GetACP()) s = &k;
    ASSERT_NE(s, nullptr) << "ANSI code page " << ::GetACP();
    auto w = ffm::to_utf16(s->narrow);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w.get()), s->wide);
    auto n = ffm::to_narrow(s->wide);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n.get(), s->narrow);
    // FFmpeg reads UTF-8 names on Windows.
    EXPECT_EQ(ffm::FilePath::from_narrow(s->narrow).for_ffmpeg(), s->utf8);
    EXPECT_EQ(ffm::to_utf16(nullptr), nullptr);
    EXPECT_EQ(ffm::to_narrow(nullptr), nullptr);
    EXPECT_FALSE(ffm::FilePath::from_narrow(nullptr).valid());
    // The worst case of the code page: forty double-byte characters.
    if (::GetACP() == 932) {
        const std::u16string many(40, u'\u65E5');
        auto m = ffm::to_narrow(many.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::string(m.get()).size(), 80u);
    }
}

}  // namespace

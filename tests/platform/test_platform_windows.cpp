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
#include "tests/support/media.h"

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

// A recording in progress: the recorder holds the clip open for writing (and
// maybe for renaming it when it is done) and lets others read it. The check
// opens such a file as a player does; a writer that shares nothing keeps
// every reader out, this one too.
TEST(WindowsFileCheck, AClipStillBeingWrittenIsCheckedWhenItsWriterSharesReading) {
    const std::string dir = files::scratch_dir("windows_file_check_writer");
    const std::string path = dir + "/recording.bin";
    struct Case {
        const char *writer;
        DWORD access, share;
        FileOpen expected;
    };
    for (const Case &c : {
             Case{"writes, shares reading", GENERIC_WRITE, FILE_SHARE_READ, FileOpen::ok},
             Case{"writes, shares reading and writing", GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, FileOpen::ok},
             Case{"writes and may rename, shares reading", GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                  FileOpen::ok},
             Case{"reads, shares reading and deletion", GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_DELETE, FileOpen::ok},
             Case{"writes, shares nothing", GENERIC_WRITE, 0, FileOpen::denied},
         }) {
        SCOPED_TRACE(c.writer);
        files::write_file(path, "1234567");
        const HANDLE writer = ::CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();
        // The recorder goes on writing while the clip is looked at.
        DWORD written = 0;
        if (c.access & GENERIC_WRITE) {
            ::SetFilePointer(writer, 0, nullptr, FILE_END);
            ASSERT_TRUE(::WriteFile(writer, "89a", 3, &written, nullptr));
        }
        uint64_t size = 99;
        EXPECT_EQ(ffm::plat::regular_file_size(u16(path).c_str(), &size), c.expected);
        EXPECT_EQ(size, c.expected == FileOpen::ok ? 7 + written : 99);
        ::CloseHandle(writer);
    }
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

// The wide file functions take MAX_PATH units unless the name has the
// extended-length prefix, which in turn takes no relative part, "/" or "..":
// a long name is made full first, as FFmpeg's file functions make it.
TEST(WindowsFiles, LongNamesGetTheFullExtendedFormOthersStayAsTheyAre) {
    wchar_t cwd_buf[32768];
    const DWORD cwd_len = ::GetCurrentDirectoryW(32768, cwd_buf);
    ASSERT_GT(cwd_len, 0u);
    std::wstring cwd(cwd_buf, cwd_len);
    if (cwd.back() != L'\\') cwd += L'\\';
    const std::wstring a(200, L'a'), b(120, L'b');
    struct Case {
        const char *what;
        std::wstring path, expected;
    };
    const Case cases[] = {
        {"short, relative", L"clip.avi", L"clip.avi"},
        {"short, absolute", L"C:\\clips\\clip.avi", L"C:\\clips\\clip.avi"},
        {"short, forward slashes", L"C:/clips/clip.avi", L"C:/clips/clip.avi"},
        {"long, absolute", L"C:\\" + a + L"\\" + b + L".avi",
         L"\\\\?\\C:\\" + a + L"\\" + b + L".avi"},
        {"long, forward slashes and ..", L"C:/" + a + L"/x/../" + b + L".avi",
         L"\\\\?\\C:\\" + a + L"\\" + b + L".avi"},
        {"long, relative", a + L"\\" + b + L".avi", L"\\\\?\\" + cwd + a + L"\\" + b + L".avi"},
        {"long, a share", L"\\\\server\\share\\" + a + L"\\" + b + L".avi",
         L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b + L".avi"},
        {"long itself, short in full", L"C:\\" + a + L"\\..\\" + b + L"\\..\\clip.avi",
         L"C:\\clip.avi"},
        {"extended already", L"\\\\?\\C:\\" + a + L"\\" + b + L"\\" + b,
         L"\\\\?\\C:\\" + a + L"\\" + b + L"\\" + b},
        {"a device", L"\\\\.\\pipe\\" + a + b, L"\\\\.\\pipe\\" + a + b},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = ffm::plat::win::file_api_path(c.path.c_str());
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(std::wstring(got.get()) == c.expected)
            << std::wstring(got.get()).size() << " units, expected " << c.expected.size();
    }
    EXPECT_EQ(ffm::plat::win::file_api_path(nullptr), nullptr);
    EXPECT_EQ(ffm::plat::win::file_api_path(L""), nullptr);
}

// Files whose full names pass MAX_PATH are checked and written by their
// plain names, relative or absolute.
TEST(WindowsFiles, FilesPastMaxPathAreCheckedAndWritten) {
    std::string dir = files::scratch_dir("windows_long_names");
    for (char c : std::string("xyz")) dir += "/" + std::string(100, c);
    // The C runtime's narrow mkdir stops at MAX_PATH: the folders come from
    // the Linux side.
    media::run("mkdir -p " + media::sh_quote(dir));
    const std::string path = dir + "/clip.bin";
    ASSERT_GT(path.size(), 300u);
    const ffm::plat::Bytes five[] = {{"12345", 5}};
    ASSERT_TRUE(ffm::plat::write_file(u16(path).c_str(), five, 1));
    uint64_t size = 0;
    EXPECT_EQ(ffm::plat::regular_file_size(u16(path).c_str(), &size), FileOpen::ok);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(ffm::plat::regular_file_size(u16(dir).c_str(), &size), FileOpen::directory);
    EXPECT_EQ(ffm::plat::regular_file_size(u16(dir + "/none.bin").c_str(), &size),
              FileOpen::missing);
}

// The ffm tool's names are UTF-8: text that is no UTF-8 names no file,
// rather than one with replacement characters in its name.
TEST(WindowsText, Utf8NamesConvertStrictly) {
    struct Case {
        const char *utf8;
        const char16_t *wide;  // null: not valid
    };
    const Case cases[] = {
        {"caf\xC3\xA9.avi", u"caf\u00E9.avi"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.avi", u"\u65E5\u672C.avi"},
        {"\xF0\x9F\x8E\xAC.avi", u"\U0001F3AC.avi"},
        {"", u""},
        {"caf\xE9.avi", nullptr},           // a Latin-1 byte
        {"\xC0\xAF.avi", nullptr},          // an overlong "/"
        {"\xED\xA0\x80.avi", nullptr},      // a surrogate, encoded
        {"\xE6\x97.avi", nullptr},          // cut short
        {"\xF4\x90\x80\x80.avi", nullptr},  // past U+10FFFF
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        const ffm::FilePath p = ffm::FilePath::from_utf8(c.utf8);
        ASSERT_EQ(p.valid(), c.wide != nullptr);
        if (!c.wide) continue;
        EXPECT_EQ(std::u16string(p.wide()), c.wide);
        EXPECT_EQ(p.for_ffmpeg(), c.utf8);
    }
}

TEST(WindowsCodePage, TheChooserTakesTheFileFunctionsCodePage) {
    EXPECT_EQ(ffm::plat::choose_code_page(), ffm::plat::win::kFileApiCodePage);
    EXPECT_EQ(ffm::conversion_code_page(), ffm::plat::win::kFileApiCodePage);
    EXPECT_EQ(ffm::plat::win::resolve_code_page(ffm::plat::win::kFileApiCodePage),
              static_cast<ffm::plat::CodePage>(CP_ACP));
    EXPECT_EQ(ffm::plat::win::resolve_code_page(932), 932u);
    EXPECT_EQ(ffm::plat::win::resolve_code_page(ffm::plat::kCodePageUtf8), 65001u);
}

// `wide` in the code page `cp`, with no stand-in characters; empty when a
// character has no form there.
std::string narrow_in(UINT cp, const std::u16string &wide) {
    char out[512];
    BOOL lossy = FALSE;
    const int n = ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS,
                                        reinterpret_cast<const wchar_t *>(wide.c_str()), -1, out,
                                        sizeof out, nullptr, &lossy);
    return n > 0 && !lossy ? std::string(out) : std::string();
}

// A host's narrow names are in the code page of the process's own narrow
// file functions: the ANSI code page, or the OEM code page after
// SetFileApisToOEM, whatever the calling thread's locale is. A name that
// CreateFileA opens must name that same file here.
TEST(WindowsCodePage, NarrowNamesAreReadAsTheFileFunctionsReadThem) {
    const std::string dir = files::scratch_dir("windows_file_api_names");
    // A name outside ASCII in the locale's ANSI code page; a thread locale
    // whose ANSI code page is another.
    const bool japanese = ::GetACP() == 932;
    const std::u16string name = japanese ? u"\u65E5\u672C.bin" : u"caf\u00E9.bin";
    const LCID other_locale = japanese ? MAKELCID(0x0409, SORT_DEFAULT)   // English (1252)
                                       : MAKELCID(0x0411, SORT_DEFAULT);  // Japanese (932)
    const std::u16string path = u16(dir + "/") + name;
    const HANDLE made = ::CreateFileW(reinterpret_cast<const wchar_t *>(path.c_str()),
                                      GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    ::CloseHandle(made);

    struct Case {
        const char *what;
        bool oem;
        bool other_thread_locale;
    };
    for (const Case &c : {Case{"ANSI file functions", false, false},
                          Case{"ANSI file functions, another thread locale", false, true},
                          Case{"OEM file functions", true, false},
                          Case{"OEM file functions, another thread locale", true, true}}) {
        SCOPED_TRACE(c.what);
        // Puts the process's file functions and the thread's locale back.
        struct Restore {
            LCID locale = ::GetThreadLocale();
            ~Restore() {
                ::SetFileApisToANSI();
                ::SetThreadLocale(locale);
            }
        } restore;
        if (c.oem) ::SetFileApisToOEM();
        if (c.other_thread_locale) {
            ASSERT_TRUE(::SetThreadLocale(other_locale));
        }
        const std::string narrow = narrow_in(::AreFileApisANSI() ? CP_ACP : CP_OEMCP, path);
        if (narrow.empty()) continue;  // the name has no form in this code page
        // The file functions open it by that name ...
        const HANDLE h = ::CreateFileA(narrow.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        // ... and so does the library.
        EXPECT_EQ(ffm::plat::win::resolve_code_page(ffm::conversion_code_page()),
                  c.oem ? static_cast<ffm::plat::CodePage>(CP_OEMCP)
                        : static_cast<ffm::plat::CodePage>(CP_ACP));
        const auto wide = ffm::to_utf16(narrow.c_str());
        ASSERT_NE(wide, nullptr);
        EXPECT_TRUE(std::u16string(wide.get()) == path);
        EXPECT_EQ(ffm::plat::regular_file_size(wide.get(), nullptr), FileOpen::ok);
        const auto back = ffm::to_narrow(path.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back.get()), narrow);
    }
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

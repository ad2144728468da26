// The POSIX platform layer: the regular-file check, the text conversions, the
// application's directory and the library loader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/ffm_text.h"
#include "platform/ffm_platform.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

namespace {

using ffm::plat::FileOpen;

// The converted name is held in w until the call returns, so the pointer passed to the check stays
// valid while it is used.
FileOpen size_of(const std::string &path, uint64_t *size) {
    auto w = ffm::to_utf16(path.c_str());
    return ffm::plat::regular_file_size(w.get(), size);
}

TEST(PlatformFiles, OnlyRegularFilesOpenAndTheOthersSayWhatTheyAre) {
    const std::string d = files::scratch_dir("platform_files");
    files::write_file(d + "/five", "12345");
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);

    uint64_t size = 99;
    EXPECT_EQ(size_of(d + "/five", &size), FileOpen::ok);
    EXPECT_EQ(size, 5u);
    size = 99;
    EXPECT_EQ(size_of(d + "/missing", &size), FileOpen::missing);
    EXPECT_EQ(size_of(d + "/five/deeper", &size), FileOpen::missing);  // through a file
    EXPECT_EQ(size_of(d, &size), FileOpen::directory);
    EXPECT_EQ(size_of(d + "/fifo", &size), FileOpen::not_regular);  // at once, no writer
    EXPECT_EQ(size_of("/dev/null", &size), FileOpen::not_regular);  // a device
    EXPECT_EQ(ffm::plat::regular_file_size(nullptr, &size), FileOpen::missing);
    EXPECT_EQ(size, 99u) << "only a file's size is written";
}

TEST(PlatformFiles, WriteFileCreatesOrEmptiesAndWritesEveryPiece) {
    const std::string d = files::scratch_dir("platform_write");
    const std::string name = d + "/\xc3\xa9t\xc3\xa9.bin";  // "été.bin"
    const auto path = ffm::to_utf16(name.c_str());
    // The empty middle piece must neither end the writing early nor add a byte: 3 + 0 + 4 gives
    // seven bytes.
    const ffm::plat::Bytes three[] = {{"abc", 3}, {"", 0}, {"defg", 4}};
    EXPECT_TRUE(ffm::plat::write_file(path.get(), three, 3));
    EXPECT_EQ(files::read_bytes(name), "abcdefg");
    // Shorter than the seven bytes already there: without emptying, the file would read "xycdefg".
    const ffm::plat::Bytes one[] = {{"xy", 2}};
    EXPECT_TRUE(ffm::plat::write_file(path.get(), one, 1));
    EXPECT_EQ(files::read_bytes(name), "xy") << "an existing file is emptied first";

    struct Refused {
        const char *what;
        std::string path;
    };
    // These fail at different steps: the first and the last cannot be opened for writing, while
    // /dev/full opens and then refuses the bytes for lack of space.
    for (const Refused &r : {Refused{"no such folder", d + "/missing/x.bin"},
                             Refused{"a full disk, seen when the bytes are flushed", "/dev/full"},
                             Refused{"a folder", d}}) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(ffm::plat::write_file(ffm::to_utf16(r.path.c_str()).get(), three, 3));
    }
    EXPECT_FALSE(ffm::plat::write_file(nullptr, three, 3));
    struct stat st;
    // The refused write must not have created the folder on its way.
    EXPECT_NE(::stat((d + "/missing").c_str(), &st), 0);
}

TEST(PlatformFiles, FullSizeOfALargeSparseFile) {
    const std::string d = files::scratch_dir("platform_sparse");
    const std::string p = d + "/four_gib";
    // This is 2 to the power 32. Cut to 32 bits it would read 0, so the comparison holds only if
    // the full 64-bit size comes through.
    files::sparse_copy("", p, 4294967296ULL);
    uint64_t size = 0;
    EXPECT_EQ(size_of(p, &size), FileOpen::ok);
    EXPECT_EQ(size, 4294967296ULL);
}

// ---- Text conversion -----------------------------------------------------

using ffm::plat::kCodePageUtf8;

// A code point at each edge of UTF-8's lengths and around the surrogates, as
// UTF-8 bytes and UTF-16 units.
struct Encoded {
    const char *what;
    std::string utf8;
    std::u16string utf16;
};

const Encoded kEdges[] = {
    {"U+007F", "\x7F", {char16_t(0x007F)}},
    {"U+0080", "\xC2\x80", {char16_t(0x0080)}},
    {"U+07FF", "\xDF\xBF", {char16_t(0x07FF)}},
    {"U+0800", "\xE0\xA0\x80", {char16_t(0x0800)}},
    {"U+D7FF", "\xED\x9F\xBF", {char16_t(0xD7FF)}},
    {"U+E000", "\xEE\x80\x80", {char16_t(0xE000)}},
    {"U+FFFF", "\xEF\xBF\xBF", {char16_t(0xFFFF)}},
    {"U+10000", "\xF0\x90\x80\x80", {char16_t(0xD800), char16_t(0xDC00)}},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", {char16_t(0xDBFF), char16_t(0xDFFF)}},
};

TEST(PlatformText, ExactBytesAndUnitsAtEachEncodingLength) {
    for (const Encoded &e : kEdges) {
        SCOPED_TRACE(e.what);
        // Between two letters, so that a wrong length shows in what follows too.
        const std::string narrow = "a" + e.utf8 + "z";
        const std::u16string wide = u"a" + e.utf16 + u"z";
        char bytes[16];
        ASSERT_EQ(ffm::plat::wide_to_narrow(kCodePageUtf8, wide.c_str(), bytes, sizeof bytes),
                  narrow.size() + 1);
        EXPECT_EQ(std::string(bytes), narrow);
        char16_t units[16];
        ASSERT_EQ(ffm::plat::narrow_to_wide(kCodePageUtf8, narrow.c_str(), units, 16),
                  wide.size() + 1);
        EXPECT_EQ(std::u16string(units), wide);
        // And back again.
        char again[16];
        ASSERT_EQ(ffm::plat::wide_to_narrow(kCodePageUtf8, units, again, sizeof again),
                  narrow.size() + 1);
        EXPECT_EQ(std::string(again), narrow);
    }
}

// A buffer one short of the text and its terminator is refused, and nothing
// is written past it; a buffer of the exact size takes the whole text.
TEST(PlatformText, TheTerminatorNeedsRoomOfItsOwn) {
    const char16_t kGuardUnit = 0xBEEF;
    const char kGuardByte = '#';
    struct Case {
        const char *what;
        std::string narrow;
        std::u16string wide;
    };
    const Case cases[] = {
        {"ASCII", "abc", u"abc"},
        {"two-byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"three-byte", "\xE6\x97\xA5", u"\u65E5"},
        {"a surrogate pair", "x\xF0\x9F\x8E\xAC", u"x\U0001F3AC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t units = c.wide.size() + 1, bytes = c.narrow.size() + 1;
        for (const size_t room : {units - 1, units}) {
            std::vector<char16_t> out(room + 1, kGuardUnit);
            const size_t written =
                ffm::plat::narrow_to_wide(kCodePageUtf8, c.narrow.c_str(), out.data(), room);
            EXPECT_EQ(out[room], kGuardUnit) << "written past " << room << " units";
            if (room < units) {
                EXPECT_EQ(written, 0u) << room << " units";
            } else {
                EXPECT_EQ(written, units);
                EXPECT_EQ(std::u16string(out.data()), c.wide);
            }
        }
        for (const size_t room : {bytes - 1, bytes}) {
            std::vector<char> out(room + 1, kGuardByte);
            const size_t written =
                ffm::plat::wide_to_narrow(kCodePageUtf8, c.wide.c_str(), out.data(), room);
            EXPECT_EQ(out[room], kGuardByte) << "written past " << room << " bytes";
            if (room < bytes) {
                EXPECT_EQ(written, 0u) << room << " bytes";
            } else {
                EXPECT_EQ(written, bytes);
                EXPECT_EQ(std::string(out.data()), c.narrow);
            }
        }
    }
}

TEST(PlatformDirs, AppDirectoryEndsInSeparator) {
    char16_t buf[260];
    ASSERT_TRUE(ffm::plat::app_directory(buf, 260));
    auto narrow = ffm::to_narrow(buf);
    ASSERT_NE(narrow, nullptr);
    const std::string dir(narrow.get());
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    struct stat st;
    EXPECT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    char16_t tiny[2];
    EXPECT_FALSE(ffm::plat::app_directory(tiny, 2));
    EXPECT_EQ(tiny[0], 0);

    // Room for the directory but not its terminator: refused, left empty, and
    // nothing written past it; one unit more takes it.
    const size_t units = std::u16string(buf).size();
    const char16_t kGuard = 0xBEEF;
    std::vector<char16_t> exact(units + 1, kGuard);
    EXPECT_FALSE(ffm::plat::app_directory(exact.data(), units));
    EXPECT_EQ(exact[0], 0);
    EXPECT_EQ(exact[units], kGuard) << "written past the buffer";
    std::vector<char16_t> fits(units + 2, kGuard);
    EXPECT_TRUE(ffm::plat::app_directory(fits.data(), units + 1));
    EXPECT_EQ(std::u16string(fits.data()), std::u16string(buf));
    EXPECT_EQ(fits[units + 1], kGuard);
}

// The loader reads its search path from the environment at start-up, so the
// check runs in a child process started with a search path that has empty and
// relative entries, in a directory that holds a library of the wanted name.
TEST(PlatformLibraries, NeverLoadedFromTheCurrentDirectory) {
    // The child runs this same test, and the variable sends it into this branch. It exits at once
    // with 0 if nothing was loaded and 3 if the library was, which the parent sees as the status.
    if (std::getenv("FFM_PLANTED_CHILD")) {
        void *lib = ffm::plat::load_library(u"planted-sibling.dll");
        std::_Exit(lib == nullptr ? 0 : 3);
    }
    const char *build = std::getenv("FFM_BUILD_DIR");
    if (!build) GTEST_SKIP() << "FFM_BUILD_DIR is not set";
    const std::string d = files::scratch_dir("planted_library");
    // A real library under the mapped name, so a search of the current directory would succeed and
    // be noticed.
    files::copy_file(std::string(build) + "/lib/ZTRASTER.so", d + "/planted-sibling.so");
    char self[4096];
    // readlink adds no terminator, so one byte is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // The dynamic loader takes an empty entry as the current directory: ":" has two of them,
    // "lib:" ends in one and the last value has one in its middle.
    for (const char *search : {":", ".", "lib:", "/nonexistent::/also-not"}) {
        int status = -1;
        media::run("cd " + media::sh_quote(d) + " && FFM_PLANTED_CHILD=1 LD_LIBRARY_PATH=" +
                       media::sh_quote(search) + " " + media::sh_quote(self) +
                       " --gtest_filter=PlatformLibraries.NeverLoadedFromTheCurrentDirectory",
                   &status);
        EXPECT_EQ(status, 0) << "loaded from the current directory with LD_LIBRARY_PATH=" << search;
    }
}

// The host's own libraries come from this library's folder or the
// application's, and from nowhere else: not from the current directory,
// whatever the loader's search path says, and not from the system's library
// folders. The check runs in a copy of this program in a folder of its own,
// started in a directory that holds a library of the wanted name.
TEST(PlatformLibraries, HostLibrariesComeOnlyFromTheApplicationsFolder) {
    if (std::getenv("FFM_HOST_LIBRARY_CHILD")) {
        int failures = 0;
        void *own = ffm::plat::load_host_library(u"host-raster.dll");
        if (!own || !ffm::plat::resolve(own, "ZT_BitBlt")) failures |= 1;
        if (ffm::plat::load_host_library(u"planted-raster.dll")) failures |= 2;
        if (ffm::plat::load_host_library(u"libz.so.1")) failures |= 4;
        if (ffm::plat::load_host_library(u"sub/host-raster.dll")) failures |= 8;
        if (own) ffm::plat::free_library(own);
        std::_Exit(failures);
    }
    const char *build = std::getenv("FFM_BUILD_DIR");
    if (!build) GTEST_SKIP() << "FFM_BUILD_DIR is not set";
    const std::string d = files::scratch_dir("host_library"), app = d + "/app", cwd = d + "/cwd";
    files::make_dirs(app + "/sub");
    files::make_dirs(cwd);
    const std::string raster = std::string(build) + "/lib/ZTRASTER.so";
    files::copy_file(raster, app + "/host-raster.so");
    files::copy_file(raster, app + "/sub/host-raster.so");
    files::copy_file(raster, cwd + "/planted-raster.so");
    files::copy_file(raster, cwd + "/host-raster.so");
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    files::copy_file(self, app + "/platform_tests", true);
    int status = -1;
    const std::string out = media::run(
        "cd " + media::sh_quote(cwd) + " && FFM_HOST_LIBRARY_CHILD=1 LD_LIBRARY_PATH=.:" +
            media::sh_quote(app + "/sub") + " " + media::sh_quote(app + "/platform_tests") +
            " --gtest_filter=PlatformLibraries.HostLibrariesComeOnlyFromTheApplicationsFolder",
        &status);
    EXPECT_EQ(status, 0) << "1: not found in the application's folder, 2: taken from the "
                            "current directory, 4: from the system's folders, 8: a path taken\n"
                         << out;
}

TEST(PlatformLibraries, DllNamesMapToSharedObjects) {
    // The standard search finds a system library by its bare name, with the
    // Windows suffix mapped.
    void *lib = ffm::plat::load_library(u"libz.so.1");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(ffm::plat::resolve(lib, "zlibVersion"), nullptr);
    EXPECT_EQ(ffm::plat::resolve(lib, "no_such_entry"), nullptr);
    // Non-zero means released, and the null handle below gets 0. The lookups come first because
    // the handle must not be used after this.
    EXPECT_NE(ffm::plat::free_library(lib), 0);
    EXPECT_EQ(ffm::plat::load_library(u"dir/name.dll"), nullptr);
    EXPECT_EQ(ffm::plat::load_library(u"no-such-sibling.dll"), nullptr);
    EXPECT_EQ(ffm::plat::free_library(nullptr), 0);
}

}  // namespace

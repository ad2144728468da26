// The POSIX platform layer: the regular-file check, the application's
// directory and the library loader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/ffm_text.h"
#include "platform/ffm_platform.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

namespace {

using ffm::plat::FileOpen;

FileOpen size_of(const std::string &path, uint64_t *size) {
    auto w = ffm::to_utf16(path.c_str());
    return ffm::plat::regular_file_size(w.get(), size);
}

TEST(PlatformFiles, OnlyRegularFilesOpen) {
    const std::string d = files::scratch_dir("platform_files");
    files::write_file(d + "/five", "12345");
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);

    uint64_t size = 99;
    EXPECT_EQ(size_of(d + "/five", &size), FileOpen::ok);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(size_of(d + "/missing", &size), FileOpen::not_found);
    EXPECT_EQ(size_of(d, &size), FileOpen::not_found);            // a directory
    EXPECT_EQ(size_of(d + "/fifo", &size), FileOpen::not_found);  // returns at once, no writer
    EXPECT_EQ(size_of("/dev/null", &size), FileOpen::not_found);  // a device
    EXPECT_EQ(ffm::plat::regular_file_size(nullptr, &size), FileOpen::not_found);
}

TEST(PlatformFiles, WriteFileCreatesOrEmptiesAndWritesEveryPiece) {
    const std::string d = files::scratch_dir("platform_write");
    const std::string name = d + "/\xc3\xa9t\xc3\xa9.bin";  // "été.bin"
    const auto path = ffm::to_utf16(name.c_str());
    const ffm::plat::Bytes three[] = {{"abc", 3}, {"", 0}, {"defg", 4}};
    EXPECT_TRUE(ffm::plat::write_file(path.get(), three, 3));
    EXPECT_EQ(files::read_bytes(name), "abcdefg");
    const ffm::plat::Bytes one[] = {{"xy", 2}};
    EXPECT_TRUE(ffm::plat::write_file(path.get(), one, 1));
    EXPECT_EQ(files::read_bytes(name), "xy") << "an existing file is emptied first";

    struct Refused {
        const char *what;
        std::string path;
    };
    for (const Refused &r : {Refused{"no such folder", d + "/missing/x.bin"},
                             Refused{"a full disk, seen when the bytes are flushed", "/dev/full"},
                             Refused{"a folder", d}}) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(ffm::plat::write_file(ffm::to_utf16(r.path.c_str()).get(), three, 3));
    }
    EXPECT_FALSE(ffm::plat::write_file(nullptr, three, 3));
    struct stat st;
    EXPECT_NE(::stat((d + "/missing").c_str(), &st), 0);
}

TEST(PlatformFiles, FullSizeOfALargeSparseFile) {
    const std::string d = files::scratch_dir("platform_sparse");
    const std::string p = d + "/four_gib";
    files::sparse_copy("", p, 4294967296ULL);
    uint64_t size = 0;
    EXPECT_EQ(size_of(p, &size), FileOpen::ok);
    EXPECT_EQ(size, 4294967296ULL);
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
}

// The loader reads its search path from the environment at start-up, so the
// check runs in a child process started with a search path that has empty and
// relative entries, in a directory that holds a library of the wanted name.
TEST(PlatformLibraries, NeverLoadedFromTheCurrentDirectory) {
    if (std::getenv("FFM_PLANTED_CHILD")) {
        void *lib = ffm::plat::load_library(u"planted-sibling.dll");
        std::_Exit(lib == nullptr ? 0 : 3);
    }
    const char *build = std::getenv("FFM_BUILD_DIR");
    if (!build) GTEST_SKIP() << "FFM_BUILD_DIR is not set";
    const std::string d = files::scratch_dir("planted_library");
    files::copy_file(std::string(build) + "/lib/ZTRASTER.so", d + "/planted-sibling.so");
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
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
    EXPECT_NE(ffm::plat::free_library(lib), 0);
    EXPECT_EQ(ffm::plat::load_library(u"dir/name.dll"), nullptr);
    EXPECT_EQ(ffm::plat::load_library(u"no-such-sibling.dll"), nullptr);
    EXPECT_EQ(ffm::plat::free_library(nullptr), 0);
}

}  // namespace

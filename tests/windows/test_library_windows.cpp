// ffmpeg.dll as a host on Windows meets it: loaded by its full path and driven
// through its exports. A clip still being recorded, and a host that loads and
// unloads its plug-ins again and again.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "ffm/ffm_api.h"
#include "ffm/ffm_bridge.h"
#include "ffm/qmw_plugin.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

#ifndef FFM_WIN_LIBRARY_FILE
#  error "FFM_WIN_LIBRARY_FILE must name ffmpeg.dll"
#endif

namespace {

std::wstring wide(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The library's exports, taken by name.
struct Exports {
    decltype(&FFM_GlobalInit) global_init;
    decltype(&FFM_DetectionClipInfo) detect;
    decltype(&QMWDeCoder_GetObjectType) get_object_type;
    decltype(&QMWDeCoder_PluginInit) plugin_init;
    decltype(&QMWDeCoder_PluginRelease) plugin_release;
    decltype(&FFM_TranscodeVideoFromImage) from_image;
};

template <typename F>
void take(HMODULE lib, const char *name, F &out) {
    out = reinterpret_cast<F>(reinterpret_cast<void *>(::GetProcAddress(lib, name)));
    ASSERT_NE(out, nullptr) << name;
}

void take_all(HMODULE lib, Exports &e) {
    take(lib, "FFM_GlobalInit", e.global_init);
    take(lib, "FFM_DetectionClipInfo", e.detect);
    take(lib, "QMWDeCoder_GetObjectType", e.get_object_type);
    take(lib, "QMWDeCoder_PluginInit", e.plugin_init);
    take(lib, "QMWDeCoder_PluginRelease", e.plugin_release);
    take(lib, "FFM_TranscodeVideoFromImage", e.from_image);
}

HMODULE load() { return ::LoadLibraryW(wide(FFM_WIN_LIBRARY_FILE).c_str()); }

std::string clip() {
    return media::make("windows_library_clip.avi",
                       "-f lavfi -i testsrc2=rate=10:duration=0.3:size=96x64 -c:v mpeg4");
}

// A recording in progress: the recorder holds the clip open for writing and
// lets others read it. The clip's information comes as for any other file;
// only a writer that lets nobody read keeps it out.
TEST(WindowsLibrary, AClipStillBeingRecordedIsProbed) {
    const HMODULE lib = load();
    ASSERT_NE(lib, nullptr) << ::GetLastError();
    Exports e{};
    take_all(lib, e);
    e.global_init();
    const std::string path = files::scratch_dir("windows_recording") + "/recording.avi";
    struct Case {
        const char *writer;
        DWORD share;
        int32_t result;
    };
    for (const Case &c : {Case{"shares reading", FILE_SHARE_READ, 1},
                          Case{"shares reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, 1},
                          Case{"shares nothing", 0, 0}}) {
        SCOPED_TRACE(c.writer);
        files::copy_file(clip(), path);
        const HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE, c.share, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();
        FFM_ClipInfo info{};
        EXPECT_EQ(e.detect(path.c_str(), &info), c.result);
        EXPECT_EQ(info.video_width, c.result ? 96 : 0);
        EXPECT_EQ(info.video_height, c.result ? 64 : 0);
        ::CloseHandle(writer);
    }
    ::FreeLibrary(lib);
}

// Bytes in use on every heap of the process.
SIZE_T heap_bytes_in_use() {
    HANDLE heaps[256];
    const DWORD n = ::GetProcessHeaps(256, heaps);
    SIZE_T total = 0;
    for (DWORD i = 0; i < n && i < 256; ++i) {
        PROCESS_HEAP_ENTRY entry{};
        if (!::HeapLock(heaps[i])) continue;
        while (::HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        ::HeapUnlock(heaps[i]);
    }
    return total;
}

// Open handles of the process, counted by asking about every handle value
// (GetProcessHandleCount is not kept up to date by every system).
long open_handles() {
    long n = 0;
    DWORD flags;
    for (ULONG_PTR h = 4; h < 0x10000; h += 4)
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++n;
    return n;
}

// TLS indexes this process can still take: the system has a fixed number.
long free_tls_indexes() {
    DWORD taken[2048];
    long n = 0;
    while (n < 2048 && (taken[n] = ::TlsAlloc()) != TLS_OUT_OF_INDEXES) ++n;
    for (long i = 0; i < n; ++i) ::TlsFree(taken[i]);
    return n;
}

// What one round of loading, using and unloading a library leaves behind in
// the process.
struct Growth {
    long heap, handles, tls;
};

template <typename Round>
Growth grows_by(int rounds, Round &&round) {
    // The first rounds settle what the process sets up once (the loader's and
    // the C runtime's own tables).
    for (int i = 0; i < 2; ++i) round();
    const SIZE_T heap0 = heap_bytes_in_use();
    const long handles0 = open_handles(), tls0 = free_tls_indexes();
    for (int i = 0; i < rounds; ++i) round();
    return Growth{static_cast<long>(heap_bytes_in_use()) - static_cast<long>(heap0),
                  open_handles() - handles0, tls0 - free_tls_indexes()};
}

// A host that scans its plug-ins loads each, asks it what it is, and unloads
// it; one that uses it initialises it and probes a clip too; and the library
// may meet an exception inside (a picture too large to hold, refused). The
// process must not grow with the number of rounds. The figures are printed
// beside those of a DLL of no content that imports the same system
// libraries: what the system's loader keeps for those is its own. Beyond
// that a few KiB in all are allowed for the heap, nothing for handles and TLS
// indexes (of which a process has a fixed number).
TEST(WindowsLibrary, LoadAndUnloadCyclesLeaveNothingBehind) {
    // The library in a folder of its own, with the raster library and the
    // parameter-record sibling beside it.
    const std::string dir = files::scratch_dir("windows_cycles");
    files::copy_file(FFM_WIN_LIBRARY_FILE, dir + "/ffmpeg.dll");
    files::copy_file(FFM_WIN_RASTER_FILE, dir + "/ZTRASTER.dll");
    files::copy_file(FFM_WIN_RECORD_DOUBLE, dir + "/ffmpeg-0.dll");
    const std::wstring library = wide(dir + "/ffmpeg.dll");
    const std::string path = clip(), out = dir + "/out.vob";
    constexpr int kRounds = 100;

    // The control in the same folder, so that the loader's bookkeeping of
    // both is of the same size.
    files::copy_file(FFM_WIN_CONTROL_MODULE, dir + "/control.dll");
    const std::wstring control = wide(dir + "/control.dll");
    const Growth base = grows_by(kRounds, [&] {
        const HMODULE m = ::LoadLibraryW(control.c_str());
        ASSERT_NE(m, nullptr) << ::GetLastError();
        EXPECT_TRUE(::FreeLibrary(m));
    });
    std::printf(
        "figures: %d load/unload cycles of a DLL of no content with the same system "
        "imports: heap %+ld bytes, handles %+ld, TLS indexes %+ld\n",
        kRounds, base.heap, base.handles, base.tls);

    enum class Use { scan, probe, exception };
    struct Case {
        const char *host;
        Use use;
    };
    for (const Case &c : {Case{"scans", Use::scan}, Case{"scans and probes", Use::probe},
                          Case{"meets an exception inside", Use::exception}}) {
        SCOPED_TRACE(c.host);
        const Growth g = grows_by(kRounds, [&] {
            const HMODULE lib = ::LoadLibraryW(library.c_str());
            ASSERT_NE(lib, nullptr) << ::GetLastError();
            Exports e{};
            take_all(lib, e);
            QMWDeCoderGUID type{};
            EXPECT_EQ(e.get_object_type(&type), &type);
            ASSERT_NE(e.plugin_init(), nullptr);
            if (c.use == Use::probe) {
                e.global_init();
                FFM_ClipInfo info{};
                EXPECT_EQ(e.detect(path.c_str(), &info), 1);
            } else if (c.use == Use::exception) {
                // 26000 x 26000 pixels of 24 bits: a valid bitmap of 1.9 GiB,
                // more than a 32-bit process can hold; the library's firewall
                // turns the allocation's exception into its failure result.
                EXPECT_EQ(e.from_image(out.c_str(), 26000, 26000, 1, 2, 3, nullptr, nullptr, 4), 0);
            }
            e.plugin_release();
            EXPECT_TRUE(::FreeLibrary(lib));
            EXPECT_EQ(::GetModuleHandleW(L"ffmpeg.dll"), nullptr) << "still loaded";
        });
        std::printf(
            "figures: %d load/unload cycles of ffmpeg.dll, a host that %s: heap %+ld "
            "bytes, handles %+ld, TLS indexes %+ld\n",
            kRounds, c.host, g.heap, g.handles, g.tls);
        EXPECT_LE(g.heap - base.heap, 4 * 1024);
        EXPECT_EQ(g.handles - base.handles, 0);
        EXPECT_EQ(g.tls - base.tls, 0);
    }
}

}  // namespace

// What reaches the raster library: a copy of the plug-in lies beside a
// recording ZT_BitBlt of the raster library's name, so its renders land in
// the recorder.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/plugin/blit_recorder.h"
#include "tests/plugin/host.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

#if !defined(FFM_BLIT_RECORDER_FILE) || !defined(FFM_STAND_IN_RASTER_FILE)
#  error "FFM_BLIT_RECORDER_FILE and FFM_STAND_IN_RASTER_FILE must name the raster libraries"
#endif

namespace {

struct Recorder {
    void *lib;
    ZtRecorderCountProc count;
    ZtRecorderLastProc last;
    ZtRecorderResetProc reset;
};

// The recorder beside the plug-in, held loaded by the test so that its
// records outlast each render's own load of it.
const Recorder &recorder() {
    static const Recorder r = [] {
        Recorder q{};
        q.lib = ::dlopen(FFM_BLIT_RECORDER_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!q.lib) throw std::runtime_error(std::string("recorder: ") + ::dlerror());
        q.count = reinterpret_cast<ZtRecorderCountProc>(::dlsym(q.lib, "zt_recorder_count"));
        q.last = reinterpret_cast<ZtRecorderLastProc>(::dlsym(q.lib, "zt_recorder_last"));
        q.reset = reinterpret_cast<ZtRecorderResetProc>(::dlsym(q.lib, "zt_recorder_reset"));
        if (!q.count || !q.last || !q.reset) throw std::runtime_error("recorder entry points");
        host::plugin();
        return q;
    }();
    return r;
}

class BlitOrder : public ::testing::Test {
  protected:
    const Recorder &rec = recorder();
    const host::Plugin &p = host::plugin();
    QMWDeCoderSlots s{};
    QMWDeCoderObj *object = nullptr;

    void SetUp() override {
        const QMWDeCoderDesc *d = p.plugin_init();
        ASSERT_NE(d, nullptr);
        s = d->slots;
        s.global_init();
        object = s.create_object();
        ASSERT_NE(object, nullptr);
        rec.reset();
    }
    void TearDown() override {
        EXPECT_EQ(s.destroy_object(object), 0);
        rec.reset();
        p.plugin_release();
    }
};

bool loaded(const char *file) {
    void *h = ::dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
}

// The plug-in does not link the raster library: it takes the one beside
// itself at each render. The stand-in in the build's library folder, which the
// plug-in was built beside, stays unloaded.
TEST_F(BlitOrder, RendersReachTheRasterLibraryBesideThePlugin) {
    EXPECT_EQ(::dlsym(host::plugin_handle(), "ZT_BitBlt"), nullptr);
    ASSERT_EQ(s.open_clip(object, host::utf16(host::make(host::clips()[1])).c_str()), 0);
    ASSERT_EQ(s.render_frame(object, 1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    EXPECT_EQ(rec.count(), 1);
    EXPECT_FALSE(loaded(FFM_STAND_IN_RASTER_FILE));
}

// Host values a2..a10 as the host passes them to the render slot.
struct HostValues {
    const char *name;
    intptr_t a[9];
};

const HostValues kHostValues[] = {
    {"small and distinct", {2, 3, 4, 5, 6, 7, 8, 9, 10}},
    // Values that use every bit of a pointer-sized argument, so truncation to
    // 32 bits on a 64-bit build shows too.
    {"full width",
     {INTPTR_MIN, INTPTR_MAX, -1, 0, static_cast<intptr_t>(UINTPTR_MAX / 3),
      static_cast<intptr_t>(UINTPTR_MAX / 5), 77, 88, static_cast<intptr_t>(UINTPTR_MAX / 7)}},
};

TEST_F(BlitOrder, RenderPassesTheHostValuesAndThePictureInOrder) {
    const std::string narrow = host::make(host::clips()[1]);
    const std::optional<host::Picture> grab = host::grab(narrow);
    ASSERT_TRUE(grab);
    ASSERT_EQ(s.open_clip(object, host::utf16(narrow).c_str()), 0);

    for (const HostValues &v : kHostValues) {
        SCOPED_TRACE(v.name);
        rec.reset();
        const intptr_t *a = v.a;  // a[0] is a2 ... a[8] is a10
        ASSERT_EQ(s.render_frame(object, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]), 0);
        ASSERT_EQ(rec.count(), 1);
        const ZtRecordedCall &call = *rec.last();

        const intptr_t expected_host[7] = {a[8], a[0], a[1], a[2], a[3], a[4], a[5]};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(call.host[i], expected_host[i]) << "argument " << i + 1;
        EXPECT_NE(call.source, nullptr);
        const int32_t w = grab->width, h = grab->height;
        const int32_t expected_numbers[8] = {0, 0, w, h, w, h, 1, 0};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(call.numbers[i], expected_numbers[i]) << "argument " << i + 9;

        ASSERT_EQ(call.pixel_bytes, grab->bgra.size());
        EXPECT_EQ(0, std::memcmp(call.pixels, grab->bgra.data(), call.pixel_bytes));
    }
}

TEST_F(BlitOrder, NoBlitWithoutAPicture) {
    // Never opened: the slot fails before decoding anything.
    EXPECT_EQ(s.render_frame(object, 1, 2, 3, 4, 5, 6, 7, 8, 9), 1);
    EXPECT_EQ(rec.count(), 0);

    // Opened, but the file has gone since: nothing to draw, and no call.
    const std::string file = files::scratch_dir("plugin_blit_gone") + "/clip.avi";
    std::filesystem::copy_file(host::make(host::clips()[1]), file);
    ASSERT_EQ(s.open_clip(object, host::utf16(file).c_str()), 0);
    std::filesystem::remove(file);
    EXPECT_EQ(s.render_frame(object, 1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    EXPECT_EQ(rec.count(), 0);
}

}  // namespace

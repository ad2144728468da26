// Clip objects as a host drives them: created, opened by UTF-16 paths,
// rendered into the host's own picture through the raster library, destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/plugin/host.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"

namespace {

using host::Picture;
using host::read_at;
namespace off = host::offsets;
namespace fs = std::filesystem;

// Canvases start filled with this byte, so any byte a render leaves alone can be told from one it
// wrote with another value.
constexpr uint8_t kSentinel = 0xA5;
// Values for the host words the plug-in must leave alone.
constexpr uint32_t kHostMark = 0x5EC0DE11;

// The host's destination picture: BGRA rows of `stride` bytes, described to
// the raster library by the render slot's host values.
struct Canvas {
    int32_t width, height;
    intptr_t stride;
    std::vector<uint8_t> bytes;
    // Row padding is in bytes, not pixels, and belongs to the buffer: Canvas(64, 48) has a stride
    // of 256 and holds 12288 bytes, while a padding of 12 makes the stride 268. The members are
    // initialised in declaration order, so `stride` is ready when `bytes` is sized from it.
    Canvas(int32_t w, int32_t h, intptr_t row_padding = 0)
        : width(w),
          height(h),
          stride(w * 4 + row_padding),
          bytes(static_cast<size_t>(stride) * h, kSentinel) {}
    // Looks at the row padding as well as the pixels, so a write past the end of a row counts as a
    // touch.
    bool untouched() const {
        for (uint8_t b : bytes)
            if (b != kSentinel) return false;
        return true;
    }
};

// What the canvas must hold after drawing `pic` at (x, y): the picture's
// pixels where they fall inside the canvas, the sentinel everywhere else.
std::vector<uint8_t> expected_drawing(const Canvas &c, const Picture &pic, int x, int y) {
    // Starting from the sentinel makes the padding and the uncovered pixels part of the
    // comparison, so a stray write fails it just as a wrong pixel does.
    std::vector<uint8_t> out(c.bytes.size(), kSentinel);
    for (int py = 0; py < pic.height; ++py)
        for (int px = 0; px < pic.width; ++px) {
            const int dx = x + px, dy = y + py;
            // Clipping is done pixel by pixel: with the picture at (-6, -4), its pixel (5, 4)
            // would land at x = -1 and is skipped, while pixel (6, 4) lands on canvas pixel (0,
            // 0).
            if (dx < 0 || dy < 0 || dx >= c.width || dy >= c.height) continue;
            // The destination row advances by the canvas stride, the source row by the packed
            // picture width, so the two offsets agree only for an unpadded canvas of the picture's
            // width at (0, 0).
            std::memcpy(&out[static_cast<size_t>(dy * c.stride + dx * 4)],
                        &pic.bgra[static_cast<size_t>((py * pic.width + px) * 4)], 4);
        }
    return out;
}

// Follows two pointers: the object holds the address of a cell, and the cell holds the address of
// the text. The result is null both when the cell is missing and when it is empty, so a test that
// cares about the difference has to check the cell itself. The pointer returned is the object's
// own text, not a copy.
const char16_t *path_of(const QMWDeCoderObj *o) {
    char16_t **cell = read_at<char16_t **>(o, off::kObjPathCell);
    return cell ? *cell : nullptr;
}

// Dereferences the block pointer unchecked, so the object must be non-null and have its block.
const QMWDeCoderMediaInfo &info_of(const QMWDeCoderObj *o) {
    return *read_at<const QMWDeCoderMediaInfo *>(o, off::kObjInfo);
}

// Compares the block byte by byte, so the reserved and unnamed words count too, not just the size
// fields.
bool all_zero(const QMWDeCoderMediaInfo &info) {
    const auto *b = reinterpret_cast<const uint8_t *>(&info);
    for (size_t i = 0; i < sizeof info; ++i)
        if (b[i]) return false;
    return true;
}

std::u16string fixture_path(const std::string &narrow) { return host::utf16(narrow); }

// Brackets each test with descriptor and media library set-up and tear-down, and wraps the slots
// the tests call. Clip objects are locals of the test body, so their deleter runs before TearDown
// shuts the media libraries down; an Object kept as a fixture member would be destroyed after
// that.
class ClipObjects : public ::testing::Test {
  protected:
    const host::Plugin &p = host::plugin();
    QMWDeCoderSlots s{};

    void SetUp() override {
        const QMWDeCoderDesc *d = p.plugin_init();
        ASSERT_NE(d, nullptr);
        // The slot table is copied by value, so calls through `s` don't read the descriptor and
        // still work once it has been released.
        s = d->slots;
        ASSERT_EQ(s.global_init(), 0);  // the media libraries, before any open
    }
    void TearDown() override {
        EXPECT_EQ(s.global_deinit(), 0);
        p.plugin_release();
    }

    // Carries the slot's function pointer because a unique_ptr deleter has no access to the
    // fixture. unique_ptr skips the deleter for a null pointer, so a failed creation doesn't lead
    // to a destroy call.
    struct Destroy {
        QMWDeCoderDestroyProc destroy;
        void operator()(QMWDeCoderObj *o) const { EXPECT_EQ(destroy(o), 0); }
    };
    using Object = std::unique_ptr<QMWDeCoderObj, Destroy>;

    Object create() {
        Object o(s.create_object(), Destroy{s.destroy_object});
        // An EXPECT, since the ASSERT macros return without a value and so can't be used in a
        // function that returns one. Callers may therefore receive null.
        EXPECT_NE(o, nullptr);
        return o;
    }
    int32_t open(QMWDeCoderObj *o, const std::u16string &path) {
        return s.open_clip(o, path.c_str());
    }
    // Draws at (x, y); a8 and a9 carry values no raster call may see.
    int32_t render(QMWDeCoderObj *o, Canvas &c, intptr_t x = 0, intptr_t y = 0) {
        return s.render_frame(o, x, y, c.width, c.height, c.stride, 4, -8, -9,
                              reinterpret_cast<intptr_t>(c.bytes.data()));
    }
};

// ---- Creation and destruction ----------------------------------------------

TEST_F(ClipObjects, CreatedObjectIsEmpty) {
    Object o = create();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(read_at<uint32_t>(o.get(), 0), 0x100u);
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t *>(o.get()) + off::kObjGuid,
                             host::kObjectTypeBytes, 16));
    // A new object already owns its path cell; only the text pointer inside it is null.
    ASSERT_NE(read_at<char16_t **>(o.get(), off::kObjPathCell), nullptr);
    EXPECT_EQ(path_of(o.get()), nullptr);
    ASSERT_NE(read_at<const void *>(o.get(), off::kObjInfo), nullptr);
    EXPECT_TRUE(all_zero(info_of(o.get())));
    // Destroying it (in the deleter) frees object, cell and block: the
    // sanitizer build reports any of them left behind.
}

TEST_F(ClipObjects, DestroyOfNullReturnsOne) { EXPECT_EQ(s.destroy_object(nullptr), 1); }

// ---- Opening ------------------------------------------------------------------

TEST_F(ClipObjects, OpenPublishesTheVideoSizeAndKeepsThePath) {
    for (const host::Clip &clip : host::clips()) {
        SCOPED_TRACE(clip.file);
        const std::u16string path = fixture_path(host::make(clip));
        Object o = create();
        // Host words of the object and unnamed words of the block are the
        // host's: an open must not touch them.
        std::memcpy(reinterpret_cast<uint8_t *>(o.get()) + off::kObjWord20, &kHostMark, 4);
        std::memcpy(reinterpret_cast<uint8_t *>(o.get()) + off::kObjWord28, &kHostMark, 4);
        // The reference is taken before the open and read after it, so the checks below require
        // the open to fill the existing block in place.
        QMWDeCoderMediaInfo &info = *o->info;
        info.word_20 = static_cast<int32_t>(kHostMark);
        for (int32_t &w : info.reserved) w = static_cast<int32_t>(kHostMark);

        ASSERT_EQ(open(o.get(), path), 0);
        // The first five values are the same for every clip; only the width and height below
        // follow the clip.
        EXPECT_EQ(info.size, 96);
        EXPECT_EQ(info.word_4, 256);
        EXPECT_EQ(info.word_8, 64);
        EXPECT_EQ(info.word_12, 256);
        EXPECT_EQ(info.word_16, 0);
        EXPECT_EQ(info.width, clip.width);
        EXPECT_EQ(info.height, clip.height);
        EXPECT_EQ(info.word_20, static_cast<int32_t>(kHostMark));
        for (int32_t w : info.reserved) EXPECT_EQ(w, static_cast<int32_t>(kHostMark));
        EXPECT_EQ(read_at<uint32_t>(o.get(), off::kObjWord20), kHostMark);
        EXPECT_EQ(read_at<uint32_t>(o.get(), off::kObjWord28), kHostMark);

        // The object's own copy of the path, not the host's string.
        ASSERT_NE(path_of(o.get()), nullptr);
        EXPECT_NE(path_of(o.get()), path.c_str());
        EXPECT_EQ(std::u16string(path_of(o.get())), path);
    }
}

// Paths that no open can take.
struct BadPath {
    const char *name;
    // A function rather than a string, so the fixture files are made when a case runs and not when
    // the table is built.
    std::function<std::u16string()> path;  // not called for `null_path`
    bool null_path;
};

const std::vector<BadPath> &bad_paths() {
    static const std::vector<BadPath> cases = {
        {"null path", nullptr, true},
        {"missing file", [] { return fixture_path(files::media_dir() + "/no-such-clip.mp4"); },
         false},
        {"empty file", [] { return fixture_path(host::make_empty()); }, false},
        {"not a media file", [] { return fixture_path(host::make_text()); }, false},
        {"audio only", [] { return fixture_path(host::make_audio_only()); }, false},
        // An unpaired surrogate has no narrow form.
        {"unpaired surrogate",
         [] { return fixture_path(files::media_dir() + "/bad-") + u'\xD800' + u".mp4"; }, false},
    };
    return cases;
}

int32_t open_bad(const QMWDeCoderSlots &s, QMWDeCoderObj *o, const BadPath &bad) {
    // This case has to come first: its `path` is an empty std::function, and calling that would
    // throw.
    if (bad.null_path) return s.open_clip(o, nullptr);
    const std::u16string path = bad.path();
    return s.open_clip(o, path.c_str());
}

TEST_F(ClipObjects, FailedOpenLeavesAnEmptyObjectEmpty) {
    // The path is a good one here, so the failure can come only from the null object.
    EXPECT_EQ(open(nullptr, fixture_path(host::make(host::clips()[0]))), 1);
    for (const BadPath &bad : bad_paths()) {
        SCOPED_TRACE(bad.name);
        Object o = create();
        EXPECT_EQ(open_bad(s, o.get(), bad), 1);
        EXPECT_EQ(path_of(o.get()), nullptr);
        EXPECT_TRUE(all_zero(info_of(o.get())));
    }
}

// An open has to succeed completely before it replaces anything: after each failure the same
// object must still hold the second clip's path and size.
TEST_F(ClipObjects, ReopenReplacesPathAndSizeAFailedOneKeepsThem) {
    const host::Clip &first = host::clips()[0], &second = host::clips()[1];
    // With equal widths, a size left over from the first clip would go unnoticed.
    ASSERT_NE(first.width, second.width);
    const std::u16string first_path = fixture_path(host::make(first));
    const std::u16string second_path = fixture_path(host::make(second));

    Object o = create();
    ASSERT_EQ(open(o.get(), first_path), 0);
    ASSERT_EQ(open(o.get(), second_path), 0);
    EXPECT_EQ(std::u16string(path_of(o.get())), second_path);
    EXPECT_EQ(o->info->width, second.width);
    EXPECT_EQ(o->info->height, second.height);

    // The pointer is compared as well as the text, so a failed open may not even swap the stored
    // path for an equal copy.
    const char16_t *kept = path_of(o.get());
    for (const BadPath &bad : bad_paths()) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(open_bad(s, o.get(), bad), 1);
        EXPECT_EQ(path_of(o.get()), kept);
        EXPECT_EQ(std::u16string(path_of(o.get())), second_path);
        EXPECT_EQ(o->info->width, second.width);
        EXPECT_EQ(o->info->height, second.height);
    }
}

// ---- Rendering --------------------------------------------------------------

TEST_F(ClipObjects, RenderDrawsTheGrabbedFirstFrameByteForByte) {
    for (const host::Clip &clip : host::clips()) {
        SCOPED_TRACE(clip.file);
        const std::string narrow = host::make(clip);
        const std::optional<Picture> grab = host::grab(narrow);
        ASSERT_TRUE(grab);
        ASSERT_EQ(grab->width, clip.width);
        ASSERT_EQ(grab->height, clip.height);

        Object o = create();
        ASSERT_EQ(open(o.get(), fixture_path(narrow)), 0);
        // Without row padding the canvas has the same layout as the packed grab, which allows the
        // whole buffers to be compared directly.
        Canvas canvas(o->info->width, o->info->height);
        ASSERT_EQ(render(o.get(), canvas), 0);
        EXPECT_TRUE(canvas.bytes == grab->bgra);

        // And the picture really is the clip's first frame, as ffmpeg itself
        // decodes it (colour conversion may differ slightly).
        const std::vector<uint8_t> reference = media::decode_raw(narrow, "", "bgra");
        ASSERT_EQ(reference.size(), canvas.bytes.size());
        // The match with the one-call grab is exact; this one is a mean over the picture, and it
        // guards against both drawing the same wrong frame.
        EXPECT_LT(pictures::difference(canvas.bytes, reference).mean, 4.0);
    }
}

// Where the host asks for the picture. Every value differs from the others,
// so a host value passed in the wrong place draws somewhere else.
struct Placement {
    const char *name;
    int extra_width, extra_height;  // canvas size minus picture size
    int row_padding;                // bytes after each canvas row
    int x, y;
};

// The margins follow from size and position. The inset picture leaves 23 - 7 = 16 columns free on
// its right and 17 - 11 = 6 rows below. At (-6, -4) it loses 6 columns and 4 rows. In the smaller
// canvas it loses 41 + 13 = 54 columns and 37 + 9 = 46 rows. The last case lies outside only while
// the canvas, 10 pixels wider than the clip, is at most 400 wide.
const Placement kPlacements[] = {
    {"inset, padded rows", 23, 17, 12, 7, 11},
    {"cut at the top and left", 3, 5, 0, -6, -4},
    {"cut at the bottom and right", -41, -37, 8, 13, 9},
    {"wholly outside", 10, 10, 4, 400, 2},
};

TEST_F(ClipObjects, RenderDrawsWhereTheHostValuesSay) {
    const std::string narrow = host::make(host::clips()[0]);
    const std::optional<Picture> grab = host::grab(narrow);
    ASSERT_TRUE(grab);
    Object o = create();
    ASSERT_EQ(open(o.get(), fixture_path(narrow)), 0);
    for (const Placement &pl : kPlacements) {
        SCOPED_TRACE(pl.name);
        Canvas canvas(grab->width + pl.extra_width, grab->height + pl.extra_height, pl.row_padding);
        // Success is expected even when no pixel falls inside the canvas.
        ASSERT_EQ(render(o.get(), canvas, pl.x, pl.y), 0);
        EXPECT_TRUE(canvas.bytes == expected_drawing(canvas, *grab, pl.x, pl.y));
    }
}

TEST_F(ClipObjects, RenderWithoutOpenedPathReturnsOneAndDrawsNothing) {
    struct Case {
        const char *name;
        bool null_object;
        bool without_cell;  // the host cleared the path cell pointer
        // Null when the case makes no attempt to open.
        const char *failed_open;
    };
    const Case cases[] = {
        {"never opened", false, false, nullptr},
        {"only failed opens", false, false, "no-such-clip.mp4"},
        {"null object", true, false, nullptr},
        {"no path cell", false, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Object o = create();
        if (c.failed_open) {
            ASSERT_EQ(open(o.get(), fixture_path(files::media_dir() + "/" + c.failed_open)), 1);
        }
        // Kept so that the cell can be put back before the object is destroyed.
        char16_t **cell = o->path_cell;
        if (c.without_cell) o->path_cell = nullptr;
        Canvas canvas(64, 48);
        // The checks from here on are EXPECTs, which carry on after a failure, so the restoring
        // line below is still reached.
        EXPECT_EQ(render(c.null_object ? nullptr : o.get(), canvas), 1);
        EXPECT_TRUE(canvas.untouched());
        o->path_cell = cell;
    }
}

// Unlike an object without an opened path, which makes the render return 1, one whose file has
// gone bad returns 0 and leaves the canvas alone. A host can't tell from the result that nothing
// was drawn.
TEST_F(ClipObjects, RenderOfAFileThatNoLongerDecodesDrawsNothing) {
    struct Case {
        const char *name;
        std::function<void(const std::string &)> spoil;
    };
    const Case cases[] = {
        {"deleted", [](const std::string &f) { fs::remove(f); }},
        {"emptied", [](const std::string &f) { files::write_file(f, ""); }},
        {"not media any more", [](const std::string &f) { files::write_file(f, "text\n"); }},
    };
    const std::string dir = files::scratch_dir("plugin_spoiled");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/clip.mp4";
        // Overwriting is needed because the cases share one file name, and two of them leave a
        // spoiled file behind.
        fs::copy_file(host::make(host::clips()[0]), file, fs::copy_options::overwrite_existing);
        Object o = create();
        ASSERT_EQ(open(o.get(), fixture_path(file)), 0);
        c.spoil(file);
        // The size still comes from the block filled by the open, although the file can no longer
        // supply it.
        Canvas canvas(o->info->width, o->info->height);
        EXPECT_EQ(render(o.get(), canvas), 0);
        EXPECT_TRUE(canvas.untouched());
    }
}

TEST_F(ClipObjects, EveryRenderReadsTheFileAfresh) {
    const host::Clip &a = host::clips()[0], &b = host::clips()[1];
    const std::string file = files::scratch_dir("plugin_afresh") + "/clip.mp4";
    fs::copy_file(host::make(a), file);
    Object o = create();
    ASSERT_EQ(open(o.get(), fixture_path(file)), 0);

    // Large enough for either clip, so neither drawing is cut and the rest must stay sentinel.
    Canvas canvas(std::max(a.width, b.width), std::max(a.height, b.height));
    ASSERT_EQ(render(o.get(), canvas), 0);
    EXPECT_TRUE(canvas.bytes == expected_drawing(canvas, *host::grab(host::make(a)), 0, 0));

    // Another clip under the same name: the next render shows it.
    fs::copy_file(host::make(b), file, fs::copy_options::overwrite_existing);
    // A fresh canvas keeps the first clip's pixels out of the second comparison. The object isn't
    // reopened, so the new picture and its size have to come from the file at render time.
    Canvas again(canvas.width, canvas.height);
    ASSERT_EQ(render(o.get(), again), 0);
    EXPECT_TRUE(again.bytes == expected_drawing(again, *host::grab(host::make(b)), 0, 0));
}

TEST_F(ClipObjects, ObjectsOutliveTheDescriptor) {
    const std::string narrow = host::make(host::clips()[0]);
    Object o = create();
    // TearDown releases once more, which is harmless without a descriptor. The open, the render
    // and the final destroy all happen after this release.
    p.plugin_release();  // the slots are plain functions: they stay usable
    ASSERT_EQ(open(o.get(), fixture_path(narrow)), 0);
    Canvas canvas(o->info->width, o->info->height);
    ASSERT_EQ(render(o.get(), canvas), 0);
    EXPECT_TRUE(canvas.bytes == host::grab(narrow)->bgra);
}

}  // namespace

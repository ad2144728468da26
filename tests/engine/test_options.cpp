// The easy object's options and the pictures they make, seen from inside.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/ffm_object.h"
#include "engine/ffm_rotate.h"
#include "tests/support/easy_obj.h"

namespace {

// The value is either a plain number or an address cast to intptr_t, depending on the option code.
int32_t set(FFM_EasyObj *o, int32_t code, intptr_t v) { return FFM_easySetOpt(o, code, v); }

// The array ends with this function, so the option has to read both numbers during the call and
// must not keep the address.
int32_t set_size(FFM_EasyObj *o, int32_t w, int32_t h) {
    const int32_t size[2] = {w, h};
    return set(o, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size));
}

// Every byte is compared, padding included, so zeroing the members alone would not be enough.
// Cleanup must also work on an object on which no option was ever set.
TEST(EasyObject, StartsZeroAndReleasesAtOnce) {
    FFM_EasyObj *o = FFM_easyInit();
    ASSERT_NE(o, nullptr);
    const auto *bytes = reinterpret_cast<const unsigned char *>(o);
    for (size_t i = 0; i < sizeof *o; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(FFM_easyCleanup(o), 0);
}

TEST(Pictures, PackedBgraLayout) {
    AVFrame *p = prvFFM_AllocPicture(FFM_PIXFMT_BGRA, 640, 480);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->linesize[0], 2560);
    EXPECT_EQ(p->format, AV_PIX_FMT_BGRA);
    // One buffer of 1,228,800 bytes (ASan checks the bounds of the last byte).
    p->data[0][640 * 480 * 4 - 1] = 1;
    // Takes the address of the pointer so that it can set it to null after freeing, which keeps
    // the caller from using the picture again.
    prvFFM_FreePicture(&p);
    EXPECT_EQ(p, nullptr);
}

TEST(Pictures, PlanesFollowEachOtherWithoutGaps) {
    AVFrame *p = prvFFM_AllocPicture(FFM_PIXFMT_YUV444P, 6, 4);
    ASSERT_NE(p, nullptr);
    // With one byte per sample and no padding at the row ends, each 6x4 plane takes 24 bytes, so
    // the third starts at 48.
    EXPECT_EQ(p->data[1] - p->data[0], 24);
    EXPECT_EQ(p->data[2] - p->data[0], 48);
    EXPECT_EQ(p->linesize[1], 6);
    prvFFM_FreePicture(&p);

    p = prvFFM_AllocPicture(FFM_PIXFMT_YUV420P, 7, 5);  // odd size: chroma rounds up
    ASSERT_NE(p, nullptr);
    // The 7x5 luma plane takes 35 bytes. Halving and rounding up gives chroma planes of 4x3, 12
    // bytes each.
    EXPECT_EQ(p->data[1] - p->data[0], 35);
    EXPECT_EQ(p->linesize[1], 4);
    EXPECT_EQ(p->data[2] - p->data[1], 4 * 3);
    prvFFM_FreePicture(&p);
}

TEST(Pictures, InvalidRequestsGiveNull) {
    EXPECT_EQ(prvFFM_AllocPicture(FFM_PIXFMT_BGRA, 0, 480), nullptr);
    EXPECT_EQ(prvFFM_AllocPicture(FFM_PIXFMT_BGRA, 640, 0), nullptr);
    EXPECT_EQ(prvFFM_AllocPicture(FFM_PIXFMT_BGRA, -2, 4), nullptr);
    EXPECT_EQ(prvFFM_AllocPicture(15, 16, 16), nullptr);  // a hardware-only number
    EXPECT_EQ(prvFFM_AllocPicture(99, 16, 16), nullptr);
    // Freeing accepts both a pointer that is already null and a null address, so release code
    // needs no checks of its own.
    AVFrame *none = nullptr;
    prvFFM_FreePicture(&none);
    prvFFM_FreePicture(nullptr);
}

// The object is malloc'ed and zero-filled, then constructed in place: its
// all-zero state is what construction gives.
TEST(Options, FreshObjectIsAllZeroBytes) {
    auto o = media::new_obj();
    ASSERT_NE(o, nullptr);
    const auto *bytes = reinterpret_cast<const unsigned char *>(o.get());
    // Counted over the whole object instead of stopping at the first hit, so a failure tells how
    // many bytes are off.
    size_t nonzero = 0;
    for (size_t i = 0; i < sizeof(FFM_EasyObj); ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

TEST(Options, RefusedCodesTouchNothing) {
    auto o = media::new_obj();
    // A byte copy of the whole object, so a refused code that changed any field, even one this
    // test does not name, would be found.
    unsigned char before[sizeof(FFM_EasyObj)];
    std::memcpy(before, o.get(), sizeof before);
    for (int32_t code : {6, 7, 11, 12, 100, -1, INT32_MIN})
        EXPECT_EQ(set(o.get(), code, 12345), 1) << code;
    EXPECT_EQ(std::memcmp(before, o.get(), sizeof before), 0);
    // The code itself is accepted elsewhere, so the 1 here comes from the null object.
    EXPECT_EQ(FFM_easySetOpt(nullptr, FFM_OPT_RESERVED4, 0), 1);
}

TEST(Options, StoredFlagsAndReservedOption) {
    auto o = media::new_obj();
    EXPECT_EQ(set(o.get(), FFM_OPT_RESERVED4, 77), 0);
    EXPECT_EQ(set(o.get(), FFM_OPT_TRANSCODE, 1), 0);
    EXPECT_EQ(set(o.get(), FFM_OPT_ENCODE, 3), 0);
    EXPECT_EQ(o->transcode, 1);
    // The flag is stored as given and not reduced to 0 or 1.
    EXPECT_EQ(o->encode, 3);
    EXPECT_EQ(set(o.get(), FFM_OPT_ENCODE, 0), 0);  // so that release skips the encoder side
}

// A picture needs both a format and a size. Setting the format alone succeeds without making one,
// and the size that follows makes it at 640 * 4 = 2560 bytes a row.
TEST(Options, OutputPictureFollowsFormatThenSize) {
    auto o = media::new_obj();
    EXPECT_EQ(set(o.get(), FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA), 0);
    EXPECT_EQ(o->dec.out_picture, nullptr);  // size still 0
    EXPECT_EQ(set_size(o.get(), 640, 480), 0);
    ASSERT_NE(o->dec.out_picture, nullptr);
    EXPECT_EQ(o->dec.out_picture->width, 640);
    EXPECT_EQ(o->dec.out_picture->linesize[0], 2560);
    // Remade many times: each remake frees the previous picture (ASan's leak
    // check fails the sanitizer run otherwise).
    for (int i = 0; i < 50; ++i) EXPECT_EQ(set_size(o.get(), 640, 480), 0);
    EXPECT_EQ(set_size(o.get(), 0, 480), 0);  // no picture can be made: still 0
    // The earlier picture must not stay behind, as it would no longer match the size that was set.
    EXPECT_EQ(o->dec.out_picture, nullptr);
}

TEST(Options, RotationPictureSizes) {
    auto o = media::new_obj();
    set(o.get(), FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA);
    // Format and size are set first because the rotation picture takes its dimensions from them.
    // Quarter turns swap the sides, 640x480 becoming 480x640. Mode 0 gets a picture too, but no
    // routine.
    set_size(o.get(), 640, 480);
    struct Case {
        int32_t mode;
        int32_t w, h;
        prvFFM_RotateFn fn;
    } cases[] = {
        {0, 640, 480, nullptr},
        {1, 480, 640, prvFFM_RotateLeft90},
        {2, 640, 480, prvFFM_Rotate180},
        {3, 480, 640, prvFFM_RotateRight90},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(set(o.get(), FFM_OPT_ROTATE, c.mode), 0);
        // ASSERT, since the lines below dereference the picture.
        ASSERT_NE(o->dec.rot_picture, nullptr) << c.mode;
        EXPECT_EQ(o->dec.rot_picture->width, c.w) << c.mode;
        EXPECT_EQ(o->dec.rot_picture->height, c.h) << c.mode;
        EXPECT_EQ(o->dec.rotate_fn, c.fn) << c.mode;
    }
    // Not a rotation: no picture, the routine stays, the result is still 0.
    set(o.get(), FFM_OPT_ROTATE, 1);
    // Mode 1 was set just before so that there is a known routine to find unchanged afterwards.
    // The number 7 is stored all the same, so o->rotate by itself does not prove that a rotation
    // is set up.
    EXPECT_EQ(set(o.get(), FFM_OPT_ROTATE, 7), 0);
    EXPECT_EQ(o->dec.rot_picture, nullptr);
    EXPECT_EQ(o->dec.rotate_fn, prvFFM_RotateLeft90);
    EXPECT_EQ(o->rotate, 7);
    EXPECT_EQ(set(o.get(), FFM_OPT_ROTATE, -1), 0);
    EXPECT_EQ(o->dec.rot_picture, nullptr);
}

TEST(Options, EncoderRecordIsCopiedAndMakesItsPicture) {
    auto o = media::new_obj();
    // The values are given by position, so they must follow the order of the record's fields.
    FFM_EncParam p{0, 400000, 320, 240, FFM_PIXFMT_YUV420P, 25, 12, 0, 5};
    EXPECT_EQ(set(o.get(), FFM_OPT_ENC_PARAM, reinterpret_cast<intptr_t>(&p)), 0);
    p.width = 1;  // the object keeps its own copy
    EXPECT_EQ(o->encparam.width, 320);
    EXPECT_EQ(o->encparam.qscale, 5);
    ASSERT_NE(o->enc.enc_picture, nullptr);
    EXPECT_EQ(o->enc.enc_picture->width, 320);
    // The luma plane takes 320 * 240 = 76800 bytes, and the first chroma plane starts right behind
    // it.
    EXPECT_EQ(o->enc.enc_picture->data[1] - o->enc.enc_picture->data[0], 320 * 240);
}

TEST(Options, PathsMustKeepTheirTerminator) {
    auto o = media::new_obj();
    // 511 characters and the terminator make 512 bytes, the longest path accepted. One more
    // character is refused as a whole and not cut short, so inputfile is still empty at the end.
    const std::string ok(511, 'a'), too_long(512, 'a');
    EXPECT_EQ(set(o.get(), FFM_OPT_OUTPUT_FILE, reinterpret_cast<intptr_t>(ok.c_str())), 0);
    EXPECT_STREQ(o->outputfile, ok.c_str());
    EXPECT_EQ(set(o.get(), FFM_OPT_OUTPUT_FILE, reinterpret_cast<intptr_t>(too_long.c_str())), 1);
    EXPECT_EQ(set(o.get(), FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(too_long.c_str())), 1);
    EXPECT_EQ(set(o.get(), FFM_OPT_INPUT_FILE, 0), 1);
    EXPECT_EQ(o->inputfile[0], 0);
}

}  // namespace

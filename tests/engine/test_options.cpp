// The easy object's options and the pictures they make, seen from inside.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/ffm_object.h"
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

TEST(EasyObject, StartsWithNothingSetAndReleasesAtOnce) {
    FFM_EasyObj *o = FFM_easyInit();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->inputfile[0], 0);
    EXPECT_EQ(o->outputfile[0], 0);
    EXPECT_EQ(o->encode, 0);
    EXPECT_EQ(o->transcode, 0);
    EXPECT_EQ(o->out_width, 0);
    EXPECT_EQ(o->rotate, 0);
    EXPECT_EQ(o->progress_cb, nullptr);
    EXPECT_FALSE(o->input.has_container());
    EXPECT_FALSE(o->output.was_opened());
    EXPECT_EQ(FFM_easyCleanup(o), 0);
}

TEST(Pictures, PackedBgraLayout) {
    ffm::FramePtr p(prvFFM_AllocPicture(FFM_PIXFMT_BGRA, 640, 480));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->linesize[0], 2560);
    EXPECT_EQ(p->format, AV_PIX_FMT_BGRA);
    // One reference-counted buffer of 1,228,800 bytes and the scaler's slack
    // (ASan checks the bounds of the last byte); freeing the frame frees it.
    ASSERT_NE(p->buf[0], nullptr);
    EXPECT_EQ(p->buf[1], nullptr);
    EXPECT_GE(p->buf[0]->size, size_t{640 * 480 * 4});
    EXPECT_EQ(p->data[0], p->buf[0]->data);
    p->data[0][640 * 480 * 4 - 1] = 1;
}

TEST(Pictures, PlanesFollowEachOtherWithoutGaps) {
    ffm::FramePtr p(prvFFM_AllocPicture(FFM_PIXFMT_YUV444P, 6, 4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data[1] - p->data[0], 24);
    EXPECT_EQ(p->data[2] - p->data[0], 48);
    EXPECT_EQ(p->linesize[1], 6);

    p.reset(prvFFM_AllocPicture(FFM_PIXFMT_YUV420P, 7, 5));  // odd size: chroma rounds up
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data[1] - p->data[0], 35);
    EXPECT_EQ(p->linesize[1], 4);
    EXPECT_EQ(p->data[2] - p->data[1], 4 * 3);
}

TEST(Pictures, InvalidRequestsGiveNull) {
    EXPECT_EQ(prvFFM_AllocPicture(FFM_PIXFMT_BGRA, 0, 480), nullptr);
    EXPECT_EQ(prvFFM_AllocPicture(FFM_PIXFMT_BGRA, 640, 0), nullptr);
    EXPECT_EQ(prvFFM_AllocPicture(FFM_PIXFMT_BGRA, -2, 4), nullptr);
    EXPECT_EQ(prvFFM_AllocPicture(15, 16, 16), nullptr);  // a hardware-only number
    EXPECT_EQ(prvFFM_AllocPicture(99, 16, 16), nullptr);
}

TEST(Options, RefusedCodesTouchNothing) {
    auto o = media::new_obj();
    o->out_width = 5;  // a setting to watch
    for (int32_t code : {6, 7, 11, 12, 100, -1, INT32_MIN})
        EXPECT_EQ(set(o.get(), code, 12345), 1) << code;
    EXPECT_EQ(o->out_width, 5);
    EXPECT_EQ(o->out_pixfmt, 0);
    EXPECT_EQ(o->rotate, 0);
    EXPECT_EQ(o->transcode, 0);
    EXPECT_EQ(o->encode, 0);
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

// The output options store their values only; the pictures they describe
// are made by the first read, so that no picture is made that nobody fills.
TEST(Options, OutputOptionsStoreTheirValues) {
    auto o = media::new_obj();
    EXPECT_EQ(set(o.get(), FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA), 0);
    EXPECT_EQ(set_size(o.get(), 640, 480), 0);
    EXPECT_EQ(set(o.get(), FFM_OPT_ROTATE, 3), 0);
    const ffm::OutputSettings s = o->read_settings();
    EXPECT_EQ(s.pixfmt, FFM_PIXFMT_BGRA);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.rotate, 3);
    // Not a rotation: stored all the same, the result is still 0.
    EXPECT_EQ(set(o.get(), FFM_OPT_ROTATE, 7), 0);
    EXPECT_EQ(o->rotate, 7);
    EXPECT_EQ(set(o.get(), FFM_OPT_ROTATE, -1), 0);
    EXPECT_EQ(o->rotate, -1);
    EXPECT_EQ(set(o.get(), FFM_OPT_OUT_SIZE, 0), 0);  // no pair: the size stays
    EXPECT_EQ(o->out_width, 640);
}

TEST(Options, EncoderRecordIsCopied) {
    auto o = media::new_obj();
    FFM_EncParam p{0, 400000, 320, 240, FFM_PIXFMT_YUV420P, 25, 12, 0, 5};
    EXPECT_EQ(set(o.get(), FFM_OPT_ENC_PARAM, reinterpret_cast<intptr_t>(&p)), 0);
    p.width = 1;  // the object keeps its own copy
    EXPECT_EQ(o->encparam.width, 320);
    EXPECT_EQ(o->encparam.qscale, 5);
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

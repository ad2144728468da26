/* Layout checks of the plug-in records the host reads and writes. Plain C or
 * C++; also compiled in a 32-bit build by the tests, where every offset must
 * be the one the host expects. A 64-bit build keeps the field order with
 * natural alignment; its offsets are pinned too, so that a reordered field
 * shows in either build. */
#ifndef QMW_LAYOUT_H
#define QMW_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "common/ffm_static_assert.h"
#include "ffm/qmw_plugin.h"

/* Records without pointers: the same everywhere. */
FFM_STATIC_ASSERT(sizeof(QMWDeCoderGUID) == 16, "GUID is 16 bytes");
FFM_STATIC_ASSERT(sizeof(char16_t) == 2, "UTF-16 units are 2 bytes");
FFM_STATIC_ASSERT(sizeof(QMWDeCoderMediaInfo) == 96, "media info is 96 bytes");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderMediaInfo, word_4) == 4, "info word 4");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderMediaInfo, word_8) == 8, "info word 8");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderMediaInfo, word_12) == 12, "info word 12");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderMediaInfo, word_16) == 16, "info word 16");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderMediaInfo, word_20) == 20, "info word 20");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderMediaInfo, width) == 24, "info width at 24");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderMediaInfo, height) == 28, "info height at 28");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderMediaInfo, reserved) == 32, "info reserved at 32");

/* Offset of slot n in a build with pointers of `p` bytes. */
#define QMW_SLOT_OFFSET(base, p, n) ((base) + (p) * (n))

#if UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit: the offsets the host reads. */
FFM_STATIC_ASSERT(sizeof(QMWDeCoderObj) == 36, "clip object is 36 bytes");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, type) == 4, "object GUID at 4");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, host_word_20) == 20, "object word 20");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, info) == 24, "object info at 24");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, host_word_28) == 28, "object word 28");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, path_cell) == 32, "object path cell at 32");
FFM_STATIC_ASSERT(sizeof(char16_t *) == 4, "the path cell is 4 bytes");

FFM_STATIC_ASSERT(sizeof(QMWDeCoderDesc) == 128, "descriptor is 128 bytes");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, type) == 4, "descriptor GUID at 4");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, name) == 20, "descriptor name at 20");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, description) == 24, "description at 24");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, slots) == 28, "slot 0 at 28");
FFM_STATIC_ASSERT(sizeof(QMWDeCoderSlots) == 16 * 4, "16 slots");
#  define QMW_LAYOUT_SLOT0 28
#  define QMW_LAYOUT_PTR 4
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, zero_92) == 92, "zero words at 92");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, host_word_104) == 104, "host word at 104");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, zero_108) == 108, "zero word at 108");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, host_words_112) == 112, "host words at 112");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, zero_124) == 124, "zero word at 124");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
/* 64-bit: the same order, naturally aligned. */
FFM_STATIC_ASSERT(sizeof(QMWDeCoderObj) == 48, "clip object is 48 bytes");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, type) == 4, "object GUID at 4");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, host_word_20) == 20, "object word at 20");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, info) == 24, "object info at 24");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, host_word_28) == 32, "object word at 32");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderObj, path_cell) == 40, "object path cell at 40");

FFM_STATIC_ASSERT(sizeof(QMWDeCoderDesc) == 208, "descriptor is 208 bytes");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, type) == 4, "descriptor GUID at 4");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, name) == 24, "descriptor name at 24");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, description) == 32, "description at 32");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, slots) == 40, "slot 0 at 40");
FFM_STATIC_ASSERT(sizeof(QMWDeCoderSlots) == 16 * 8, "16 slots");
#  define QMW_LAYOUT_SLOT0 40
#  define QMW_LAYOUT_PTR 8
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, zero_92) == 168, "zero words at 168");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, host_word_104) == 180, "host word at 180");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, zero_108) == 184, "zero word at 184");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, host_words_112) == 188, "host words at 188");
FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, zero_124) == 200, "zero word at 200");
#else
#  error "no layout known for this pointer size"
#endif

/* Every slot in its place: a misordered or missing slot shows here. */
#define QMW_CHECK_SLOT(field, n)                                                          \
  FFM_STATIC_ASSERT(offsetof(QMWDeCoderDesc, slots) + offsetof(QMWDeCoderSlots, field) == \
                        QMW_SLOT_OFFSET(QMW_LAYOUT_SLOT0, QMW_LAYOUT_PTR, n),             \
                    "slot " #n " (" #field ")")
QMW_CHECK_SLOT(global_init, 0);
QMW_CHECK_SLOT(global_deinit, 1);
QMW_CHECK_SLOT(create_object, 2);
QMW_CHECK_SLOT(destroy_object, 3);
QMW_CHECK_SLOT(open_clip, 4);
QMW_CHECK_SLOT(slot5, 5);
QMW_CHECK_SLOT(slot6, 6);
QMW_CHECK_SLOT(render_frame, 7);
QMW_CHECK_SLOT(slot8, 8);
QMW_CHECK_SLOT(slot9, 9);
QMW_CHECK_SLOT(slot10, 10);
QMW_CHECK_SLOT(slot11, 11);
QMW_CHECK_SLOT(slot12, 12);
QMW_CHECK_SLOT(slot13, 13);
QMW_CHECK_SLOT(slot14, 14);
QMW_CHECK_SLOT(slot15, 15);
#undef QMW_CHECK_SLOT
#undef QMW_SLOT_OFFSET
#undef QMW_LAYOUT_SLOT0
#undef QMW_LAYOUT_PTR

#endif /* QMW_LAYOUT_H */

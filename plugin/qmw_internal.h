// Pieces shared by the descriptor and the clip objects inside the plug-in.
#ifndef QMW_INTERNAL_H
#define QMW_INTERNAL_H

#include <cstdint>

#include "ffm/qmw_plugin.h"

namespace ffm::plugin {

// Header word of the descriptor and of every clip object.
constexpr uint32_t kHeaderWord = 0x100;

// {A1E43B0B-1103-4721-B06D-099AF28827A0}: bytes 0B 3B E4 A1 03 11 21 47 B0 6D
// 09 9A F2 88 27 A0 in memory.
constexpr QMWDeCoderGUID kObjectType = {
    0xA1E43B0Bu, 0x1103, 0x4721, {0xB0, 0x6D, 0x09, 0x9A, 0xF2, 0x88, 0x27, 0xA0}};

// The clip object slots (2, 3, 4, 7), in qmw_clip.cpp.
QMWDeCoderObj *FFM_CALL CreateObject();
int32_t FFM_CALL DestroyObject(QMWDeCoderObj *object);
int32_t FFM_CALL OpenClip(QMWDeCoderObj *object, const char16_t *path);
int32_t FFM_CALL RenderFrame(QMWDeCoderObj *object, intptr_t dst_x, intptr_t dst_y,
                             intptr_t dst_width, intptr_t dst_height, intptr_t dst_stride,
                             intptr_t dst_bytes_per_pixel, intptr_t reserved8, intptr_t reserved9,
                             intptr_t dst);

}  // namespace ffm::plugin

#endif

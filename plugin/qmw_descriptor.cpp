// The plug-in's three exports and its process-wide descriptor.
#include <cstring>
#include <iterator>
#include <memory>

#include "common/ffm_guard.h"
#include "ffm/ffm_api.h"
#include "ffm/qmw_plugin.h"
#include "plugin/qmw_internal.h"
#include "plugin/qmw_layout.h"

namespace ffm::plugin {
namespace {

constexpr char16_t kPluginName[] = u"ffmpeg Decoder";

int32_t FFM_CALL GlobalInit() {
    return guarded<int32_t>(0, [] {
        FFM_GlobalInit();
        return 0;
    });
}

int32_t FFM_CALL GlobalDeInit() {
    return guarded<int32_t>(0, [] {
        FFM_GlobalDeInit();
        return 0;
    });
}

// The slot table laid over the descriptor on every init. The no-op slots are
// FFM_GlobalDeInit itself, so a host may recognise them by that address.
const QMWDeCoderSlots kSlotTable = {
    /*  0 */ &GlobalInit,
    /*  1 */ &GlobalDeInit,
    /*  2 */ &CreateObject,
    /*  3 */ &DestroyObject,
    /*  4 */ &OpenClip,
    /*  5 */ nullptr,  // never written: stays as creation left it
    /*  6 */ &FFM_GlobalDeInit,
    /*  7 */ &RenderFrame,
    /*  8 */ &FFM_GlobalDeInit,
    /*  9 */ nullptr,  // never written: stays as creation left it
    /* 10 */ &FFM_GlobalDeInit,
    /* 11 */ &FFM_GlobalDeInit,
    /* 12 */ &FFM_GlobalDeInit,
    /* 13 */ &FFM_GlobalDeInit,
    /* 14 */ &FFM_GlobalDeInit,
    /* 15 */ &FFM_GlobalDeInit,
};
static_assert(sizeof kSlotTable == 16 * sizeof(QMWDeCoderProc), "16 slots, no padding");

// The one descriptor of the process; null until the first init and after a
// release. Not locked: the host initialises and releases from one thread.
QMWDeCoderDesc *g_descriptor = nullptr;

// Writes the slot table. Slots 5 and 9 are not the plug-in's: whatever they
// hold (null since creation) is kept.
void write_slot_table(QMWDeCoderDesc &d) {
    const QMWDeCoderProc slot5 = d.slots.slot5;
    const QMWDeCoderProc slot9 = d.slots.slot9;
    d.slots = kSlotTable;
    d.slots.slot5 = slot5;
    d.slots.slot9 = slot9;
}

std::unique_ptr<char16_t[]> copy_name() {
    std::unique_ptr<char16_t[]> text(new char16_t[std::size(kPluginName)]);
    std::memcpy(text.get(), kPluginName, sizeof kPluginName);
    return text;
}

// A new descriptor with everything the plug-in owns filled in except the slot
// table, which is zero. The host's words (104, 112..120) are left as
// allocated. Throws std::bad_alloc, leaking nothing.
std::unique_ptr<QMWDeCoderDesc> build_descriptor() {
    std::unique_ptr<QMWDeCoderDesc> d(new QMWDeCoderDesc);
    std::unique_ptr<char16_t[]> name = copy_name();
    std::unique_ptr<char16_t[]> description = copy_name();
    d->header = kHeaderWord;
    d->type = kObjectType;
    d->slots = QMWDeCoderSlots{};
    std::memset(d->zero_92, 0, sizeof d->zero_92);
    d->zero_108 = 0;
    d->zero_124 = 0;
    d->name = name.release();
    d->description = description.release();
    return d;
}

QMWDeCoderDesc *plugin_init() {
    if (!g_descriptor) g_descriptor = build_descriptor().release();
    write_slot_table(*g_descriptor);
    return g_descriptor;
}

void plugin_release() {
    if (!g_descriptor) return;
    delete[] g_descriptor->name;
    g_descriptor->name = nullptr;
    delete[] g_descriptor->description;
    g_descriptor->description = nullptr;
    delete g_descriptor;
    g_descriptor = nullptr;
}

}  // namespace
}  // namespace ffm::plugin

extern "C" FFM_EXPORTED QMWDeCoderGUID *FFM_CALL QMWDeCoder_GetObjectType(QMWDeCoderGUID *out) {
    return ffm::guarded<QMWDeCoderGUID *>(nullptr, [&]() -> QMWDeCoderGUID * {
        if (!out) return nullptr;
        *out = ffm::plugin::kObjectType;
        return out;
    });
}

extern "C" FFM_EXPORTED QMWDeCoderDesc *FFM_CALL QMWDeCoder_PluginInit(void) {
    return ffm::guarded<QMWDeCoderDesc *>(nullptr, [] { return ffm::plugin::plugin_init(); });
}

extern "C" FFM_EXPORTED void FFM_CALL QMWDeCoder_PluginRelease(void) {
    ffm::guarded_void([] { ffm::plugin::plugin_release(); });
}

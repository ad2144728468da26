// The descriptor as a host reads it: by byte offset, through the exports
// taken from the loaded library by name.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/plugin/host.h"

namespace {

using host::read_at;
namespace off = host::offsets;

const std::u16string kName = u"ffmpeg Decoder";

// What a host finds in each slot.
enum class Kind {
    library_wide,  // slot 0 or 1: callable, returns 0
    object,        // a clip object slot, exercised by the clip object tests
    null,
    no_op,  // FFM_GlobalDeInit itself
};

struct SlotCase {
    int slot;
    Kind kind;
};

const SlotCase kSlotTable[] = {
    {0, Kind::library_wide}, {1, Kind::library_wide}, {2, Kind::object}, {3, Kind::object},
    {4, Kind::object},       {5, Kind::null},         {6, Kind::no_op},  {7, Kind::object},
    {8, Kind::no_op},        {9, Kind::null},         {10, Kind::no_op}, {11, Kind::no_op},
    {12, Kind::no_op},       {13, Kind::no_op},       {14, Kind::no_op}, {15, Kind::no_op},
};

QMWDeCoderProc slot_at(const void *desc, int n) {
    return read_at<QMWDeCoderProc>(desc, off::desc_slot(n));
}

void write_slot(void *desc, int n, QMWDeCoderProc value) {
    std::memcpy(static_cast<uint8_t *>(desc) + off::desc_slot(n), &value, sizeof value);
}

// The UTF-16 text a string field points to, terminator excluded.
std::u16string text_at(const void *desc, size_t offset) {
    const auto *p = read_at<const char16_t *>(desc, offset);
    return p ? std::u16string(p) : std::u16string(u"<null>");
}

// Everything the plug-in defines in a descriptor, for comparing two of them.
struct Contents {
    uint32_t header;
    std::vector<uint8_t> guid;
    std::u16string name, description;
    std::vector<QMWDeCoderProc> slots;
    std::vector<uint32_t> zero_words;
    bool operator==(const Contents &o) const {
        return header == o.header && guid == o.guid && name == o.name &&
               description == o.description && slots == o.slots && zero_words == o.zero_words;
    }
};

Contents contents_of(const void *desc) {
    Contents c;
    c.header = read_at<uint32_t>(desc, 0);
    const auto *bytes = static_cast<const uint8_t *>(desc);
    c.guid.assign(bytes + off::kDescGuid, bytes + off::kDescGuid + 16);
    c.name = text_at(desc, off::kDescName);
    c.description = text_at(desc, off::kDescDescription);
    for (int n = 0; n < 16; ++n) c.slots.push_back(slot_at(desc, n));
    for (size_t o : off::kDescZeroWords) c.zero_words.push_back(read_at<uint32_t>(desc, o));
    return c;
}

class Descriptor : public ::testing::Test {
  protected:
    const host::Plugin &p = host::plugin();
    // Each test leaves the process without a descriptor, as it found it.
    void TearDown() override { p.plugin_release(); }
};

TEST_F(Descriptor, ObjectTypeIsSixteenBytesBeforeAnyInit) {
    uint8_t buffer[32];
    std::memset(buffer, 0xCC, sizeof buffer);
    auto *out = reinterpret_cast<QMWDeCoderGUID *>(buffer);
    EXPECT_EQ(p.get_object_type(out), out);
    EXPECT_EQ(0, std::memcmp(buffer, host::kObjectTypeBytes, 16));
    for (size_t i = 16; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xCC) << "byte " << i;

    EXPECT_EQ(p.get_object_type(nullptr), nullptr);
}

TEST_F(Descriptor, HeaderObjectTypeAndNames) {
    const QMWDeCoderDesc *d = p.plugin_init();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(read_at<uint32_t>(d, 0), 0x100u);

    QMWDeCoderGUID type;
    p.get_object_type(&type);
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t *>(d) + off::kDescGuid,
                             host::kObjectTypeBytes, 16));
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t *>(d) + off::kDescGuid, &type, 16));

    // Two separate copies of the name, each with its terminator.
    const auto *name = read_at<const char16_t *>(d, off::kDescName);
    const auto *description = read_at<const char16_t *>(d, off::kDescDescription);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(description, nullptr);
    EXPECT_NE(name, description);
    for (const char16_t *text : {name, description})
        EXPECT_EQ(0, std::memcmp(text, kName.c_str(), (kName.size() + 1) * sizeof(char16_t)));

    for (size_t o : off::kDescZeroWords) EXPECT_EQ(read_at<uint32_t>(d, o), 0u) << "offset " << o;
}

TEST_F(Descriptor, SlotTable) {
    const QMWDeCoderDesc *d = p.plugin_init();
    ASSERT_NE(d, nullptr);
    const auto no_op = reinterpret_cast<QMWDeCoderProc>(p.global_deinit);
    std::set<QMWDeCoderProc> functions;  // the plug-in's own slot functions
    for (const SlotCase &c : kSlotTable) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        const QMWDeCoderProc fn = slot_at(d, c.slot);
        switch (c.kind) {
            case Kind::null:
                EXPECT_EQ(fn, nullptr);
                break;
            case Kind::no_op:
                EXPECT_EQ(fn, no_op);
                ASSERT_NE(fn, nullptr);
                EXPECT_EQ(fn(), 0);
                break;
            case Kind::library_wide:
                ASSERT_NE(fn, nullptr);
                EXPECT_NE(fn, no_op);
                EXPECT_EQ(fn(), 0);
                EXPECT_TRUE(functions.insert(fn).second) << "used by another slot";
                break;
            case Kind::object:
                ASSERT_NE(fn, nullptr);
                EXPECT_NE(fn, no_op);
                EXPECT_TRUE(functions.insert(fn).second) << "used by another slot";
                break;
        }
    }
}

TEST_F(Descriptor, SecondInitReturnsTheSameDescriptorAndRewritesTheSlots) {
    QMWDeCoderDesc *d = p.plugin_init();
    ASSERT_NE(d, nullptr);
    const Contents before = contents_of(d);
    const auto *name = read_at<const char16_t *>(d, off::kDescName);
    const auto *description = read_at<const char16_t *>(d, off::kDescDescription);

    // A host that scribbled over the table gets it back from the next init;
    // slots 5 and 9 are not the plug-in's and keep what the host put there.
    const auto marker = reinterpret_cast<QMWDeCoderProc>(p.global_deinit);
    for (const SlotCase &c : kSlotTable)
        write_slot(d, c.slot, c.kind == Kind::null ? marker : nullptr);

    EXPECT_EQ(p.plugin_init(), d);
    EXPECT_EQ(read_at<const char16_t *>(d, off::kDescName), name);
    EXPECT_EQ(read_at<const char16_t *>(d, off::kDescDescription), description);
    Contents after = contents_of(d);
    EXPECT_EQ(after.slots[5], marker);
    EXPECT_EQ(after.slots[9], marker);
    after.slots[5] = after.slots[9] = nullptr;
    EXPECT_TRUE(after == before);
}

TEST_F(Descriptor, InitAfterReleaseBuildsAFreshEqualDescriptor) {
    QMWDeCoderDesc *d = p.plugin_init();
    ASSERT_NE(d, nullptr);
    const Contents first = contents_of(d);

    // Marks that only a stale descriptor would still carry, even if the
    // allocator hands the same memory out again.
    write_slot(d, 9, reinterpret_cast<QMWDeCoderProc>(p.global_deinit));
    read_at<char16_t *>(d, off::kDescName)[0] = u'X';
    read_at<char16_t *>(d, off::kDescDescription)[0] = u'Y';

    p.plugin_release();
    const QMWDeCoderDesc *again = p.plugin_init();
    ASSERT_NE(again, nullptr);
    const Contents second = contents_of(again);
    EXPECT_TRUE(second == first);
    EXPECT_EQ(second.name, kName);
    EXPECT_EQ(second.slots[9], nullptr);
}

TEST_F(Descriptor, ReleaseWithoutDescriptorDoesNothing) {
    p.plugin_release();  // before any init
    ASSERT_NE(p.plugin_init(), nullptr);
    p.plugin_release();
    p.plugin_release();  // again: a second free would show in the sanitizer build
    const QMWDeCoderDesc *d = p.plugin_init();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text_at(d, off::kDescName), kName);
}

}  // namespace

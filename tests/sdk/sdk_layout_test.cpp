// Layout of the plug-in records on this build, as C++ sees it, and against the
// C compiler's view exported by the sample plug-in.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "sdk/zenfir_bitmap.h"
#include "sdk/zenfir_color.h"
#include "sdk/zenfir_filter.h"
#include "sdk/zenfir_input.h"
#include "sdk/zenfir_output.h"
#include "sdk/zenfir_types.h"
#include "sdk/zenfir_vfapi.h"
#include "sdk/zenfir_window.h"
#include "sample_plugin.h"

namespace {

enum class Kind { fixed_record, fixed_field, record, field, slot };

struct LayoutEntry {
    Kind kind;
    const char* record;
    const char* field;      // empty for records
    std::size_t native;     // offsetof or sizeof on this build
    std::size_t documented; // 32-bit offset or size; slot number for slots
    std::size_t size;       // sizeof the field
    std::size_t align;      // alignof the field (of the record for records)
};

#define FIXED_RECORD(T, N) {Kind::fixed_record, #T, "", sizeof(T), N, sizeof(T), alignof(T)},
#define FIXED_FIELD(T, F, N) \
    {Kind::fixed_field, #T, #F, offsetof(T, F), N, sizeof(T::F), alignof(decltype(T::F))},
#define RECORD(T, N) {Kind::record, #T, "", sizeof(T), N, sizeof(T), alignof(T)},
#define FIELD(T, F, N) {Kind::field, #T, #F, offsetof(T, F), N, sizeof(T::F), alignof(decltype(T::F))},
#define SLOT(T, F, N) {Kind::slot, #T, #F, offsetof(T, F), N, sizeof(T::F), alignof(decltype(T::F))},
const std::vector<LayoutEntry> kLayout = {
#include "sdk_fields.def"
};
#undef FIXED_RECORD
#undef FIXED_FIELD
#undef RECORD
#undef FIELD
#undef SLOT

std::string describe(const LayoutEntry& e) { return std::string(e.record) + (*e.field ? "." : "") + e.field; }

// Pointer-free records are byte images shared with files and other builds:
// every offset and size must be the documented one here too.
TEST(SdkLayout, PointerFreeRecordsMatchTheDocumentedBytes)
{
    int checked = 0;
    for (const auto& e : kLayout) {
        if (e.kind != Kind::fixed_record && e.kind != Kind::fixed_field)
            continue;
        EXPECT_EQ(e.native, e.documented) << describe(e);
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

// Function tables keep their slot order on every build: slot k is k pointers in.
TEST(SdkLayout, FunctionTableSlotsArePointerSized)
{
    std::map<std::string, std::size_t> last_slot;
    for (const auto& e : kLayout) {
        if (e.kind != Kind::slot)
            continue;
        EXPECT_EQ(e.size, sizeof(void*)) << describe(e);
        EXPECT_EQ(e.native, e.documented * sizeof(void*)) << describe(e);
        last_slot[e.record] = e.documented;
    }
    EXPECT_EQ(last_slot["HOST_SERVICES"] + 1, std::size_t{HOST_SERVICES_SLOTS});
    EXPECT_EQ(sizeof(HOST_SERVICES), HOST_SERVICES_SLOTS * sizeof(void*));
    EXPECT_EQ(last_slot["VF_PluginFunc"], 5u);
}

// Records with pointers grow on a 64-bit build, but the fields must stay in
// the documented order, with no gap beyond alignment padding: a missing,
// doubled or reordered field shows up here even though the offsets shift.
TEST(SdkLayout, FieldsKeepTheDocumentedOrderWithoutGaps)
{
    std::map<std::string, std::vector<const LayoutEntry*>> fields;
    std::map<std::string, const LayoutEntry*> records;
    for (const auto& e : kLayout) {
        if (e.kind == Kind::field || e.kind == Kind::fixed_field)
            fields[e.record].push_back(&e);
        else if (e.kind == Kind::record || e.kind == Kind::fixed_record)
            records[e.record] = &e;
    }
    ASSERT_FALSE(fields.empty());
    for (const auto& [name, list] : fields) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(records.count(name)) << "record without a size entry";
        EXPECT_EQ(list.front()->native, 0u) << describe(*list.front());
        EXPECT_EQ(list.front()->documented, 0u) << describe(*list.front());
        for (std::size_t i = 1; i < list.size(); ++i) {
            const LayoutEntry& prev = *list[i - 1];
            const LayoutEntry& next = *list[i];
            EXPECT_LT(prev.documented, next.documented) << describe(next) << " documented out of order";
            ASSERT_GE(next.native, prev.native + prev.size) << describe(next) << " overlaps " << prev.field;
            EXPECT_LT(next.native - (prev.native + prev.size), next.align) << "gap before " << describe(next);
        }
        const LayoutEntry& last = *list.back();
        const LayoutEntry& record = *records[name];
        ASSERT_GE(record.native, last.native + last.size) << name;
        EXPECT_LT(record.native - (last.native + last.size), record.align) << "tail gap in " << name;
        // Documented sizes end where the last documented field ends (in 32-bit words).
        EXPECT_GT(record.documented, last.documented) << name;
    }
}

// The 32-bit sizes of the main plug-in records, for the record (the -m32
// compile checks every offset; this keeps the totals visible in test output).
TEST(SdkLayout, DocumentedRecordSizes)
{
    const std::map<std::string, std::size_t> expected = {
        {"FILTER", 140},           {"FILTER_FRAME_INFO", 104}, {"HOST_SERVICES", 296},
        {"HOST_SYSTEM_INFO", 68},  {"MEDIA_INFO", 48},         {"FRAME_RECORD", 28},
        {"INPUT_PLUGIN_TABLE", 116}, {"INPUT_FILE_INFO", 68},  {"VF_PluginFunc", 24},
        {"VFAPI_PLUGIN_INFO", 528}, {"VFAPI_FILE_INFO", 8},    {"VFAPI_VIDEO_INFO", 32},
        {"VFAPI_AUDIO_INFO", 32},  {"VFAPI_VIDEO_READ", 20},   {"VFAPI_AUDIO_READ", 28},
        {"COLOR_PLUGIN_TABLE", 92}, {"COLOR_PROC_INFO", 100},  {"OUTPUT_PLUGIN_TABLE", 104},
        {"OUTPUT_JOB_INFO", 88},   {"BITMAPINFOHEADER", 40},   {"WAVEFORMATEX", 18},
        {"YC48_PIXEL", 6},         {"FILTER_HOST_COPY", 1220}, {"HOST_WINDOW_CALLS", 96},
        {"MENU_ENTRY", 16},
    };
    std::map<std::string, std::size_t> documented;
    for (const auto& e : kLayout)
        if (e.kind == Kind::record || e.kind == Kind::fixed_record)
            documented[e.record] = e.documented;
    for (const auto& [name, size] : expected)
        EXPECT_EQ(documented[name], size) << name;
}

TEST_F(SamplePlugin, CAndCxxAgreeOnEveryRecord)
{
    const auto* count = symbol<const std::size_t*>("zf_sample_c_layout_count");
    const auto* values = symbol<const std::size_t*>("zf_sample_c_layout");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(*count, kLayout.size());
    for (std::size_t i = 0; i < kLayout.size(); ++i)
        EXPECT_EQ(values[i], kLayout[i].native) << describe(kLayout[i]);
}

}  // namespace

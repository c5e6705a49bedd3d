#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/builtin_filters.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filters/builtin_list.h"
#include "filters/resize_filter.h"
#include "filters/resize_list.h"
#include "resources/strings.h"

namespace zenfir::test {
namespace {

enum class Kind { track, check };

struct Label {
  std::string_view filter;
  Kind kind;
  int index;
  std::string_view text;
};

std::string_view label_of(const FilterRecord& record, Kind kind, int index) {
  return kind == Kind::track ? FilterTable::track_name(record, index) : FilterTable::check_name(record, index);
}

// A language overlay for the test's duration.
class Overlay {
 public:
  explicit Overlay(std::map<int, std::string> texts) {
    set_string_overlay([texts = std::move(texts)](int id) -> std::optional<std::string> {
      const auto it = texts.find(id);
      if (it == texts.end()) return std::nullopt;
      return it->second;
    });
  }
  ~Overlay() { set_string_overlay({}); }
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;
};

class BuiltinLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistryOptions options;
    options.load_plugins = false;
    ASSERT_EQ(register_filters(options), 24);  // without a user interface: no display filters
  }
  void TearDown() override { shutdown_filters(); }
  FilterRecord& filter(std::string_view name) {
    FilterRecord* record = filter_table().find_by_name(name);
    EXPECT_NE(record, nullptr) << name;
    static FilterRecord none{};
    return record ? *record : none;
  }
};

// A label given by id shows the program's text for it, which is the one the declaration falls
// back to: an id missing from the resources, or a text that drifted, shows here.
TEST(BuiltinLabelIds, HaveTheirFallbackTextInTheProgramTable) {
  int ids = 0;
  for (const BuiltinFilter& builtin : builtin_filters()) {
    auto check = [&](const char* const* names, int count, std::span<const std::string_view> fallbacks) {
      for (int i = 0; i < count; ++i) {
        const auto value = reinterpret_cast<std::uintptr_t>(names[i]);
        if (value > 255) continue;  // a text shown as it is (a resize-list size, a colour entry)
        ASSERT_GE(value, 1u) << builtin.fallback_name << " label " << i;
        ASSERT_LT(static_cast<std::size_t>(i), fallbacks.size()) << builtin.fallback_name;
        EXPECT_EQ(program_string_text(static_cast<int>(value)), fallbacks[static_cast<std::size_t>(i)])
            << builtin.fallback_name << " label " << i << " id " << value;
        ++ids;
      }
    };
    check(builtin.table.track_names, builtin.table.track_count, builtin.track_fallbacks);
    check(builtin.table.check_names, builtin.table.check_count, builtin.check_fallbacks);
  }
  EXPECT_GT(ids, 60);
}

TEST_F(BuiltinLabels, ShowTheProgramTexts) {
  const Label cases[] = {
      {"ノイズ除去フィルタ", Kind::track, 0, "強さ"},
      {"ノイズ除去(時間軸)フィルタ", Kind::track, 2, "しきい値"},
      {"シャープフィルタ", Kind::track, 3, "上限値"},
      {"ぼかしフィルタ", Kind::track, 2, "下限値"},
      {"クリッピング＆リサイズ", Kind::track, 3, "右"},
      {"縁塗りつぶし", Kind::check, 1, "縁の色で塗る"},
      {"色調補正", Kind::track, 1, "ｺﾝﾄﾗｽﾄ"},
      {"拡張色調補正", Kind::track, 14, "B(gamm)"},
      {"拡張色調補正", Kind::check, 2, "PC -> TV スケール補正"},
      {"音声の位置調整", Kind::track, 0, "位置"},
      {"音量の調整", Kind::track, 0, "レベル"},
      {"音量の最大化", Kind::track, 0, "レベル"},
      {"サイズの変更", Kind::check, 0, "なし"},
      {"フレームレートの変更", Kind::check, 5, "10fps <- 30fps  (1/3)"},
      {"フレームレートの設定", Kind::check, 0, "24fps<-30fpsの間引きには自動24fpsの処理を使う"},
      {"フィールドオーダー", Kind::check, 1, "トップフィールド -> ボトムフィールド"},
      {"偶数", Kind::check, 1, "適合補間"},
      {"自動24fps", Kind::check, 0, "横縞部分を二重化"},
      {"色変換の設定", Kind::check, 0, "[ 入力 ]"},
      {"__COLOR_OUT", Kind::check, 0, "[ 出力 ]"},
  };
  for (const Label& c : cases)
    EXPECT_EQ(label_of(filter(c.filter), c.kind, c.index), c.text) << c.filter << " " << c.index;
  FilterRecord& resize = filter("サイズの変更");
  EXPECT_EQ(FilterTable::check_name(resize, resize.table.check_count - 1), "指定サイズ");
}

// Only what is shown is translated: the name, and with it the key of settings sections,
// profiles and project blocks, stays the built-in one.
TEST_F(BuiltinLabels, TranslatedLabelsLeaveNameAndKeyAlone) {
  shutdown_filters();
  {
    Overlay english({{150, "Strength"}, {185, "Given size"}, {191, "Bottom first"}, {196, "[ Input ]"}, {59, "Level"}});
    RegistryOptions options;
    options.load_plugins = false;
    register_filters(options);
  }
  const Label cases[] = {
      {"ノイズ除去フィルタ", Kind::track, 0, "Strength"},
      {"ノイズ除去フィルタ", Kind::track, 1, "範囲"},
      {"シャープフィルタ", Kind::track, 0, "Strength"},
      {"フィールドオーダー", Kind::check, 0, "Bottom first"},
      {"色変換の設定", Kind::check, 0, "[ Input ]"},
      {"色変換の設定", Kind::check, 1, "BT.601"},
      {"音量の調整", Kind::track, 0, "Level"},
      {"サイズの変更", Kind::check, 0, "なし"},
  };
  for (const Label& c : cases)
    EXPECT_EQ(label_of(filter(c.filter), c.kind, c.index), c.text) << c.filter << " " << c.index;
  FilterRecord& resize = filter("サイズの変更");
  EXPECT_EQ(FilterTable::check_name(resize, resize.table.check_count - 1), "Given size");
  for (std::string_view name : {"ノイズ除去フィルタ", "フィールドオーダー", "音量の調整", "サイズの変更"}) {
    FilterRecord& record = filter(name);
    EXPECT_EQ(filter_table().key(record), name);
    EXPECT_EQ(filter_table().find_by_key(name), &record);
  }
}

// A translated filter name is what the menus show; stored files keep knowing the filter by
// its own name, so that settings, profiles and projects made in either language still fit.
TEST_F(BuiltinLabels, ATranslatedNameIsShownButTheKeyStaysTheProgramsName) {
  shutdown_filters();
  {
    Overlay english({{kNameNoise, "Noise reduction"}, {kNameVolume, "Volume"}, {kNameFrameRateChange, "Frame rate"}});
    RegistryOptions options;
    options.load_plugins = false;
    register_filters(options);
  }
  const struct {
    std::string_view shown;
    std::string_view key;
  } cases[] = {{"Noise reduction", "ノイズ除去フィルタ"}, {"Volume", "音量の調整"}, {"Frame rate", "フレームレートの変更"}};
  for (const auto& c : cases) {
    FilterRecord& record = filter(c.shown);
    EXPECT_EQ(filter_table().key(record), c.key);
    EXPECT_EQ(filter_table().key_name(record), c.key);
    EXPECT_EQ(filter_table().find_by_key(c.key), &record);
  }
}

// The items follow the resize list set before registration; the sizes are shown as they are.
TEST_F(BuiltinLabels, ResizeItemsFollowTheResizeList) {
  shutdown_filters();
  set_resize_list(parse_resize_list("640x480,1280x720"));
  RegistryOptions options;
  options.load_plugins = false;
  register_filters(options);
  FilterRecord& resize = filter("サイズの変更");
  std::vector<std::string> items;
  for (int i = 0; i < resize.table.check_count; ++i) items.emplace_back(FilterTable::check_name(resize, i));
  set_resize_list({});
  EXPECT_EQ(items, (std::vector<std::string>{"なし", "640x480", "1280x720", "指定サイズ"}));
}

}  // namespace
}  // namespace zenfir::test

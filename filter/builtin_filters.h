#pragma once

// The record of a built-in filter as it is handed to the registry, the name ids other
// subsystems look the built-ins up by, and the colour entries shown by the two colour filters.
// The records themselves are declared next to their processing (filters/, audio/); the
// master list is filters/builtin_list.h.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filter/filter_table.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

struct BuiltinFilter {
  // Name, track and check labels of 1..255 are string-table ids (FF_BUILTIN); the registry
  // puts the texts in when it copies the table.
  FILTER table{};
  int name_id = 0;                 // string id of the name
  std::string_view fallback_name;  // used when the string table has no text for name_id
  // The texts used when the string table has none for a track or check label given by id;
  // one per track / check (or none at all).
  std::span<const std::string_view> track_fallbacks;
  std::span<const std::string_view> check_fallbacks;
  // True when the frame function, with the present settings, hands the frame on exactly as
  // it came (a placeholder, or "サイズの変更" with no size chosen); null: never.
  BuiltinFrameCheck keeps_frame = nullptr;
  // True for the deinterlace mode that gives the source frame as it is ("なし"); null: never.
  BuiltinFrameCheck plain_mode = nullptr;
};

// Name ids of the built-in filters that other subsystems look up.
inline constexpr int kNamePlaybackWindow = 96;
inline constexpr int kNameToolWindow = 106;
inline constexpr int kNameHistogram = 73;
inline constexpr int kNameNoise = 94;
inline constexpr int kNameTemporalNoise = 95;
inline constexpr int kNameSharpen = 71;
inline constexpr int kNameBlur = 62;
inline constexpr int kNameClipResize = 122;
inline constexpr int kNameBorderFill = 103;
inline constexpr int kNameColorCorrection = 102;
inline constexpr int kNameExtColorCorrection = 61;
inline constexpr int kNameAudioPosition = 115;
inline constexpr int kNameVolume = 114;
inline constexpr int kNameVolumeMaximize = 60;
inline constexpr int kNameResize = 100;
inline constexpr int kNameFrameRateChange = 97;
inline constexpr int kNameFrameRateSetting = 98;
inline constexpr int kNameDeinterlace = 66;
inline constexpr int kNameFieldOrder = 67;
inline constexpr int kNameModeNone = 12;
inline constexpr int kNameModeOdd = 17;
inline constexpr int kNameModeEven = 18;
inline constexpr int kNameModeDouble = 19;
inline constexpr int kNameModeAuto24 = 22;
inline constexpr int kNameModeAuto = 21;
inline constexpr int kNameColorIn = 74;
inline constexpr int kNameColorOut = 109;

// Name ids that keep fixed menu indexes 0..20 (an id's position in this list).
inline constexpr int kFixedMenuNameIds[] = {93, 96, 106, 73, 94, 95, 71, 62, 122, 103, 102,
                                            61, 66, 67, 115, 114, 60, 100, 97, 74, 109};
// The fixed menu index of a name id, or -1.
int fixed_menu_index(int name_id);

// The items of the two colour-conversion filters ("色変換の設定", "__COLOR_OUT"): the heading,
// then one text per colour entry (an empty text for an entry that cannot convert in that
// direction, so that the numbering stays aligned), at most 32 each; and their update handlers.
// Set by the colour subsystem before the filters are registered.
struct ColorFilterItems {
  std::vector<std::string> input{"[ 入力 ]", "BT.601", "BT.709", "自動"};
  std::vector<std::string> output{"[ 出力 ]", "BT.601", "BT.709", "自動"};
  FILTER_UPDATE_FUNC input_update = nullptr;
  FILTER_UPDATE_FUNC output_update = nullptr;
  bool operator==(const ColorFilterItems&) const = default;
};
void set_color_filter_items(ColorFilterItems items);
const ColorFilterItems& color_filter_items();

// True when `record` is a built-in whose frame function, with its present settings, hands the
// frame on exactly as it came. Own-input filters are never counted: they make their input
// themselves.
bool builtin_keeps_frame(const FILTER& filter, const FilterOrigin& origin);
// True for the built-in deinterlace mode "なし" (the source frame as it is, unless the fields
// are reversed).
bool is_builtin_plain_mode(const FILTER& filter, const FilterOrigin& origin);

}  // namespace zenfir

#include "filters/builtin_list.h"

#include <optional>
#include <vector>

#include "audio/audio_filter_decls.h"
#include "filters/builtin_filter_decls.h"
#include "filters/resize_list.h"

namespace zenfir {

namespace {

using Declare = BuiltinFilter (*)(BuiltinDeclarations&);

// The master-list order: menu indexes, chain defaults and the settings files follow it.
constexpr Declare kMasterList[] = {
    declare_playback_window,
    declare_tool_window,
    declare_histogram,
    declare_noise,
    declare_temporal_noise,
    declare_sharpen,
    declare_blur,
    declare_clip_resize,
    declare_border_fill,
    declare_color_correction,
    declare_ext_color_correction,
    declare_audio_position,
    declare_volume,
    declare_volume_maximize,
    declare_resize,
    declare_frame_rate_change,
    declare_frame_rate_setting,
    declare_deinterlace,
    declare_field_order,
    declare_deinterlace_none,
    declare_deinterlace_odd,
    declare_deinterlace_even,
    declare_deinterlace_double,
    declare_deinterlace_auto24,
    declare_deinterlace_auto,
    declare_color_in,
    declare_color_out,
};

// What the records depend on besides their declarations.
struct Inputs {
  std::vector<ImageSize> resize_list;
  ColorFilterItems colors;
  bool operator==(const Inputs&) const = default;
};

}  // namespace

std::span<const BuiltinFilter> builtin_filters() {
  // Records made earlier may still be registered: what they point to is kept for the run.
  static BuiltinDeclarations declarations;
  static std::vector<BuiltinFilter> records;
  static std::optional<Inputs> made_from;
  Inputs now{resize_list(), color_filter_items()};
  if (!made_from || *made_from != now) {
    records.clear();
    for (Declare declare : kMasterList) records.push_back(declare(declarations));
    made_from = std::move(now);
  }
  return records;
}

int register_filters(const RegistryOptions& options, FilterTable& table) {
  return register_filters(options, builtin_filters(), table);
}

}  // namespace zenfir

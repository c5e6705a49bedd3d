// "色変換の設定": the colour entries that convert the source into YC48, in a popup of its own.

#include <algorithm>

#include "color/color_plugins.h"
#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"

namespace zenfir {

BuiltinFilter declare_color_in(BuiltinDeclarations& d) {
  const ColorFilterItems& colors = color_filter_items();
  const std::vector<std::string>& texts = colors.input;
  // The entries' names are the colour subsystem's own; the heading and the automatic
  // choice are translated here.
  std::vector<BuiltinLabel> items;
  for (std::size_t i = 0; i < std::min<std::size_t>(texts.size(), FILTER_MAX_CHECKS); ++i)
    items.push_back({i == 0 && texts[i] == kColorInputHeading ? kLabelColorInputHeading
                     : texts[i] == kColorNameAuto          ? kLabelAutomatic
                                                           : 0,
                     texts[i]});
  BuiltinFilter f = BuiltinDeclarations::filter(FF_MENU_RADIO | FF_MENU_POPUP | FF_PLAIN_TITLE, kNameColorIn, "色変換の設定");
  d.checks(f, items, std::vector<int32_t>(items.size(), 0));
  f.table.func_update = colors.input_update;
  return f;
}

}  // namespace zenfir

// "フレームレートの変更": a menu of frame-rate reductions; the output's decimation reads the
// chosen item.

#include <string_view>

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"

namespace zenfir {

BuiltinFilter declare_frame_rate_change(BuiltinDeclarations& d) {
  constexpr std::string_view kReductions[] = {"24fps <- 30fps  (4/5)", "20fps <- 30fps  (2/3)", "15fps <- 30fps  (1/2)",
                                              "12fps <- 30fps  (2/5)", "10fps <- 30fps  (1/3)"};
  std::vector<BuiltinLabel> items{{kLabelNone, "なし"}};
  // Item 0 is "なし", so a reduction's check index is one above its array index: "15fps <- 30fps" at
  // i = 2 becomes check 3, with label kLabelRateReductionFirst + 2.
  for (std::size_t i = 0; i < std::size(kReductions); ++i)
    items.push_back({kLabelRateReductionFirst + static_cast<int>(i), kReductions[i]});
  BuiltinFilter f = BuiltinDeclarations::filter(FF_MENU_RADIO, kNameFrameRateChange, "フレームレートの変更");
  // One default per item, six in all; only "なし" starts selected.
  d.checks(f, items, {1, 0, 0, 0, 0, 0});
  return f;
}

}  // namespace zenfir

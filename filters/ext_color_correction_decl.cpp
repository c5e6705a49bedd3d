// "拡張色調補正": its declaration; the processing is in color_correction.cpp.

#include <string_view>

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/color_correction.h"

namespace zenfir {

BuiltinFilter declare_ext_color_correction(BuiltinDeclarations& d) {
  constexpr std::string_view kSliders[] = {"Y(offs)", "Y(gain)", "Cb(offs)", "Cb(gain)", "Cr(offs)",
                                           "Cr(gain)", "R(offs)", "R(gain)",  "R(gamm)",  "G(offs)",
                                           "G(gain)", "G(gamm)", "B(offs)",  "B(gain)",  "B(gamm)"};
  std::vector<BuiltinLabel> sliders;
  // Label ids run on from kLabelExtColorFirst in array order, so moving a name changes its id:
  // "R(gamm)" at index 8 gets kLabelExtColorFirst + 8.
  for (std::size_t i = 0; i < std::size(kSliders); ++i)
    sliders.push_back({kLabelExtColorFirst + static_cast<int>(i), kSliders[i]});
  BuiltinFilter f = BuiltinDeclarations::filter(FF_CHAIN_LAST, kNameExtColorCorrection, "拡張色調補正");
  // The default, minimum and maximum lists are sized from the slider list, so each of the 15
  // sliders gets one entry: 0 within -256..256.
  const std::size_t count = sliders.size();
  d.tracks(f, sliders, std::vector<int32_t>(count, 0), std::vector<int32_t>(count, -256),
           std::vector<int32_t>(count, 256));
  // The zeros pair with the labels by position, so a fourth check box would need a fourth default.
  d.checks(f,
           {{kLabelRgbSync, "RGBの同期"},
            {kLabelTvToPcScale, "TV -> PC スケール補正"},
            {kLabelPcToTvScale, "PC -> TV スケール補正"}},
           {0, 0, 0});
  f.table.func_proc = tone::ext_color_correction_proc;
  f.table.func_update = tone::ext_color_correction_update;
  f.keeps_frame = tone::ext_color_correction_keeps_frame;
  return f;
}

}  // namespace zenfir

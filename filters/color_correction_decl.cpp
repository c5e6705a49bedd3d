// "色調補正": its declaration; the processing is in color_correction.cpp.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/color_correction.h"

namespace zenfir {

// Builds the record of a filter with six tracks, each from -256 to 256 and starting at 0, and
// connects its frame function and its no-change test.
BuiltinFilter declare_color_correction(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_CHAIN_LAST, kNameColorCorrection, "色調補正");
  // color_correction_pass reads these by position, brightness first and hue last, so both orders
  // must match.
  d.tracks(f,
           {{kLabelBrightness, "明るさ"},
            {kLabelContrast, "ｺﾝﾄﾗｽﾄ"},
            {kLabelGamma, "ガンマ"},
            {kLabelLuminance, "輝度"},
            {kLabelSaturation, "色の濃さ"},
            {kLabelHue, "色合い"}},
           std::vector<int32_t>(6, 0), std::vector<int32_t>(6, -256), std::vector<int32_t>(6, 256));
  f.table.func_proc = tone::color_correction_proc;
  f.keeps_frame = tone::color_correction_keeps_frame;
  return f;
}

}  // namespace zenfir

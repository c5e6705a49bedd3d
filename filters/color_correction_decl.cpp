// "色調補正": a placeholder until its processing comes.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/placeholder_proc.h"

namespace zenfir {

BuiltinFilter declare_color_correction(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_CHAIN_LAST, kNameColorCorrection, "色調補正");
  d.tracks(f,
           {{kLabelBrightness, "明るさ"},
            {kLabelContrast, "ｺﾝﾄﾗｽﾄ"},
            {kLabelGamma, "ガンマ"},
            {kLabelLuminance, "輝度"},
            {kLabelSaturation, "色の濃さ"},
            {kLabelHue, "色合い"}},
           std::vector<int32_t>(6, 0), std::vector<int32_t>(6, -256), std::vector<int32_t>(6, 256));
  f.table.func_proc = placeholder_proc;
  f.keeps_frame = runs_placeholder;
  return f;
}

}  // namespace zenfir

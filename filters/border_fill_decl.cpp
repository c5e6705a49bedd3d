// "縁塗りつぶし": its declaration; the processing is in border_fill.cpp.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/border_fill.h"

namespace zenfir {

// Builds the filter's record from four signed band widths, two checkboxes that start off, and the
// functions of border_fill.cpp.
BuiltinFilter declare_border_fill(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(0, kNameBorderFill, "縁塗りつぶし");
  // border_fill_proc reads these by position into BorderSettings, so another order would paint the
  // wrong sides.
  d.tracks(f, {{kLabelTop, "上"}, {kLabelBottom, "下"}, {kLabelLeft, "左"}, {kLabelRight, "右"}}, {0, 0, 0, 0},
           {-1024, -1024, -1024, -1024}, {1024, 1024, 1024, 1024});
  d.checks(f, {{kLabelCentre, "中央に配置"}, {kLabelFillWithEdgeColor, "縁の色で塗る"}}, {0, 0});
  f.table.func_proc = border::border_fill_proc;
  f.keeps_frame = border::border_fill_keeps_frame;
  return f;
}

}  // namespace zenfir

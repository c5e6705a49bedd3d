// "シャープフィルタ": its declaration; the processing is in neighbour_filters.cpp.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/neighbour_filters.h"

namespace zenfir {

BuiltinFilter declare_sharpen(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(0, kNameSharpen, "シャープフィルタ");
  // The three number lists follow the label order and give the start, lowest and highest values.
  // The range track, for example, starts at 2 and runs from 1 to 3, while strength starts at its
  // highest value, 256.
  d.tracks(f,
           {{kLabelStrength, "強さ"}, {kLabelRange, "範囲"}, {kLabelLowerLimit, "下限値"}, {kLabelUpperLimit, "上限値"}},
           {256, 2, 128, 1024}, {0, 1, 0, 0}, {256, 3, 1024, 1024});
  f.table.func_proc = neighbour::sharpen_proc;
  f.keeps_frame = neighbour::unsharp_keeps_frame;
  return f;
}

}  // namespace zenfir

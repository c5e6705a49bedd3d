// "ノイズ除去フィルタ": its declaration; the processing is in neighbour_filters.cpp.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/neighbour_filters.h"

namespace zenfir {

BuiltinFilter declare_noise(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(0, kNameNoise, "ノイズ除去フィルタ");
  // The three number lists are defaults, minimums and maximums in track order; range is held to
  // 1..3 because the noise kernel has no use for range 0.
  d.tracks(f, {{kLabelStrength, "強さ"}, {kLabelRange, "範囲"}, {kLabelThreshold, "しきい値"}}, {256, 2, 24}, {0, 1, 0},
           {256, 3, 256});
  f.table.func_proc = neighbour::noise_proc;
  f.keeps_frame = neighbour::noise_keeps_frame;
  return f;
}

}  // namespace zenfir

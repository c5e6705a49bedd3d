// "ノイズ除去(時間軸)フィルタ": its declaration; the processing is in temporal_noise.cpp. It
// reads its input itself (neighbouring frames), so it never counts as handing the frame on
// unchanged.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/temporal_noise.h"

namespace zenfir {

BuiltinFilter declare_temporal_noise(BuiltinDeclarations& d) {
  BuiltinFilter f =
      BuiltinDeclarations::filter(FF_OWN_INPUT | FF_CHAIN_FIRST, kNameTemporalNoise, "ノイズ除去(時間軸)フィルタ");
  d.tracks(f, {{kLabelStrength, "強さ"}, {kLabelRange, "範囲"}, {kLabelThreshold, "しきい値"}}, {256, 3, 36}, {0, 1, 0},
           {256, 3, 256});
  f.table.func_proc = temporal::temporal_noise_proc;
  return f;
}

}  // namespace zenfir

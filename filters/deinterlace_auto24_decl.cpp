// The deinterlace mode "自動24fps" (mode 4); a change of its settings forgets every frame's analysis.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

BuiltinFilter declare_deinterlace_auto24(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_DEINTERLACE_MODE, kNameModeAuto24, "自動24fps");
  d.tracks(f, {{kLabelThreshold, "しきい値"}, {kLabelRange, "範囲"}}, {64, 16}, {0, 0}, {256, 256});
  d.checks(f, {{kLabelDoubleStripes, "横縞部分を二重化"}}, {0});
  f.table.func_proc = deinterlace_auto24_proc;
  f.table.func_update = deinterlace_auto24_update;
  return f;
}

}  // namespace zenfir

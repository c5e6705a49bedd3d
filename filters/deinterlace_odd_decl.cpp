// The deinterlace mode "奇数" (mode 1); "適合補間" is offered only while "位置補間" is on.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

BuiltinFilter declare_deinterlace_odd(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_DEINTERLACE_MODE, kNameModeOdd, "奇数");
  d.checks(f, {{kLabelPositionInterpolation, "位置補間"}, {kLabelAdaptiveInterpolation, "適合補間"}}, {1, 1});
  f.table.func_proc = deinterlace_odd_proc;
  f.table.func_update = deinterlace_single_field_update;
  return f;
}

}  // namespace zenfir

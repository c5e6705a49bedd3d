// The deinterlace mode "偶数" (mode 2); "適合補間" is offered only while "位置補間" is on.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

BuiltinFilter declare_deinterlace_even(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_DEINTERLACE_MODE, kNameModeEven, "偶数");
  d.checks(f, {{kLabelPositionInterpolation, "位置補間"}, {kLabelAdaptiveInterpolation, "適合補間"}}, {1, 1});
  f.table.func_proc = deinterlace_even_proc;
  f.table.func_update = deinterlace_single_field_update;
  return f;
}

}  // namespace zenfir

// The deinterlace mode "自動" (mode 5).

#include "filters/builtin_filter_decls.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

BuiltinFilter declare_deinterlace_auto(BuiltinDeclarations&) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_DEINTERLACE_MODE | FF_NO_WINDOW, kNameModeAuto, "自動");
  f.table.func_proc = deinterlace_auto_proc;
  return f;
}

}  // namespace zenfir

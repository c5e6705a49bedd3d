// The deinterlace mode "二重化" (mode 3).

#include "filters/builtin_filter_decls.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

// Takes the declarations object unnamed, since this mode adds no tracks, checks or extra data for
// it to keep.
BuiltinFilter declare_deinterlace_double(BuiltinDeclarations&) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_DEINTERLACE_MODE | FF_NO_WINDOW, kNameModeDouble, "二重化");
  f.table.func_proc = deinterlace_double_proc;
  return f;
}

}  // namespace zenfir

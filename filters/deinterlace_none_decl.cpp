// The deinterlace mode "なし": the source frame as it is (unless the fields are reversed).

#include "filters/builtin_filter_decls.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

namespace {

bool runs_plain_mode(const FILTER& filter) { return filter.func_proc == deinterlace_none_proc; }

}  // namespace

BuiltinFilter declare_deinterlace_none(BuiltinDeclarations&) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_DEINTERLACE_MODE | FF_NO_WINDOW, kNameModeNone, "なし");
  f.table.func_proc = deinterlace_none_proc;
  f.plain_mode = runs_plain_mode;
  return f;
}

}  // namespace zenfir

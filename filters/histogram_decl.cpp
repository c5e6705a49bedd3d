// "ヒストグラム": a placeholder until its processing comes.

#include "filters/builtin_filter_decls.h"
#include "filters/placeholder_proc.h"

namespace zenfir {

namespace {

ZF_BOOL ZF_API histogram_init(FILTER*) { return ZF_TRUE; }

}  // namespace

BuiltinFilter declare_histogram(BuiltinDeclarations&) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_ALWAYS_ON | FF_CHAIN_LAST | FF_WINDOW_SIZE | FF_DISPLAY,
                                                kNameHistogram, "ヒストグラム");
  f.table.func_proc = placeholder_proc;
  f.table.func_init = histogram_init;
  f.keeps_frame = runs_placeholder;
  return f;
}

}  // namespace zenfir

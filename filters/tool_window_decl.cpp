// "ツールウィンドウ": a display filter without a frame function.

#include "filters/builtin_filter_decls.h"

namespace zenfir {

BuiltinFilter declare_tool_window(BuiltinDeclarations&) {
  return BuiltinDeclarations::filter(FF_DISPLAY, kNameToolWindow, "ツールウィンドウ");
}

}  // namespace zenfir

// "ヒストグラム": its declaration; the counting is in histogram_image.cpp, the window in
// histogram_filter.cpp.

#include "filters/builtin_filter_decls.h"
#include "filters/histogram_filter.h"

namespace zenfir {

namespace {

ZF_BOOL ZF_API histogram_init(FILTER*) { return ZF_TRUE; }

// It only looks at the finished picture.
bool hands_frame_on(const FILTER&) { return true; }

}  // namespace

BuiltinFilter declare_histogram(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_ALWAYS_ON | FF_CHAIN_LAST | FF_WINDOW_SIZE | FF_DISPLAY,
                                                kNameHistogram, "ヒストグラム");
  // Its window procedure sets the same client size again once the menu bar is on.
  f.table.window_w = FILTER_WINDOW_SIZE_CLIENT | histogram::kClientWidth;
  f.table.window_h = FILTER_WINDOW_SIZE_CLIENT | histogram::kClientHeight;
  f.table.func_proc = histogram::histogram_proc;
  f.table.func_init = histogram_init;
  f.table.func_WndProc = histogram::histogram_window_proc;
  // The mode and the last bar heights; not saved with the settings (no FF_EXTRA_DATA, size 0).
  f.table.extra_data = &d.keep(histogram::State{});
  f.keeps_frame = hands_frame_on;
  return f;
}

}  // namespace zenfir

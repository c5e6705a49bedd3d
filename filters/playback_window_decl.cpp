// "再生ウィンドウ": a display filter without a frame function; the view draws its window.

#include "filters/builtin_filter_decls.h"

namespace zenfir {

BuiltinFilter declare_playback_window(BuiltinDeclarations&) {
  return BuiltinDeclarations::filter(FF_DISPLAY | FF_WINDOW_SIZE | FF_RESIZABLE | FF_CHAIN_LAST, kNamePlaybackWindow,
                                     "再生ウィンドウ");
}

}  // namespace zenfir

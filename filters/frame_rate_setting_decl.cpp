// "フレームレートの設定": one toggle the output's decimation reads.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"

namespace zenfir {

BuiltinFilter declare_frame_rate_setting(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_MENU_TOGGLES, kNameFrameRateSetting, "フレームレートの設定");
  d.checks(f, {{kLabelAuto24Toggle, "24fps<-30fpsの間引きには自動24fpsの処理を使う"}}, {0});
  return f;
}

}  // namespace zenfir

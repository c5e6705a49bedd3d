#pragma once

// The built-in deinterlace modes as filter entry points, the `func_update`s of the
// deinterlace filter, the field-order filter and the modes with settings, and the automatic
// 24 fps decision for frame-rate reduction.

#include <functional>

#include "filters/deinterlace_frame.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

class EditSession;

// The modes' func_proc, in mode-index order 0..5.
ZF_BOOL ZF_API deinterlace_none_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API deinterlace_odd_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API deinterlace_even_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API deinterlace_double_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API deinterlace_auto24_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API deinterlace_auto_proc(FILTER* fp, FILTER_FRAME_INFO* fi);

// "インターレースの解除": keeps the selected mode's name in the filter's 256-byte extra data
// and, after a configuration was loaded (status 0), selects the mode by that name.
ZF_BOOL ZF_API deinterlace_filter_update(FILTER* fp, int32_t status);
// "フィールドオーダー" and "自動24fps": a change forgets every frame's analysis.
ZF_BOOL ZF_API field_order_update(FILTER* fp, int32_t status);
ZF_BOOL ZF_API deinterlace_auto24_update(FILTER* fp, int32_t status);
// "奇数" / "偶数": "適合補間" is offered only while "位置補間" is on.
ZF_BOOL ZF_API deinterlace_single_field_update(FILTER* fp, int32_t status);

// Check indexes of the modes' settings.
inline constexpr int kCheckPositionInterpolation = 0;  // "位置補間"
inline constexpr int kCheckAdaptiveInterpolation = 1;  // "適合補間"
inline constexpr int kCheckDoubleStripes = 0;          // "横縞部分を二重化"
inline constexpr int kTrackThreshold = 0;              // "しきい値"
inline constexpr int kTrackMargin = 1;                 // "範囲"
inline constexpr int kDeinterlaceNameBytes = 256;      // the stored mode name, with its NUL

// The window layer's part: enabling a check box of a filter's window, and showing a radio
// filter's new selection in its menu. Either may be empty (no user interface).
struct DeinterlaceUiHooks {
  std::function<void(FILTER* fp, int check, bool enabled)> enable_check;
  std::function<void(FILTER* fp)> refresh_menu;
};
void set_deinterlace_ui_hooks(DeinterlaceUiHooks hooks);

// The edit whose analysis the settings updates forget (the program's one edit; null when
// none is open or at shutdown).
void set_deinterlace_edit(EditSession* edit);

// The automatic 24 fps analysis of edit frame n with the program's current settings (the
// mode's threshold and margin, the field order, the chain's geometry and source frames), as
// frame-rate reduction uses it.
deinterlace::FieldCounts auto24_frame_counts(EditSession& edit, int n);
bool auto24_frame_pairs_previous(EditSession& edit, int n);

}  // namespace zenfir

#pragma once

// The declarations of the built-in filters processed in this folder, one file each
// (<name>_decl.cpp). Each makes the filter's record; what the record points to is kept in
// `declarations`.

#include "filter/builtin_declarations.h"

namespace zenfir {

BuiltinFilter declare_playback_window(BuiltinDeclarations& declarations);
BuiltinFilter declare_tool_window(BuiltinDeclarations& declarations);
BuiltinFilter declare_histogram(BuiltinDeclarations& declarations);
BuiltinFilter declare_noise(BuiltinDeclarations& declarations);
BuiltinFilter declare_temporal_noise(BuiltinDeclarations& declarations);
BuiltinFilter declare_sharpen(BuiltinDeclarations& declarations);
BuiltinFilter declare_blur(BuiltinDeclarations& declarations);
BuiltinFilter declare_clip_resize(BuiltinDeclarations& declarations);
BuiltinFilter declare_border_fill(BuiltinDeclarations& declarations);
BuiltinFilter declare_color_correction(BuiltinDeclarations& declarations);
BuiltinFilter declare_ext_color_correction(BuiltinDeclarations& declarations);
// Its items follow the resize list set last (filters/resize_list.h).
BuiltinFilter declare_resize(BuiltinDeclarations& declarations);
BuiltinFilter declare_frame_rate_change(BuiltinDeclarations& declarations);
BuiltinFilter declare_frame_rate_setting(BuiltinDeclarations& declarations);
BuiltinFilter declare_deinterlace(BuiltinDeclarations& declarations);
BuiltinFilter declare_field_order(BuiltinDeclarations& declarations);
BuiltinFilter declare_deinterlace_none(BuiltinDeclarations& declarations);
BuiltinFilter declare_deinterlace_odd(BuiltinDeclarations& declarations);
BuiltinFilter declare_deinterlace_even(BuiltinDeclarations& declarations);
BuiltinFilter declare_deinterlace_double(BuiltinDeclarations& declarations);
BuiltinFilter declare_deinterlace_auto24(BuiltinDeclarations& declarations);
BuiltinFilter declare_deinterlace_auto(BuiltinDeclarations& declarations);
// Their items are the colour entries set last (color_filter_items()).
BuiltinFilter declare_color_in(BuiltinDeclarations& declarations);
BuiltinFilter declare_color_out(BuiltinDeclarations& declarations);

}  // namespace zenfir

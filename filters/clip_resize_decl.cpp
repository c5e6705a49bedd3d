// "クリッピング＆リサイズ": the four clip tracks and the target size in the extra data.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/builtin_frame.h"
#include "filters/resize_filter.h"

namespace zenfir {

namespace {

// Adapts clip_resize_proc to the filter interface: the entry copies the frame into a FrameBuffers,
// has it processed with the tracks and the extra data, and stores it back. The declaration
// supplies those four tracks and that data.
ZF_BOOL ZF_API clip_resize_entry(FILTER* fp, FILTER_FRAME_INFO* fi) {
  if (!fp->extra_data || fp->extra_size < static_cast<int32_t>(sizeof(ClipResizeData)) || !fp->track_values ||
      fp->track_count < 4)
    return ZF_FALSE;
  const auto* data = static_cast<const ClipResizeData*>(fp->extra_data);
  const int32_t* t = fp->track_values;
  FrameBuffers frame = frame_of(fi);
  clip_resize_proc(frame, ClipTracks{t[0], t[1], t[2], t[3]}, *data, max_size_of(fi));
  // The work was done on a local copy, so its buffer pointers and size must be written back to
  // take effect.
  store_frame(fi, frame);
  return ZF_TRUE;
}

}  // namespace

BuiltinFilter declare_clip_resize(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_EXTRA_DATA | FF_WINDOW_SIZE, kNameClipResize, "クリッピング＆リサイズ");
  f.table.window_w = FILTER_WINDOW_SIZE_CLIENT | FILTER_WINDOW_SIZE_ADD;
  f.table.window_h = FILTER_WINDOW_SIZE_CLIENT | FILTER_WINDOW_SIZE_ADD | 26;
  d.tracks(f, {{kLabelTop, "上"}, {kLabelBottom, "下"}, {kLabelLeft, "左"}, {kLabelRight, "右"}}, {0, 0, 0, 0},
           {0, 0, 0, 0}, {1024, 1024, 1024, 1024});
  f.table.func_proc = clip_resize_entry;
  // Settings and defaults are two kept objects, so changing the current settings leaves the
  // defaults alone.
  f.table.extra_data = &d.keep(ClipResizeData{});
  f.table.extra_defaults = &d.keep(ClipResizeData{});
  f.table.extra_size = sizeof(ClipResizeData);
  return f;
}

}  // namespace zenfir

// "サイズの変更": a menu of sizes ("なし", one item per resize-list entry, "指定サイズ") with
// the specified size in the extra data.

#include <algorithm>
#include <cstdio>

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/builtin_frame.h"
#include "filters/resize_filter.h"
#include "filters/resize_list.h"

namespace zenfir {

namespace {

std::vector<ImageSize>& resize_list_store() {
  static std::vector<ImageSize> list = parse_resize_list("");
  return list;
}

ZF_BOOL ZF_API resize_entry(FILTER* fp, FILTER_FRAME_INFO* fi) {
  if (!fp->extra_data || fp->extra_size < static_cast<int32_t>(sizeof(ResizeFilterData))) return ZF_FALSE;
  auto* data = static_cast<ResizeFilterData*>(fp->extra_data);
  FrameBuffers frame = frame_of(fi);
  // The item list shows at most as many list entries as it has checks for.
  const int item = fp->track_values ? fp->track_values[0] : 0;
  const int items = fp->check_count;
  const auto& list = resize_list_store();
  std::vector<ImageSize> shown(list.begin(),
                               list.begin() + std::max(0, std::min<int>(items - 2, static_cast<int>(list.size()))));
  resize_filter_proc(frame, std::clamp(item, 0, std::max(0, items - 1)), shown, *data, max_size_of(fi),
                     {fi->source_width, fi->source_height});
  store_frame(fi, frame);
  return ZF_TRUE;
}

// Item 0 ("なし") leaves the frame alone; items beyond the menu are taken as its last one, a size.
bool resize_keeps_frame(const FILTER& filter) {
  if (filter.func_proc != resize_entry) return false;
  const int item = filter.track_values ? filter.track_values[0] : 0;
  return item <= 0;
}

}  // namespace

void set_resize_list(std::vector<ImageSize> list) {
  resize_list_store() = list.empty() ? parse_resize_list("") : std::move(list);
}

const std::vector<ImageSize>& resize_list() { return resize_list_store(); }

BuiltinFilter declare_resize(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(
      FF_MENU_RADIO | FF_MENU_POPUP | FF_PLAIN_TITLE | FF_EXTRA_DATA | FF_ALWAYS_ON, kNameResize, "サイズの変更");
  // The record holds at most 32 items; the list's sizes read the same in every language.
  const auto& list = resize_list_store();
  const std::size_t shown = std::min<std::size_t>(list.size(), FILTER_MAX_CHECKS - 2);
  std::vector<BuiltinLabel> items{{kLabelNone, "なし"}};
  std::vector<std::string> sizes;
  sizes.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", list[i].width, list[i].height);
    items.push_back({0, sizes.emplace_back(text)});
  }
  items.push_back({kLabelSpecifiedSize, "指定サイズ"});
  d.checks(f, items, std::vector<int32_t>(items.size(), 0));
  f.table.func_proc = resize_entry;
  f.table.extra_data = &d.keep(ResizeFilterData{});
  f.table.extra_defaults = &d.keep(ResizeFilterData{});
  f.table.extra_size = sizeof(ResizeFilterData);
  f.keeps_frame = resize_keeps_frame;
  return f;
}

}  // namespace zenfir

/*
 * Turns the host's calls for each deinterlace mode into whole-frame operations. A mode call takes
 * geometry and flags from the frame info, gets its source images through the host's service, runs
 * with the current kernels and worker pool, and outputs black when a source it needs is missing.
 * The update callbacks keep the selected mode, its check values and its stored name in step, and
 * drop the 24 fps analysis when a setting behind it changes. The window hooks and the edit are
 * shared globals set from outside. The last functions run that same analysis without a mode call.
 */
#include "filters/deinterlace_filter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "edit/edit_session.h"
#include "filter/chain.h"
#include "filter/filter_table.h"
#include "filter/frame_image.h"
#include "filter/worker_pool.h"
#include "filters/deinterlace_analysis.h"

namespace zenfir {

using namespace deinterlace;

namespace {

DeinterlaceUiHooks g_ui;
EditSession* g_edit = nullptr;

constexpr int kModeAuto24 = 4;

// Put together anew for each operation, so a changed choice of pixel code takes effect with the
// next frame.
Engine program_engine() { return {&current_deinterlace_kernels(), &worker_pool()}; }

FrameShape shape_of(const FILTER_FRAME_INFO* fi) {
  FrameShape shape;
  shape.width = fi->width;
  shape.height = fi->height;
  // A host that leaves the pixel size at 0 means YC48, 6 bytes per pixel.
  shape.pixel_size = fi->pixel_size ? fi->pixel_size : 6;
  shape.stride = fi->line_bytes;
  return shape;
}

SourceFetch fetch_of(FILTER* fp, FILTER_FRAME_INFO* fi) {
  const HOST_SERVICES* services = fp->services;
  // An empty function stands for a host without the source service; callers test it before
  // calling.
  if (!services || !services->host_source_image) return {};
  ZF_EDIT edit = fi->edit;
  // Captures the two pointers by value, so the function does not depend on the frame info
  // afterwards.
  return [services, edit](int frame, int offset) -> void* { return services->host_source_image(edit, frame, offset); };
}

bool top_field_first(const FILTER_FRAME_INFO* fi) { return (fi->flags & FI_TOP_FIELD_FIRST) != 0; }
bool reversed(const FILTER_FRAME_INFO* fi) { return (fi->flags & FI_FIELDS_REVERSED) != 0; }

// A missing check reads as off. The index must not be negative, as only the upper end is tested.
int check_value(const FILTER* fp, int check) {
  return fp->check_values && check < fp->check_count ? fp->check_values[check] : 0;
}

int track_value(const FILTER* fp, int track, int fallback) {
  return fp->track_values && track < fp->track_count ? fp->track_values[track] : fallback;
}

// The mode procs still return ZF_TRUE after this: a missing source gives a black frame, not a
// failed call.
void blank(FILTER_FRAME_INFO* fi) { fill_black(fi->image, fi->width, fi->height, fi->line_bytes, shape_of(fi).pixel_size); }

void* current_source(FILTER* fp, FILTER_FRAME_INFO* fi) {
  const SourceFetch fetch = fetch_of(fp, fi);
  return fetch ? fetch(fi->frame_index, 0) : nullptr;
}

// The frame's fields with the other field taken from the previous source frame, in the
// order the field-order setting gives.
void weave_with_previous(FILTER_FRAME_INFO* fi, const SourcePair& pair, const FrameShape& shape) {
  if (top_field_first(fi))
    weave(fi->image, pair.current(), pair.previous(), shape);
  else
    weave(fi->image, pair.previous(), pair.current(), shape);
}

ZF_BOOL single_field_proc(FILTER* fp, FILTER_FRAME_INFO* fi, bool keep_even_lines) {
  void* source = current_source(fp, fi);
  if (!source) {
    blank(fi);
    return ZF_TRUE;
  }
  single_field(fi->image, source, shape_of(fi), keep_even_lines, check_value(fp, kCheckPositionInterpolation) != 0,
               check_value(fp, kCheckAdaptiveInterpolation) != 0, program_engine());
  return ZF_TRUE;
}

MeasureSettings auto24_settings(const FILTER* fp, bool tff) {
  MeasureSettings settings;
  // Values outside 0..256 are pulled to the nearest end; a filter without tracks gets 64 and 16.
  settings.threshold = std::clamp(track_value(fp, kTrackThreshold, 64), 0, 256);
  settings.margin = std::clamp(track_value(fp, kTrackMargin, 16), 0, 256);
  settings.top_field_first = tff;
  return settings;
}

void forget_bound_analysis() {
  if (g_edit) forget_analysis(*g_edit);
}

std::string_view item_name(const FilterRecord& record, int item) { return FilterTable::check_name(record, item); }

// The selection is held twice, as an index in the first track and as one check per mode. Both are
// written here so that they agree: item 2 of six gives the index 2 and the checks 0 0 1 0 0 0.
void select_item(FilterRecord& record, int item) {
  record.track_store[0] = item;
  auto checks = FilterTable::check_values(record);
  for (std::size_t i = 0; i < checks.size(); ++i) checks[i] = static_cast<int32_t>(i) == item ? 1 : 0;
}

// The name as stored: at most 255 bytes, cut at a character boundary, NUL-filled.
void store_name(FilterRecord& record, std::string_view name) {
  auto data = FilterTable::extra_data(record);
  if (data.empty()) return;
  // One byte stays free for the NUL. If the cut falls on a UTF-8 continuation byte, the loop goes
  // back to the lead byte, and the whole character is dropped: one at bytes 254..256, cut at 255,
  // ends the name after 254 bytes.
  std::size_t n = std::min(name.size(), data.size() - 1);
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  // Cleared first, so that a short name leaves no tail of a longer one behind it.
  std::memset(data.data(), 0, data.size());
  std::memcpy(data.data(), name.data(), n);
}

// The result points into the record's own extra data, so it must be used before store_name
// overwrites those bytes. The length is bounded by the buffer even if it holds no NUL.
std::string_view stored_name(FilterRecord& record) {
  auto data = FilterTable::extra_data(record);
  if (data.empty()) return {};
  const char* text = reinterpret_cast<const char*>(data.data());
  return {text, strnlen(text, data.size())};
}

}  // namespace

ZF_BOOL ZF_API deinterlace_none_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  const FrameShape shape = shape_of(fi);
  if (!reversed(fi)) {
    void* source = current_source(fp, fi);
    if (source)
      copy_frame(fi->image, source, shape, program_engine());
    else
      blank(fi);
    return ZF_TRUE;
  }
  // Reversed fields do not belong to one source frame, so the picture is woven from this frame and
  // the previous one.
  const SourcePair pair(fetch_of(fp, fi), fi->frame_index, shape);
  if (pair.valid())
    weave_with_previous(fi, pair, shape);
  else
    blank(fi);
  return ZF_TRUE;
}

ZF_BOOL ZF_API deinterlace_odd_proc(FILTER* fp, FILTER_FRAME_INFO* fi) { return single_field_proc(fp, fi, true); }
ZF_BOOL ZF_API deinterlace_even_proc(FILTER* fp, FILTER_FRAME_INFO* fi) { return single_field_proc(fp, fi, false); }

ZF_BOOL ZF_API deinterlace_double_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  void* source = current_source(fp, fi);
  // The work image is the scratch for the neighbour averages, so the mode cannot run without it.
  if (!source || !fi->work_image) {
    blank(fi);
    return ZF_TRUE;
  }
  double_fields(fi->image, fi->work_image, source, shape_of(fi), program_engine());
  return ZF_TRUE;
}

ZF_BOOL ZF_API deinterlace_auto_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  const FrameShape shape = shape_of(fi);
  const SourcePair pair(fetch_of(fp, fi), fi->frame_index, shape);
  if (!pair.valid()) {
    blank(fi);
    return ZF_TRUE;
  }
  automatic(fi->image, pair.current(), pair.previous(), shape, top_field_first(fi), program_engine());
  return ZF_TRUE;
}

ZF_BOOL ZF_API deinterlace_auto24_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  const FrameShape shape = shape_of(fi);
  const SourceFetch fetch = fetch_of(fp, fi);
  const bool tff = top_field_first(fi);
  // Without an edit or a source function there is no analysis, and the frame starts out as not
  // paired.
  bool pair_previous = false;
  if (auto* edit = static_cast<EditSession*>(fi->edit); edit && fetch)
    pair_previous = frame_pairs_previous(*edit, AnalysisSource{fetch, shape, auto24_settings(fp, tff), program_engine()},
                                         fi->frame_index);
  // Reversed fields turn the decision round: a frame that would stand as it is gets paired with
  // the previous one, and the other way about.
  if (reversed(fi)) pair_previous = !pair_previous;
  const bool stripes = check_value(fp, kCheckDoubleStripes) != 0;

  // The analysis may have fetched other frames: the sources are asked for again.
  if (!pair_previous) {
    // With the stripes setting, this one image is passed as both frames, so the blend works on the
    // frame's own two fields.
    void* source = fetch ? fetch(fi->frame_index, 0) : nullptr;
    if (!source)
      blank(fi);
    else if (stripes)
      stripe_blend(fi->image, source, source, shape, tff, program_engine());
    else
      copy_frame(fi->image, source, shape);
    return ZF_TRUE;
  }
  const SourcePair pair(fetch, fi->frame_index, shape);
  if (!pair.valid())
    blank(fi);
  else if (stripes)
    stripe_blend(fi->image, pair.current(), pair.previous(), shape, tff, program_engine());
  else
    weave_with_previous(fi, pair, shape);
  return ZF_TRUE;
}

ZF_BOOL ZF_API deinterlace_filter_update(FILTER* fp, int32_t status) {
  if (!fp) return ZF_FALSE;
  // The cast relies on the FILTER lying at the start of a FilterRecord, so this callback may only
  // be attached to filters the table holds in that form.
  auto& record = *reinterpret_cast<FilterRecord*>(fp);
  const int items = std::clamp<int>(fp->check_count, 0, kMaxDeinterlaceModes);
  // An item chosen in the menu arrives as its check switched on.
  if (status >= UPDATE_CHECK && status < UPDATE_CHECK + items) {
    const int item = status - UPDATE_CHECK;
    // A check that arrives switched off changes nothing, so one mode stays selected.
    if (fp->check_values && fp->check_values[item] != 0) select_item(record, item);
  }
  // Read after the menu choice above, which may just have changed it.
  const int selected = record.track_store[0];
  const std::string_view stored = stored_name(record);
  if (status == UPDATE_ALL && !stored.empty() && stored != item_name(record, selected)) {
    // A loaded configuration names its mode; the modes present may have moved or gone.
    int found = 0;
    // The first mode with the stored name wins, and mode 0 is taken when none has it. The early
    // return leaves the stored name as it was loaded.
    for (int i = 0; i < items; ++i)
      if (item_name(record, i) == stored) {
        found = i;
        break;
      }
    select_item(record, found);
    if (g_ui.refresh_menu) g_ui.refresh_menu(fp);
    return ZF_TRUE;
  }
  // Also reached when a loaded configuration has no stored name; the index then decides, and its
  // name is written.
  store_name(record, item_name(record, selected));
  return ZF_TRUE;
}

ZF_BOOL ZF_API field_order_update(FILTER*, int32_t) {
  // The field order is one of the measurement's settings, so results taken under the old order no
  // longer apply.
  forget_bound_analysis();
  return ZF_TRUE;
}

ZF_BOOL ZF_API deinterlace_auto24_update(FILTER*, int32_t) {
  forget_bound_analysis();
  return ZF_TRUE;
}

ZF_BOOL ZF_API deinterlace_single_field_update(FILTER* fp, int32_t) {
  // Without a window layer the hook is empty and there is no check box to update.
  if (fp && g_ui.enable_check)
    g_ui.enable_check(fp, kCheckAdaptiveInterpolation, check_value(fp, kCheckPositionInterpolation) != 0);
  return ZF_TRUE;
}

void set_deinterlace_ui_hooks(DeinterlaceUiHooks hooks) { g_ui = std::move(hooks); }
// Held without ownership: it has to be set to null before the edit goes away, since the settings
// updates use it.
void set_deinterlace_edit(EditSession* edit) { g_edit = edit; }

namespace {

// The analysis as the program's settings and chain define it, outside a mode call.
std::optional<AnalysisSource> program_analysis(EditSession& edit) {
  FilterTable& table = filter_table();
  FilterChain& chain = filter_chain();
  const FilterRecord* mode = table.deinterlace_mode(kModeAuto24);
  const FilterRecord* order = table.field_order_filter();
  auto& hook = chain.hooks().source_image;
  if (!mode || !hook) return std::nullopt;
  AnalysisSource source;
  // Holds the edit and the hook by reference, so the result must not outlive either; the callers
  // below use it within one call. Frame numbers are clamped to the edit: with 100 frames, -1
  // becomes 0 and 100 becomes 99.
  source.fetch = [&edit, &hook](int frame, int offset) -> void* {
    return const_cast<void*>(hook(edit, std::clamp(frame, 0, std::max(0, edit.frame_count() - 1)), offset));
  };
  const ChainGeometry& g = chain.geometry();
  source.shape.width = edit.image().width;
  source.shape.height = edit.image().height;
  source.shape.pixel_size = g.pixel_size;
  source.shape.stride = g.line_bytes();
  // Item 1 of the field-order filter means top field first; without that filter the other order is
  // assumed.
  source.settings = auto24_settings(&mode->table, order && FilterTable::selected_item(*order) == 1);
  source.engine = program_engine();
  return source;
}

}  // namespace

FieldCounts auto24_frame_counts(EditSession& edit, int n) {
  const auto source = program_analysis(edit);
  // With no 24 fps mode or no source hook the counts are all zero, and the function below answers
  // false.
  return source ? frame_counts(edit, *source, n) : FieldCounts{};
}

bool auto24_frame_pairs_previous(EditSession& edit, int n) {
  const auto source = program_analysis(edit);
  return source && frame_pairs_previous(edit, *source, n);
}

}  // namespace zenfir

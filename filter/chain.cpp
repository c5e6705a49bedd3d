/*
 * Turns an edit frame into a finished picture and keeps, for each filter that asks, a small cache
 * of frames as they look on reaching that filter. A run obtains a source picture, then passes one
 * record through the active filters, which work on its image and work buffers in place. A cache
 * miss inside a filter starts a nested run that ends at that filter, so buffers are kept apart by
 * purpose and a busy stack limits the recursion. configure must succeed before display or private
 * buffers of the right size exist, and rebuild_order must follow any change of positions. Changes
 * to order or switches empty the affected caches, except those of filters still on the busy stack.
 */
#include "filter/chain.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/program_instance.h"
#include "edit/edit_session.h"
#include "edit/shared_buffers.h"
#include "filter/builtin_filters.h"
#include "filter/filter_registry.h"
#include "filter/frame_image.h"
#include "platform/guard.h"

namespace zenfir {

std::size_t ChainGeometry::buffer_bytes() const {
  // With the default geometry a line is 1288 × 6 = 7728 bytes, so a buffer takes 7728 × 728 + 16 =
  // 5,626,000 bytes.
  return static_cast<std::size_t>(line_bytes()) * static_cast<std::size_t>(max_height + 8) + 16;
}

std::size_t ChainGeometry::origin_offset() const {
  return ZF_IMAGE_ORIGIN_OFFSET(static_cast<std::size_t>(line_bytes()), static_cast<std::size_t>(pixel_size));
}

// Zero doubles as the refusal value, but a count of 0 also yields it, so set_cache_size tests the
// count separately. Example: 6 bytes × 720 × 480 + 16 = 2,073,616 per entry, and 8 entries take
// 16,588,928.
std::size_t cache_block_bytes(int pixel_size, int width, int height, int count) {
  if (pixel_size <= 0 || width < 0 || height < 0 || count < 0) return 0;
  std::size_t entry = 0;
  std::size_t block = 0;
  // Each step is checked before the next uses its result, so a wrapped product can't pass as a
  // small, valid size.
  if (__builtin_mul_overflow(static_cast<std::size_t>(pixel_size), static_cast<std::size_t>(width), &entry) ||
      __builtin_mul_overflow(entry, static_cast<std::size_t>(height), &entry) ||
      __builtin_add_overflow(entry, static_cast<std::size_t>(kCacheHeaderBytes), &entry) ||
      __builtin_mul_overflow(entry, static_cast<std::size_t>(count), &block))
    return 0;
  // The block's pixel offsets are handed to 32-bit plug-in arithmetic; keep within that.
  if (block > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  return block;
}

int deinterlace_mode_for(int per_frame, int global_mode, bool* reversed) {
  if (reversed) *reversed = false;
  switch (per_frame) {
    case DEINTERLACE_STANDARD: return global_mode;
    case DEINTERLACE_REVERSED:
      if (reversed) *reversed = true;
      // Only modes 1 and 2 have a counterpart to exchange. Global mode 3, for example, stays 3,
      // yet reversed is still reported as true.
      return global_mode == 1 ? 2 : global_mode == 2 ? 1 : global_mode;
    case DEINTERLACE_ODD: return 1;
    case DEINTERLACE_EVEN: return 2;
    case DEINTERLACE_DOUBLED: return 3;
    case DEINTERLACE_AUTO: return 5;
    default: return global_mode;
  }
}

// Memory owned on behalf of one filter: block holds the cache headers and pictures, while image
// and work are the pair a nested run uses to fill it. The filter's record holds only raw pointers
// into these, so both must be cleared together.
struct FilterChain::CacheStore {
  AlignedBuffer block;
  AlignedBuffer image;
  AlignedBuffer work;
};

struct FilterChain::Buffers {
  AlignedBuffer display[2];
  AlignedBuffer service[2];
  AlignedBuffer fallback[2];  // the source-only fetch when a nested run is refused
  std::array<CacheStore, kMaxFilters> caches;
};

// Until configure runs, the buffers are empty and display_buffer returns null, which makes
// render_current_frame return null too.
FilterChain::FilterChain() : table_(&filter_table()), buffers_(std::make_unique<Buffers>()) { order_.reserve(kMaxFilters); }
FilterChain::~FilterChain() = default;

bool FilterChain::configure(const ChainGeometry& geometry, FilterTable& table) {
  geometry_ = geometry;
  table_ = &table;
  // The new set is built aside and replaces the old one only once all six allocations have
  // succeeded.
  auto fresh = std::make_unique<Buffers>();
  const std::size_t bytes = geometry.buffer_bytes();
  for (AlignedBuffer* buffer : {&fresh->display[0], &fresh->display[1], &fresh->service[0], &fresh->service[1],
                                &fresh->fallback[0], &fresh->fallback[1]}) {
    auto block = AlignedBuffer::allocate(bytes);
    if (!block) return false;
    *buffer = std::move(*block);
  }
  // The records point into the old stores, which the swap below frees, so those pointers are
  // cleared first.
  for (FilterRecord* record : table.filters()) release_cache(*record);
  buffers_ = std::move(fresh);
  return true;
}

// A filter's slot is its index in the table. A filter the table doesn't know gets null, which
// callers treat as a refusal.
FilterChain::CacheStore* FilterChain::store_for(const FilterRecord& filter) {
  const int index = table_ ? table_->index_of(&filter.table) : -1;
  return index < 0 ? nullptr : &buffers_->caches[static_cast<std::size_t>(index)];
}

void* FilterChain::frame_buffer(EditSession& edit, int which) const {
  AlignedBuffer& buffer = edit.buffers().frame[which & 1];
  // These buffers belong to the edit, not to the chain, so their size is compared with the current
  // geometry before a pointer is handed out.
  if (!buffer || buffer.size() < geometry_.buffer_bytes()) return nullptr;
  return buffer.data() + geometry_.origin_offset();
}

void* FilterChain::display_buffer(int which) const {
  AlignedBuffer& buffer = buffers_->display[which & 1];
  return buffer ? buffer.data() + geometry_.origin_offset() : nullptr;
}

void* FilterChain::service_buffer(int which) const {
  AlignedBuffer& buffer = buffers_->service[which & 1];
  return buffer ? buffer.data() + geometry_.origin_offset() : nullptr;
}

// --- chain order ---

void FilterChain::assign_default_positions() {
  if (!table_) return;
  // Counting starts at 1 because 0 is taken by FF_CHAIN_FIRST. Once the numbers run out, further
  // filters share the last position and rebuild_order separates them by table order.
  int next = 1;
  for (FilterRecord* record : table_->filters()) {
    if (!FilterTable::is_chainable(*record))
      record->chain_position = kNotInChain;
    else if (record->table.flags & FF_CHAIN_FIRST)
      record->chain_position = 0;
    else if (record->table.flags & FF_CHAIN_LAST)
      record->chain_position = kChainPositionCount - 1;
    else
      record->chain_position = std::min(next++, kChainPositionCount - 1);
  }
}

void FilterChain::rebuild_order() {
  order_.clear();
  if (table_) {
    // Scanning the whole table once per position gives a stable sort: equal positions keep table
    // order, and a position outside the range, such as kNotInChain, drops out.
    for (int p = 0; p < kChainPositionCount; ++p)
      for (FilterRecord* record : table_->filters())
        if (record->chain_position == p && FilterTable::is_chainable(*record)) order_.push_back(record);
  }
  // What arrives at a filter depends on the filters before it, so no cached frame can be kept
  // across a new order.
  discard_all_caches();
  if (hooks_.order_rebuilt) hooks_.order_rebuilt();
}

// --- runs ---

void FilterChain::fill_record(EditSession& edit, int frame, FILTER_FRAME_INFO& record, void* image, void* work) const {
  record.frame_index = frame;
  record.frame_total = edit.frame_count();
  record.width = record.source_width = edit.image().width;
  record.height = record.source_height = edit.image().height;
  record.buffer_width = geometry_.buffer_width();
  record.buffer_height = geometry_.max_height;
  record.edit = &edit;
  record.pixel_size = geometry_.pixel_size;
  record.line_bytes = geometry_.line_bytes();
  record.image = static_cast<YC48_PIXEL*>(image);
  record.work_image = static_cast<YC48_PIXEL*>(work);
}

void FilterChain::set_top_field_flag(FILTER_FRAME_INFO& record) const {
  const FilterRecord* order = table_ ? table_->field_order_filter() : nullptr;
  // The bit is only ever added here, so calling this twice in one run does no harm.
  if (order && FilterTable::selected_item(*order) == 1) record.flags |= FI_TOP_FIELD_FIRST;
}

void FilterChain::call_proc(FilterRecord& filter, FILTER_FRAME_INFO& record) {
  FILTER* fp = &filter.table;
  if (!fp->func_proc) return;
  // The result of func_proc is not used: a filter can't stop the run through it.
  guarded_call(kLabelProc, FilterTable::name(filter), [&] { fp->func_proc(fp, &record); });
}

namespace {

int clamp_to_edit(const EditSession& edit, int frame) {
  // An edit with no frames gives max(0, -1) = 0, so the bounds stay ordered and the result is 0.
  // In an edit of 100 frames, 150 becomes 99 and -3 becomes 0.
  return std::clamp(frame, 0, std::max(0, edit.frame_count() - 1));
}

// Filters carrying one of these flags are passed over in video runs; display and audio filters
// have passes of their own.
constexpr std::uint32_t kNotVideoChain = FF_DEINTERLACE_MODE | FF_AUDIO | FF_DISPLAY;

}  // namespace

// Allocates only what is missing, so repeated calls are cheap and a call after a partial failure
// retries just the buffer that failed. The record's pointers are set only when both exist.
bool FilterChain::ensure_private_buffers(FilterRecord& filter) {
  CacheStore* store = store_for(filter);
  if (!store) return false;
  for (AlignedBuffer* buffer : {&store->image, &store->work}) {
    if (*buffer) continue;
    auto block = AlignedBuffer::allocate(geometry_.buffer_bytes());
    if (!block) return false;
    *buffer = std::move(*block);
  }
  filter.cache_image = store->image.data() + geometry_.origin_offset();
  filter.cache_work = store->work.data() + geometry_.origin_offset();
  return true;
}

// Works in the caller's buffers when the record already has an image, as render_current_frame
// arranges. Otherwise it picks a pair itself and fills the record.
void* FilterChain::run_chain(EditSession& edit, int frame, FILTER_FRAME_INFO& record, FilterRecord* end) {
  if (!edit.is_open() || !table_) return nullptr;
  const int n = clamp_to_edit(edit, frame);
  if (!record.image) {
    void* image = nullptr;
    void* work = nullptr;
    // A run that stops at a filter is normally nested in that filter's func_proc, while the outer
    // run still holds its own image. The private pair keeps it from being overwritten.
    if (end) {
      if (!ensure_private_buffers(*end)) return nullptr;
      image = end->cache_image;
      work = end->cache_work;
    } else {
      image = frame_buffer(edit, 0);
      work = frame_buffer(edit, 1);
    }
    if (!image || !work) return nullptr;
    fill_record(edit, n, record, image, work);
  }
  // Must come before the order is copied, since loading a profile may change positions and values.
  if (hooks_.make_profile_current) hooks_.make_profile_current(edit, n);

  // A profile switch inside a nested run rebuilds the order list; walk a copy of it.
  std::array<FilterRecord*, kMaxFilters> walk{};
  const std::size_t length = std::min(order_.size(), walk.size());
  std::copy_n(order_.begin(), length, walk.begin());

  // An own-input filter supplies the picture itself, so the source fetch and all earlier filters
  // would be wasted work. With active filters A, B, C of which only B has the flag, start is 1 and
  // just B and C run. If start stays at length, there is none and the source is fetched.
  std::size_t start = length;  // index of the last own-input filter before end
  for (std::size_t i = 0; i < length; ++i) {
    FilterRecord* f = walk[i];
    if (f == end) break;
    if (FilterTable::is_active(*f) && f->table.func_proc && (f->table.flags & FF_OWN_INPUT) &&
        !(f->table.flags & kNotVideoChain))
      start = i;
  }
  if (start == length) fetch_deinterlaced_source(edit, n, record);
  // Repeated here because the fetch is skipped for an own-input start and returns early for a
  // pasted image.
  set_top_field_flag(record);

  for (std::size_t i = start == length ? 0 : start; i < length; ++i) {
    FilterRecord* f = walk[i];
    if (f->table.flags & kNotVideoChain) continue;
    if (f == end) break;
    // Activity is read again at each step, so a filter switched off by an earlier func_proc in
    // this run is skipped.
    if (!FilterTable::is_active(*f) || !f->table.func_proc) continue;
    call_proc(*f, record);
  }
  // Taken from the record after the calls, so if a filter exchanged image and work_image, the
  // current picture is returned.
  return record.image;
}

void* FilterChain::fetch_deinterlaced_source(EditSession& edit, int frame, FILTER_FRAME_INFO& record) {
  if (!edit.is_open() || !table_) return nullptr;
  const int n = clamp_to_edit(edit, frame);
  if (!record.image) {
    void* image = frame_buffer(edit, 0);
    void* work = frame_buffer(edit, 1);
    if (!image || !work) return nullptr;
    fill_record(edit, n, record, image, work);
  }
  const FilterRecord* deinterlace = table_->deinterlace_filter();
  const int global_mode = deinterlace ? FilterTable::selected_item(*deinterlace) : 0;
  bool reversed = false;
  const int mode_index = deinterlace_mode_for(edit.columns().deinterlace[n], global_mode, &reversed);
  if (reversed) record.flags |= FI_FIELDS_REVERSED;

  // Slot 0 means no pasted image. Any other slot replaces the source entirely, so the deinterlace
  // mode isn't called, and a failed conversion gives black.
  if (const int slot = edit.columns().image_slot[n]; slot != 0) {
    if (!hooks_.pasted_image || !hooks_.pasted_image(edit, slot, record.image))
      fill_black(record.image, record.width, record.height, record.line_bytes, record.pixel_size);
    return record.image;
  }
  if (hooks_.make_profile_current) hooks_.make_profile_current(edit, n);
  set_top_field_flag(record);
  FilterRecord* mode = table_->deinterlace_mode(mode_index);
  if (mode && mode->table.func_proc)
    call_proc(*mode, record);
  else  // the mode's plug-in is gone: black rather than whatever the buffer held
    fill_black(record.image, record.width, record.height, record.line_bytes, record.pixel_size);
  return record.image;
}

// Runs no filter; it judges by settings alone. A third-party filter counts as altering the picture
// unless builtin_keeps_frame vouches for it, so a false result only means the full run is needed.
bool FilterChain::leaves_source_unchanged(EditSession& edit, int frame) {
  if (!edit.is_open() || !table_ || !hooks_.source_image) return false;
  const int n = clamp_to_edit(edit, frame);
  if (edit.columns().image_slot[n] != 0) return false;
  if (hooks_.make_profile_current) hooks_.make_profile_current(edit, n);
  const FilterRecord* deinterlace = table_->deinterlace_filter();
  const int global_mode = deinterlace ? FilterTable::selected_item(*deinterlace) : 0;
  bool reversed = false;
  const int mode_index = deinterlace_mode_for(edit.columns().deinterlace[n], global_mode, &reversed);
  const FilterRecord* mode = table_->deinterlace_mode(mode_index);
  if (reversed || !mode || !is_builtin_plain_mode(mode->table, table_->origin(*mode))) return false;
  // No filter code is called in this loop, so the order list is walked directly rather than
  // through a copy.
  for (const FilterRecord* f : order_) {
    if (f->table.flags & kNotVideoChain) continue;
    if (!FilterTable::is_active(*f) || !f->table.func_proc) continue;
    if (!builtin_keeps_frame(f->table, table_->origin(*f))) return false;
  }
  return true;
}

void* FilterChain::render_current_frame(EditSession& edit) {
  if (!edit.is_open() || !table_) return nullptr;
  FILTER_FRAME_INFO record{};
  const int n = clamp_to_edit(edit, edit.image().current_frame);
  // The view has its own pair, so the stored render_image isn't overwritten by runs that use the
  // edit's frame buffers.
  void* image = display_buffer(0);
  void* work = display_buffer(1);
  if (!image || !work) return nullptr;
  fill_record(edit, n, record, image, work);
  const bool output_running = edit.is_busy();
  // With this option set, the view shows the plain source or pasted image while no output runs.
  // During output the full chain is used.
  if (options_.filtered_only_while_saving && !output_running) {
    if (hooks_.make_profile_current) hooks_.make_profile_current(edit, n);
    const int slot = edit.columns().image_slot[n];
    const void* source = slot == 0 && hooks_.source_image ? hooks_.source_image(edit, n, 0) : nullptr;
    // The branch is empty because the hook has already written the picture into record.image.
    if (slot != 0 && hooks_.pasted_image && hooks_.pasted_image(edit, slot, record.image)) {
    } else if (source) {
      copy_image(record.image, record.line_bytes, source, record.line_bytes, record.width, record.height,
                 record.pixel_size);
    } else {
      fill_black(record.image, record.width, record.height, record.line_bytes, record.pixel_size);
    }
  } else {
    // The record already has an image, so run_chain keeps the display buffers instead of choosing
    // others.
    run_chain(edit, n, record, nullptr);
  }
  // Read after the run because filters may have changed the size, and stored before the display
  // filters get the record.
  edit.image().render_width = record.width;
  edit.image().render_height = record.height;
  edit.display().render_image = reinterpret_cast<const std::byte*>(record.image);
  if (!output_running) {
    record.spare_image = record.work_image;
    run_display_filters(edit, record);
  }
  return record.image;
}

void FilterChain::run_display_filters(EditSession& edit, FILTER_FRAME_INFO& record) {
  if (!table_) return;
  if (hooks_.make_profile_current) hooks_.make_profile_current(edit, record.frame_index);
  for (FilterRecord* f : table_->filters())
    if ((f->table.flags & FF_DISPLAY) && FilterTable::is_active(*f) && f->table.func_proc) call_proc(*f, record);
}

void FilterChain::run_audio_chain(EditSession& edit, FILTER_FRAME_INFO& record, FilterRecord* end) {
  if (hooks_.make_profile_current) hooks_.make_profile_current(edit, record.frame_index);
  std::array<FilterRecord*, kMaxFilters> walk{};
  const std::size_t length = std::min(order_.size(), walk.size());
  // Copied after the profile call, so it reflects the new order, and walked as a copy for the
  // reason given in run_chain.
  std::copy_n(order_.begin(), length, walk.begin());
  for (std::size_t i = 0; i < length; ++i) {
    FilterRecord* f = walk[i];
    if (!(f->table.flags & FF_AUDIO)) continue;
    if (f == end) break;
    if (FilterTable::is_active(*f) && f->table.func_proc) call_proc(*f, record);
  }
}

// --- frame caches ---

bool FilterChain::is_busy(const FilterRecord& filter) const {
  return std::find(busy_.begin(), busy_.begin() + static_cast<std::ptrdiff_t>(busy_count_), &filter) !=
         busy_.begin() + static_cast<std::ptrdiff_t>(busy_count_);
}

// Refuses a filter already on the stack, which would otherwise ask for its own input endlessly,
// and refuses once the stack is full. A refusal must not be followed by pop_busy, which removes
// whichever filter was pushed last.
bool FilterChain::push_busy(FilterRecord& filter) {
  if (busy_count_ >= busy_.size() || is_busy(filter)) return false;
  busy_[busy_count_++] = &filter;
  return true;
}

void FilterChain::pop_busy() {
  if (busy_count_ > 0) busy_[--busy_count_] = nullptr;
}

namespace {

// One per cache entry. frame_plus_one is the frame index plus 1, so 0 marks an empty entry and
// zeroing the headers is enough to empty a cache. A higher stamp means more recent use; width and
// height are those of the produced frame.
struct CacheHeader {
  std::uint32_t frame_plus_one;
  std::uint32_t stamp;
  std::int32_t width;
  std::int32_t height;
};
static_assert(sizeof(CacheHeader) == kCacheHeaderBytes);

CacheHeader* headers_of(FilterRecord& filter) { return static_cast<CacheHeader*>(filter.cache_block); }

// All headers come first, then the pictures one after another. For 6 bytes × 100 × 50 = 30,000 per
// picture and 4 entries, entry 2 starts at 64 + 60,000 = 60,064.
std::byte* entry_area(FilterRecord& filter, int entry) {
  const std::size_t area = static_cast<std::size_t>(filter.pixel_size) * static_cast<std::size_t>(filter.cache_width) *
                           static_cast<std::size_t>(filter.cache_height);
  return static_cast<std::byte*>(filter.cache_block) +
         static_cast<std::size_t>(kCacheHeaderBytes) * static_cast<std::size_t>(filter.cache_count) +
         area * static_cast<std::size_t>(entry);
}

std::byte* entry_image(FilterRecord& filter, int entry) {
  std::byte* area = entry_area(filter, entry);
  // With a margin, pixel (0, 0) lies four lines and four pixels into the area, plus 8 bytes. At
  // width 108 and 6 bytes per pixel that is 109 × 6 × 4 + 8 = 2624.
  if (filter.cache_flags & HOST_CACHE_WITH_MARGIN)
    area += static_cast<std::size_t>(filter.cache_width + 1) * static_cast<std::size_t>(filter.pixel_size) * 4 + 8;
  return area;
}

std::uint32_t next_stamp(FilterRecord& filter) {
  std::uint32_t top = 0;
  for (int e = 0; e < filter.cache_count; ++e) top = std::max(top, headers_of(filter)[e].stamp);
  return top + 1;
}

}  // namespace

// Looks for the frame in the cache first. On a miss it runs the chain up to this filter, copies
// the result over the least recently used entry and returns a pointer into the cache block, which
// stays owned by the chain and is reused by later misses.
void* FilterChain::frame_in_front_of(FilterRecord& filter, EditSession& edit, int frame, int* width, int* height) {
  if (!edit.is_open() || !table_) return nullptr;
  const int n = clamp_to_edit(edit, frame);
  if (!filter.cache_block || filter.cache_count <= 0) return nullptr;

  CacheHeader* headers = headers_of(filter);
  const auto key = static_cast<std::uint32_t>(n) + 1;
  for (int e = 0; e < filter.cache_count; ++e) {
    if (headers[e].frame_plus_one != key) continue;
    // A hit renews the stamp, so frames in regular use are the last to be replaced.
    headers[e].stamp = next_stamp(filter);
    if (width) *width = headers[e].width;
    if (height) *height = headers[e].height;
    return entry_image(filter, e);
  }

  FILTER_FRAME_INFO record{};
  void* produced = nullptr;
  if (push_busy(filter)) {
    // The neighbouring frame may belong to another profile. The outer func_proc is still working
    // with its own frame's settings, so the earlier profile is brought back if the nested run
    // changed it.
    const std::string profile = hooks_.current_profile_name ? hooks_.current_profile_name() : std::string();
    produced = run_chain(edit, n, record, &filter);
    if (hooks_.current_profile_name && hooks_.restore_profile && hooks_.current_profile_name() != profile)
      hooks_.restore_profile(edit, profile);
    // Popped only after the profile is restored: that may rebuild the order, and
    // discard_all_caches spares this filter's cache only while it is busy.
    pop_busy();
  } else {
    // Buffers of their own: the frame buffers and the private buffers up the stack are in use.
    void* image = buffers_->fallback[0] ? buffers_->fallback[0].data() + geometry_.origin_offset() : nullptr;
    void* work = buffers_->fallback[1] ? buffers_->fallback[1].data() + geometry_.origin_offset() : nullptr;
    if (!image || !work) return nullptr;
    fill_record(edit, n, record, image, work);
    // Only the deinterlaced source is delivered, without the filters in front, since running those
    // could recurse again.
    produced = fetch_deinterlaced_source(edit, n, record);
  }
  // The nested run may have switched the filter off or resized nothing (it was busy), but a
  // plug-in can still have cleared its block through another path: check again.
  if (!produced || !filter.cache_block || filter.cache_count <= 0) return nullptr;

  // The lowest stamp loses, and emptied entries with stamp 0 go first. Stamps 5, 0, 3 select entry
  // 1; on a tie the lower index wins.
  int victim = 0;
  for (int e = 1; e < filter.cache_count; ++e)
    if (headers[e].stamp < headers[victim].stamp) victim = e;
  const bool margin = (filter.cache_flags & HOST_CACHE_WITH_MARGIN) != 0;
  // The margin takes eight pixels from each dimension, so a cache 648 wide holds 640 picture
  // columns. Larger frames are cropped to the room, so a copy can't run into the next entry.
  const int room_w = std::max(0, filter.cache_width - (margin ? 8 : 0));
  const int room_h = std::max(0, filter.cache_height - (margin ? 8 : 0));
  headers[victim].stamp = next_stamp(filter);
  headers[victim].frame_plus_one = key;
  headers[victim].width = record.width;
  headers[victim].height = record.height;
  std::byte* image = entry_image(filter, victim);
  copy_image(image, static_cast<std::ptrdiff_t>(filter.cache_width) * filter.pixel_size, produced, record.line_bytes,
             std::min(record.width, room_w), std::min(record.height, room_h), filter.pixel_size);
  if (width) *width = record.width;
  if (height) *height = record.height;
  return image;
}

bool FilterChain::set_cache_size(FilterRecord& filter, int width, int height, int count, int flags) {
  if (width == filter.cache_width && height == filter.cache_height && count == filter.cache_count &&
      flags == filter.cache_flags)
    return true;
  // While the filter is busy, its func_proc may hold pointers into the block, so the block must
  // not be replaced.
  if (is_busy(filter) && filter.cache_block) return false;
  const int pixel_size = filter.pixel_size ? filter.pixel_size : geometry_.pixel_size;
  if (width < 0 || height < 0 || count < 0) return false;
  // A count of 0 is a valid request for no cache; only a nonzero count with size 0 means the
  // request doesn't fit.
  if (count != 0 && cache_block_bytes(pixel_size, width, height, count) == 0) return false;
  CacheStore* store = store_for(filter);
  if (!store) return false;
  release_cache(filter);
  filter.pixel_size = pixel_size;
  filter.cache_width = width;
  filter.cache_height = height;
  filter.cache_count = count;
  filter.cache_flags = flags;
  // For a filter that is off only the request is recorded; set_filter_active allocates the memory
  // when it is switched on.
  if (count == 0 || !FilterTable::is_active(filter)) return true;
  auto block = AlignedBuffer::allocate(cache_block_bytes(pixel_size, width, height, count));
  if (!block || !ensure_private_buffers(filter)) {
    release_cache(filter);
    return false;
  }
  store->block = std::move(*block);
  filter.cache_block = store->block.data();
  return true;
}

// Leaves the requested width, height, count and flags in the record, which is what lets
// set_filter_active rebuild the same cache later.
void FilterChain::release_cache(FilterRecord& filter) {
  CacheStore* store = store_for(filter);
  filter.cache_block = nullptr;
  filter.cache_image = nullptr;
  filter.cache_work = nullptr;
  if (store) *store = CacheStore{};
}

// Audio and display filters don't affect the pictures of the video chain, so they invalidate
// nothing. A filter sharing this one's position is cleared as well, because only lower positions
// are passed over.
void FilterChain::discard_downstream_caches(const FilterRecord& filter) {
  if (!table_ || (filter.table.flags & (FF_AUDIO | FF_DISPLAY))) return;
  for (FilterRecord* g : table_->filters()) {
    if (g == &filter || !g->cache_block || is_busy(*g) || g->chain_position < filter.chain_position) continue;
    // Clearing the headers makes each lookup miss; the pixel data and its memory stay in place for
    // refilling.
    std::memset(g->cache_block, 0, static_cast<std::size_t>(g->cache_count) * kCacheHeaderBytes);
  }
}

void FilterChain::discard_all_caches() {
  if (!table_) return;
  for (FilterRecord* g : table_->filters())
    if (g->cache_block && !is_busy(*g))
      std::memset(g->cache_block, 0, static_cast<std::size_t>(g->cache_count) * kCacheHeaderBytes);
}

// --- switches ---

void FilterChain::set_filter_active(FilterRecord& filter, bool on) {
  if (FilterTable::is_active(filter) == on) return;
  // The flag changes first because set_cache_size allocates only for an active filter.
  FilterTable::set_active_flag(filter, on);
  if (on) {
    // Allocate the block for the geometry the filter asked for while it was off.
    const int w = filter.cache_width, h = filter.cache_height, c = filter.cache_count, f = filter.cache_flags;
    filter.cache_count = -1;  // force set_cache_size past its "unchanged" shortcut
    // An early refusal would leave the forced -1 in the record, so the requested count is put
    // back.
    if (!set_cache_size(filter, w, h, c, f)) filter.cache_count = c;
  } else if (!is_busy(filter)) {
    release_cache(filter);
  }
  discard_downstream_caches(filter);
  if (hooks_.active_changed) hooks_.active_changed(filter);
  if (filter.table.func_WndProc && filter.table.window) {
    // Posting through the hook is preferred; the direct send serves when no window layer is
    // attached.
    if (hooks_.post_message)
      hooks_.post_message(filter, FM_ACTIVE_CHANGED, 0, 0);
    else
      send_filter_message(filter, FM_ACTIVE_CHANGED);
  }
}

void FilterChain::all_filters_off() {
  if (!table_) return;
  for (FilterRecord* f : table_->filters())
    if (FilterTable::is_active(*f) && !(f->table.flags & FF_ALWAYS_ON)) set_filter_active(*f, false);
  // Called once after the loop, so the view is refreshed once rather than for each filter.
  if (hooks_.refresh_view) hooks_.refresh_view();
}

// --- output hooks ---

namespace {
bool of_kinds(const FilterRecord& f, bool video, bool audio) {
  // Every filter without FF_AUDIO counts as video here, display filters included.
  return (f.table.flags & FF_AUDIO) ? audio : video;
}
}  // namespace

void FilterChain::save_start(EditSession& edit, int first_frame, int last_frame, bool video, bool audio) {
  if (!table_) return;
  for (FilterRecord* f : table_->filters()) {
    FILTER* fp = &f->table;
    if (!fp->func_save_start || !of_kinds(*f, video, audio)) continue;
    guarded_call(kLabelSaveStart, FilterTable::name(*f), [&] { fp->func_save_start(fp, first_frame, last_frame, &edit); });
  }
  // Sent after the func_save_start calls; save_end mirrors this by broadcasting before its
  // func_save_end calls.
  broadcast_filter_message(FM_SAVE_STARTED, 0, 0, &edit, *table_);
}

void FilterChain::save_end(EditSession& edit, bool video, bool audio) {
  if (!table_) return;
  broadcast_filter_message(FM_SAVE_ENDING, 0, 0, &edit, *table_);
  for (FilterRecord* f : table_->filters()) {
    FILTER* fp = &f->table;
    if (!fp->func_save_end || !of_kinds(*f, video, audio)) continue;
    guarded_call(kLabelSaveEnd, FilterTable::name(*f), [&] { fp->func_save_end(fp, &edit); });
  }
}

// Unlike discard_all_caches, this ignores and empties the busy stack, so it must not be called
// during a run. The table, hooks, geometry and display buffers are kept.
void FilterChain::reset() {
  order_.clear();
  busy_.fill(nullptr);
  busy_count_ = 0;
  for (CacheStore& store : buffers_->caches) store = CacheStore{};
  if (table_)
    for (FilterRecord* f : table_->filters()) {
      f->cache_block = nullptr;
      f->cache_image = nullptr;
      f->cache_work = nullptr;
    }
}

FilterChain& filter_chain() {
  return ProgramInstance<FilterChain>::get();
}

}  // namespace zenfir

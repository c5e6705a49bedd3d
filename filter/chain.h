#pragma once

// The filter chain: the chain order, the runs that turn an edit frame into an image (source
// fetch through the selected deinterlace mode, then the active video filters in chain order),
// the display and audio passes, and the per-filter frame caches through which temporal
// filters get neighbouring frames as they arrive at them.
//
// Everything here runs on the main thread. Nested runs happen inside a filter's func_proc
// while it fills its cache; each such run works in the filter's private buffers, and the busy
// list (at most 8 deep) keeps a filter from asking for its own input again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "filter/filter_table.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

class EditSession;

inline constexpr int kMaxBusyFilters = 8;
inline constexpr int kCacheHeaderBytes = 16;

// Frame-buffer geometry of the run (maximum size rounded up to multiples of 8).
struct ChainGeometry {
  int max_width = 1280;
  int max_height = 720;
  int pixel_size = 6;  // 6 = YC48, 2 = YUY2 mode

  int buffer_width() const { return max_width + 8; }
  int line_bytes() const { return buffer_width() * pixel_size; }
  // Bytes of one frame buffer: line_bytes × (max_height + 8) + 16.
  std::size_t buffer_bytes() const;
  // Pixel (0, 0) from the start of a frame buffer.
  std::size_t origin_offset() const;
};

// The steps of other subsystems the chain calls. Every hook may be empty.
struct ChainHooks {
  // Makes the profile of edit frame `frame` current (loads its configuration when it differs
  // from the current one; loading sets values and positions and rebuilds the order).
  std::function<void(EditSession&, int frame)> make_profile_current;
  // The current profile's name, and going back to a named profile after a nested run.
  std::function<std::string()> current_profile_name;
  std::function<void(EditSession&, const std::string& name)> restore_profile;
  // The source frame of edit frame `frame`, moved by `offset` frames within its file, scaled
  // to the edit size, in frame-buffer geometry (origin pointer); nullptr when none.
  std::function<const void*(EditSession&, int frame, int offset)> source_image;
  // Converts pasted image `slot` into `image` (origin, frame-buffer geometry) at the edit size.
  std::function<bool(EditSession&, int slot, void* image)> pasted_image;
  // The order was rebuilt (the tool window redraws its list).
  std::function<void()> order_rebuilt;
  // A filter was switched on or off, or its output changed: show the current frame again.
  std::function<void()> refresh_view;
  // A filter was switched on or off (its menu check and ON/OFF box follow).
  std::function<void(FilterRecord&)> active_changed;
  // FM_ACTIVE_CHANGED and other notifications go through the window layer when it exists.
  std::function<void(FilterRecord&, std::uint32_t message, ZF_WPARAM, ZF_LPARAM)> post_message;
};

// Render options of the view.
struct RenderOptions {
  bool filtered_only_while_saving = false;  // "セーブ中のみフィルタリングして表示"
};

class FilterChain {
 public:
  FilterChain();
  ~FilterChain();
  FilterChain(const FilterChain&) = delete;
  FilterChain& operator=(const FilterChain&) = delete;

  // Allocates the display and service buffers for this geometry; false when memory is short.
  bool configure(const ChainGeometry& geometry, FilterTable& table);
  const ChainGeometry& geometry() const { return geometry_; }
  FilterTable& table() { return *table_; }
  void set_hooks(ChainHooks hooks) { hooks_ = std::move(hooks); }
  ChainHooks& hooks() { return hooks_; }
  void set_render_options(const RenderOptions& options) { options_ = options; }

  // --- chain order ---
  // Default positions: FF_CHAIN_FIRST 0, FF_CHAIN_LAST 127, the others 1, 2, ... in master-list
  // order; non-chainable filters -1.
  void assign_default_positions();
  // The order list from the positions (0..127, ties in master-list order); discards all caches.
  void rebuild_order();
  std::span<FilterRecord* const> order() const { return order_; }

  // --- runs ---
  // The image after the last active filter before `end` (every filter when end is null);
  // nullptr without an open edit. Fills `record` first when its image is still null.
  void* run_chain(EditSession& edit, int frame, FILTER_FRAME_INFO& record, FilterRecord* end = nullptr);
  // The frame as the selected deinterlace mode delivers it, before any chain filter.
  void* fetch_deinterlaced_source(EditSession& edit, int frame, FILTER_FRAME_INFO& record);
  // True when run_chain(frame) with no end filter would hand back the source image of the
  // frame (the source_image hook's image at offset 0, at the edit's size) unchanged: no
  // pasted image, the built-in "なし" mode without reversed fields, and no active chain
  // filter that could alter the picture. Makes the frame's profile current first, as the
  // run would, so that per-frame profiles are judged by their own settings.
  bool leaves_source_unchanged(EditSession& edit, int frame);
  // Renders the edit's current frame into the display buffers, stores the render result in the
  // edit and (when no output runs) runs the display filters; nullptr without an open edit.
  void* render_current_frame(EditSession& edit);
  // The active display filters on `record`, in master-list order.
  void run_display_filters(EditSession& edit, FILTER_FRAME_INFO& record);
  // The active audio filters on the record's audio, in chain order, up to `end`.
  void run_audio_chain(EditSession& edit, FILTER_FRAME_INFO& record, FilterRecord* end = nullptr);
  // Fills a zeroed record with the frame's geometry and the given buffers.
  void fill_record(EditSession& edit, int frame, FILTER_FRAME_INFO& record, void* image, void* work) const;

  // The two edit frame buffers and the display buffers (origins).
  void* frame_buffer(EditSession& edit, int which) const;
  void* display_buffer(int which) const;
  // A pair of buffers for host services that fetch frames while a chain run may be using the
  // frame buffers.
  void* service_buffer(int which) const;

  // --- frame caches ---
  // Frame `frame` as it arrives at `filter`, from its cache (filled on a miss); stride
  // cache_width × pixel_size. nullptr without edit or without a cache block.
  void* frame_in_front_of(FilterRecord& filter, EditSession& edit, int frame, int* width, int* height);
  // 1 done, 0 refused (the filter is filling its cache, or the size does not fit in memory).
  bool set_cache_size(FilterRecord& filter, int width, int height, int count, int flags);
  void discard_downstream_caches(const FilterRecord& filter);
  void discard_all_caches();
  // Frees the cache and the private buffers (switch-off keeps the geometry; shutdown).
  void release_cache(FilterRecord& filter);
  bool is_busy(const FilterRecord& filter) const;
  std::span<FilterRecord* const> busy_list() const { return {busy_.data(), busy_count_}; }

  // --- switches ---
  // Switches a filter on or off with the cache maintenance and FM_ACTIVE_CHANGED.
  void set_filter_active(FilterRecord& filter, bool on);
  // "すべてのフィルタをOFFにする": every active filter without FF_ALWAYS_ON.
  void all_filters_off();

  // --- output hooks ---
  void save_start(EditSession& edit, int first_frame, int last_frame, bool video, bool audio);
  void save_end(EditSession& edit, bool video, bool audio);

  // Drops the order list and every cache (shutdown, tests).
  void reset();

 private:
  struct Buffers;
  struct CacheStore;
  CacheStore* store_for(const FilterRecord& filter);
  bool ensure_private_buffers(FilterRecord& filter);
  bool push_busy(FilterRecord& filter);
  void pop_busy();
  void set_top_field_flag(FILTER_FRAME_INFO& record) const;
  void call_proc(FilterRecord& filter, FILTER_FRAME_INFO& record);

  ChainGeometry geometry_;
  FilterTable* table_ = nullptr;
  ChainHooks hooks_;
  RenderOptions options_;
  std::vector<FilterRecord*> order_;
  std::array<FilterRecord*, kMaxBusyFilters> busy_{};
  std::size_t busy_count_ = 0;
  std::unique_ptr<Buffers> buffers_;
};

// The program's chain (over filter_table()).
FilterChain& filter_chain();

// Deinterlace mode index for a frame's per-frame byte and the global mode (0 standard → the
// global mode; 1 reversed → global with 1 and 2 exchanged, and `reversed` set; 2 → 1, 3 → 2,
// 4 → 3, 5 → 5; other values → the global mode).
int deinterlace_mode_for(int per_frame, int global_mode, bool* reversed);

// Block bytes of a frame cache: (pixel_size × width × height + 16) × count; 0 when a factor is
// negative or the product does not fit.
std::size_t cache_block_bytes(int pixel_size, int width, int height, int count);

}  // namespace zenfir

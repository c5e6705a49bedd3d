#pragma once

// Source frames as working images of the edit's size: edit frame n moved by d source frames
// within its file, looked up in a small cache of converted images and, on a miss, read through
// the file's source reader, converted with the selected input conversion and resized to the
// edit's size when the file's size differs.
//
// A key is the frame's video reference plus d; it names file ((k + 256) >> 24) and frame
// ((k + 256) & 0xFFFFFF) - 256. Slots are replaced least recently used first (64-bit use
// stamps, ties to the lowest slot). A key that names no open file gives a black image.
// Everything here runs on the main thread; calls must not overlap.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "edit/shared_buffers.h"
#include "filter/chain.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {

class EditSession;

inline constexpr std::uint32_t kEmptySourceKey = 0x80000000u;
inline constexpr int kDefaultSourceCacheSlots = 8;
inline constexpr int kMaxSourceCacheSlots = 256;

// A frame as the file's reader delivered it.
struct DeliveredFrame {
  const std::byte* bits = nullptr;
  std::size_t bytes = 0;         // bytes `bits` holds
  BITMAPINFOHEADER header{};     // biCompression and biBitCount describe the pixels
  std::span<const std::uint8_t> palette;  // colour table for 1, 4 and 8 bits
  int width = 0;                 // the file's frame size
  int height = 0;
};

// Reads source frame `frame` of file `file_index`; nothing when the file is not open or has no
// video.
using SourceFrameReader = std::function<std::optional<DeliveredFrame>(EditSession&, int file_index, int frame)>;

// Scales a converted frame to the edit's size: the image's origin and the second buffer's
// (both of the frame-buffer geometry), their line size, the target and the source size and
// the pixel size (6 for YC48, 2 for YUY2). Returns the buffer holding the result at its
// origin, or null. The resize engine sits with the filters, above this layer; start-up
// hands it in.
struct SourceFrameResize {
  void* image = nullptr;
  void* work = nullptr;
  std::ptrdiff_t line_bytes = 0;
  int width = 0, height = 0;
  int source_width = 0, source_height = 0;
  int pixel_size = 6;
};
using SourceFrameResizer = std::function<void*(const SourceFrameResize&)>;

// The reader of the edit's open source files (source_get_frame).
std::optional<DeliveredFrame> read_edit_source_frame(EditSession& edit, int file_index, int frame);

// The format code of a delivered bitmap: the compression code upper-cased, "DIB " and "DIB\0"
// counting as 0 (uncompressed RGB).
std::uint32_t delivered_format_code(std::uint32_t compression);

class SourceFrameCache {
 public:
  SourceFrameCache();
  ~SourceFrameCache();
  SourceFrameCache(const SourceFrameCache&) = delete;
  SourceFrameCache& operator=(const SourceFrameCache&) = delete;

  // Allocates `slot_count` (1..256) images of this geometry and empties them; false (and no
  // slots) when memory is short.
  bool configure(int slot_count, const ChainGeometry& geometry);
  bool configured() const { return !slots_.empty(); }
  const ChainGeometry& geometry() const { return geometry_; }
  // An empty reader restores read_edit_source_frame.
  void set_reader(SourceFrameReader reader);
  // Without a resizer a file of another size than the edit gives no frame.
  void set_resizer(SourceFrameResizer resizer) { resizer_ = std::move(resizer); }

  // The image (origin, frame-buffer geometry) of edit frame n (clamped to the edit) moved by d;
  // valid until its slot is reused. nullptr only when the cache is not configured.
  const void* frame_image(EditSession& edit, int n, int d);

  // Every key empty, every stamp 0, the counter 1.
  void clear();
  // Each stamp becomes the number of slots whose key is smaller (signed) than its own; the
  // counter becomes the slot count. Later source frames then survive longest.
  void renumber();

  // Converts pasted image `slot` of the edit (a 40-byte 24-bit header and bottom-up rows) into
  // `image` (origin, frame-buffer geometry) at the edit's size; false when there is none or
  // it is damaged.
  bool convert_pasted_image(EditSession& edit, int slot, void* image);

  // Inspection.
  int slot_count() const { return static_cast<int>(slots_.size()); }
  std::uint32_t slot_key(int slot) const { return slots_[static_cast<std::size_t>(slot)].key; }
  std::uint64_t slot_stamp(int slot) const { return slots_[static_cast<std::size_t>(slot)].stamp; }
  const void* slot_image(int slot) const { return slots_[static_cast<std::size_t>(slot)].origin; }
  std::uint64_t counter() const { return counter_; }

 private:
  struct Slot {
    AlignedBuffer block;
    void* origin = nullptr;
    std::uint32_t key = kEmptySourceKey;
    bool filled = false;
    std::uint64_t stamp = 0;
  };
  void fill(EditSession& edit, Slot& slot, std::uint32_t key);
  // `selected`: the input selection converts; otherwise the default conversion.
  bool convert_into(EditSession& edit, void* origin, const DeliveredFrame& frame, bool selected);

  ChainGeometry geometry_;
  std::vector<Slot> slots_;
  AlignedBuffer work_;  // second buffer of the resizer
  void* work_origin_ = nullptr;
  std::vector<std::uint8_t> expanded_;  // odd RGB depths as 24 bits
  std::uint64_t counter_ = 1;
  int converted_with_ = 0;  // the input selection the cached images were converted with
  SourceFrameReader reader_;
  SourceFrameResizer resizer_;
};

// The program's cache (configured at start-up from the setting "cache").
SourceFrameCache& source_frame_cache();

const void* source_frame_image(EditSession& edit, int n, int d);
void source_cache_clear();
void source_cache_renumber();

// Sets the chain's source_image and pasted_image hooks to the program's cache.
void install_source_frame_hooks(ChainHooks& hooks);

}  // namespace zenfir

/*
 * Turns source file frames and pasted bitmaps into working images of the edit's size. A request
 * for an edit frame becomes a key; a matching filled slot is returned at once, otherwise the least
 * recently stamped slot is refilled by reading, converting and, if sizes differ, resizing. Pasted
 * images take the same conversion path but go into the caller's buffer and use no slot. The
 * expansion buffer and the resizer's second buffer are shared by all conversions, so one must
 * finish before the next starts. Nothing can be served until configure() has succeeded.
 */
#include "color/source_frame_cache.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/program_instance.h"
#include "color/color_convert.h"
#include "color/color_selection.h"
#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "filter/frame_image.h"
#include "input/source_reader.h"
#include "sdk/zenfir_types.h"

namespace zenfir {

namespace {

constexpr std::size_t kBitmapHeaderBytes = 40;

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c; }

// The edit's size as far as the slots can hold it.
struct Size {
  int width;
  int height;
};
// Clamping keeps the black fill and the resize inside a slot's buffer: with a max_width of 1920, a
// 2000-pixel edit is handled as 1920 wide.
Size edit_size(const EditSession& edit, const ChainGeometry& g) {
  return {std::clamp(edit.image().width, 0, g.max_width), std::clamp(edit.image().height, 0, g.max_height)};
}

std::optional<AlignedBuffer> frame_buffer(const ChainGeometry& g) { return AlignedBuffer::allocate(g.buffer_bytes()); }

// Palette entries a depth needs (1, 4, 8 bits).
std::size_t palette_entries(int bit_count) { return bit_count <= 8 ? std::size_t{1} << bit_count : 0; }

}  // namespace

// Works byte by byte from the lowest, so 'yuy2' and 'YUY2' give one code, and 'dib ' ends up as 0
// just like plain RGB.
std::uint32_t delivered_format_code(std::uint32_t compression) {
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code |= std::uint32_t{upper(static_cast<std::uint8_t>(compression >> (8 * i)))} << (8 * i);
  if (code == ZF_FOURCC('D', 'I', 'B', ' ') || code == ZF_FOURCC('D', 'I', 'B', 0)) return 0;
  return code;
}

// Copies no pixels: the result points at the memory source_get_frame returned, so it is meant to
// be converted straight away.
std::optional<DeliveredFrame> read_edit_source_frame(EditSession& edit, int file_index, int frame) {
  if (!EditSession::valid_file_index(file_index) || !edit.source_in_use(file_index)) return std::nullopt;
  SourceReaderHandle* reader = edit.source_reader(file_index);
  if (!reader) return std::nullopt;
  const std::byte* bits = source_get_frame(*reader, frame);
  if (!bits) return std::nullopt;
  DeliveredFrame out;
  out.bits = bits;
  out.bytes = reader->frame_bytes();
  out.header = reader->image().bitmap;
  out.width = reader->image().width;
  out.height = reader->image().height;
  // The colour table follows the header in the source's format block.
  const auto format = reader->source_video_format();
  // A biSize below 40 counts as 40. For an 8-bit format block of 1064 bytes with biSize 40, the
  // palette is the last 1024 bytes; a block with nothing after the header leaves it empty.
  const std::size_t header_size = out.header.biSize >= kBitmapHeaderBytes ? out.header.biSize : kBitmapHeaderBytes;
  if (out.header.biBitCount <= 8 && format.size() > header_size) {
    const auto* start = reinterpret_cast<const std::uint8_t*>(format.data()) + header_size;
    out.palette = std::span<const std::uint8_t>(start, format.size() - header_size);
  }
  return out;
}

SourceFrameCache::SourceFrameCache() = default;
SourceFrameCache::~SourceFrameCache() = default;

// The old slots are released before the new ones are allocated, so a failure at any point leaves
// the cache unconfigured rather than on its former images. The new slots are built in a local
// vector and moved in only once the work buffer exists too.
bool SourceFrameCache::configure(int slot_count, const ChainGeometry& geometry) {
  slots_.clear();
  work_ = AlignedBuffer{};
  work_origin_ = nullptr;
  if (slot_count < 1 || slot_count > kMaxSourceCacheSlots || geometry.max_width < 1 || geometry.max_height < 1)
    return false;
  std::vector<Slot> slots(static_cast<std::size_t>(slot_count));
  for (Slot& s : slots) {
    auto block = frame_buffer(geometry);
    if (!block) return false;
    s.block = std::move(*block);
    s.origin = s.block.data() + geometry.origin_offset();
  }
  auto work = frame_buffer(geometry);
  if (!work) return false;
  geometry_ = geometry;
  slots_ = std::move(slots);
  work_ = std::move(*work);
  work_origin_ = work_.data() + geometry.origin_offset();
  clear();
  return true;
}

void SourceFrameCache::set_reader(SourceFrameReader reader) { reader_ = std::move(reader); }

// The pixels stay in their buffers; dropping the filled mark is what makes lookups miss. With all
// stamps 0 and the counter at 1, the first image gets stamp 2, and following misses take the
// remaining slots in order.
void SourceFrameCache::clear() {
  for (Slot& s : slots_) {
    s.key = kEmptySourceKey;
    s.filled = false;
    s.stamp = 0;
  }
  counter_ = 1;
}

// Empty slots hold the smallest signed key, so they get stamp 0 and are reused first. Keys empty,
// 5 and 9 give stamps 0, 1 and 2 and counter 3. No slot counts itself, so stamps stay below the
// slot count and the next use, stamped 4, is the newest. Only keys are read, so stamps can be
// rewritten during the loop.
void SourceFrameCache::renumber() {
  for (Slot& s : slots_) {
    const auto own = static_cast<std::int32_t>(s.key);
    s.stamp = static_cast<std::uint64_t>(
        std::count_if(slots_.begin(), slots_.end(), [own](const Slot& o) { return static_cast<std::int32_t>(o.key) < own; }));
  }
  counter_ = slots_.size();
}

const void* SourceFrameCache::frame_image(EditSession& edit, int n, int d) {
  if (slots_.empty()) return nullptr;
  // Images converted with another input conversion are stale, however the selection changed.
  const int selection = current_color_selection().input;
  if (selection != converted_with_) {
    clear();
    converted_with_ = selection;
  }
  n = std::clamp(n, 0, std::max(0, edit.frame_count() - 1));
  // The unsigned sum wraps, so a negative d moves backwards: reference 100 with d = -3 gives key
  // 97.
  const std::uint32_t key = edit.columns().video_ref[n] + static_cast<std::uint32_t>(d);

  Slot* oldest = &slots_.front();
  for (Slot& s : slots_) {
    // An empty slot holds no frame, even for a key that equals the empty mark.
    if (s.filled && s.key == key) {
      s.stamp = ++counter_;
      return s.origin;
    }
    // The search for a victim shares the loop with the lookup; its result matters only if no slot
    // matches.
    if (s.stamp < oldest->stamp) oldest = &s;
  }
  oldest->key = key;
  oldest->stamp = ++counter_;
  fill(edit, *oldest, key);
  // Set even when fill() had to paint black, so an unreadable frame is not read again on each
  // request while its slot lasts.
  oldest->filled = true;
  return oldest->origin;
}

// Leaves a complete image in the slot whatever happens: a bad key, a failed read or a failed
// conversion ends in black over the edit's area, covering anything a half-finished conversion
// left.
void SourceFrameCache::fill(EditSession& edit, Slot& slot, std::uint32_t key) {
  const auto ref = decode_frame_ref(key);
  std::optional<DeliveredFrame> frame;
  if (ref) frame = reader_ ? reader_(edit, ref->file_index, ref->source_frame)
                           : read_edit_source_frame(edit, ref->file_index, ref->source_frame);
  if (!frame || !convert_into(edit, slot.origin, *frame, true)) {
    const Size size = edit_size(edit, geometry_);
    fill_black(slot.origin, size.width, size.height, geometry_.line_bytes(), geometry_.pixel_size);
  }
}

bool SourceFrameCache::convert_into(EditSession& edit, void* origin, const DeliveredFrame& frame, bool selected) {
  const int w = frame.width, h = frame.height;
  // The frame is first converted at its own size into the destination, so it must fit the buffer
  // even when the edit is smaller.
  if (!frame.bits || w < 1 || h < 1 || w > geometry_.max_width || h > geometry_.max_height) return false;
  std::uint32_t format = delivered_format_code(frame.header.biCompression);
  const void* pixels = frame.bits;
  std::size_t bytes = frame.bytes;
  const int bit_count = frame.header.biBitCount;
  // Uncompressed depths other than 24 bits are expanded to 24 first; 24-bit and coded formats go
  // to the conversion untouched.
  if (format == 0 && bit_count != 24) {
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 32) return false;
    const std::size_t src_row = rgb_row_bytes(w, bit_count);
    if (bytes < src_row * static_cast<std::size_t>(h)) return false;
    // A short colour table reads as black for the missing entries.
    std::array<std::uint8_t, 1024> palette{};
    // 8 bits need 256 entries, 1024 bytes, exactly the array's size; 1 bit needs 8 bytes. For 16
    // and 32 bits this is 0 and no palette is copied.
    const std::size_t need = palette_entries(bit_count) * 4;
    std::memcpy(palette.data(), frame.palette.data(), std::min(need, frame.palette.size()));
    const std::size_t dst_row = rgb_row_bytes(w, 24);
    expanded_.assign(dst_row * static_cast<std::size_t>(h), 0);
    const auto* src = reinterpret_cast<const std::uint8_t*>(frame.bits);
    for (int y = 0; y < h; ++y)
      expand_row_to_rgb24(src + src_row * static_cast<std::size_t>(y), w, bit_count,
                          std::span<const std::uint8_t>(palette.data(), need), expanded_.data() + dst_row * static_cast<std::size_t>(y));
    pixels = expanded_.data();
    bytes = expanded_.size();
  }
  ColorFrame in;
  in.image = origin;
  in.line_bytes = geometry_.line_bytes();
  in.pixels = const_cast<void*>(pixels);
  in.pixel_bytes = bytes;
  in.width = w;
  in.height = h;
  in.format = format;
  if ((selected ? color_to_yc48(in) : color_to_yc48(in, 0)) == ColorPath::refused) return false;

  const Size size = edit_size(edit, geometry_);
  // A 640x480 file in a 640x480 edit is finished here; a 720x480 one goes on to the resizer.
  if (size.width < 1 || size.height < 1 || (size.width == w && size.height == h)) return true;
  if (!resizer_) return false;
  SourceFrameResize resize;
  resize.image = origin;
  resize.work = work_origin_;
  resize.line_bytes = geometry_.line_bytes();
  resize.width = size.width;
  resize.height = size.height;
  resize.source_width = w;
  resize.source_height = h;
  resize.pixel_size = geometry_.pixel_size;
  void* result = resizer_(resize);
  if (!result) return false;
  // The resizer may leave its result in the work buffer, but callers look only at origin, so it is
  // copied back.
  if (result != origin)
    copy_image(origin, geometry_.line_bytes(), result, geometry_.line_bytes(), size.width, size.height,
               geometry_.pixel_size);
  return true;
}

// Unlike fill(), this paints no black on failure; the caller has to act on false.
bool SourceFrameCache::convert_pasted_image(EditSession& edit, int slot, void* image) {
  if (!image || slots_.empty()) return false;
  const std::vector<std::byte>* stored = edit.pasted_image(slot);
  if (!stored || stored->size() < kBitmapHeaderBytes) return false;
  BITMAPINFOHEADER header{};
  std::memcpy(&header, stored->data(), sizeof header);
  // INT32_MIN is refused because its negation, taken below for the height, would overflow.
  if (header.biWidth < 1 || header.biHeight == 0 || header.biHeight == INT32_MIN || header.biBitCount != 24 ||
      header.biCompression != ZF_BI_RGB)
    return false;
  const int w = header.biWidth, h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (w > geometry_.max_width || h > geometry_.max_height) return false;
  const std::size_t row = rgb_row_bytes(w, 24);
  // The size was checked to be at least 40 above, so this unsigned subtraction cannot wrap.
  if (stored->size() - kBitmapHeaderBytes < row * static_cast<std::size_t>(h)) return false;
  const auto* rows = reinterpret_cast<const std::uint8_t*>(stored->data()) + kBitmapHeaderBytes;
  if (header.biHeight < 0) {
    // Rows stored top-down: the conversion wants them bottom-up.
    expanded_.resize(row * static_cast<std::size_t>(h));
    // With h = 3, stored row 0 goes to row 2 and row 2 to row 0. Using expanded_ here is possible
    // because convert_into() writes to it only for depths other than 24 bits.
    for (int y = 0; y < h; ++y)
      std::memcpy(expanded_.data() + row * static_cast<std::size_t>(h - 1 - y), rows + row * static_cast<std::size_t>(y), row);
    rows = expanded_.data();
  }
  // A pasted picture is an RGB bitmap: the default conversion, as for every RGB source.
  DeliveredFrame frame;
  frame.bits = reinterpret_cast<const std::byte*>(rows);
  frame.bytes = row * static_cast<std::size_t>(h);
  frame.header = header;
  frame.header.biHeight = h;
  frame.width = w;
  frame.height = h;
  return convert_into(edit, image, frame, false);
}

SourceFrameCache& source_frame_cache() {
  return ProgramInstance<SourceFrameCache>::get();
}

const void* source_frame_image(EditSession& edit, int n, int d) { return source_frame_cache().frame_image(edit, n, d); }
void source_cache_clear() { source_frame_cache().clear(); }
void source_cache_renumber() { source_frame_cache().renumber(); }

// The hooks look up the program's cache on each call, so they can be set before it is configured;
// until then they return nullptr and false.
void install_source_frame_hooks(ChainHooks& hooks) {
  hooks.source_image = [](EditSession& edit, int frame, int offset) -> const void* {
    return source_frame_image(edit, frame, offset);
  };
  hooks.pasted_image = [](EditSession& edit, int slot, void* image) {
    return source_frame_cache().convert_pasted_image(edit, slot, image);
  };
}

}  // namespace zenfir

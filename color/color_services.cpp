/*
 * Gives filters images in the pixel format they ask for: the displayed render, a source frame, or
 * the chain's result for a frame. Each service function checks that the session is open, finds the
 * working image, describes it in a ColorFrame and runs color_from_yc48 with the current output
 * selection. The display image goes into one static buffer kept here, while the other two write to
 * the caller's buffer.
 */
#include "color/color_services.h"

#include <algorithm>

#include "color/color_selection.h"
#include "color/source_frame_cache.h"
#include "edit/edit_session.h"
#include "edit/shared_buffers.h"
#include "filter/chain.h"

namespace zenfir {

namespace {

EditSession* open_session(ZF_EDIT edit) {
  auto* s = static_cast<EditSession*>(edit);
  return s && s->is_open() ? s : nullptr;
}

// The inner max keeps the upper bound from falling below the lower one, which std::clamp requires:
// with no frames the result is 0, and with 300 frames 500 gives 299.
int clamp_frame_of(const EditSession& s, int32_t n) { return std::clamp(n, 0, std::max(0, s.frame_count() - 1)); }

int bits_of(uint32_t format) {
  if (format == ZF_FORMAT_YUY2) return 16;
  if (format == ZF_FORMAT_YC48) return 48;
  return 24;
}

// The display image in the format last asked for; grown when a larger image needs it.
AlignedBuffer& display_store() {
  static AlignedBuffer buffer;
  return buffer;
}

void* ZF_API display_image(ZF_EDIT edit, uint32_t format) {
  EditSession* s = open_session(edit);
  if (!s) return nullptr;
  DisplayState& display = s->display();
  EditSessionImage& image = s->image();
  const int w = image.render_width, h = image.render_height;
  // Without a render to convert, the caller gets the image already on display, whatever its
  // format.
  if (!display.render_image || w < 1 || h < 1) return const_cast<std::byte*>(display.display_image);
  if (format != ZF_FORMAT_YUY2 && format != ZF_FORMAT_YC48) format = ZF_FORMAT_RGB24;
  const std::size_t bytes = color_default_external_bytes(format, w, h);
  AlignedBuffer& store = display_store();
  // The buffer grows but never shrinks, and later calls reuse it, so a returned image may be
  // overwritten by the next call.
  if (store.size() < bytes) {
    auto grown = AlignedBuffer::allocate(bytes);
    if (!grown) return const_cast<std::byte*>(display.display_image);
    store = std::move(*grown);
  }
  ColorFrame frame;
  frame.image = const_cast<std::byte*>(display.render_image);
  frame.line_bytes = filter_chain().geometry().line_bytes();
  frame.pixels = store.data();
  frame.pixel_bytes = store.size();
  frame.width = w;
  frame.height = h;
  frame.format = format;
  if (color_from_yc48(frame) == ColorPath::refused) return const_cast<std::byte*>(display.display_image);
  // The pointer and the header change only after a successful conversion, so that they describe
  // the same image.
  display.display_image = store.data();
  BITMAPINFOHEADER& header = image.display_format;
  header = BITMAPINFOHEADER{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(bits_of(format));
  header.biCompression = format;
  header.biSizeImage = static_cast<uint32_t>(bytes);
  return store.data();
}

ZF_BOOL ZF_API source_in_format(ZF_EDIT edit, int32_t n, void* buffer, uint32_t format) {
  EditSession* s = open_session(edit);
  if (!s || !buffer) return ZF_FALSE;
  const void* image = source_frame_image(*s, clamp_frame_of(*s, n), 0);
  if (!image) return ZF_FALSE;
  // The row distance comes from the cache the image lies in, and the size is held to that cache's
  // limits.
  const ChainGeometry& g = source_frame_cache().geometry();
  ColorFrame frame;
  frame.image = const_cast<void*>(image);
  frame.line_bytes = g.line_bytes();
  // No size is known for this buffer, so pixel_bytes stays 0 and the caller must provide enough
  // room.
  frame.pixels = buffer;
  frame.width = std::min(s->image().width, g.max_width);
  frame.height = std::min(s->image().height, g.max_height);
  frame.format = format;
  return color_from_yc48(frame) == ColorPath::refused ? ZF_FALSE : ZF_TRUE;
}

ZF_BOOL ZF_API output_image_in_format(ZF_EDIT edit, int32_t n, void* buffer, int32_t* width, int32_t* height,
                                      uint32_t format) {
  EditSession* s = open_session(edit);
  if (!s) return ZF_FALSE;
  FilterChain& chain = filter_chain();
  FILTER_FRAME_INFO fi{};
  const int frame_index = clamp_frame_of(*s, n);
  chain.fill_record(*s, frame_index, fi, chain.service_buffer(0), chain.service_buffer(1));
  if (!fi.image || !chain.run_chain(*s, frame_index, fi, nullptr)) return ZF_FALSE;
  // A null buffer makes this a size query, though the chain still runs first.
  if (buffer) {
    ColorFrame frame;
    frame.image = fi.image;
    frame.line_bytes = fi.line_bytes;
    frame.pixels = buffer;
    frame.width = fi.width;
    frame.height = fi.height;
    frame.format = format;
    if (color_from_yc48(frame) == ColorPath::refused) return ZF_FALSE;
  }
  if (width) *width = fi.width;
  if (height) *height = fi.height;
  return ZF_TRUE;
}

}  // namespace

void install_color_host_services(HOST_SERVICES& table) {
  table.host_display_image = display_image;
  table.host_source_in_format = source_in_format;
  table.host_output_image_in_format = output_image_in_format;
}

}  // namespace zenfir

/*
 * Serves filters that ask the host for frames or pixel rows in another format than the working
 * one. Calls with an edit handle first resolve it to an open session, then take a working-format
 * image from the display state, the source frames or a run of the filter chain. Those given a
 * format convert through color_from_yc48 and so follow the selected output entry, while the plain
 * 24-bit ones use the row converters directly. Results land in the caller's buffer, the shared
 * display store or the session's compressed buffer, so pointers returned from the last two hold
 * only until they are reused.
 */
#include "color/color_services.h"

#include <algorithm>

#include "color/bmp_service.h"
#include "color/color_convert.h"
#include "color/color_selection.h"
#include "color/source_frame_cache.h"
#include "edit/edit_session.h"
#include "edit/shared_buffers.h"
#include "filter/chain.h"

namespace zenfir {

namespace {

// The handle is cast without a check of its type: it must be null or point to an EditSession. Null
// and a closed session both give null.
EditSession* open_session(ZF_EDIT edit) {
  auto* s = static_cast<EditSession*>(edit);
  return s && s->is_open() ? s : nullptr;
}

// With 10 frames, 12 becomes 9 and -1 becomes 0. The inner max keeps the upper bound at 0 for an
// empty session, since std::clamp needs bounds in order.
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
  // With nothing rendered there is nothing to convert, so the caller gets the display pointer as
  // it stands.
  if (!display.render_image || w < 1 || h < 1) return const_cast<std::byte*>(display.display_image);
  // Other codes become RGB24 before the size is worked out, so that the byte count, the conversion
  // and the header below agree on one format.
  if (format != ZF_FORMAT_YUY2 && format != ZF_FORMAT_YC48) format = ZF_FORMAT_RGB24;
  const std::size_t bytes = color_default_external_bytes(format, w, h);
  AlignedBuffer& store = display_store();
  // The store grows but does not shrink, so changing formats back and forth does not allocate each
  // time. The new buffer is allocated before the old one is given up, so a failed allocation
  // leaves the old pixels in place.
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
  display.display_image = store.data();
  // The header is rewritten with each successful conversion so that it describes the pixels now in
  // the store. Its image size is that of this frame, not of the store, which may be larger.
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
  const ChainGeometry& g = source_frame_cache().geometry();
  ColorFrame frame;
  frame.image = const_cast<void*>(image);
  frame.line_bytes = g.line_bytes();
  frame.pixels = buffer;
  // The cached image may be smaller than the session's, so the size is cut to what the cache
  // geometry holds: a width of 1920 with a max_width of 1280 converts 1280 pixels. pixel_bytes
  // stays 0, so the caller's buffer must be large enough for that size.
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
  // The chain works in its two service buffers, so a later call that uses them overwrites this
  // image. It has to be converted before returning.
  chain.fill_record(*s, frame_index, fi, chain.service_buffer(0), chain.service_buffer(1));
  if (!fi.image || !chain.run_chain(*s, frame_index, fi, nullptr)) return ZF_FALSE;
  // A null buffer skips the conversion but not the chain, since the output size is read from the
  // record after the filters have run.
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

ZF_BOOL ZF_API rgb_to_yc48(YC48_PIXEL* out, const uint8_t* rgb, int32_t count) {
  if (!out || !rgb || count <= 0) return ZF_FALSE;
  // Two bytes per pixel means the working format is YUY2. The out pointer then receives count * 2
  // bytes of YUY2, whatever its declared type says.
  if (filter_chain().geometry().pixel_size == 2)
    rgb24_row_to_yuy2(rgb, reinterpret_cast<uint8_t*>(out), count);
  else
    rgb24_row_to_yc48(rgb, out, count);
  return ZF_TRUE;
}

ZF_BOOL ZF_API yc48_to_rgb(uint8_t* rgb, const YC48_PIXEL* in, int32_t count) {
  if (!rgb || !in || count <= 0) return ZF_FALSE;
  if (filter_chain().geometry().pixel_size == 2)
    yuy2_row_to_rgb24(reinterpret_cast<const uint8_t*>(in), rgb, count);
  else
    yc48_row_to_rgb24(in, rgb, count);
  return ZF_TRUE;
}

// Bottom-up 24-bit rows padded to 4 bytes, from a working-format image.
void to_rgb24(const void* image, int width, int height, uint8_t* out) {
  const ChainGeometry& g = filter_chain().geometry();
  // Rounds the row up to a multiple of 4: a width of 5 gives 15 bytes, padded to 16. In an image
  // of 3 rows, y = 0 is written to row 2 of the output. The source image must have the chain's
  // line distance.
  const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const auto* src = static_cast<const uint8_t*>(image);
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = out + row * static_cast<std::size_t>(height - 1 - y);
    const uint8_t* line = src + static_cast<std::ptrdiff_t>(y) * g.line_bytes();
    if (g.pixel_size == 2)
      yuy2_row_to_rgb24(line, dst, width);
    else
      yc48_row_to_rgb24(reinterpret_cast<const YC48_PIXEL*>(line), dst, width);
  }
}

void* ZF_API source_rgb(ZF_EDIT edit, int32_t n) {
  EditSession* s = open_session(edit);
  auto& hook = filter_chain().hooks().source_image;
  if (!s || !hook) return nullptr;
  const void* image = hook(*s, std::clamp(n, 0, std::max(0, s->frame_count() - 1)), 0);
  const int w = s->image().width, h = s->image().height;
  AlignedBuffer& out = s->buffers().compressed;
  // The same padded row size as in to_rgb24, times the height: 5 by 3 pixels need 48 bytes. A
  // smaller buffer gives null, not a cut image.
  const std::size_t need = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4 * static_cast<std::size_t>(h);
  if (!image || !out || out.size() < need) return nullptr;
  to_rgb24(image, w, h, reinterpret_cast<uint8_t*>(out.data()));
  return out.data();
}

ZF_BOOL ZF_API output_image(ZF_EDIT edit, int32_t n, void* pixels, int32_t* width, int32_t* height) {
  EditSession* s = open_session(edit);
  if (!s) return ZF_FALSE;
  FilterChain& chain = filter_chain();
  FILTER_FRAME_INFO fi{};
  chain.fill_record(*s, std::clamp(n, 0, std::max(0, s->frame_count() - 1)), fi, chain.service_buffer(0),
                    chain.service_buffer(1));
  if (!fi.image || !chain.run_chain(*s, n, fi, nullptr)) return ZF_FALSE;
  // The size is that left in the record after the chain has run, and pixels must have room for the
  // padded rows of it. With null pixels only the size is reported.
  if (pixels) to_rgb24(fi.image, fi.width, fi.height, static_cast<uint8_t*>(pixels));
  if (width) *width = fi.width;
  if (height) *height = fi.height;
  return ZF_TRUE;
}

}  // namespace

// Existing pointers in these slots are replaced, so installing again on a new start-up does no
// harm.
void install_color_host_services(HOST_SERVICES& table) {
  table.host_source_rgb = source_rgb;
  table.host_output_image = output_image;
  table.host_rgb_to_yc48 = rgb_to_yc48;
  table.host_yc48_to_rgb = yc48_to_rgb;
  table.host_display_image = display_image;
  table.host_source_in_format = source_in_format;
  table.host_output_image_in_format = output_image_in_format;
  install_bmp_host_service(table);
}

}  // namespace zenfir

#include "vfapi/served_frame.h"

#include <cstdint>

#include "color/color_convert.h"
#include "color/color_selection.h"
#include "edit/edit_session.h"
#include "filter/chain.h"
#include "output/save_output.h"
#include "output/source_pass_through.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {
namespace {

BITMAPINFOHEADER rgb_format(FrameSize size) {
  BITMAPINFOHEADER format{};
  format.biSize = sizeof(BITMAPINFOHEADER);
  format.biWidth = size.width;
  format.biHeight = size.height;
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biCompression = 0;
  format.biSizeImage = static_cast<uint32_t>(rgb_row_bytes(size.width, 24) * static_cast<std::size_t>(size.height));
  return format;
}

std::optional<ConstYc48Image> rendered(EditSession& edit, int frame) {
  FILTER_FRAME_INFO record{};
  if (!filter_chain().run_chain(edit, frame, record) || !record.image) return std::nullopt;
  return ConstYc48Image(record.image, record.line_bytes, record.width, record.height);
}

}  // namespace

std::optional<FrameSize> output_frame_size(EditSession& edit, int frame) {
  if (filter_chain().leaves_source_unchanged(edit, frame)) return FrameSize{edit.image().width, edit.image().height};
  const auto image = rendered(edit, frame);
  if (!image) return std::nullopt;
  return FrameSize{image->width, image->height};
}

bool render_output_frame(EditSession& edit, int frame, FrameSize size, std::vector<std::byte>& dib) {
  if (size.width <= 0 || size.height <= 0) return false;
  const BITMAPINFOHEADER format = rgb_format(size);
  dib.resize(format.biSizeImage);
  const ColorContext& color = program_save_services().color;
  FilterChain& chain = filter_chain();
  // The save pipeline's shortcut for untouched frames gives the same bytes as the long road;
  // taking it here keeps the two outputs equal even where a colour plug-in would differ.
  if (chain.leaves_source_unchanged(edit, frame)) {
    if (const auto source = pass_through_source(edit, frame, chain.geometry())) {
      if (const auto form = builtin_output_form(0, size.height))
        if (pass_through_convert(*source, format, dib, *form, color)) return true;
    }
  }
  const auto image = rendered(edit, frame);
  if (!image || image->width != size.width || image->height != size.height) return false;
  if (builtin_output_form(0, size.height)) {
    yc48_to_rgb24(*image, reinterpret_cast<uint8_t*>(dib.data()), color);
    return true;
  }
  ColorFrame out;
  out.image = const_cast<YC48_PIXEL*>(image->pixels);
  out.line_bytes = image->line_bytes;
  out.pixels = dib.data();
  out.pixel_bytes = dib.size();
  out.width = size.width;
  out.height = size.height;
  out.format = 0;
  return color_from_yc48(out) != ColorPath::refused;
}

}  // namespace zenfir

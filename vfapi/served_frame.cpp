/*
 * Produces one edit frame as 24-bit RGB rows. Both the size query and the rendering try the
 * unfiltered case first and otherwise run the filter chain. Rendered pixels pass through a
 * bottom-up bitmap and are flipped while being copied out.
 */
#include "vfapi/served_frame.h"

#include <cstdint>
#include <cstring>

#include "color/color_convert.h"
#include "edit/edit_session.h"
#include "filter/chain.h"
#include "output/save_output.h"
#include "output/output_frame.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {
namespace {

BITMAPINFOHEADER rgb_format(FrameSize size) {
  BITMAPINFOHEADER format{};
  format.biSize = sizeof(BITMAPINFOHEADER);
  format.biWidth = size.width;
  // A positive height declares the rows bottom-up, which the flip in the copy loop relies on.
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

// For a filtered frame this runs the whole chain just to learn the size; rendering the rows later
// runs it again.
std::optional<FrameSize> output_frame_size(EditSession& edit, int frame) {
  if (filter_chain().leaves_source_unchanged(edit, frame)) return FrameSize{edit.image().width, edit.image().height};
  const auto image = rendered(edit, frame);
  if (!image) return std::nullopt;
  return FrameSize{image->width, image->height};
}

bool render_output_frame_rows(EditSession& edit, int frame, FrameSize size, std::uint8_t* top_row,
                              std::ptrdiff_t pitch, std::vector<std::byte>& dib) {
  if (size.width <= 0 || size.height <= 0 || !top_row) return false;
  const BITMAPINFOHEADER format = rgb_format(size);
  const ColorContext& color = program_save_services().color;
  // Bitmap row 0 is the picture's bottom row.
  const RgbRowTarget target{top_row + static_cast<std::ptrdiff_t>(size.height - 1) * pitch, -pitch};
  // False here falls through to rendering instead of failing the call.
  if (pass_through_output(edit, frame, format, target, color)) return true;
  // Going through `dib` keeps this path from touching `top_row` until chain and conversion have
  // both succeeded.
  dib.resize(format.biSizeImage);
  const auto image = rendered(edit, frame);
  if (!image || !convert_rendered_frame(*image, format, dib, color)) return false;
  const std::size_t stride = rgb_row_bytes(size.width, 24);
  // Pixel bytes without row padding: width 5 copies 15.
  const std::size_t row = 3 * static_cast<std::size_t>(size.width);
  for (int y = 0; y < size.height; ++y) {
    // With height 4, y = 0 reads bitmap row 3 and y = 3 reads row 0.
    const std::byte* source = dib.data() + static_cast<std::size_t>(size.height - 1 - y) * stride;
    std::memcpy(top_row + static_cast<std::ptrdiff_t>(y) * pitch, source, row);
  }
  return true;
}

}  // namespace zenfir

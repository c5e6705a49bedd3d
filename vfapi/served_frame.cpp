#include "vfapi/served_frame.h"

#include <cstdint>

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
  if (pass_through_output(edit, frame, format, dib, color)) return true;
  const auto image = rendered(edit, frame);
  return image && convert_rendered_frame(*image, format, dib, color);
}

}  // namespace zenfir

/*
 * Supplies a callback that scales a whole source frame from its own size to the requested one,
 * taking the YUY2 path for 2-byte pixels and the YC48 engine otherwise. The pointer it returns
 * tells the caller where the result lies.
 */
#include "filters/source_frame_resizer.h"

#include <algorithm>
#include <cstdint>

#include "filters/resize_engine.h"

namespace zenfir {

SourceFrameResizer source_frame_resizer() {
  return [](const SourceFrameResize& r) -> void* {
    // A width of 641 is cut to 640; a width of 1 would become 0, so it is raised to 2.
    if (r.pixel_size == 2) {
      // YUY2 pairs: the target width stays even.
      const int width = std::max(2, r.width & ~1);
      return resize_yuy2(static_cast<std::uint8_t*>(r.image), static_cast<std::uint8_t*>(r.work), r.line_bytes, width,
                         r.height, 0, 0, r.source_width, r.source_height);
    }
    ResizeRequest request;
    request.src = static_cast<YC48_PIXEL*>(r.image);
    request.work = static_cast<YC48_PIXEL*>(r.work);
    request.line_bytes = r.line_bytes;
    request.W = r.width;
    request.H = r.height;
    request.w0 = r.source_width;
    request.h0 = r.source_height;
    return resize_yc48(request);
  };
}

}  // namespace zenfir

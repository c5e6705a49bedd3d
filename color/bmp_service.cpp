/*
 * Answers a plug-in's request for a BMP by either probing the file for its size or loading it and
 * converting it into the caller's image. Both routes get their limits from the filter chain's
 * geometry, and its pixel size decides between YC48 and YUY2 output.
 */
#include "color/bmp_service.h"

#include "color/color_convert.h"
#include "filter/chain.h"
#include "input/bmp_file_load.h"

namespace zenfir {

namespace {

// image NULL: the size only. The picture goes into a frame-buffer image (the program's
// line size) and must fit the largest picture.
ZF_BOOL ZF_API service_bmp_load(YC48_PIXEL* image, const char* path, int32_t* width, int32_t* height) {
  if (!path) return ZF_FALSE;
  const ChainGeometry& geometry = filter_chain().geometry();
  const BmpLimits limits{geometry.max_width, geometry.max_height};
  if (!image) {
    const auto info = probe_bmp_file(path, limits);
    if (!info) return ZF_FALSE;
    if (width) *width = info->width;
    if (height) *height = info->height;
    return ZF_TRUE;
  }
  const auto bitmap = load_bmp_file(path, limits);
  if (!bitmap) return ZF_FALSE;
  // Points into bitmap's rows without copying them, so bitmap must outlive the conversion. The
  // palette stays empty because 24-bit pixels need none.
  const RgbBitmap rgb{reinterpret_cast<const std::uint8_t*>(bitmap->bits.data()), bitmap->info.width,
                      bitmap->info.height, 24, {}};
  const bool converted =
      geometry.pixel_size == static_cast<int>(sizeof(YC48_PIXEL))
          ? rgb_to_yc48(rgb, Yc48Image{image, geometry.line_bytes(), rgb.width, rgb.height})
          : rgb_to_yuy2_image(rgb, Yuy2Image{reinterpret_cast<std::uint8_t*>(image), geometry.line_bytes(),
                                             rgb.width, rgb.height});
  if (!converted) return ZF_FALSE;
  // Reached only after a successful conversion, so a failed load leaves the caller's width and
  // height untouched.
  if (width) *width = rgb.width;
  if (height) *height = rgb.height;
  return ZF_TRUE;
}

}  // namespace

void install_bmp_host_service(HOST_SERVICES& table) { table.host_bmp_load = service_bmp_load; }

}  // namespace zenfir

/*
 * Draws a string into a working-format image by blending one colour through a coverage mask from
 * the text rasterizer. The entry point turns the font record into a spec, gets the mask, converts
 * the colour once for both pixel formats and blends the covered pixels that lie inside the largest
 * picture. Without an image it only reports the mask's size, so callers can measure text.
 */
#include "filters/host_text_service.h"

#include <algorithm>
#include <cstring>

#include "color/color_convert.h"
#include "filter/chain.h"
#include "filter/host_ui_font.h"

namespace zenfir {

namespace {

constexpr int kInvisible = 4096;

// The colour in the working format: YC48 (y, cb, cr), or the YUY2 bytes (y, u, y, v).
struct Ink {
  std::int16_t yc[3];
  std::uint8_t yuy2[4];
};
Ink ink_of(int red, int green, int blue) {
  const std::uint8_t bgr[6] = {static_cast<std::uint8_t>(std::clamp(blue, 0, 255)),
                               static_cast<std::uint8_t>(std::clamp(green, 0, 255)),
                               static_cast<std::uint8_t>(std::clamp(red, 0, 255)), 0, 0, 0};
  Ink ink{};
  YC48_PIXEL p{};
  rgb24_row_to_yc48(bgr, &p, 1);
  ink.yc[0] = p.y;
  ink.yc[1] = p.cb;
  ink.yc[2] = p.cr;
  // YUY2 describes pixels in pairs, so the colour is given twice and the chroma comes from this
  // colour alone.
  std::uint8_t pair[6] = {bgr[0], bgr[1], bgr[2], bgr[0], bgr[1], bgr[2]};
  rgb24_row_to_yuy2(pair, ink.yuy2, 2);
  return ink;
}

template <class T>
T mix(T under, int over, int a) {
  // Weights are in 1/4096 and 2048 is half a unit for rounding. Weight 4096 gives exactly the new
  // value, weight 0 keeps the old one.
  return static_cast<T>((under * (kInvisible - a) + over * a + 2048) >> 12);
}

void draw_mask(void* image, const ChainGeometry& g, int x0, int y0, const TextMask& mask, const Ink& ink,
               int transparency) {
  const int opacity = kInvisible - transparency;
  // Only the part of the mask inside the largest picture; 64 bits against wrapping.
  const int first_x = static_cast<int>(std::clamp<int64_t>(-int64_t{x0}, 0, mask.width));
  // With x0 = 1900, a limit of 1920 and a mask 40 wide, columns 0 to 19 are drawn. A mask entirely
  // outside gets an empty range.
  const int last_x = static_cast<int>(std::clamp<int64_t>(int64_t{g.max_width} - x0, 0, mask.width));
  const int first_y = static_cast<int>(std::clamp<int64_t>(-int64_t{y0}, 0, mask.height));
  const int last_y = static_cast<int>(std::clamp<int64_t>(int64_t{g.max_height} - y0, 0, mask.height));
  for (int my = first_y; my < last_y; ++my) {
    auto* row = static_cast<std::byte*>(image) + static_cast<std::ptrdiff_t>(y0 + my) * g.line_bytes();
    const std::uint8_t* cover = mask.coverage.data() + static_cast<std::size_t>(my) * static_cast<std::size_t>(mask.width);
    for (int mx = first_x; mx < last_x; ++mx) {
      if (cover[mx] == 0) continue;
      // Divides by 255 with rounding, so full coverage gives exactly the opacity: 255 x 4096
      // becomes 4096, and 128 x 4096 becomes 2056.
      const int a = (cover[mx] * opacity + 127) / 255;
      const int x = x0 + mx;
      if (g.pixel_size == 2) {
        auto* pair = reinterpret_cast<std::uint8_t*>(row) + static_cast<std::ptrdiff_t>(x & ~1) * 2;
        // The pair starts at the even pixel; its luma bytes are 0 and 2, chosen by the low bit of
        // x. U and V belong to both pixels, so each covered one blends them in turn.
        pair[(x & 1) * 2] = mix(pair[(x & 1) * 2], ink.yuy2[0], a);
        pair[1] = mix(pair[1], ink.yuy2[1], a);
        pair[3] = mix(pair[3], ink.yuy2[3], a);
      } else {
        auto* p = reinterpret_cast<YC48_PIXEL*>(row) + x;
        p->y = mix(p->y, ink.yc[0], a);
        p->cb = mix(p->cb, ink.yc[1], a);
        p->cr = mix(p->cr, ink.yc[2], a);
      }
    }
  }
}

ZF_BOOL ZF_API text_draw(YC48_PIXEL* image, int32_t x, int32_t y, const char* text, int32_t red, int32_t green,
                         int32_t blue, int32_t transparency, ZF_HFONT font, int32_t* width, int32_t* height) {
  if (!text) return ZF_FALSE;
  // A null font handle selects the user-interface font.
  const auto spec = font_spec_of(font ? static_cast<const ZF_FONT*>(font) : &host_ui_font());
  if (!spec) return ZF_FALSE;
  const auto mask = text_rasterizer().render(*spec, text, image == nullptr);
  if (!mask) return ZF_FALSE;
  if (image) {
    const ChainGeometry& g = filter_chain().geometry();
    draw_mask(image, g, x, y, *mask, ink_of(red, green, blue), std::clamp(transparency, 0, kInvisible));
  }
  if (width) *width = mask->width;
  if (height) *height = mask->height;
  return ZF_TRUE;
}

}  // namespace

std::optional<FontSpec> font_spec_of(const ZF_FONT* font) {
  if (!font || font->size != static_cast<int32_t>(sizeof(ZF_FONT))) return std::nullopt;
  FontSpec spec;
  // The name may fill the whole array without a terminator, so the length is bounded by the array.
  // An empty name leaves the spec's default family in place.
  const std::size_t length = strnlen(font->family, sizeof font->family);
  if (length > 0) spec.family.assign(font->family, length);
  // Zero or negative height takes the user-interface font's height, and larger ones stop at 512.
  // Likewise weight 0 becomes 400, while 50 is raised to 100.
  spec.pixel_height = font->pixel_height > 0 ? std::min(font->pixel_height, 512) : host_ui_font().pixel_height;
  spec.weight = font->weight > 0 ? std::clamp(font->weight, 100, 900) : 400;
  spec.italic = font->italic != 0;
  return spec;
}

void install_text_host_service(HOST_SERVICES& table) { table.host_text_draw = text_draw; }

}  // namespace zenfir

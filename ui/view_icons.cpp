/*
 * Paints the main window's small pictures pixel by pixel from fixed coordinates. view_icon() picks
 * the shape and tile colour, and each shape function fills a Canvas and returns its image.
 */
#include "ui/view_icons.h"

#include <cstdlib>

namespace zenfir {
namespace {

constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kInk = 0xFF202020;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kInGreen = 0xFF2E9E3E;
constexpr uint32_t kOutRed = 0xFFC83232;
constexpr uint32_t kDropGrey = 0xFF707070;

// A square image filled with one colour. set() ignores points outside it, and rect() paints
// through set(), so shapes are clipped at the edges. The right and bottom bounds of rect() are not
// painted.
struct Canvas {
  IconImage image;
  explicit Canvas(uint32_t fill) { image.pixels.assign(kViewIconSize * kViewIconSize, fill); }
  void set(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < kViewIconSize && y < kViewIconSize) image.pixels[y * kViewIconSize + x] = c;
  }
  void rect(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, c);
  }
};

// A triangle pointing left or right, centred.
IconImage arrow(bool right) {
  Canvas c(kClear);
  for (int row = 0; row < 13; ++row) {
    // Rows grow from 1 pixel to 7 at row 6 and shrink again. Pointing right, the tip is at x 14;
    // pointing left, at x 9.
    const int half = row <= 6 ? row : 12 - row;
    for (int k = 0; k <= half; ++k) c.set(right ? 8 + k : 15 - k, 6 + row, kInk);
  }
  return c.image;
}

// "[" or "]" on a coloured tile.
IconImage bracket(bool closing, uint32_t tile) {
  Canvas c(tile);
  const int stem = closing ? 14 : 8;
  c.rect(stem, 5, stem + 2, 19, kWhite);
  // The feet share the stem's outer edge: columns 8 to 13 for "[", 10 to 15 for "]".
  const int foot0 = closing ? 10 : 8;
  c.rect(foot0, 5, foot0 + 6, 7, kWhite);
  c.rect(foot0, 17, foot0 + 6, 19, kWhite);
  return c.image;
}

IconImage cross(uint32_t tile) {
  Canvas c(tile);
  for (int i = 6; i < 18; ++i) {
    c.rect(i, i, i + 2, i + 1, kWhite);
    // Mirrors the first stroke; both cover columns 11 and 12 in row 11, where they cross.
    c.rect(22 - i, i, 24 - i, i + 1, kWhite);
  }
  return c.image;
}

}  // namespace

IconImage view_icon(ViewIcon icon) {
  switch (icon) {
    case ViewIcon::back: return arrow(false);
    case ViewIcon::forward: return arrow(true);
    case ViewIcon::in: return bracket(false, kInGreen);
    case ViewIcon::out: return bracket(true, kOutRed);
    case ViewIcon::del: return cross(kDropGrey);
  }
  // Reached only by a value outside the enumeration; the image then has no pixels.
  return {};
}

}  // namespace zenfir

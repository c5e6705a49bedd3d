#include "ui/tool_icons.h"

#include <string_view>

namespace zenfir::tool {
namespace {

constexpr std::uint32_t kClear = 0x00000000;
constexpr std::uint32_t kInk = 0xFF202020;
constexpr std::uint32_t kField = 0xFF3060C0;
constexpr std::uint32_t kOtherField = 0xFFE89040;
constexpr std::uint32_t kMarkRed = 0xFFD03030;
constexpr std::uint32_t kDropGrey = 0xFF707070;
constexpr std::uint32_t kFrame = 0xFF404040;
constexpr std::uint32_t kBlank = 0xFFFFFFFF;

// 3 × 5 glyphs, one string per row, '#' = ink.
struct Glyph {
  char c;
  std::string_view rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'1', {".#.", "##.", ".#.", ".#.", "###"}}, {'2', {"##.", "..#", ".#.", "#..", "###"}},
    {'3', {"##.", "..#", ".#.", "..#", "##."}}, {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'x', {"...", "#.#", ".#.", "#.#", "..."}},
};

struct Canvas {
  ToolIconImage image;
  Canvas() { image.pixels.assign(kToolIconSize * kToolIconSize, kClear); }
  void set(int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < kToolIconSize && y < kToolIconSize) image.pixels[y * kToolIconSize + x] = c;
  }
  void rect(int x0, int y0, int x1, int y1, std::uint32_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, c);
  }
  // A glyph at (x, y), each of its dots `scale` pixels wide.
  void glyph(char ch, int x, int y, int scale, std::uint32_t c) {
    for (const Glyph& g : kGlyphs) {
      if (g.c != ch) continue;
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (g.rows[row][static_cast<std::size_t>(col)] == '#')
            rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
    }
  }
};

// "×n": a small cross and the factor in large dots.
ToolIconImage zoom(char digit) {
  Canvas c;
  c.glyph('x', 1, 8, 1, kInk);
  c.glyph(digit, 6, 3, 2, kInk);
  return c.image;
}

// A small picture of field lines: `first` and `second` colour the lines of the two fields;
// `doubled` draws the lines in pairs; `letter` is set over them.
ToolIconImage fields(std::uint32_t first, std::uint32_t second, bool doubled, char letter = 0) {
  Canvas c;
  c.rect(1, 1, 15, 2, kFrame);
  c.rect(1, 14, 15, 15, kFrame);
  c.rect(1, 1, 2, 15, kFrame);
  c.rect(14, 1, 15, 15, kFrame);
  for (int y = 2; y < 14; ++y) {
    const int line = doubled ? (y - 2) / 2 : y - 2;
    c.rect(2, y, 14, y + 1, line % 2 == 0 ? first : second);
  }
  if (letter) {
    c.rect(4, 3, 12, 13, kBlank);
    c.glyph(letter, 5, 4, 2, kInk);
  }
  return c.image;
}

// Two arrows crossing: the fields exchanged.
ToolIconImage reversed() {
  ToolIconImage image = fields(kOtherField, kField, false);
  Canvas c;
  c.image = image;
  for (int i = 0; i < 8; ++i) {
    c.set(4 + i, 4 + i, kInk);
    c.set(11 - i, 4 + i, kInk);
  }
  c.rect(4, 4, 7, 5, kInk);
  c.rect(9, 4, 12, 5, kInk);
  c.rect(4, 11, 7, 12, kInk);
  c.rect(9, 11, 12, 12, kInk);
  return c.image;
}

// A flag on a pole.
ToolIconImage mark() {
  Canvas c;
  c.rect(4, 2, 5, 15, kInk);
  for (int row = 0; row < 7; ++row) c.rect(5, 2 + row, 5 + 9 - (row > 3 ? row - 3 : 3 - row) * 2, 3 + row, kMarkRed);
  c.rect(2, 14, 8, 15, kInk);
  return c.image;
}

// A cross: the frame goes first when frames are dropped.
ToolIconImage decimate_first() {
  Canvas c;
  for (int i = 0; i < 11; ++i) {
    c.rect(2 + i, 2 + i, 4 + i, 3 + i, kDropGrey);
    c.rect(12 - i, 2 + i, 14 - i, 3 + i, kDropGrey);
  }
  c.glyph('1', 11, 10, 1, kMarkRed);
  return c.image;
}

}  // namespace

ToolIconImage tool_icon(ToolIcon icon) {
  switch (icon) {
    case ToolIcon::zoom1: return zoom('1');
    case ToolIcon::zoom2: return zoom('2');
    case ToolIcon::zoom3: return zoom('3');
    case ToolIcon::zoom4: return zoom('4');
    case ToolIcon::norm: return fields(kField, kOtherField, false);
    case ToolIcon::rev: return reversed();
    case ToolIcon::odd: return fields(kField, kBlank, false);
    case ToolIcon::even: return fields(kBlank, kField, false);
    case ToolIcon::mix: return fields(kField, kOtherField, true);
    case ToolIcon::autom: return fields(kField, kOtherField, false, 'A');
    case ToolIcon::mark: return mark();
    case ToolIcon::del2: return decimate_first();
  }
  return {};
}

}  // namespace zenfir::tool

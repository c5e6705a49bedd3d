#pragma once

// Text as coverage masks, rasterised with FreeType from a face that fontconfig picks for a
// family name. The result depends only on the text, the font description and the fonts
// installed, never on a window system, so the program with windows and the windowless
// frame server draw the same pixels.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

struct FontSpec {
  std::string family = "sans-serif";  // fontconfig family or pattern
  int pixel_height = 16;              // em height
  int weight = 400;                   // 100..900
  bool italic = false;
};

// One rendered text: width × height coverage bytes (0 = empty, 255 = covered), top row
// first. Lines are one line height apart; the width is the widest line's advance.
struct TextMask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;  // empty when only measured
};

// Decodes UTF-8 into code points; a byte that starts no valid sequence becomes U+FFFD.
std::vector<char32_t> utf8_code_points(std::string_view text);

class TextRasterizer {
 public:
  TextRasterizer();
  ~TextRasterizer();
  TextRasterizer(const TextRasterizer&) = delete;
  TextRasterizer& operator=(const TextRasterizer&) = delete;

  // LF starts a new line (CR before it is ignored). nullopt when no face can be loaded.
  std::optional<TextMask> render(const FontSpec& font, std::string_view utf8, bool measure_only);

  // The file of the face fontconfig chose for the description ("" when none); for diagnostics.
  std::string face_file(const FontSpec& font);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The program's rasteriser (faces stay loaded for the run).
TextRasterizer& text_rasterizer();

}  // namespace zenfir

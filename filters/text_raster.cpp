/*
 * Turns UTF-8 text into an 8-bit coverage mask. Fontconfig resolves a font description to a file
 * and face index, FreeType opens that face, and both answers are remembered for later calls.
 * Rendering takes two passes: the first places the glyphs and finds the mask size, the second
 * draws them into it. One mutex covers the public methods, because the maps and the FreeType
 * faces, with their current size and glyph slot, are shared state.
 */
#include "filters/text_raster.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/program_instance.h"

namespace zenfir {

// Malformed input never stops decoding. Each rejected byte yields one U+FFFD and decoding resumes
// at the very next byte, so E3 41 gives U+FFFD followed by "A".
std::vector<char32_t> utf8_code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    int extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text fails here, before its missing bytes could be
    // read.
    bool valid = i + static_cast<std::size_t>(extra) < n;
    for (int k = 1; valid && k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      else cp = cp << 6 | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below the least value 0x80 for two bytes, and are refused as
    // overlong.
    if (valid && (cp < kLeast[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) valid = false;
    if (!valid) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// The methods take no lock themselves; callers must hold the mutex.
struct TextRasterizer::Impl {
  std::mutex mutex;
  FT_Library library = nullptr;
  bool fontconfig = false;
  // Faces by file and index, and the match of each family/weight/slant.
  std::map<std::pair<std::string, int>, FT_Face> faces;
  std::map<std::tuple<std::string, int, bool>, std::pair<std::string, int>> matches;

  Impl() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    fontconfig = FcInit() == FcTrue;
  }
  ~Impl() {
    // Faces belong to the library, so they are released before it. A null entry, left by a failed
    // open, is merely refused by FreeType.
    for (auto& [key, face] : faces) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  std::pair<std::string, int> match(const FontSpec& spec) {
    const auto key = std::make_tuple(spec.family, spec.weight, spec.italic);
    // Failed matches are stored too, as an empty file name, so a font that cannot be resolved is
    // not searched for again.
    if (auto it = matches.find(key); it != matches.end()) return it->second;
    std::pair<std::string, int> found{"", 0};
    if (fontconfig) {
      FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(spec.family.empty() ? "sans-serif" : spec.family.c_str()));
      if (pattern) {
        // Fontconfig has its own weight scale, so the 100 to 900 value must be converted.
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(spec.weight, 100, 900)));
        FcPatternAddInteger(pattern, FC_SLANT, spec.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Fontconfig requires both substitutions before a match.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // This gives the closest font available, which may be of another family than the one
        // requested.
        if (FcPattern* best = FcFontMatch(nullptr, pattern, &result)) {
          FcChar8* file = nullptr;
          int index = 0;
          if (FcPatternGetString(best, FC_FILE, 0, &file) == FcResultMatch && file) {
            FcPatternGetInteger(best, FC_INDEX, 0, &index);
            // The file string belongs to `best`, so it is copied before that pattern is destroyed.
            found = {reinterpret_cast<const char*>(file), index};
          }
          FcPatternDestroy(best);
        }
        FcPatternDestroy(pattern);
      }
    }
    matches.emplace(key, found);
    return found;
  }

  FT_Face face(const FontSpec& spec) {
    if (!library) return nullptr;
    const auto file = match(spec);
    if (file.first.empty()) return nullptr;
    if (auto it = faces.find(file); it != faces.end()) return it->second;
    FT_Face f = nullptr;
    if (FT_New_Face(library, file.first.c_str(), file.second, &f) != 0) f = nullptr;
    // A null face is remembered as well, so a file that fails to open is tried once.
    faces.emplace(file, f);
    return f;
  }
};

TextRasterizer::TextRasterizer() : impl_(std::make_unique<Impl>()) {}
TextRasterizer::~TextRasterizer() = default;

std::string TextRasterizer::face_file(const FontSpec& font) {
  std::lock_guard lock(impl_->mutex);
  return impl_->match(font).first;
}

std::optional<TextMask> TextRasterizer::render(const FontSpec& font, std::string_view utf8, bool measure_only) {
  std::lock_guard lock(impl_->mutex);
  FT_Face face = impl_->face(font);
  if (!face) return std::nullopt;
  // Descriptions that resolve to the same file share one face, whose size may be left over from
  // another call, so it is set every time.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::clamp(font.pixel_height, 1, 512))) != 0) return std::nullopt;
  // FreeType metrics are in 1/64 pixel; adding 63 rounds up, so 1000 becomes 16 pixels.
  const long ascender = (face->size->metrics.ascender + 63) >> 6;
  const long line_height = std::max<long>(1, (face->size->metrics.height + 63) >> 6);
  // Hinted outlines rendered to 8-bit coverage: the same bytes wherever the text is drawn.
  constexpr FT_Int32 kLoad = FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP;

  struct Placed {
    FT_UInt glyph;
    long x, line;
  };
  std::vector<Placed> placed;
  long pen = 0, widest = 0, line = 0;
  for (char32_t cp : utf8_code_points(utf8)) {
    // Dropping the carriage return makes CR LF count as a single line break.
    if (cp == U'\r') continue;
    if (cp == U'\n') {
      widest = std::max(widest, pen);
      pen = 0;
      ++line;
      continue;
    }
    // A character the font lacks gives index 0, the font's missing-glyph shape, and still takes up
    // room.
    const FT_UInt glyph = FT_Get_Char_Index(face, cp);
    if (FT_Load_Glyph(face, glyph, kLoad) != 0) continue;
    placed.push_back({glyph, pen, line});
    // The advance is rounded to the nearest pixel, 600 / 64 becoming 9, so each glyph starts on a
    // whole pixel.
    pen += (face->glyph->advance.x + 32) >> 6;
  }
  // The last line has no line break after it, so its width is counted here.
  widest = std::max(widest, pen);
  TextMask mask;
  // The size comes from advances and line heights, not from glyph shapes; ink reaching outside it
  // is cut off below. Each side is capped at 65536, and empty text gives width 0 and the height of
  // one line.
  mask.width = static_cast<int>(std::min<long>(widest, 1 << 16));
  mask.height = static_cast<int>(std::min<long>((line + 1) * line_height, 1 << 16));
  if (measure_only) return mask;
  mask.coverage.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0);
  for (const Placed& p : placed) {
    if (FT_Load_Glyph(face, p.glyph, kLoad | FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.num_grays != 256) continue;
    const long left = p.x + face->glyph->bitmap_left;
    // bitmap_top counts upwards from the baseline while mask rows count downwards, hence the
    // subtraction.
    const long top = p.line * line_height + ascender - face->glyph->bitmap_top;
    for (unsigned row = 0; row < b.rows; ++row) {
      const long y = top + static_cast<long>(row);
      if (y < 0 || y >= mask.height) continue;
      // Bitmap rows are pitch bytes apart, which may differ from their width.
      const unsigned char* src = b.buffer + static_cast<std::ptrdiff_t>(row) * b.pitch;
      std::uint8_t* dst = mask.coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width);
      for (unsigned col = 0; col < b.width; ++col) {
        const long x = left + static_cast<long>(col);
        if (x < 0 || x >= mask.width) continue;
        // Where neighbouring glyphs overlap the stronger coverage wins; a plain store would let
        // the faint edge of one erase the other.
        dst[x] = std::max(dst[x], src[col]);
      }
    }
  }
  return mask;
}

TextRasterizer& text_rasterizer() { return ProgramInstance<TextRasterizer>::get(); }

}  // namespace zenfir

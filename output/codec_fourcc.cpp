/*
 * Converts between codec text and packed codes, and normalises codes so that spellings differing
 * only in letter case compare equal.
 */
#include "output/codec_fourcc.h"

namespace zenfir {

uint32_t fourcc_from_text(std::string_view text) {
  uint32_t code = 0;
  // The cast through uint8_t keeps a character above 127 from sign-extending into the higher
  // bytes.
  for (std::size_t i = 0; i < text.size() && i < 4; ++i) code |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return code;
}

std::string fourcc_text(uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

uint32_t codec_normalise(uint32_t fourcc) {
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = (fourcc >> (8 * i)) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    code |= c << (8 * i);
  }
  // Checked after upper-casing, so "dib " counts as uncompressed too.
  if (code == make_fourcc('D', 'I', 'B', '\0') || code == make_fourcc('D', 'I', 'B', ' ')) return 0;
  return code;
}

bool codec_same(uint32_t a, uint32_t b) { return codec_normalise(a) == codec_normalise(b); }

}  // namespace zenfir

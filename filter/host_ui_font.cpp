/*
 * Builds the font record once, on the first call, and gives every caller a reference to that
 * object.
 */
#include "filter/host_ui_font.h"

#include <cstring>

namespace zenfir {

namespace {

ZF_FONT make_ui_font() {
  ZF_FONT f{};
  f.size = sizeof(ZF_FONT);
  f.pixel_height = 16;
  f.weight = 400;
  std::strcpy(f.family, "sans-serif");
  return f;
}

}  // namespace

const ZF_FONT& host_ui_font() {
  static const ZF_FONT font = make_ui_font();
  return font;
}

}  // namespace zenfir

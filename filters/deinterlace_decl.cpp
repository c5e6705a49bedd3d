// "インターレースの解除": the menu of deinterlace modes. Its checks are the modes, filled in
// as they register; the extra data keeps the selected mode's name.

#include <array>

#include "filters/builtin_filter_decls.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

BuiltinFilter declare_deinterlace(BuiltinDeclarations& d) {
  constexpr std::uint32_t kFlags =
      FF_MENU_RADIO | FF_MENU_POPUP | FF_MENU_SEPARATOR | FF_PLAIN_TITLE | FF_EXTRA_DATA | FF_ALWAYS_ON;
  BuiltinFilter f = BuiltinDeclarations::filter(kFlags, kNameDeinterlace, "インターレースの解除");
  using Block = std::array<char, 256>;
  f.table.extra_data = d.keep(Block{}).data();
  f.table.extra_defaults = d.keep(Block{}).data();
  f.table.extra_size = static_cast<int32_t>(sizeof(Block));
  f.table.func_update = deinterlace_filter_update;
  return f;
}

}  // namespace zenfir

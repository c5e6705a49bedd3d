// "フィールドオーダー": which field comes first; its items share the deinterlace popup.

#include "filter/builtin_label_ids.h"
#include "filters/builtin_filter_decls.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

BuiltinFilter declare_field_order(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(
      FF_MENU_RADIO | FF_MENU_SHARE | FF_MENU_SEPARATOR | FF_PLAIN_TITLE | FF_ALWAYS_ON, kNameFieldOrder, "フィールドオーダー");
  d.checks(f,
           {{kLabelBottomFieldFirst, "ボトムフィールド -> トップフィールド"},
            {kLabelTopFieldFirst, "トップフィールド -> ボトムフィールド"}},
           {0, 1});
  f.table.func_update = field_order_update;
  return f;
}

}  // namespace zenfir

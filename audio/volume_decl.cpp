// "音量の調整": the volume changed by the level track.

#include "audio/audio_filter_decls.h"
#include "audio/audio_filters.h"
#include "filter/builtin_label_ids.h"

namespace zenfir {

BuiltinFilter declare_volume(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_AUDIO, kNameVolume, "音量の調整");
  d.tracks(f, {{kLabelLevel, "レベル"}}, {0}, {-256}, {256});
  f.table.func_proc = volume_adjust_proc;
  return f;
}

}  // namespace zenfir

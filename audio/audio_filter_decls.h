#pragma once

// The declarations of the built-in audio filters, one file each (<name>_decl.cpp), next to
// their processing (audio_filters.h). Each makes the filter's record; what the record points
// to is kept in `declarations`.

#include "filter/builtin_declarations.h"

namespace zenfir {

BuiltinFilter declare_audio_position(BuiltinDeclarations& declarations);
BuiltinFilter declare_volume(BuiltinDeclarations& declarations);
BuiltinFilter declare_volume_maximize(BuiltinDeclarations& declarations);

}  // namespace zenfir

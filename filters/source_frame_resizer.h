#pragma once

// The resize engine as the source-frame cache uses it: files of another size than the edit
// are scaled to the edit's size as they are converted.

#include "color/source_frame_cache.h"

namespace zenfir {

SourceFrameResizer source_frame_resizer();

}  // namespace zenfir

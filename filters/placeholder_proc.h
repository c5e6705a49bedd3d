#pragma once

// The frame function of the built-in filters whose processing is still to come: the frame
// passes through unchanged until their own module replaces it.

#include "sdk/zenfir_filter.h"

namespace zenfir {

ZF_BOOL ZF_API placeholder_proc(FILTER* fp, FILTER_FRAME_INFO* fi);

// True while `filter` runs the placeholder (its record's keeps_frame).
bool runs_placeholder(const FILTER& filter);

}  // namespace zenfir

/*
 * Reports success without touching the frame; filters using it are recognised by function pointer.
 */
#include "filters/placeholder_proc.h"

namespace zenfir {

ZF_BOOL ZF_API placeholder_proc(FILTER*, FILTER_FRAME_INFO*) { return ZF_TRUE; }

bool runs_placeholder(const FILTER& filter) { return filter.func_proc == placeholder_proc; }

}  // namespace zenfir

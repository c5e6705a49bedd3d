#pragma once

#include "filters/deinterlace_kernels.h"

namespace zenfir::deinterlace {

// The row kernels of a variant for one element type: bytes of YUY2, or YC48 samples.
template <class T>
const FieldRowKernels<T>& rows_of(const DeinterlaceKernels& k) {
  if constexpr (sizeof(T) == 1)
    return k.yuy2;
  else
    return k.yc48;
}

}  // namespace zenfir::deinterlace

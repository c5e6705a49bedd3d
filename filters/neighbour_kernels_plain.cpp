#include "filters/neighbour_scalar.h"

namespace zenfir::neighbour {

NeighbourKernels make_plain_neighbour_kernels() { return {KernelLevel::plain, dispatch_row<ScalarOps>}; }

}  // namespace zenfir::neighbour

/*
 * Builds the plain tables of the neighbourhood and temporal filters by instantiating the shared
 * row templates with the one-lane ScalarOps.
 */
#include "filters/neighbour_scalar.h"
#include "filters/temporal_body.h"

namespace zenfir::neighbour {

NeighbourKernels make_plain_neighbour_kernels() { return {KernelLevel::plain, dispatch_row<ScalarOps>}; }

}  // namespace zenfir::neighbour

namespace zenfir::temporal {

TemporalKernels make_plain_temporal_kernels() { return {KernelLevel::plain, temporal_row<ScalarOps>}; }

}  // namespace zenfir::temporal

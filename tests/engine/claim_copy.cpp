// Built into a library of its own: its copy of the claim code has variables of its own, as
// the engine's code linked into a loaded library would.

#include "engine/single_engine.h"

extern "C" __attribute__((visibility("default"))) int claim_copy_can_claim() {
  return zenfir::SingleEngineClaim::take() ? 1 : 0;
}

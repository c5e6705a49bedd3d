#pragma once

// The colour-conversion entries of the filters' host service table: the display image in a
// chosen format (slot 47), the source frame in a chosen format (slot 48) and the chain's
// output in a chosen format (slot 49), all through the output colour conversion.

#include "sdk/zenfir_filter.h"

namespace zenfir {

// Puts the three entries into `table` (normally host_services_for_update()).
void install_color_host_services(HOST_SERVICES& table);

}  // namespace zenfir

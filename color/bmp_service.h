#pragma once

// The BMP entry of the filters' host service table (slot 54). The file goes through the
// input layer's hostile-file parser; this side only turns its 24-bit rows into the working
// format of a frame-buffer image.

#include "sdk/zenfir_filter.h"

namespace zenfir {

// Fills host_bmp_load of the service table.
void install_bmp_host_service(HOST_SERVICES& table);

}  // namespace zenfir

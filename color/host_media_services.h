#pragma once

// Media files a filter plug-in opens for itself (service slots 58 to 65). Each handle is
// a serial number of the program's media table, never reused, so a closed, foreign or
// made-up handle is refused instead of reaching freed memory; at most kMaxMediaHandles are
// open at once. Video frames arrive in the working format through the input colour
// conversion; audio as the file's reader delivers it (16-bit PCM unless kept).

#include <cstdint>

#include "sdk/zenfir_filter.h"

namespace zenfir {

inline constexpr int kMaxMediaHandles = 32;

// The number of media handles now open (for tests).
int open_media_handles();
// Closes every handle (at shutdown, and between tests).
void close_all_media_handles();

// Puts slots 58 to 65 into `table` (normally host_services_for_update()).
void install_media_host_services(HOST_SERVICES& table);

}  // namespace zenfir

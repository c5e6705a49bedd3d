#pragma once

// The user-interface font of the host as plug-ins see it (HOST_SYSTEM_INFO.ui_font, and
// what font NULL means to the text service): a fontconfig family at a fixed pixel height.

#include "sdk/zenfir_filter.h"

namespace zenfir {

const ZF_FONT& host_ui_font();

}  // namespace zenfir

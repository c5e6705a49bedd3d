#pragma once

// Text drawing for filter plug-ins (service slot 57): a ZF_FONT description (or the
// user-interface font) rasterised by filters/text_raster.h and blended into a frame-buffer
// image in the working format, cut to the largest picture.

#include "filters/text_raster.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

// The spec a ZF_FONT describes; nullopt for a record of another size.
std::optional<FontSpec> font_spec_of(const ZF_FONT* font);

// Fills host_text_draw of the service table.
void install_text_host_service(HOST_SERVICES& table);

}  // namespace zenfir

#pragma once

// A frame as an output stores it: the source's own pixels when the chain leaves the frame
// as it is, else the rendered frame through the output conversion. The save pipeline and
// the frame server both serve frames this way, so that they give the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "color/color_convert.h"
#include "output/source_pass_through.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {

class EditSession;

// Upper-cased code with "DIB " and "DIB\0" counting as uncompressed (0).
uint32_t handler_code(uint32_t code);

// The untouched frame `frame` in `format` (RGB24, YUY2 or YC48) from its source; false
// when the chain changes the frame or the source cannot give it, and the caller renders.
bool pass_through_output(EditSession& edit, int frame, const BITMAPINFOHEADER& format, std::span<std::byte> out,
                         const ColorContext& color);

// The same for 24-bit RGB `format`, each row's pixels written straight to `target`.
bool pass_through_output(EditSession& edit, int frame, const BITMAPINFOHEADER& format, RgbRowTarget target,
                         const ColorContext& color);

// A rendered frame converted into `format` with the output colour selection; false when
// the sizes differ or the format is none an output writes.
bool convert_rendered_frame(const ConstYc48Image& image, const BITMAPINFOHEADER& format, std::span<std::byte> out,
                            const ColorContext& color);

}  // namespace zenfir

#pragma once

// Small whole-image operations of the chain on frame-buffer images (origin pointers with a
// line stride), in either pixel format.

#include <cstddef>
#include <cstdint>

namespace zenfir {

// Black: YC48 zeros; YUY2 luma 16 and neutral colour 128.
void fill_black(void* image, int width, int height, std::ptrdiff_t line_bytes, int pixel_size);

// Copies width × height pixels line by line between images of possibly different strides.
void copy_image(void* destination, std::ptrdiff_t destination_stride, const void* source,
                std::ptrdiff_t source_stride, int width, int height, int pixel_size);

}  // namespace zenfir

// JPEG and PNG pictures come from anywhere: decoding must refuse damage with a reason,
// and a picture it accepts must be within the size it was given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "input/still_image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto picture = zenfir::decode_still_image(std::as_bytes(std::span(data, size)), 256, 256);
  if (!picture.frame) {
    if (picture.error.empty()) std::abort();
    return 0;
  }
  if (picture.width < 1 || picture.height < 1 || picture.width > 256 || picture.height > 256) std::abort();
  return 0;
}

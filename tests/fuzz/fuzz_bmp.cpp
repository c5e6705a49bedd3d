// BMP files come from anywhere: the probe must refuse damage with a reason, and the
// decode of what it accepts must stay inside the file and the output buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "input/bmp_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  std::string error;
  const zenfir::BmpLimits limits{512, 512};
  const auto info = zenfir::probe_bmp(bytes.first(std::min(size, zenfir::kBmpProbeBytes)),
                                      static_cast<std::int64_t>(size), limits, &error);
  if (!info) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (info->width < 1 || info->height < 1 || info->width > 512 || info->height > 512) std::abort();
  // Exactly the image, so that a write past it is caught.
  std::vector<std::byte> out(info->output_size());
  if (!zenfir::decode_bmp(bytes, *info, out)) std::abort();  // the probe saw the whole file
  std::vector<std::byte> small(info->output_size() - 1);
  if (zenfir::decode_bmp(bytes, *info, small)) std::abort();
  return 0;
}

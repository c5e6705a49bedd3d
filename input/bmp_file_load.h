#pragma once

// A BMP file read from disk through the hostile-file parser of input/bmp_image.h, for
// callers that want one picture rather than a reader (the image service of filter
// plug-ins). Only the headers, the colour table and the pixel rows are read, never the
// gap between them, so a bfOffBits far into a large file costs no memory.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "input/bmp_image.h"

namespace zenfir {

struct BmpBitmap {
  BmpInfo info;                  // as probed from the file
  std::vector<std::byte> bits;   // 24-bit bottom-up BGR, rows padded to 4 bytes
};

// The probe alone (what a size query needs); nullopt with a reason when the file cannot be
// read or is not a BMP the parser takes.
std::optional<BmpInfo> probe_bmp_file(const std::string& path, BmpLimits limits, std::string* error = nullptr);

// The whole picture.
std::optional<BmpBitmap> load_bmp_file(const std::string& path, BmpLimits limits, std::string* error = nullptr);

}  // namespace zenfir

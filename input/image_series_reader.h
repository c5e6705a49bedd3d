#pragma once

// The built-in still-image readers, "BMP File Reader" (flag 1, "BmpFile (*.bmp)") and
// "JPEG/PNG File Reader" (flag 1, "JPEG File (*.jpg;*.jpeg)", "PNG File (*.png)"). A
// file whose name ends in digits opens as a numbered series (input/numbered_series.h),
// one member per frame, up to the first missing member; a BMP series also stops at the
// first member whose width, height or bit depth differs from the first.
//
// BMP frames are 24-bit bottom-up BGR (input/bmp_image.h); JPEG and PNG frames 32-bit
// bottom-up BGRX of the first picture's size. The first file must decode, or the open
// fails. A later member that cannot be read or decoded, or whose size differs from the
// first, is a failed frame (0 bytes): the failure hook is told the member's path and why.

#include <functional>
#include <string>

#include "input/builtin_reader.h"

namespace zenfir {

inline constexpr const char* kBmpReaderName = "BMP File Reader";
inline constexpr const char* kStillImageReaderName = "JPEG/PNG File Reader";

// The rate a series is offered at (pictures have none of their own): 30000/1001.
inline constexpr int kStillPictureRate = 30000;
inline constexpr int kStillPictureScale = 1001;

const BuiltinReader& bmp_file_reader();
const BuiltinReader& still_image_file_reader();

// Told about every failed frame of a still-image reader (from whichever thread read it).
// Without a hook the failure is written to standard error.
using StillFrameFailureHook = std::function<void(const std::string& path, const std::string& reason)>;
void set_still_frame_failure_hook(StillFrameFailureHook hook);

}  // namespace zenfir

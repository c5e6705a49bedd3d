#pragma once

// The playback picture made smaller for its rectangle: each output pixel the average of
// the source pixels it covers (a box filter over whole source pixels), so that a 1080p
// frame drawn into a small window costs one pass over it instead of the toolkit's
// general smooth scaling. 24-bit bottom-up rows in and out; no toolkit here.

#include "platform/gui/image.h"

namespace zenfir {

// The picture at width × height (both at most the source's); an empty image for an invalid
// source or size.
gui::OwnedImage shrink_picture(const gui::ImageView& source, int width, int height);
// Into `out`, reusing its pixels' storage.
void shrink_picture_into(const gui::ImageView& source, int width, int height, gui::OwnedImage& out);

}  // namespace zenfir

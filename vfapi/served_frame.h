#pragma once

// One output frame of an edit as the save pipeline writes it into a raw RGB file: the frame
// the chain leaves alone straight from the source's bitmap, any other one rendered through
// the chain and turned to RGB by the output colour conversion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zenfir {

class EditSession;

struct FrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The size the output has: the edit's when the chain leaves `frame` alone, else the size of
// the rendered frame. Nothing when the frame cannot be rendered.
std::optional<FrameSize> output_frame_size(EditSession& edit, int frame);

// Renders edit frame `frame` of `size` as top-down rows of 24-bit RGB pixels (no padding) at
// `top_row`, row y at top_row + y × pitch (pitch may be negative). A frame the chain leaves
// alone is converted straight into those rows; a rendered one goes through `dib`, a bottom-up
// bitmap, first. False when it cannot be rendered or came out at another size: a frame is
// never written into rows made for a different one, and nothing is written then.
bool render_output_frame_rows(EditSession& edit, int frame, FrameSize size, std::uint8_t* top_row,
                              std::ptrdiff_t pitch, std::vector<std::byte>& dib);

}  // namespace zenfir

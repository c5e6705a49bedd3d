#pragma once

// Pictures stored turned (phone recordings carry a display matrix saying how to show them)
// are delivered upright, as the ffmpeg tool does by default: a quarter, half or
// three-quarter turn clockwise. Other angles and mirrorings are delivered as stored.

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zenfir {

// Clockwise quarter turns (0 … 3) that show the stream's pictures upright.
int upright_quarter_turns(const AVStream& stream);

// The size of a picture after `turns` quarter turns.
inline int turned_width(int width, int height, int turns) { return turns % 2 == 1 ? height : width; }
inline int turned_height(int width, int height, int turns) { return turns % 2 == 1 ? width : height; }

// Turns a bottom-up 24-bit bitmap of width x height (rows 4-byte aligned) by `turns`
// quarter turns clockwise into `out`, a bottom-up bitmap of the turned size (padding
// zeroed). Both must hold their whole images.
void turn_bgr24_bitmap(std::span<const std::byte> in, int width, int height, int turns, std::span<std::byte> out);

}  // namespace zenfir

#pragma once

// The image the "ヒストグラム" window shows: counts of the finished picture's values, scaled
// to bar heights, drawn as three 256 x 80 graphs. Pure functions, so the window code only
// fetches the display image and puts the graphs on the screen.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zenfir::histogram {

enum class Mode : int { rgb = 0, ycbcr = 1 };

inline constexpr int kGraphWidth = 256;
inline constexpr int kGraphHeight = 80;

// Counters of graphs 1, 2, 3 (R, G, B or Y, Cb, Cr). 64-bit: a 4096 x 2304 frame of one
// colour puts 9.4 million samples into one bin, and the scaling multiplies them by 256.
using Tables = std::array<std::array<std::uint64_t, 256>, 3>;

// 24-bit B, G, R rows of 3 × width bytes rounded up to a multiple of 4.
Tables count_rgb(std::span<const std::uint8_t> bgr, int width, int height);
// YUY2 rows of 2 × width bytes: Y0 and Y1 into table 1, U into 2, V into 3.
Tables count_yuy2(std::span<const std::uint8_t> yuy2, int width, int height);

// Each counter n becomes ((n × 256 / d) / width × 80) / height, d = 6 for table 1 and for
// every table in RGB mode, 3 for tables 2 and 3 in YCbCr mode.
Tables scale(const Tables& counts, Mode mode, int width, int height);

// One graph: 256 × 80 pixels of B, G, R, top line first.
using Graph = std::vector<std::uint8_t>;

// The three graphs; without data (nullopt) every pixel is the background 0xDFDFDF.
std::array<Graph, 3> draw(const std::optional<Tables>& heights, Mode mode);

}  // namespace zenfir::histogram

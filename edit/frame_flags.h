#pragma once

// Bits of the per-frame `flags` column. The low four bits are edit data and travel
// with a frame when it is moved or copied; the high four bits cache the automatic
// deinterlacer's analysis and are dropped on every move.

#include <cstdint>

namespace zenfir {

inline constexpr uint8_t FRAME_KEYFRAME = 0x01;        // force a keyframe when compressing
inline constexpr uint8_t FRAME_MARK = 0x02;            // marked frame
inline constexpr uint8_t FRAME_DECIMATE_FIRST = 0x04;  // dropped first when the rate is reduced
inline constexpr uint8_t FRAME_COPY = 0x08;            // output repeats the previous frame

inline constexpr uint8_t kFrameEditBits = 0x0F;
inline constexpr uint8_t kFrameAnalysisDecided = 0x10;     // automatic 24 fps decision made
inline constexpr uint8_t kFrameAnalysisPairPrevious = 0x20;  // its result
inline constexpr uint8_t kFrameCycleRecomputed = 0x40;     // `cycle_index` from the analysis
inline constexpr uint8_t kFrameAnalysisMeasured = 0x80;    // analysis words hold a measurement
inline constexpr uint8_t kFrameCacheBits = 0xF0;

// Deinterlace modes of the per-frame `deinterlace` column.
inline constexpr uint8_t kDeinterlaceStandard = 0;
inline constexpr uint8_t kDeinterlaceReversed = 1;
inline constexpr uint8_t kDeinterlaceOddField = 2;
inline constexpr uint8_t kDeinterlaceEvenField = 3;
inline constexpr uint8_t kDeinterlaceDoubled = 4;
inline constexpr uint8_t kDeinterlaceAutomatic = 5;

}  // namespace zenfir

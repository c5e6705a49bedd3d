#pragma once

// The built-in "Wave File Reader": WAV files read by our own code, offered with a black
// YUY2 picture (input/black_video.h) so that audio alone can be edited and written.

#include "input/builtin_reader.h"

namespace zenfir {

inline constexpr const char* kWaveReaderName = "Wave File Reader";

// The reader's table (flag 3, "WaveFile (*.wav)" / "*.wav") with its capacity-checked entry
// points. func_init reads the picture size ("w", "h" of section "Wave File Reader"),
// func_config shows "WAV_OPTION" and stores the size at once.
const BuiltinReader& wave_file_reader();

}  // namespace zenfir

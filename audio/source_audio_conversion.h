#pragma once

// The audio converter as the source readers use it (input/source_audio_converter.h):
// start-up hands this maker to the reader table.

#include "input/source_audio_converter.h"

namespace zenfir {

SourceAudioConverterMaker source_audio_converter_maker();

}  // namespace zenfir

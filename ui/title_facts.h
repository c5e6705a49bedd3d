#pragma once

// What the view shows that comes from the filters and the audio chain: the deinterlace
// method of the title, and the audio of the current frame for the waveform strip.

#include <cstdint>
#include <vector>

#include "ui/view_title.h"

namespace zenfir {

class EditSession;

// The global deinterlace method and its name, and the frame's field analysis.
void add_filter_title_facts(TitleFacts& facts);
// The current frame's audio as 16-bit samples (all channels interleaved), through the audio
// filters unless `unfiltered`; empty without audio.
std::vector<int16_t> frame_audio_samples(EditSession& edit, int frame, bool unfiltered);

}  // namespace zenfir

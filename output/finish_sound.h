#pragma once

// The sound played when an output has finished ("finishsound"): a WAV file played
// asynchronously through SDL audio.

#include <string>

namespace zenfir {

// Starts playing; false when the file cannot be read or no audio device opens. The call
// returns at once; the sound plays on a thread of its own.
bool play_finish_sound(const std::string& path);
// Waits for sounds still playing (shutdown, tests).
void wait_for_finish_sounds();

}  // namespace zenfir

#pragma once

// The audio of edit frames: every frame's `audio_ref` names the source frame whose audio
// plays with it. Read in the edit's 16-bit PCM format (with the audio position offset and
// the audio filter chain), as the source stores it (stream copy), or plain.

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/filter_table.h"

namespace zenfir {

class EditSession;
class FilterChain;

enum class FrameAudioMode : int {
  filtered = 0,  // edit-format PCM, position offset and audio filters applied
  raw = 1,       // the source file's own bytes, no offset, no filters
  plain = 2,     // edit-format PCM without offset and without filters
  reset = 4,     // restart the source reader's audio at the frame
};

struct FrameAudioRequest {
  int frame = 0;
  // With a range: the frames frame .. min(frame + step, range_end + 1) − 1 are read when
  // (frame − range_start) is a multiple of step, none otherwise. Without: the frame alone.
  bool has_range = false;
  int range_start = 0;
  int range_end = 0;
  int step = 1;
  FrameAudioMode mode = FrameAudioMode::filtered;
  FilterRecord* end_filter = nullptr;  // filtered mode: stop the chain before this filter
  FilterChain* chain = nullptr;        // nullptr: the program's chain
};

// Reads into `buffer` and returns the bytes appended (never more than the buffer holds:
// a frame's audio that does not fit is cut at a whole sample frame and reading stops).
// The reset mode returns the reader's reset result. 0 without an open edit or audio.
int64_t frame_audio_read(EditSession& edit, const FrameAudioRequest& request, std::span<std::byte> buffer);
// The byte count the same read would give (nothing is read or filtered).
int64_t frame_audio_bytes(EditSession& edit, const FrameAudioRequest& request);

// The track value of "音声の位置調整" while that filter is active, else 0.
int audio_position_offset(const FilterTable& table);
// The number of sample frames of silence edit frame g gets when its source frame lies
// before the file start: floor((g + 1)·X) − floor(g·X) with X = scale × sample rate / rate,
// so that a run of silent frames does not drift against the video.
int64_t silence_samples(int64_t g, uint32_t scale, uint32_t rate, uint32_t sample_rate);

// "%dms" of the audio position filter's window: truncate(position × scale × 1000 / rate);
// "ms" without an edit (rate 0).
std::string audio_position_text(int position, uint32_t scale, uint32_t rate, bool edit_open);

// Fills the host service slots that read frame audio (host_audio_raw, host_audio_filtered,
// host_audio_up_to).
void install_frame_audio_services();

}  // namespace zenfir

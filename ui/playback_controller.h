#pragma once

// The playback state and its loop, without the toolkit: the window supplies the ports
// (sound, clock, drawing, message pump, wait) and tests supply their own.
//
// The picture follows the clock: each pass takes the clock (the device's played position
// while there is sound, else a monotonic tick), computes the frame due and shows it when
// it differs from the one shown, so frames whose time has passed are skipped rather than
// the picture drifting behind the sound. Between passes the loop waits for the next
// frame's time or a buffer to come back, never longer than a few milliseconds, so that
// messages are handled promptly and a playing window does not hold a processor.
//
// Messages dispatched by the pump run on this thread inside the loop; a play started
// from one of them is refused (busy), a stop ends the loop at its next pass.

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/playback_audio.h"
#include "ui/playback_logic.h"

namespace zenfir {

struct PlaybackPorts {
  // Starts the sound for frames from..to; nullptr plays silently on the tick clock.
  std::function<std::unique_ptr<PlaybackAudio>(int from, int to)> start_audio;
  // A monotonic clock in milliseconds.
  std::function<int64_t()> tick_ms;
  // Fetches and draws the position (the hooks around the fetch are the window's).
  std::function<void(int frame)> draw;
  // Dispatches the waiting messages; false when Esc was pressed.
  std::function<bool()> pump;
  // Sleeps up to `ms` milliseconds (a test advances its clock instead).
  std::function<void(int64_t ms)> wait;
  // Posts a command to the window (the repeat's restart).
  std::function<void(int id)> post_command;
};

// What a playback did, for the benchmark and the tests.
struct PlaybackStats {
  int shown = 0;    // frames drawn by the loop (the closing redraw of the range start not counted)
  int skipped = 0;  // frames whose time passed without being drawn
  int due = 0;      // frames of the span that came due
  int passes = 0;   // loop passes (each followed by a wait)
  bool reached_end = false;
  bool escaped = false;
};

enum class PlayRefusal { none, playing, busy, no_edit, empty_span };

inline constexpr int64_t kPlaybackMaxWaitMs = 4;
inline constexpr int kCmdPlaybackPlay = 100;  // repeated after the end with PLAY_REPEAT

class PlaybackController {
 public:
  explicit PlaybackController(PlaybackPorts ports) : ports_(std::move(ports)) {}

  // The range from the options and the edit; true when it changed.
  bool update_range(int select_start, int select_end, int frame_count);
  PlaybackRange range() const { return range_; }

  int position = 0;
  uint32_t options = PLAY_SELECTION;
  int volume = kPlayFullVolume;
  PlaybackHookSlots hooks;

  bool playing() const { return playing_; }
  bool busy() const { return busy_; }

  // Plays from..to (clamped to the range) at rate/scale; returns when the playback has
  // ended. Refused while playing or busy, without an edit, or for an empty span.
  PlayRefusal play(int from, int to, uint32_t rate, uint32_t scale, bool edit_open);
  // Ends a running playback (its sound at once, the loop at its next pass).
  void stop();
  // The volume also changes what is queued from now on.
  void set_volume(int v);

  const PlaybackStats& last_stats() const { return stats_; }
  // The clock of the running playback (ms since it started).
  int64_t clock_ms() const;

 private:
  void run_loop(PlaybackSpan span, uint32_t rate, uint32_t scale);
  int64_t wait_for(int64_t now, PlaybackSpan span, uint32_t rate, uint32_t scale) const;

  PlaybackPorts ports_;
  PlaybackRange range_;
  bool playing_ = false;
  bool busy_ = false;
  std::unique_ptr<PlaybackAudio> audio_;
  int64_t start_tick_ = 0;
  PlaybackStats stats_;
};

}  // namespace zenfir

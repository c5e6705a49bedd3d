/*
 * Runs a playback from start to finish inside play(), which returns only when the loop has ended.
 * The loop compares the clock with the position, draws, feeds the sound, dispatches messages and
 * waits. A message may call stop(), which clears playing_ and frees the sound, while busy_ stays
 * set until the ended hook has run, so that no second loop can nest in the first.
 */
#include "ui/playback_controller.h"

#include <algorithm>

namespace zenfir {

bool PlaybackController::update_range(int select_start, int select_end, int frame_count) {
  const PlaybackRange now = playback_range(options, select_start, select_end, frame_count);
  if (now == range_) return false;
  range_ = now;
  return true;
}

void PlaybackController::set_volume(int v) {
  volume = std::clamp(v, 0, kPlayFullVolume);
  if (audio_) audio_->set_volume(volume);
}

int64_t PlaybackController::clock_ms() const {
  if (audio_) return audio_->clock_ms();
  return ports_.tick_ms ? ports_.tick_ms() - start_tick_ : 0;
}

void PlaybackController::stop() {
  if (!playing_) return;
  audio_.reset();
  playing_ = false;
}

PlayRefusal PlaybackController::play(int from, int to, uint32_t rate, uint32_t scale, bool edit_open) {
  if (playing_) return PlayRefusal::playing;
  if (busy_) return PlayRefusal::busy;
  if (!edit_open) return PlayRefusal::no_edit;
  const auto span = clamp_play_span(from, to, range_);
  if (!span) return PlayRefusal::empty_span;
  // Both flags are set before the hooks run, so a hook that calls play() is refused.
  busy_ = playing_ = true;
  stats_ = {};
  hooks.call(0, PLAYBACK_HOOK_STARTED);
  // Taken after the started hook, so that time spent there does not count as played.
  start_tick_ = ports_.tick_ms ? ports_.tick_ms() : 0;
  if (ports_.start_audio) audio_ = ports_.start_audio(span->from, span->to);
  run_loop(*span, rate, scale);
  // Needed after a normal end or Esc, where playing_ is still set; after a stop from a message it
  // does nothing.
  stop();
  hooks.call(0, PLAYBACK_HOOK_ENDED);
  busy_ = false;
  return PlayRefusal::none;
}

// How long to wait before the next pass: until the next frame is due or, with sound,
// a few milliseconds at most so that a returned buffer is refilled in time.
int64_t PlaybackController::wait_for(int64_t now, PlaybackSpan span, uint32_t rate, uint32_t scale) const {
  // At 30 fps the frame after the first is due at 34 ms; at 33 ms the wait is 1, at 10 ms it is 24
  // cut to 4. An overdue frame still waits 1 ms.
  const auto next_due = clock_for_frame(int64_t{position} - span.from + 1, rate, scale);
  int64_t ms = next_due ? *next_due - now : kPlaybackMaxWaitMs;
  return std::clamp<int64_t>(ms, 1, kPlaybackMaxWaitMs);
}

void PlaybackController::run_loop(PlaybackSpan span, uint32_t rate, uint32_t scale) {
  // The loop shows the first frame at once (its time is 0).
  position = span.from - 1;
  int last_due = span.from - 1;
  while (playing_) {
    ++stats_.passes;
    const int64_t now = clock_ms();
    const int64_t due = frame_for_clock(span.from, now, rate, scale);
    const PlaybackStep step = playback_step(position, due, span.to);
    if (step.kind == PlaybackStep::Kind::end) {
      // Frames after the last one drawn count as due here, but not as skipped.
      stats_.due += span.to - last_due;
      stats_.reached_end = true;
      position = range_.start;
      if (ports_.draw) ports_.draw(position);
      // Posted rather than called, because play() would refuse while this one is still on the
      // stack.
      if ((options & PLAY_REPEAT) && ports_.post_command) ports_.post_command(kCmdPlaybackPlay);
      break;
    }
    if (step.kind == PlaybackStep::Kind::show) {
      stats_.due += step.frame - last_due;
      last_due = step.frame;
      stats_.skipped += step.skipped;
      ++stats_.shown;
      position = step.frame;
      if (ports_.draw) ports_.draw(position);
    }
    if (audio_) audio_->feed();
    if (ports_.pump && !ports_.pump()) {
      stats_.escaped = true;
      break;
    }
    // The pump may have run stop(), so the loop leaves without another wait.
    if (!playing_) break;
    if (ports_.wait) ports_.wait(wait_for(clock_ms(), span, rate, scale));
  }
}

}  // namespace zenfir

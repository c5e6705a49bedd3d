#pragma once

// Progress and abort of a running output (also used by the volume-maximize pre-scan):
// the caption with percentage, frame counter, remaining time and data rate shown in the
// main window's title, the abort check between frames, and the user-interface hooks
// behind them.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "resources/resource_ids.h"
#include "resources/user_messages.h"

namespace zenfir {


// Milliseconds since some fixed point; tests give their own clock.
using ProgressClock = std::function<int64_t()>;
int64_t steady_milliseconds();

class OutputProgress {
 public:
  explicit OutputProgress(ProgressClock clock = steady_milliseconds);

  void begin(int first, int last, std::string caption);
  void frame(int f);
  void set_data_rate(int64_t bits_per_second) { data_rate_ = bits_per_second; }
  // The caption text; updates the estimate (call it when the title is shown).
  std::string text();

  // Whether the title should be refreshed now: at most once per 1000 ms of elapsed time.
  bool title_due();

  int64_t elapsed_ms() const { return elapsed_; }
  int done() const { return done_; }
  int total() const { return total_; }
  int first() const { return first_; }
  int last() const { return last_; }
  const std::string& caption() const { return caption_; }

 private:
  ProgressClock clock_;
  int64_t start_ = 0;
  int first_ = 0;
  int last_ = 0;
  int total_ = 1;
  int done_ = -1;
  int64_t elapsed_ = 0;
  int64_t estimate_ = 0;
  int64_t remaining_s_ = 0;
  int64_t last_remaining_update_ = -10000;
  int64_t last_title_ = -1000000;
  int64_t data_rate_ = 0;
  std::string caption_;
};

// The program's progress record (one output at a time).
OutputProgress& output_progress();
void progress_begin(int first, int last, const std::string& caption);
void progress_frame(int f);
std::string progress_text();

// The user-interface side of a running output. Every hook may be empty (no window).
struct OutputUiHooks {
  // Dispatches pending window messages; true when Esc or the abort command was among them.
  std::function<bool()> pump_messages;
  // The main window's title during the output.
  std::function<void(const std::string& title)> set_title;
  // The progress bar of the main window: shown with (done, total), hidden with total 0.
  std::function<void(int done, int total)> show_progress;
  // The user-interface lock during output (menus, drag and drop).
  std::function<void(bool locked)> lock_ui;
  // Flashes the main window at the end of an output.
  std::function<void()> flash_window;
  // Shows the current frame again after an output.
  std::function<void()> redisplay;
  // Asks the abort question.
  UserMessages messages;
};
void set_output_ui_hooks(OutputUiHooks hooks);
OutputUiHooks& output_ui_hooks();

// Asks for an abort: 1 when the user confirmed the question (string `question_id`, OK /
// Cancel), 0 otherwise. Sets the abort flag on confirmation.
int output_abort_check(int question_id = kStrAbortOutput);
bool output_aborted();
void clear_output_abort();
// Requests an abort from outside the message pump (a signal in an unattended run, the
// abort command); the next check takes it without asking.
void request_output_abort();

// Progress of unattended runs on standard error: one line a second, or a bar redrawn in
// place when standard error is a terminal.
class ConsoleProgress {
 public:
  explicit ConsoleProgress(bool terminal, std::FILE* stream = stderr);
  static bool stderr_is_terminal();
  void update(OutputProgress& progress, bool force = false);
  // The last state: with every frame written, 100 % and the frame count; on a terminal the
  // line is closed. Later calls do nothing.
  void finish(const OutputProgress& progress, bool completed);

 private:
  void show(const std::string& text, int done, int total);

  bool terminal_;
  std::FILE* stream_;
  bool finished_ = false;
  int64_t last_ = -1000000;
  bool drawn_ = false;
};

}  // namespace zenfir

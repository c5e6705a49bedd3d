/*
 * Keeps the numbers of a running output and its abort state, and turns them into a title text or
 * console lines. begin() resets the record, frame() stores the position and the elapsed time, and
 * text() works out percentage, estimate and remaining time from those, so it has to follow them.
 * Title and console read one shared record, and calling text() also moves the estimate on. An
 * abort passes through two flags: a waiting request that the next check takes, and a confirmed
 * abort that stays until it is cleared.
 */
#include "output/output_progress.h"
#include "platform/program_instance.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/interrupt.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

std::atomic<bool> g_abort_flag{false};
std::atomic<bool> g_abort_requested{false};

std::string text_of(int id) { return string_text(id); }

std::string head(const std::string& caption, int64_t percent, int64_t number, int64_t total) {
  return caption + " " + std::to_string(percent) + "% [" + std::to_string(number) + "/" + std::to_string(total) +
         "]  " + text_of(kStrRemaining) + " ";
}

std::string two_digits(int64_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", static_cast<int>(v));
  return text;
}

}  // namespace

int64_t steady_milliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

OutputProgress::OutputProgress(ProgressClock clock) : clock_(std::move(clock)) {}

void OutputProgress::begin(int first, int last, std::string caption) {
  start_ = clock_();
  first_ = first;
  last_ = last;
  // Widened before subtracting so that extreme ranges cannot overflow. Frames 10 to 19 give 10,
  // and an inverted range gives 1, which keeps the divisions in text() away from zero.
  total_ = static_cast<int>(std::max<int64_t>(1, int64_t{last} - first + 1));
  caption_ = std::move(caption);
  done_ = -1;
  elapsed_ = 0;
  estimate_ = 0;
  remaining_s_ = 0;
  // Far enough in the past that the first remaining time and the first title are due at once.
  last_remaining_update_ = -10000;
  last_title_ = -1000000;
  data_rate_ = 0;
}

void OutputProgress::frame(int f) {
  // Counts the frames before f: the first frame of the range gives 0, while -1 means that no frame
  // has begun.
  done_ = static_cast<int>(int64_t{f} - first_);
  elapsed_ = clock_() - start_;
}

bool OutputProgress::title_due() {
  const int64_t now = clock_() - start_;
  if (now - last_title_ < 1000) return false;
  last_title_ = now;
  return true;
}

std::string OutputProgress::text() {
  if (done_ < 0) {
    // A range of 0 to 0 shows the bare caption until frame() is called; plug-in runs begin this
    // way.
    if (first_ == 0 && last_ == 0) return caption_;
    return head(caption_, 0, 0, total_) + text_of(kStrMeasuring);
  }
  const int64_t total = total_;
  // The estimate is the whole run's time. 400 ms for 4 of 100 frames gives 10000 ms; 600 ms at 5
  // frames gives 12000, averaged with the old value to 11000. Calls of text(), not frames, drive
  // this smoothing.
  if (done_ == 4) {
    estimate_ = elapsed_ * total / 4;
  } else if (done_ > 4) {
    estimate_ = (elapsed_ * total / done_ + estimate_) / 2;
  }
  // The percentage takes finished frames, the counter the frame being made: 49 done of 100 reads
  // "49% [50/100]".
  std::string out = head(caption_, int64_t{done_} * 100 / total, int64_t{done_} + 1, total);
  if (elapsed_ < 10000 || done_ < 10) {
    out += text_of(kStrMeasuring);
  } else {
    if (elapsed_ - last_remaining_update_ >= 1000) {
      remaining_s_ = std::max<int64_t>(0, (estimate_ - elapsed_) / 1000);
      last_remaining_update_ = elapsed_;
    }
    const int64_t r = remaining_s_;
    // Precision falls as the time grows: 125 s shows 2 minutes 05 seconds, 1500 s just 25 minutes,
    // 3725 s 1 hour 02 minutes.
    if (r < 60) {
      out += std::to_string(r) + text_of(kStrSeconds);
    } else if (r < 600) {
      out += std::to_string(r / 60) + text_of(kStrMinutes) + two_digits(r % 60) + text_of(kStrSeconds);
    } else if (r < 3600) {
      out += std::to_string(r / 60) + text_of(kStrMinutes);
    } else {
      out += std::to_string(r / 3600) + text_of(kStrHours) + two_digits(r / 60 % 60) + text_of(kStrMinutes);
    }
  }
  if (data_rate_ > 0) {
    const int64_t b = data_rate_;
    // One decimal, cut and not rounded: 2500000 gives 2500.0kbps, 12340000 gives 12.3Mbps.
    if (b < 10000000)
      out += "  (" + std::to_string(b / 1000) + "." + std::to_string(b % 1000 * 10 / 1000) + "kbps)";
    else
      out += "  (" + std::to_string(b / 1000000) + "." + std::to_string(b % 1000000 * 10 / 1000000) + "Mbps)";
  }
  return out;
}

OutputProgress& output_progress() { return ProgramInstance<OutputProgress>::get(); }
void progress_begin(int first, int last, const std::string& caption) { output_progress().begin(first, last, caption); }
void progress_frame(int f) { output_progress().frame(f); }
std::string progress_text() { return output_progress().text(); }

OutputUiHooks& output_ui_hooks() { return ProgramInstance<OutputUiHooks>::get(); }
void set_output_ui_hooks(OutputUiHooks hooks) { output_ui_hooks() = std::move(hooks); }

int output_abort_check(int question_id) {
  // Whoever sent SIGINT or SIGTERM has answered the question already.
  if (g_abort_requested.exchange(false) || interrupt_signal() != 0) {
    g_abort_flag = true;
    return 1;
  }
  const OutputUiHooks& hooks = output_ui_hooks();
  // Without a message pump nothing is asked, so such a run ends early here just by a request or a
  // signal.
  if (!hooks.pump_messages || !hooks.pump_messages()) return 0;
  if (hooks.messages.ask(user_message(question_id, MessageStyle::ok_cancel | MessageStyle::icon_question)) != kIdOk)
    return 0;
  g_abort_flag = true;
  return 1;
}
bool output_aborted() { return g_abort_flag; }
void clear_output_abort() {
  // Both flags go, or a request left from an earlier output would end the next one at its first
  // check.
  g_abort_flag = false;
  g_abort_requested = false;
}
void request_output_abort() { g_abort_requested = true; }

ConsoleProgress::ConsoleProgress(bool terminal, std::FILE* stream) : terminal_(terminal), stream_(stream) {}

bool ConsoleProgress::stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void ConsoleProgress::show(const std::string& text, int done, int total) {
  if (terminal_) {
    const int width = 30;
    // 50 of 200 frames fill 7 of the 30 places; the rest is padded with dashes.
    const int filled = static_cast<int>(int64_t{std::max(0, done)} * width / std::max(1, total));
    std::string bar(static_cast<std::size_t>(std::min(filled, width)), '#');
    bar.resize(width, '-');
    std::fprintf(stream_, "\r[%s] %s\x1b[K", bar.c_str(), text.c_str());
    drawn_ = true;
  } else {
    std::fprintf(stream_, "%s\n", text.c_str());
  }
  std::fflush(stream_);
}

void ConsoleProgress::update(OutputProgress& progress, bool force) {
  if (finished_) return;
  const int64_t now = steady_milliseconds();
  if (!force && now - last_ < 1000) return;
  last_ = now;
  show(progress.text(), progress.done() + 1, progress.total());
}

void ConsoleProgress::finish(const OutputProgress& progress, bool completed) {
  // The first call wins, so an owner may finish again while being destroyed without a second line
  // appearing.
  if (finished_) return;
  finished_ = true;
  if (completed) {
    // The running text counts the frame being made; at the end every one of them is done.
    const std::string total = std::to_string(progress.total());
    show(progress.caption() + " 100% [" + total + "/" + total + "]", progress.total(), progress.total());
  }
  if (terminal_ && drawn_) std::fputc('\n', stream_);
  drawn_ = false;
  std::fflush(stream_);
}

}  // namespace zenfir

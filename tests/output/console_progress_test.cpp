/*
 * Checks how the progress line ends on a terminal and on a plain stream, for outputs that complete
 * and outputs that stop. Each case steps an OutputProgress through ten frames with a hand-set
 * clock, passes each state to a ConsoleProgress, then compares the tail of the captured text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "output/output_progress.h"

namespace zenfir {
namespace {

// What a ConsoleProgress writes, caught in memory.
class Caught {
 public:
  Caught() : stream_(open_memstream(&data_, &size_)) {}
  ~Caught() {
    // Closing comes first because fclose still flushes into the buffer; the memory itself belongs
    // to the caller of open_memstream.
    if (stream_) std::fclose(stream_);
    std::free(data_);
  }
  std::FILE* stream() { return stream_; }
  std::string text() {
    // open_memstream brings data_ and size_ up to date only on a flush or close.
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  // data_ and size_ must stay above stream_: members initialize in this order, and later defaults
  // would overwrite what open_memstream stored.
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

struct LastState {
  bool terminal;
  bool completed;
  const char* ends_with;
};

class ConsoleProgressEnd : public ::testing::TestWithParam<LastState> {};

TEST_P(ConsoleProgressEnd, TheLastLine) {
  const LastState& c = GetParam();
  Caught caught;
  int64_t now = 0;
  OutputProgress progress([&] { return now; });
  progress.begin(0, 9, "saving");
  ConsoleProgress console(c.terminal, caught.stream());
  for (int f = 0; f <= 9; ++f) {
    progress.frame(f);
    now += 10;
    console.update(progress, true);
  }
  // While the last frame is written the running text says 90 %.
  EXPECT_NE(caught.text().find("saving 90% [10/10]"), std::string::npos) << caught.text();
  console.finish(progress, c.completed);
  console.finish(progress, c.completed);  // once only
  const std::string text = caught.text();
  // Without this stop, a shorter text would make the substr position below wrap around and throw.
  ASSERT_GE(text.size(), std::string(c.ends_with).size());
  EXPECT_EQ(text.substr(text.size() - std::string(c.ends_with).size()), c.ends_with) << text;
  EXPECT_EQ(text.find('\r') != std::string::npos, c.terminal) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ConsoleProgressEnd,
    ::testing::Values(LastState{true, true, "\r[##############################] saving 100% [10/10]\x1b[K\n"},
                      LastState{false, true, "saving 90% [10/10]  残り時間 計測中\nsaving 100% [10/10]\n"},
                      // An output that stopped keeps its last running state; the line is closed.
                      LastState{true, false, "saving 90% [10/10]  残り時間 計測中\x1b[K\n"},
                      LastState{false, false, "saving 90% [10/10]  残り時間 計測中\n"}));

}  // namespace
}  // namespace zenfir

/*
 * Checks the progress text, the pacing of title updates and the question asked before an abort.
 * Time comes from a clock the tests move by hand, so nothing waits for real seconds. The abort
 * test works through global hooks and a global abort state, which it must put back for the tests
 * that follow.
 */
#include "output/output_progress.h"

#include <gtest/gtest.h>

#include "resources/message_box.h"

namespace zenfir {
namespace {

struct FakeClock {
  int64_t now = 100000;
  // The returned function keeps a pointer to this object, so the FakeClock must outlive the
  // OutputProgress that uses it and must not move.
  ProgressClock clock() {
    return [this] { return now; };
  }
};

TEST(OutputProgress, MeasuringDuringTheFirstTenSecondsAndFrames) {
  FakeClock t;
  OutputProgress p(t.clock());
  p.begin(100, 199, "出力中");
  EXPECT_EQ(p.text(), "出力中 0% [0/100]  残り時間 計測中");
  t.now += 500;
  p.frame(104);
  // Frame 104 is the fifth of the range: the count includes it, but the percentage covers only the
  // 4 frames before it.
  EXPECT_EQ(p.text(), "出力中 4% [5/100]  残り時間 計測中");
  // Ten frames but not yet ten seconds.
  t.now += 5000;
  p.frame(120);
  EXPECT_EQ(p.text(), "出力中 20% [21/100]  残り時間 計測中");
  // Ten seconds but not yet ten frames.
  OutputProgress slow(t.clock());
  slow.begin(0, 99, "出力中");
  t.now += 20000;
  slow.frame(5);
  EXPECT_EQ(slow.text(), "出力中 5% [6/100]  残り時間 計測中");
}

TEST(OutputProgress, CaptionAloneWithoutARange) {
  FakeClock t;
  OutputProgress p(t.clock());
  p.begin(0, 0, "出力中");
  EXPECT_EQ(p.text(), "出力中");
}

TEST(OutputProgress, RemainingTimeFormats) {
  struct Case {
    int64_t ms_per_frame;
    int total;
    const char* suffix;
  };
  // At frame 10, ten frames have taken 10 s, so the rest is (total - 10) seconds. 200 frames leave
  // 190 s, or 3 min 10 s; 1000 leave 990 s, shown as 16 minutes without the 30 seconds; 10000
  // leave 9990 s, shown as 2 hours 46 minutes.
  const Case cases[] = {
      {1000, 40, "残り時間 30秒"},
      {1000, 200, "残り時間 3分10秒"},
      {1000, 1000, "残り時間 16分"},
      {1000, 10000, "残り時間 2時間46分"},
  };
  for (const Case& c : cases) {
    FakeClock t;
    OutputProgress p(t.clock());
    p.begin(0, c.total - 1, "出力中");
    const int64_t base = t.now;
    for (int f = 0; f <= 10; ++f) {
      t.now = base + f * c.ms_per_frame;  // uniform frames: the estimate is exact
      p.frame(f);
      p.text();
    }
    const std::string text = p.text();
    EXPECT_NE(text.find(c.suffix), std::string::npos) << text;
  }
}

TEST(OutputProgress, DataRateAndLargeCounts) {
  FakeClock t;
  OutputProgress p(t.clock());
  p.begin(0, 2000000000, "出力中");  // the percentage would overflow 32 bits
  t.now += 10;
  p.frame(1500000000);
  p.set_data_rate(1234567);
  // Both figures are cut, not rounded: 74.99 % shows as 74 and 1234.567 kbps as 1234.5.
  EXPECT_EQ(p.text(), "出力中 74% [1500000001/2000000001]  残り時間 計測中  (1234.5kbps)");
  p.set_data_rate(25600000);
  EXPECT_NE(p.text().find("  (25.6Mbps)"), std::string::npos);
}

TEST(OutputProgress, TitleAtMostOncePerSecond) {
  FakeClock t;
  OutputProgress p(t.clock());
  p.begin(0, 9, "x");
  // The first query is due at once and starts the one-second wait.
  EXPECT_TRUE(p.title_due());
  t.now += 999;
  EXPECT_FALSE(p.title_due());
  t.now += 1;
  EXPECT_TRUE(p.title_due());
}

TEST(OutputAbort, AsksOnlyWhenTheUserPressedEscAndConfirms) {
  int asked = 0;
  int answer = kIdCancel;
  bool esc = false;
  set_message_box_hook([&](std::string_view, std::string_view, MessageStyle) {
    ++asked;
    return answer;
  });
  OutputUiHooks hooks;
  hooks.pump_messages = [&] { return esc; };
  hooks.messages = boxed_user_messages();  // as the user interface hands them
  set_output_ui_hooks(hooks);
  clear_output_abort();
  EXPECT_EQ(output_abort_check(), 0);
  EXPECT_EQ(asked, 0);
  esc = true;
  EXPECT_EQ(output_abort_check(), 0) << "cancelled";
  EXPECT_FALSE(output_aborted());
  answer = kIdOk;
  EXPECT_EQ(output_abort_check(), 1);
  EXPECT_TRUE(output_aborted());
  // One question for each of the two checks made with Esc pressed; the refused one left no abort
  // behind.
  EXPECT_EQ(asked, 2);
  clear_output_abort();
  request_output_abort();
  esc = false;
  EXPECT_EQ(output_abort_check(), 1) << "a request from outside needs no question";
  // The hooks refer to local variables of this test, so they must be removed before it returns.
  set_message_box_hook({});
  set_output_ui_hooks({});
  clear_output_abort();
}

}  // namespace
}  // namespace zenfir

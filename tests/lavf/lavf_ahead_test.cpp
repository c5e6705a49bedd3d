// The decode-ahead pipeline on its own, with stand-in callbacks: a "decoded picture" is
// an AVFrame whose pts is its picture number, and its "bitmap" repeats that number.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "input/lavf_ahead.h"

namespace zenfir::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBitmapBytes = 64;

std::vector<std::byte> bitmap_of(std::size_t picture) {
  std::vector<std::byte> bitmap(kBitmapBytes);
  for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<std::byte>((picture * 7 + i) & 0xFF);
  return bitmap;
}

// What the stand-in callbacks do, and what they saw.
struct Script {
  std::optional<std::size_t> locate_throws_at;
  std::optional<std::size_t> convert_throws_at;
  std::optional<std::size_t> nothing_at;  // locate finds no picture
  std::chrono::milliseconds locate_delay{0};
  std::atomic<int> inside{0};  // threads inside a callback right now
  std::atomic<int> calls{0};
  std::atomic<std::size_t> furthest{0};
};

LavfDecodeAhead make_pipeline(Script& script, std::size_t count, int depth) {
  auto locate = [&script](std::size_t picture) -> FramePtr {
    ++script.inside;
    ++script.calls;
    std::this_thread::sleep_for(script.locate_delay);
    std::size_t seen = script.furthest.load();
    while (picture > seen && !script.furthest.compare_exchange_weak(seen, picture)) {
    }
    --script.inside;
    if (script.locate_throws_at == picture) throw std::runtime_error("locate");
    if (script.nothing_at == picture) return nullptr;
    FramePtr frame = make_frame();
    frame->pts = static_cast<int64_t>(picture);
    return frame;
  };
  auto convert = [&script](const AVFrame& frame, std::span<std::byte> out) -> std::size_t {
    ++script.inside;
    const auto picture = static_cast<std::size_t>(frame.pts);
    --script.inside;
    if (script.convert_throws_at == picture) throw std::runtime_error("convert");
    const auto bytes = bitmap_of(picture);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return bytes.size();
  };
  return LavfDecodeAhead(locate, convert, convert, count, kBitmapBytes, depth);
}

// The picture a take delivered, decoded from its bytes; nullopt when not served, -1
// for a failed read.
std::optional<long> take(LavfDecodeAhead& ahead, std::size_t picture) {
  std::vector<std::byte> out(kBitmapBytes + 8);
  const auto got = ahead.take(picture, out);
  if (!got) return std::nullopt;
  if (*got == 0) return -1;
  out.resize(*got);
  for (std::size_t p = 0; p < 1000; ++p)
    if (out == bitmap_of(p)) return static_cast<long>(p);
  return -2;
}

TEST(LavfDecodeAhead, DepthFollowsTheBitmapSize) {
  const std::pair<std::size_t, int> cases[] = {
      {0, 0},                                 // nothing to keep
      {320 * 240 * 3, 6},                     // small pictures: the most
      {1920 * 1080 * 3, 6},                   // HD still six
      {3840 * 2160 * 3, 2},                   // UHD: as many as the budget holds, at least two
      {std::size_t{7680} * 4320 * 3, 0},      // two would exceed the budget: no decoding ahead
  };
  for (const auto& [bytes, depth] : cases) EXPECT_EQ(lavf_ahead_depth(bytes), depth) << bytes;
}

// In order, every picture again, skips within the window; memory stays bounded while
// the consumer is slow.
TEST(LavfDecodeAhead, ServesPicturesInOrderAgainAndSkipped) {
  Script script;
  constexpr int kDepth = 3;
  LavfDecodeAhead ahead = make_pipeline(script, 40, kDepth);
  const auto seed = bitmap_of(0);
  ahead.start(1, 0, seed);
  EXPECT_TRUE(ahead.running());
  EXPECT_EQ(take(ahead, 0), 0);  // the picture read before the start
  std::size_t last = 0;
  for (std::size_t p = 1; p < 40; p += (p % 5 == 0 ? 2 : 1)) {  // a skip of one now and then
    std::this_thread::sleep_for(1ms);
    // Pictures located ahead: those finished, the one converting, those waiting for the
    // converter and the one being located.
    EXPECT_LE(script.furthest.load(), last + kDepth + 4) << p;
    EXPECT_EQ(take(ahead, p), static_cast<long>(p));
    EXPECT_EQ(take(ahead, p), static_cast<long>(p)) << "again";
    last = p;
  }
  EXPECT_FALSE(ahead.failed());
  ahead.stop();
  EXPECT_FALSE(ahead.running());
  EXPECT_EQ(script.inside.load(), 0);
}

// Requests the pipeline cannot serve leave it to the owner.
TEST(LavfDecodeAhead, RequestsOutsideTheWindowAreNotServed) {
  Script script;
  LavfDecodeAhead ahead = make_pipeline(script, 100, 4);
  EXPECT_EQ(take(ahead, 0), std::nullopt);  // never started
  ahead.start(10);
  EXPECT_EQ(take(ahead, 9), std::nullopt);   // before the run
  EXPECT_EQ(take(ahead, 14), std::nullopt);  // beyond the window of 4
  EXPECT_EQ(take(ahead, 13), 13);            // the far end of the window
  EXPECT_EQ(take(ahead, 12), std::nullopt);  // backwards
  EXPECT_EQ(take(ahead, 13), 13);            // but the last one again is fine
  ahead.stop();
  EXPECT_EQ(take(ahead, 14), std::nullopt);  // stopped
  // A new run at the end of the file serves its last pictures and no more.
  ahead.start(98);
  EXPECT_EQ(take(ahead, 98), 98);
  EXPECT_EQ(take(ahead, 99), 99);
}

// A callback that throws is a failed read of that picture and ends the run; a picture
// the decoder did not deliver is a failed read that does not.
TEST(LavfDecodeAhead, FailuresBecomeFailedReads) {
  struct Case {
    const char* what;
    std::optional<std::size_t> locate_throws, convert_throws, nothing;
    bool ends_run;
  };
  const Case cases[] = {
      {"locate throws", 7, std::nullopt, std::nullopt, true},
      {"convert throws", std::nullopt, 7, std::nullopt, true},
      {"no picture", std::nullopt, std::nullopt, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.locate_throws_at = c.locate_throws;
    script.convert_throws_at = c.convert_throws;
    script.nothing_at = c.nothing;
    LavfDecodeAhead ahead = make_pipeline(script, 20, 3);
    ahead.start(2);
    for (std::size_t p = 2; p < 7; ++p) EXPECT_EQ(take(ahead, p), static_cast<long>(p));
    EXPECT_EQ(take(ahead, 7), -1);
    EXPECT_EQ(ahead.failed(), c.ends_run);
    if (c.ends_run) {
      // Past the failure the pipeline has nothing certain to give.
      const auto after = take(ahead, 8);
      EXPECT_TRUE(after == std::nullopt || after == 8);
      ahead.stop();
      EXPECT_FALSE(ahead.failed());
      // The owner reads exactly and may start again.
      script.locate_throws_at.reset();
      script.convert_throws_at.reset();
      ahead.start(12);
      EXPECT_EQ(take(ahead, 12), 12);
      EXPECT_FALSE(ahead.failed());
    } else {
      EXPECT_EQ(take(ahead, 8), 8);
    }
  }
}

// Skipping over a failed picture also reports the failure.
TEST(LavfDecodeAhead, SkippingAFailedPictureEndsTheRun) {
  Script script;
  script.locate_throws_at = 5;
  LavfDecodeAhead ahead = make_pipeline(script, 20, 4);
  ahead.start(3);
  EXPECT_EQ(take(ahead, 3), 3);
  EXPECT_EQ(take(ahead, 6), std::nullopt);  // 5 failed, so 6 never comes
  EXPECT_TRUE(ahead.failed());
}

// stop() returns only when no thread is inside a callback, and nothing runs after it;
// destruction in any state ends the threads.
TEST(LavfDecodeAhead, StopAndDestructionWaitForCallbacks) {
  for (const int consumed : {0, 2}) {
    SCOPED_TRACE(consumed);
    Script script;
    script.locate_delay = 20ms;
    LavfDecodeAhead ahead = make_pipeline(script, 1000, 3);
    ahead.start(0);
    for (int p = 0; p < consumed; ++p) EXPECT_EQ(take(ahead, static_cast<std::size_t>(p)), p);
    ahead.stop();
    EXPECT_EQ(script.inside.load(), 0);
    const int calls = script.calls.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(script.calls.load(), calls) << "a callback ran after stop()";
  }
  for (const auto delay : {0ms, 30ms}) {
    Script script;
    script.locate_delay = delay;
    const auto started = std::chrono::steady_clock::now();
    {
      LavfDecodeAhead ahead = make_pipeline(script, 1000, 3);
      ahead.start(0);
      std::this_thread::sleep_for(5ms);  // full queue, or inside a slow callback
    }
    EXPECT_EQ(script.inside.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
}

}  // namespace
}  // namespace zenfir::test

/*
 * Checks playback of queued PCM buffers, first on a silent device whose clock moves when a test
 * calls advance, then on the default device, which runs in real time. Each playing test queues
 * buffers with write, calls resume, and follows the shared in_use flags and the played position. A
 * buffer stays in use from a successful write until its last byte has played or reset is called.
 */
#include "platform/audio_out.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace zenfir {
namespace {

// A sample frame here is 2 channels of 2 bytes, so 4 bytes, and a 4000-byte buffer holds 1000
// whole frames.
constexpr PcmFormat kStereo16{44100, 2, 16};

struct Buffers {
  explicit Buffers(std::size_t bytes) {
    for (auto& d : data) d.assign(bytes, std::byte{0x11});
    for (std::size_t i = 0; i < data.size(); ++i) buffers[i].bytes = data[i];
  }
  std::array<std::vector<std::byte>, 4> data;
  std::array<AudioBuffer, 4> buffers;
};

TEST(SilentAudioOut, PlaysQueuedBuffersInOrderOnlyAsItsClockAdvances) {
  SilentAudioOut out(kStereo16);
  Buffers b(4000);
  for (AudioBuffer& buffer : b.buffers) ASSERT_TRUE(out.write(buffer));
  EXPECT_EQ(out.advance(1000), 0) << "a device starts paused";
  out.resume();
  // 3000 of the first buffer's 4000 bytes are played, so it is still in use; the next 1000 reach
  // its end exactly and free it.
  EXPECT_EQ(out.advance(3000), 3000);
  EXPECT_EQ(b.buffers[0].in_use, 1);
  EXPECT_EQ(out.advance(1000), 1000);
  EXPECT_EQ(b.buffers[0].in_use, 0) << "played to its end";
  EXPECT_EQ(b.buffers[1].in_use, 1);
  EXPECT_EQ(out.played_bytes(), 4000);
  EXPECT_EQ(out.played_ms(), 4000 * 1000 / kStereo16.bytes_per_second());
  // A freed buffer can be queued again, behind the others.
  EXPECT_TRUE(out.write(b.buffers[0]));
  EXPECT_FALSE(out.write(b.buffers[1])) << "still queued";
  // Three untouched buffers and the requeued one hold 4 * 4000 bytes, so a request for 100000 is
  // cut to 16000.
  EXPECT_EQ(out.advance(100000), 16000) << "silence past the queue is no position";
  for (const AudioBuffer& buffer : b.buffers) EXPECT_EQ(buffer.in_use, 0);
  out.pause();
  EXPECT_EQ(out.advance(4000), 0);
}

TEST(SilentAudioOut, ResetFreesEveryBufferAndStartsThePositionAgain) {
  SilentAudioOut out(kStereo16);
  Buffers b(4000);
  for (AudioBuffer& buffer : b.buffers) ASSERT_TRUE(out.write(buffer));
  out.resume();
  // Stops with the first buffer finished, the second half played and two untouched, so reset meets
  // all three states.
  out.advance(6000);
  out.reset();
  EXPECT_EQ(out.played_bytes(), 0);
  EXPECT_EQ(out.queued_buffers(), 0u);
  for (const AudioBuffer& buffer : b.buffers) EXPECT_EQ(buffer.in_use, 0);
}

TEST(AudioOut, RefusesBuffersThatAreNoWholeSampleFrames) {
  SilentAudioOut out(kStereo16);
  // 4001 is not a multiple of the 4-byte frame.
  std::vector<std::byte> odd(4001);
  AudioBuffer buffer;
  buffer.bytes = odd;
  EXPECT_FALSE(out.write(buffer));
  EXPECT_EQ(buffer.in_use, 0);
  AudioBuffer empty;
  EXPECT_FALSE(out.write(empty));
}

TEST(AudioOut, DefaultDeviceRefusesFormatsNoDevicePlays) {
  std::string error;
  EXPECT_EQ(open_default_audio_out(PcmFormat{0, 2, 16}, &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(open_default_audio_out(PcmFormat{44100, 2, 24}), nullptr);
}

// The system device (the dummy driver in tests) plays in real time: the buffers come back
// one after another and the position follows.
TEST(AudioOut, DefaultDevicePlaysQueuedBuffersAndMarksThemPlayed) {
  std::string error;
  auto out = open_default_audio_out(PcmFormat{8000, 1, 16}, &error);
  ASSERT_NE(out, nullptr) << error;
  Buffers b(1600);  // 0.1 s each
  for (AudioBuffer& buffer : b.buffers) ASSERT_TRUE(out->write(buffer));
  out->resume();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Buffers finish in queue order, so the last one's flag stands for all four. The ten-second
  // limit keeps a stalled device from hanging the test.
  while (b.buffers[3].in_use && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (const AudioBuffer& buffer : b.buffers) EXPECT_EQ(buffer.in_use, 0);
  // At 16000 bytes per second, 6400 bytes are 400 ms.
  EXPECT_EQ(out->played_bytes(), 4 * 1600);
  EXPECT_EQ(out->played_ms(), 400);
  out->pause();
  out->reset();
  EXPECT_EQ(out->played_bytes(), 0);
}

}  // namespace
}  // namespace zenfir

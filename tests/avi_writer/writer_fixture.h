#pragma once

// Records, frames, a stand-in encoder and ffprobe helpers for the writer tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/avi_writer.h"
#include "output/riff_builder.h"

namespace zenfir::test {

// A writer record for BGR24 frames of width × height at rate/scale and 16-bit PCM audio.
std::unique_ptr<AVI_WRITER> make_record(int width, int height, uint32_t rate = 25, uint32_t scale = 1,
                                        uint32_t sample_rate = 44100, uint16_t channels = 2);

// A frame whose bytes depend on the frame number (so frames differ and can be checked).
std::vector<std::byte> make_frame(const AVI_WRITER& record, int number);
// Interleaved 16-bit PCM: a different ramp per channel, continuing from sample `first`.
std::vector<std::byte> make_pcm(uint32_t samples, uint16_t channels, uint32_t first);

// Encoder stand-in: passes the frames through as raw BGR24 and marks frames 0, K, 2K ...
// of a run as key frames (K = settings.keyframe; 0: only the first). With a delay it
// holds that many frames and hands each out one frame later per call, the rest through
// flush(), as look-ahead encoders do. Counts its calls.
struct FakeEncoderLog {
  int starts = 0;
  int ends = 0;
  int frames = 0;
  bool refuse_start = false;
  int refuse_frame = -1;  // frame number to refuse, -1: none
  uint32_t output_codec = 0;  // biCompression of the output format (0: raw)
  std::size_t delay = 0;      // frames held before their data comes out
  int drop_frame = -1;        // frame number (within a run) dropped: empty data, not held
  bool lose_held = false;     // flush() hands out nothing: held frames stay held
  int flushed = 0;            // frames handed out by flush()
  std::size_t held_at_end = 0;  // most frames still held when end() was called
};
VideoEncoderFactory fake_encoder_factory(std::shared_ptr<FakeEncoderLog> log);

// ffprobe: frames a full decode reads from the first video stream (-1 when ffprobe failed).
int probe_video_frames(const std::string& path);
// ffprobe: the flags column of the first video stream's packets ("K_", "__" ...).
std::vector<std::string> probe_video_key_flags(const std::string& path);
// ffprobe: for each decoded picture of the first video stream, whether the decoder saw a
// key frame.
std::vector<bool> probe_decoded_key_frames(const std::string& path);
// ffmpeg: the first video stream decoded to top-down BGR24 pictures, back to back, every
// picture once (no frame-rate fitting).
std::string decode_video_bgr24(const std::string& path);
// ffmpeg: decodes every stream; the error output (empty for a clean file).
std::string decode_errors(const std::string& path);
// ffmpeg: the first audio stream decoded to 16-bit PCM of its own rate and channels.
std::string decode_audio_s16(const std::string& path);

bool have_ffmpeg();

}  // namespace zenfir::test

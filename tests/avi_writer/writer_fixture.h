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
// as key frames (K = settings.keyframe; 0: only the first). Counts its calls.
struct FakeEncoderLog {
  int starts = 0;
  int ends = 0;
  int frames = 0;
  bool refuse_start = false;
  int refuse_frame = -1;  // frame number to refuse, -1: none
  uint32_t output_codec = 0;  // biCompression of the output format (0: raw)
};
VideoEncoderFactory fake_encoder_factory(std::shared_ptr<FakeEncoderLog> log);

// ffprobe: frames a full decode reads from the first video stream (-1 when ffprobe failed).
int probe_video_frames(const std::string& path);
// ffprobe: the flags column of the first video stream's packets ("K_", "__" ...).
std::vector<std::string> probe_video_key_flags(const std::string& path);
// ffmpeg: decodes every stream; the error output (empty for a clean file).
std::string decode_errors(const std::string& path);
// ffmpeg: the first audio stream decoded to 16-bit PCM of its own rate and channels.
std::string decode_audio_s16(const std::string& path);

bool have_ffmpeg();

}  // namespace zenfir::test

/*
 * Builds writer input with predictable contents, stands in for a video encoder and reads finished
 * files back through ffprobe and ffmpeg. make_record() sets the formats, make_frame() takes its
 * picture size from that record, and make_pcm() continues a ramp over several calls. The fake
 * encoder shares a log with the test through its factory: the test sets failures and delays there
 * and reads the counts back. Frames queue up in encode() and leave in the same order through
 * encode() or flush(). A tool that fails shows up as -1, empty or incomplete output, so callers
 * ask have_ffmpeg() first.
 */
#include "writer_fixture.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "support/run_tool.h"

namespace zenfir::test {

std::unique_ptr<AVI_WRITER> make_record(int width, int height, uint32_t rate, uint32_t scale,
                                        uint32_t sample_rate, uint16_t channels) {
  auto record = std::make_unique<AVI_WRITER>();
  // Whatever is not set below stays zero, including the audio stream header, the source audio
  // format and the converter block. Tests that copy or convert audio have to fill those in
  // themselves.
  std::memset(record.get(), 0, sizeof(AVI_WRITER));
  record->width = width;
  record->height = height;
  BITMAPINFOHEADER& bitmap = record->bitmap;
  bitmap.biSize = 40;
  bitmap.biWidth = width;
  bitmap.biHeight = height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = 24;
  bitmap.biCompression = 0;
  // Rows are padded to a multiple of 4 bytes: a width of 5 gives (15 + 3) / 4 * 4 = 16 bytes. The
  // order matters, as the integer division does the rounding.
  bitmap.biSizeImage = static_cast<uint32_t>((width * 3 + 3) / 4 * 4 * height);
  WAVEFORMATEX& wave = record->wave;
  wave.wFormatTag = 1;
  wave.nChannels = channels;
  wave.nSamplesPerSec = sample_rate;
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = static_cast<uint16_t>(channels * 2);
  wave.nAvgBytesPerSec = sample_rate * wave.nBlockAlign;
  wave.cbSize = 0;
  record->video_stream.fccType = fourcc("vids");
  record->video_stream.dwRate = rate;
  record->video_stream.dwScale = scale;
  return record;
}

std::vector<std::byte> make_frame(const AVI_WRITER& record, int number) {
  std::vector<std::byte> frame(record.bitmap.biSizeImage);
  // Neighbouring frames differ by 13 in every byte. The values wrap at 256, so frame 256 looks
  // like frame 0 again.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::byte(uint8_t(i * 7 + number * 13));
  return frame;
}

std::vector<std::byte> make_pcm(uint32_t samples, uint16_t channels, uint32_t first) {
  std::vector<std::byte> pcm(std::size_t(samples) * channels * 2);
  for (uint32_t s = 0; s < samples; ++s) {
    for (uint16_t c = 0; c < channels; ++c) {
      // The step is 111 in the first channel and 148 in the second, so swapped channels show. The
      // cast wraps to 16 bits: sample 300 of the first channel is 33300, stored as -32236.
      int16_t value = static_cast<int16_t>((first + s) * (c + 3) * 37);
      std::memcpy(&pcm[(std::size_t(s) * channels + c) * 2], &value, 2);
    }
  }
  return pcm;
}

namespace {

// Frames are numbered within a run, while the counters in the shared log add up over all runs and
// all encoders made with that log.
class FakeEncoder final : public VideoEncoder {
 public:
  explicit FakeEncoder(std::shared_ptr<FakeEncoderLog> log) : log_(std::move(log)) {}

  bool start(const BITMAPINFOHEADER& input, uint32_t, uint32_t, VideoCompressorImage& settings) override {
    // Counted before the refusal, so refused starts are included.
    ++log_->starts;
    if (log_->refuse_start) return false;
    interval_ = settings.keyframe;
    number_ = 0;
    held_.clear();
    BITMAPINFOHEADER output = input;
    // Only the announced codec changes; the data handed out stays the raw input.
    if (log_->output_codec) output.biCompression = log_->output_codec;
    std::memcpy(settings.output_format, &output, sizeof output);
    settings.output_format_size = sizeof input;
    return true;
  }
  bool encode(std::span<const std::byte> frame, std::vector<std::byte>& out, bool& key) override {
    // The number advances for refused and dropped frames too, so refuse_frame and drop_frame count
    // calls since start().
    int n = number_++;
    ++log_->frames;
    out.clear();
    key = false;
    if (n == log_->refuse_frame) return false;
    // Success with empty output. The frame is not queued, and no held frame is released in its
    // place.
    if (n == log_->drop_frame) return true;
    // The key flag is fixed on entry and travels with the frame, so a delay does not shift it. An
    // interval of 3 marks frames 0, 3 and 6.
    held_.push_back({std::vector<std::byte>(frame.begin(), frame.end()), interval_ > 0 ? n % interval_ == 0 : n == 0});
    // With a delay of 2, calls 0 and 1 return empty output and call 2 hands out frame 0; from then
    // on two frames stay held until flush().
    if (held_.size() > log_->delay) take(out, key);
    return true;
  }
  std::size_t held_frames() const override { return held_.size(); }
  bool flush(std::vector<std::byte>& out, bool& key) override {
    out.clear();
    key = false;
    // With lose_held set, flush() reports the end while held_frames() is still above zero, which
    // lets a caller notice lost frames.
    if (log_->lose_held || held_.empty()) return false;
    take(out, key);
    ++log_->flushed;
    return true;
  }
  void end() override {
    ++log_->ends;
    // Recorded before the queue is cleared, or it would always be zero.
    log_->held_at_end = std::max(log_->held_at_end, held_.size());
    held_.clear();
  }

 private:
  struct Held {
    std::vector<std::byte> data;
    bool key;
  };
  void take(std::vector<std::byte>& out, bool& key) {
    out = std::move(held_.front().data);
    // The flag has to be read before pop_front() destroys the element it belongs to.
    key = held_.front().key;
    held_.pop_front();
  }

  std::shared_ptr<FakeEncoderLog> log_;
  int interval_ = 0;
  int number_ = 0;
  std::deque<Held> held_;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ',')) line.pop_back();
    if (!line.empty()) out.push_back(line);
    // Steps over the newline. A last line without one sets the position past the end, which ends
    // the loop.
    at = end + 1;
  }
  return out;
}

}  // namespace

VideoEncoderFactory fake_encoder_factory(std::shared_ptr<FakeEncoderLog> log) {
  // Each call makes a new encoder on the same log. The settings are ignored here because start()
  // receives them again.
  return [log](const VideoCompressorImage&) { return std::make_unique<FakeEncoder>(log); };
}

int probe_video_frames(const std::string& path) {
  ToolResult result = run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames", "-of", "csv=p=0", path});
  if (result.exit_code != 0) return -1;
  try {
    // stoi throws when the output does not begin with a number, for instance when it is empty;
    // that becomes -1 like a failed run.
    return std::stoi(result.out);
  } catch (...) {
    return -1;
  }
}

std::vector<std::string> probe_video_key_flags(const std::string& path) {
  ToolResult result = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                "-of", "csv=p=0", path});
  return lines(result.out);
}

std::vector<bool> probe_decoded_key_frames(const std::string& path) {
  ToolResult result = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=key_frame",
                                "-of", "csv=p=0", path});
  std::vector<bool> keys;
  for (const std::string& line : lines(result.out)) keys.push_back(line == "1");
  return keys;
}

std::string decode_video_bgr24(const std::string& path) {
  ToolResult result = run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode",
                                "passthrough", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"});
  return result.exit_code == 0 ? result.out : std::string();
}

std::string decode_errors(const std::string& path) {
  ToolResult result = run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  // A failing exit code without any message must not pass for a clean file.
  if (result.exit_code != 0 && result.err.empty()) return "ffmpeg failed";
  return result.err;
}

std::string decode_audio_s16(const std::string& path) {
  ToolResult result =
      run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"});
  // Raw samples without a header, so the result can be compared directly with the data chunk of a
  // WAV file.
  return result.out;
}

bool have_ffmpeg() { return have_tool("ffmpeg") && have_tool("ffprobe"); }

}  // namespace zenfir::test

#pragma once

// One output through a plug-in: the OUTPUT_JOB_INFO record handed to func_output and what
// its callbacks serve — output frames mapped through the frame-rate change, rendered and
// converted into the format asked for, and the selection's filtered audio as one stream
// of sample frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "output/decimation.h"
#include "output/save_output.h"
#include "sdk/zenfir_output.h"

namespace zenfir {

class ConsoleProgress;

struct OutputJobSettings {
  int first = 0, last = 0;  // the selection
  int width = 0, height = 0;
  uint32_t rate = 0, scale = 1;  // after the frame-rate change
  bool audio = false;
  bool batch = false;
  const char* target_path = nullptr;
};

class OutputJob {
 public:
  OutputJob(EditSession& edit, const SaveServices& services, DecimationSettings decimation,
            const OutputJobSettings& settings);
  ~OutputJob();
  OutputJob(const OutputJob&) = delete;
  OutputJob& operator=(const OutputJob&) = delete;

  // The record for func_output, callbacks included.
  OUTPUT_JOB_INFO info() const;

  // The callbacks' work.
  void* frame(int32_t n, uint32_t format);
  void* audio(int32_t start, int32_t count, int32_t* delivered);
  int32_t frame_flags(int32_t n) const;
  bool abort_requested();
  void show_progress(int32_t done, int32_t total);
  void refresh_preview();

  int frame_total() const { return static_cast<int>(kept_.size()); }
  int64_t sample_total() const { return sample_ends_.empty() ? 0 : sample_ends_.back(); }

  // The most sample frames one get_audio call serves (what the output buffer holds).
  static constexpr std::size_t kAudioBufferBytes = std::size_t{2} << 20;

 private:
  int edit_frame(int32_t n) const;  // -1 outside the output
  bool read_frame_audio(int f, std::vector<std::byte>& out);
  bool pass_through(int f, uint32_t format, std::span<std::byte> out);

  EditSession& edit_;
  const SaveServices& services_;
  OutputJobSettings settings_;
  FrameRenderer render_;
  std::vector<int> kept_;             // output frame -> edit frame
  std::vector<int64_t> sample_ends_;  // per selection frame: sample frames up to its end
  std::size_t sample_bytes_ = 0;
  std::vector<std::byte> frame_buffer_;
  std::vector<std::byte> audio_buffer_;
  // Audio read past the last request's end, kept for the next sequential one.
  std::vector<std::byte> spare_;
  int64_t next_start_ = -1;  // where the next sequential request begins
  int next_frame_ = 0;       // the selection frame whose audio follows the spare bytes
  bool progress_started_ = false;
  std::unique_ptr<ConsoleProgress> console_;
};

}  // namespace zenfir

#pragma once

// One opened container (libavformat) whose every blocking call runs under a deadline:
// a read that makes no progress for kLavfStallSeconds is interrupted, so a damaged or
// endless input ends in an error instead of a hang. Long files are fine: the deadline
// is re-armed for every call.

#include <chrono>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace zenfir {

inline constexpr int kLavfStallSeconds = 10;

class LavfDemuxer {
 public:
  // Opens and probes the file; nullptr (and a message in *error) when libavformat
  // cannot read it.
  static std::unique_ptr<LavfDemuxer> open(const std::string& path, std::string* error = nullptr);
  ~LavfDemuxer();
  LavfDemuxer(const LavfDemuxer&) = delete;
  LavfDemuxer& operator=(const LavfDemuxer&) = delete;

  AVFormatContext* context() const { return context_; }
  AVStream* stream(int index) const;
  int stream_count() const;

  // Every stream other than these two (either may be -1) is skipped by the demuxer.
  void keep_only(int video_stream, int audio_stream);
  // av_read_frame; 0 on success, a negative AVERROR at the end or on failure.
  int read(AVPacket* packet);
  // av_seek_frame with AVSEEK_FLAG_BACKWARD on the stream's timestamps.
  bool seek_backward(int stream_index, int64_t timestamp);
  // Back to the first packet: a seek to the start, or reopening the file when the
  // container cannot seek there.
  bool rewind();

 private:
  LavfDemuxer() = default;
  bool open_context(std::string* error);
  static int interrupt(void* opaque);
  void arm() { deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kLavfStallSeconds); }

  std::string path_;
  AVFormatContext* context_ = nullptr;
  std::chrono::steady_clock::time_point deadline_{};
  int video_stream_ = -1;
  int audio_stream_ = -1;
};

}  // namespace zenfir

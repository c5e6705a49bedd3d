/*
 * Opens a container, hands out its packets and moves within it, re-arming a deadline before the
 * blocking calls that libavformat polls through the interrupt callback. The opening steps sit in
 * open_context because rewind runs them again on the stored path when seeking fails. The chosen
 * streams are remembered for the same reason.
 */
#include "input/lavf_demuxer.h"

#include <climits>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zenfir {

// libavformat calls this while it waits; a nonzero result makes the blocking call give up with an
// error.
int LavfDemuxer::interrupt(void* opaque) {
  const auto* self = static_cast<const LavfDemuxer*>(opaque);
  return std::chrono::steady_clock::now() > self->deadline_ ? 1 : 0;
}

std::unique_ptr<LavfDemuxer> LavfDemuxer::open(const std::string& path, std::string* error) {
  std::unique_ptr<LavfDemuxer> demuxer(new LavfDemuxer());
  demuxer->path_ = path;
  if (!demuxer->open_context(error)) return nullptr;
  return demuxer;
}

bool LavfDemuxer::open_context(std::string* error) {
  auto fail = [&](const char* what, int code) {
    if (error) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(code, text, sizeof(text));
      *error = std::string(what) + ": " + text;
    }
    // Needed when probing fails on an open context; after a failed open the pointer is already
    // null.
    if (context_) avformat_close_input(&context_);
    return false;
  };
  context_ = avformat_alloc_context();
  if (!context_) return fail("cannot allocate", AVERROR(ENOMEM));
  context_->interrupt_callback.callback = &LavfDemuxer::interrupt;
  // The context keeps this raw pointer, so the object must stay at one address while the context
  // lives.
  context_->interrupt_callback.opaque = this;
  arm();
  // Only local files: a path naming a network protocol or a concatenation list is not
  // what a user means by opening a file, and could read far more than it names.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&context_, path_.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    context_ = nullptr;  // freed by avformat_open_input on failure
    return fail("cannot open", opened);
  }
  arm();
  const int probed = avformat_find_stream_info(context_, nullptr);
  if (probed < 0) return fail("cannot read the stream information", probed);
  // A reopened context has default discard settings, so the earlier choice is applied again; on
  // the first open both indices are -1.
  if (video_stream_ >= 0 || audio_stream_ >= 0) keep_only(video_stream_, audio_stream_);
  return true;
}

LavfDemuxer::~LavfDemuxer() {
  if (context_) avformat_close_input(&context_);
}

AVStream* LavfDemuxer::stream(int index) const {
  if (!context_ || index < 0 || static_cast<unsigned>(index) >= context_->nb_streams) return nullptr;
  return context_->streams[index];
}

int LavfDemuxer::stream_count() const { return context_ ? static_cast<int>(context_->nb_streams) : 0; }

void LavfDemuxer::keep_only(int video_stream, int audio_stream) {
  video_stream_ = video_stream;
  audio_stream_ = audio_stream;
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    const int index = static_cast<int>(i);
    // Both values are written, so a later call can bring back a stream that an earlier one
    // dropped.
    context_->streams[i]->discard = index == video_stream || index == audio_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

int LavfDemuxer::read(AVPacket* packet) {
  arm();
  return av_read_frame(context_, packet);
}

bool LavfDemuxer::seek_backward(int stream_index, int64_t timestamp) {
  arm();
  return av_seek_frame(context_, stream_index, timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
}

bool LavfDemuxer::rewind() {
  arm();
  if (avformat_seek_file(context_, -1, INT64_MIN, INT64_MIN, INT64_MIN, 0) >= 0) return true;
  // Reopening replaces the context, so AVStream pointers taken before a rewind may dangle
  // afterwards.
  avformat_close_input(&context_);
  return open_context(nullptr);
}

}  // namespace zenfir

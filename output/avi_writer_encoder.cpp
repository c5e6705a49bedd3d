// Video frames through the encoder: frames the encoder holds back (look-ahead, frame
// threads) get their chunks when their data comes out, in the order the frames were
// given, and every held frame is taken out of the encoder before it is ended.

#include <string>

#include "output/avi_writer.h"

namespace zenfir {
namespace {

std::span<const std::byte> bytes_of(const void* data, std::size_t size) {
  return {static_cast<const std::byte*>(data), data ? size : 0};
}

}  // namespace

int AviWriter::write_video(AVI_WRITER& writer, const void* frame, uint32_t* written_size) {
  if (!(writer.state & ST_VIDEO) || mode_ != Mode::avi) return 1;
  ++video_given_;
  std::span<const std::byte> data = bytes_of(frame, writer.bitmap.biSizeImage);
  if (!encoder_required_) {
    if (written_size) *written_size = static_cast<uint32_t>(data.size());
    return video_chunk(data, true);
  }
  if (!encoder_) return fail(WriterError::encoder_failed, "the video encoder is not running"), -3;

  bool key = false;
  const std::size_t held_before = encoder_->held_frames();
  if (!encoder_->encode(data, encoded_, key))
    return fail(WriterError::encoder_failed, "the video encoder refused a frame"), -3;
  const std::size_t held_after = encoder_->held_frames();
  const bool emitted = !encoded_.empty();

  pending_.push_back(true);
  ++awaiting_;
  uint32_t size = kHeldFrameSize;
  int result = 1;
  if (emitted) {
    // Data comes out in the order the frames went in: it belongs to the oldest waiting
    // frame, which is this one only when no earlier frame waits.
    const bool own = pending_.size() == 1;
    result = deliver_frame(encoded_, key);
    if (own) size = static_cast<uint32_t>(encoded_.size());
  }
  // Every frame given is either out, held or dropped: an empty result the held count
  // does not account for is a dropped frame, this one. Its empty chunk waits behind the
  // frames still held so that the chunks keep the frames' order.
  if (!pending_.empty() && held_after + (emitted ? 1 : 0) <= held_before) {
    pending_.back() = false;
    --awaiting_;
    size = 0;
    const int released = release_dropped_frames();
    if (result == 1) result = released;
  }
  if (written_size) *written_size = size;
  return result;
}

int AviWriter::write_video_chunk(AVI_WRITER& writer, const void* data, uint32_t size, uint32_t flags) {
  if (!(writer.state & ST_VIDEO) || mode_ != Mode::avi) return 1;
  ++video_given_;
  std::span<const std::byte> bytes = bytes_of(data, size);
  const bool key = (flags & kChunkKeyFrame) != 0;
  if (pending_.empty()) return video_chunk(bytes, key);
  if (bytes.empty()) {
    pending_.push_back(false);
    return 1;
  }
  // A copied chunk cannot wait in memory for an encoder that may hold its frames until
  // the end, so the held frames come out first; a drained encoder takes no more frames
  // and is started again.
  const int drained = drain_encoder();
  int restarted = 1;
  if (drained == -3) {
    if (encoder_) encoder_->end();
    encoder_.reset();
    writer.state &= ~ST_COMPRESSOR;
  } else {
    restarted = restart_encoder(writer);
  }
  const int written = video_chunk(bytes, key);
  if (drained != 1) return drained;
  return written != 1 ? written : restarted;
}

int AviWriter::replace_compressor(AVI_WRITER& writer, const VideoCompressorImage& settings) {
  const int drained = encoder_ ? drain_encoder() : 1;
  if (encoder_) encoder_->end();
  encoder_.reset();
  writer.state &= ~ST_COMPRESSOR;
  compressor_image_to_bytes(settings, writer.decoder);
  if (!encoder_required_ || mode_ != Mode::avi) return drained;
  // An encoder that lost frames stays stopped, so that the failure shows at the next
  // frame even for a caller that does not look at this result.
  if (drained == -3) return -3;
  const int started = start_encoder(writer);
  return drained != 1 ? drained : started;
}

int AviWriter::restart_encoder(AVI_WRITER& writer) {
  if (encoder_) encoder_->end();
  encoder_.reset();
  writer.state &= ~ST_COMPRESSOR;
  return start_encoder(writer);
}

int AviWriter::deliver_frame(std::span<const std::byte> data, bool key) {
  pending_.pop_front();
  --awaiting_;
  // An empty chunk is a dropped frame and never a key frame.
  const int result = video_chunk(data, key && !data.empty());
  const int released = release_dropped_frames();
  return result != 1 ? result : released;
}

int AviWriter::release_dropped_frames() {
  int result = 1;
  while (!pending_.empty() && !pending_.front()) {
    pending_.pop_front();
    const int written = video_chunk({}, false);
    if (result == 1) result = written;
  }
  return result;
}

int AviWriter::drain_encoder() {
  int result = 1;
  bool surplus = false;
  bool key = false;
  while (encoder_ && encoder_->flush(encoded_, key)) {
    if (awaiting_ == 0) {
      surplus = true;  // more data than frames given: the encoder is confused
      break;
    }
    const int written = deliver_frame(encoded_, key);
    if (result == 1) result = written;
  }
  const bool still_held = encoder_ && encoder_->held_frames() > 0;
  if (!surplus && !still_held && awaiting_ == 0) return result;

  // Frames the encoder did not hand out keep their places as dropped frames, so that
  // the frames after them and the audio stay in time.
  const std::size_t lost = awaiting_;
  while (!pending_.empty()) {
    pending_.pop_front();
    const int written = video_chunk({}, false);
    if (result == 1) result = written;
  }
  awaiting_ = 0;
  fail(WriterError::encoder_failed,
       lost > 0 ? "the video encoder did not hand out " + std::to_string(lost) + " frames it held"
                : std::string("the video encoder handed out data of frames it was not given"));
  return result == 1 ? -3 : result;
}

}  // namespace zenfir

#pragma once

// Decoding ahead while a source is read in order (playback, output).
//
// One thread drives the decoder (it feeds stored frames and collects pictures; a codec
// with frame threads keeps its own threads busy from there; a stream of independent
// frames on a single-threaded codec gets several decoders, one thread each, taking the
// frames in turn) and a few more threads
// convert the pictures into finished bitmaps, so that conversion overlaps decoding
// instead of following it. Finished bitmaps wait in a small ring; the reading thread
// takes the next one by exchanging buffers with its own frame buffer, so nothing is
// copied.
//
// The pipeline only ever serves the frames that come next: the owner drops it on any
// other request and reads that frame the exact, synchronous way. Between start() and
// stop() the decoder belongs to the pipeline's threads; after stop() it is the caller's
// again, positioned somewhere after the frames taken, so the caller restarts it.
//
// Stored frames are read on the decoding thread when the reader allows reads from another
// thread (built-in readers). Otherwise (plug-in readers, which are only ever called on the
// thread that asks for frames) the decoding thread asks for the packets it needs and the
// thread waiting in take() reads them, a batch at a time.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/aligned_buffer.h"
#include "input/video_decoder.h"

namespace zenfir {

struct DecodeAheadConfig {
  VideoDecoder* decoder = nullptr;  // outlives the pipeline
  // More decoders of the same stream, for a stream whose frames decode independently
  // (decodes_frames_independently): each decodes other frames at the same time.
  std::vector<VideoDecoder*> siblings;
  PacketReader read;                // reads stored frame n
  bool read_on_decoding_thread = true;
  std::size_t buffer_bytes = 0;     // bytes of every finished bitmap's buffer (the owner's frame buffer)
  int32_t frame_count = 0;          // frames 0 .. frame_count − 1 exist
  int depth = 0;                    // finished frames kept ahead; 0: from buffer_bytes
  int converters = 0;               // conversion threads; 0: from the processor count
};

class DecodeAhead {
 public:
  explicit DecodeAhead(DecodeAheadConfig config);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Starts decoding first, first + 1, ... on the pipeline's threads. The decoder must
  // continue at `first` (its position is first). false when the buffers cannot be had.
  bool start(int32_t first);
  // Stops and joins the threads; frames decoded ahead are dropped.
  void stop();
  bool running() const { return running_; }
  int depth() const { return depth_; }
  int converters() const { return converter_count_; }

  // Frame k, when it lies in the window next .. next + depth − 1 (frames before it are
  // dropped): waits for it and, when it was decoded or kept, exchanges its bitmap with
  // `buffer` (which must be buffer_bytes large). nullopt when k lies outside the window
  // or the pipeline is not running: the caller reads k synchronously then.
  std::optional<DecodeStatus> take(int32_t k, AlignedBuffer& buffer);

 private:
  enum class SlotState { free, decoding, decoded, converting, ready };
  struct Slot {
    int32_t frame = -1;
    SlotState state = SlotState::free;
    DecodeStatus status = DecodeStatus::failed;
    AvFramePtr picture;
    AlignedBuffer bitmap;
  };
  using Packet = std::optional<std::vector<std::byte>>;

  void decode_loop(VideoDecoder& decoder, bool independent);
  void convert_loop();
  std::optional<std::size_t> relayed_read(int32_t frame, std::span<std::byte> buffer);
  void serve_packets(std::unique_lock<std::mutex>& lock);
  Slot* lowest_decoded();
  void release(Slot& slot);

  DecodeAheadConfig config_;
  int depth_ = 0;
  int converter_count_ = 0;
  bool running_ = false;  // touched by the owning thread only

  std::mutex mutex_;
  // Each kind of thread waits on its own condition, so that a change wakes only the
  // threads it concerns: a decoding thread for room in the ring or a relayed packet, a
  // converter for a decoded picture, the taking thread for a finished frame or a
  // request for packets.
  std::condition_variable room_;
  std::condition_variable decoded_;
  std::condition_variable ready_;
  bool stopping_ = false;
  int32_t next_decode_ = 0;  // the frame a decoding thread takes on next
  int32_t next_take_ = 0;    // the frame take() expects
  std::vector<Slot> slots_;
  // Relayed reads: the first frame the decoding thread waits for, and the packets read
  // for it by the taking thread.
  std::optional<int32_t> wanted_;
  std::map<int32_t, Packet> relayed_;
  std::vector<std::byte> relay_buffer_;  // taking thread only

  std::vector<std::thread> threads_;
};

}  // namespace zenfir

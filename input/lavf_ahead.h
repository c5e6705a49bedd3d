#pragma once

// Decoding ahead for the catch-all reader while its pictures are read in order.
//
// Two threads of the reader's own work the pipeline: one keeps driving the decoder
// (locating picture p, p + 1, ... exactly as a synchronous in-order read would, and
// passing on a reference to each decoded picture), the other turns those pictures into
// finished bitmaps while the caller works on the frame it holds. A caller that is
// faster than the decoder finds no finished bitmap; it then converts the picture it
// waits for itself, straight into its destination, while the decoding thread goes on
// feeding the decoder. Finished bitmaps wait in a queue of at most `depth`; with the
// picture being converted and the one last handed out that bounds memory to
// (depth + 2) bitmaps plus a few decoded pictures.
//
// Between start() and stop() the locate and convert_ahead callbacks (and every libav
// object behind them) belong to the pipeline's threads; the owner touches none of them
// until stop() has returned. convert_here runs on the owner's thread, inside take().
// stop() cancels, waits for both threads to leave the callbacks and drops everything
// queued. A failure inside a callback (an exception) becomes a failed read of that
// picture and ends the run.
//
// All public functions are called by the owner, one at a time (the host serialises the
// reader's calls); only the threads run in parallel.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/aligned_buffer.h"

#include "input/lavf_codec.h"

namespace zenfir {

class LavfDecodeAhead {
 public:
  // A new reference to the decoded picture shown as `picture`; nullptr when there is
  // none (the read of that picture fails). May throw.
  using Locate = std::function<FramePtr(std::size_t picture)>;
  // Writes a decoded picture as a bitmap; the bytes written, 0 on failure. May throw.
  using Convert = std::function<std::size_t(const AVFrame& frame, std::span<std::byte> bitmap)>;

  // Pictures 0 .. picture_count - 1; every bitmap is bitmap_bytes; depth >= 1.
  // convert_ahead runs on the converting thread, convert_here on the owner's: they must
  // not share state.
  LavfDecodeAhead(Locate locate, Convert convert_ahead, Convert convert_here, std::size_t picture_count,
                  std::size_t bitmap_bytes, int depth);
  ~LavfDecodeAhead();
  LavfDecodeAhead(const LavfDecodeAhead&) = delete;
  LavfDecodeAhead& operator=(const LavfDecodeAhead&) = delete;

  // Starts decoding at `first`. `current` (when given) is the picture the owner has
  // just read the exact way and its bitmap, kept so that reading it again is served too.
  // The pipeline must be stopped.
  void start(std::size_t first, std::optional<std::size_t> current = std::nullopt,
             std::span<const std::byte> current_bitmap = {});
  // Cancels and drains; afterwards the callbacks' state is the owner's again (ask
  // failed() before).
  void stop();
  bool running() const;

  // Serves `picture` when it is the one last handed out or lies within the next
  // `depth` pictures of the run, waiting for it when it is not finished yet. The bytes
  // written (0: a failed read, or a destination too small); nullopt when the pipeline
  // cannot serve it: the owner stops the pipeline and reads the exact way.
  std::optional<std::size_t> take(std::size_t picture, std::span<std::byte> destination);
  // A callback failed in this run (seen by the threads or handed out): the owner stops
  // the pipeline and starts the decoder over, since its state is unknown.
  bool failed() const;

  int depth() const { return depth_; }

 private:
  struct Decoded {
    std::size_t picture = 0;
    FramePtr frame;
    bool failed = false;
  };
  struct Finished {
    std::size_t picture = 0;
    AlignedBuffer bitmap;
    std::size_t size = 0;
    bool failed = false;
    FramePtr frame;  // instead of a bitmap: taken decoded, converted by the owner
  };

  void decode_loop();
  void convert_loop();
  AlignedBuffer spare_bitmap();  // under the lock; may be empty (allocated outside)
  void recycle(Finished& entry);          // under the lock
  bool idle() const { return !decoding_ && !converting_; }

  const Locate locate_;
  const Convert convert_ahead_;
  const Convert convert_here_;
  const std::size_t picture_count_;
  const std::size_t bitmap_bytes_;
  const int depth_;

  mutable std::mutex mutex_;
  std::condition_variable work_;   // wakes both threads
  std::condition_variable ready_;  // a finished bitmap, or a thread left a callback
  bool running_ = false;
  bool quit_ = false;
  bool failed_ = false;
  uint64_t run_ = 0;              // changes on every start and stop: late results are dropped
  std::size_t next_decode_ = 0;   // the next picture the decoding thread locates
  bool decode_done_ = false;      // nothing more will be located in this run
  bool decoding_ = false;         // the decoding thread is inside locate_
  bool converting_ = false;       // the converting thread is inside convert_
  std::deque<Decoded> decoded_;
  std::deque<Finished> finished_;
  std::size_t next_take_ = 0;     // the first picture of the run not yet handed out
  std::optional<std::size_t> waiting_for_;  // the owner waits in take() for this picture
  std::optional<Finished> last_;  // the picture handed out last (touched by the owner only)
  std::vector<AlignedBuffer> spare_;
  std::thread decoder_thread_;
  std::thread converter_thread_;
};

// Finished bitmaps kept ahead for pictures of `bitmap_bytes`: as many as fit a fixed
// budget, 2 to 6; 0 (no decoding ahead) for pictures too large to keep several of.
int lavf_ahead_depth(std::size_t bitmap_bytes);

}  // namespace zenfir

/*
 * Runs a two-stage pipeline that decodes pictures in order and converts them to bitmaps ahead of
 * the caller. One mutex guards the queues and flags; the callbacks run outside it, so a slow
 * decode or conversion does not hold up the other threads. Pictures pass from decoded_ to
 * finished_, or straight from decoded_ to a waiting take(). Each start, and each stop that has
 * something to cancel, changes run_, by which a thread coming back from a callback sees that its
 * result is stale.
 */
#include "input/lavf_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace zenfir {

namespace {

// Decoded pictures waiting for the converting thread: enough to keep it busy, few
// enough that the decoder's buffer pool stays small.
constexpr std::size_t kDecodedAhead = 2;
// Memory the finished bitmaps of one reader may take.
constexpr std::size_t kAheadBudget = std::size_t{64} << 20;
constexpr int kMinDepth = 2;
constexpr int kMaxDepth = 6;

}  // namespace

// The budget is 64 MiB, so a bitmap over 32 MiB gives 0 because two would not fit. At 20 MiB the
// division gives 3; at 8 MiB it gives 8, which is cut to 6.
int lavf_ahead_depth(std::size_t bitmap_bytes) {
  if (bitmap_bytes == 0 || bitmap_bytes > kAheadBudget / kMinDepth) return 0;
  return static_cast<int>(std::clamp<std::size_t>(kAheadBudget / bitmap_bytes, kMinDepth, kMaxDepth));
}

LavfDecodeAhead::LavfDecodeAhead(Locate locate, Convert convert_ahead, Convert convert_here, std::size_t picture_count,
                                 std::size_t bitmap_bytes, int depth)
    : locate_(std::move(locate)),
      convert_ahead_(std::move(convert_ahead)),
      convert_here_(std::move(convert_here)),
      picture_count_(picture_count),
      bitmap_bytes_(bitmap_bytes),
      depth_(std::max(1, depth)) {}

LavfDecodeAhead::~LavfDecodeAhead() {
  {
    // Setting quit_ under the lock keeps a thread from missing the wake-up between testing its
    // condition and going to sleep. A callback already in progress is waited for by the joins.
    std::lock_guard lock(mutex_);
    quit_ = true;
    running_ = false;
  }
  work_.notify_all();
  if (decoder_thread_.joinable()) decoder_thread_.join();
  if (converter_thread_.joinable()) converter_thread_.join();
}

AlignedBuffer LavfDecodeAhead::spare_bitmap() {
  if (spare_.empty()) return {};
  AlignedBuffer bitmap = std::move(spare_.back());
  spare_.pop_back();
  return bitmap;
}

void LavfDecodeAhead::start(std::size_t first, std::optional<std::size_t> current,
                            std::span<const std::byte> current_bitmap) {
  stop();
  // Threads come with the first run: a reader used only for random access never has any.
  if (!decoder_thread_.joinable()) decoder_thread_ = std::thread([this] { decode_loop(); });
  if (!converter_thread_.joinable()) converter_thread_ = std::thread([this] { convert_loop(); });

  std::unique_lock lock(mutex_);
  if (last_) recycle(*last_);
  last_.reset();
  // The bitmap is copied because the span belongs to the caller. If it is too large or no memory
  // is available, the run simply starts without a picture to repeat.
  if (current && !current_bitmap.empty() && current_bitmap.size() <= bitmap_bytes_) {
    Finished seed;
    seed.picture = *current;
    seed.bitmap = spare_bitmap();
    if (!seed.bitmap) {
      if (auto bitmap = AlignedBuffer::allocate(bitmap_bytes_)) seed.bitmap = std::move(*bitmap);
    }
    if (seed.bitmap) {
      std::memcpy(seed.bitmap.data(), current_bitmap.data(), current_bitmap.size());
      seed.size = current_bitmap.size();
      last_ = std::move(seed);
    }
  }
  running_ = true;
  failed_ = false;
  ++run_;
  next_decode_ = first;
  next_take_ = first;
  // A start at or past the end locates nothing, and take() then returns nullopt instead of waiting
  // forever.
  decode_done_ = first >= picture_count_;
  lock.unlock();
  work_.notify_all();
}

void LavfDecodeAhead::stop() {
  std::unique_lock lock(mutex_);
  if (!running_ && idle() && decoded_.empty() && finished_.empty()) return;
  running_ = false;
  // A thread still inside a callback compares its saved number with this one and drops its picture
  // instead of queueing it into a later run.
  ++run_;
  work_.notify_all();
  ready_.wait(lock, [&] { return idle(); });
  decoded_.clear();
  for (Finished& f : finished_)
    if (f.bitmap) spare_.push_back(std::move(f.bitmap));
  finished_.clear();
  failed_ = false;
  // A successful last picture stays available after the stop, but a failed one is forgotten so
  // that reading it again is not answered with the old failure.
  if (last_ && last_->failed) {
    recycle(*last_);
    last_.reset();
  }
}

bool LavfDecodeAhead::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool LavfDecodeAhead::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void LavfDecodeAhead::recycle(Finished& entry) {
  if (entry.bitmap) spare_.push_back(std::move(entry.bitmap));
  entry.frame.reset();
}

std::optional<std::size_t> LavfDecodeAhead::take(std::size_t picture, std::span<std::byte> destination) {
  std::unique_lock lock(mutex_);
  const bool again = last_ && last_->picture == picture;
  if (!again) {
    // The order of the tests matters: the unsigned subtraction would wrap for a picture before
    // next_take_. With next_take_ 10 and depth 4, pictures 10 to 13 are served.
    if (!running_ || picture < next_take_ || picture - next_take_ >= static_cast<std::size_t>(depth_))
      return std::nullopt;
    // While this thread waits, the picture it waits for is left to it: converted
    // straight into the destination, it needs no copy.
    waiting_for_ = picture;
    for (;;) {
      ready_.wait(lock, [&] {
        return !finished_.empty() || (!decoded_.empty() && decoded_.front().picture <= picture) ||
               (decode_done_ && decoded_.empty() && idle());
      });
      Finished entry;
      // Finished bitmaps go first, since they need only a copy. One may be older than the wanted
      // picture, when a later picture was taken decoded while it was still being converted; it is
      // recycled below.
      if (!finished_.empty()) {
        entry = std::move(finished_.front());
        finished_.pop_front();
      } else if (!decoded_.empty() && decoded_.front().picture <= picture) {
        Decoded& decoded = decoded_.front();
        entry.picture = decoded.picture;
        entry.failed = decoded.failed;
        entry.frame = std::move(decoded.frame);
        decoded_.pop_front();
      } else {
        waiting_for_.reset();
        work_.notify_all();
        return std::nullopt;  // the run ended before this picture
      }
      work_.notify_all();
      next_take_ = entry.picture + 1;
      if (entry.failed) failed_ = true;
      // Pictures the caller skipped over are discarded one by one until the wanted one comes up.
      if (entry.picture < picture) {
        recycle(entry);
        continue;
      }
      if (last_) recycle(*last_);
      last_ = std::move(entry);
      break;
    }
    // The converting thread refuses the picture named here, so it has to be woken once the mark is
    // gone.
    waiting_for_.reset();
    work_.notify_all();
  }
  // Conversion and copying happen without the lock, so both threads keep working meanwhile.
  lock.unlock();
  // last_ is the owner's alone: the threads never touch it.
  if (last_->failed) return 0;
  // The frame stays in last_, so asking for the same picture again converts it again.
  if (last_->frame) {
    try {
      return convert_here_(*last_->frame, destination);
    } catch (...) {
      std::lock_guard relock(mutex_);
      failed_ = true;
      return 0;
    }
  }
  // A size of 0 also covers a picture for which locate_ returned no frame; that read fails, but
  // the run goes on.
  if (last_->size == 0 || destination.size() < last_->size) return 0;
  std::memcpy(destination.data(), last_->bitmap.data(), last_->size);
  return last_->size;
}

void LavfDecodeAhead::decode_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Both queues limit the decoder: it pauses at two decoded pictures, or when `depth` bitmaps
    // lie untaken.
    work_.wait(lock, [&] {
      return quit_ || (running_ && !decode_done_ && decoded_.size() < kDecodedAhead &&
                       finished_.size() < static_cast<std::size_t>(depth_));
    });
    if (quit_) return;
    const uint64_t run = run_;
    Decoded picture;
    picture.picture = next_decode_++;
    if (next_decode_ >= picture_count_) decode_done_ = true;
    decoding_ = true;
    lock.unlock();
    try {
      picture.frame = locate_(picture.picture);
    } catch (...) {
      picture.frame.reset();
      picture.failed = true;
    }
    lock.lock();
    decoding_ = false;
    if (run == run_) {
      // The failed picture is queued all the same, so that take() reports 0 when it reaches that
      // picture; pictures after it are not located.
      if (picture.failed) decode_done_ = failed_ = true;
      decoded_.push_back(std::move(picture));
      work_.notify_all();
    }
    // Sent even for a dropped result, because stop() waits for decoding_ to fall.
    ready_.notify_all();
  }
}

void LavfDecodeAhead::convert_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // An empty waiting_for_ compares unequal to any picture number, so with no caller waiting the
    // front picture may be converted.
    work_.wait(lock, [&] {
      return quit_ || (running_ && !decoded_.empty() && finished_.size() < static_cast<std::size_t>(depth_) &&
                       waiting_for_ != decoded_.front().picture);
    });
    if (quit_) return;
    const uint64_t run = run_;
    Decoded picture = std::move(decoded_.front());
    decoded_.pop_front();
    work_.notify_all();  // room for the decoding thread
    Finished done;
    done.picture = picture.picture;
    done.failed = picture.failed;
    // spare_ needs the lock, so a used buffer is fetched here; a new one is allocated after
    // unlocking.
    done.bitmap = spare_bitmap();
    converting_ = true;
    lock.unlock();
    try {
      // Bitmaps come from the system untouched (not zero-filled here), on huge pages
      // where it has them.
      if (!done.bitmap || done.bitmap.size() != bitmap_bytes_) {
        auto bitmap = AlignedBuffer::allocate(bitmap_bytes_);
        if (!bitmap) throw std::bad_alloc();
        done.bitmap = std::move(*bitmap);
      }
      if (!done.failed && picture.frame) done.size = convert_ahead_(*picture.frame, done.bitmap.bytes());
    } catch (...) {
      done.size = 0;
      done.failed = true;
    }
    // The reference is released before converting_ falls, so stop() cannot return while this
    // thread still holds a decoded picture.
    picture.frame.reset();
    lock.lock();
    converting_ = false;
    if (run == run_) {
      if (done.failed) decode_done_ = failed_ = true;
      finished_.push_back(std::move(done));
    } else if (done.bitmap) {
      // A stale result is worthless, but its buffer can serve the next run.
      spare_.push_back(std::move(done.bitmap));
    }
    ready_.notify_all();
  }
}

}  // namespace zenfir

#include "input/decode_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "input/av_frame_convert.h"
#include "platform/cpu.h"

namespace zenfir {

namespace {

// Finished bitmaps of one reader together stay below this (a 1080p RGB frame is 6 MB).
constexpr std::size_t kRingBudgetBytes = std::size_t{128} << 20;
constexpr int kMaxDepth = 8;
constexpr int kMaxConverters = 6;
// Packets the taking thread reads per request of the decoding thread: enough to cover
// the ring and the codec's own delay, so that the decoding thread rarely waits.
constexpr int32_t kRelayBatchExtra = 24;

bool shows_picture(DecodeStatus status) { return status == DecodeStatus::decoded || status == DecodeStatus::kept; }

}  // namespace

DecodeAhead::DecodeAhead(DecodeAheadConfig config) : config_(std::move(config)) {
  const std::size_t bytes = std::max<std::size_t>(config_.buffer_bytes, 1);
  depth_ = config_.depth > 0 ? config_.depth
                             : static_cast<int>(std::clamp<std::size_t>(kRingBudgetBytes / bytes, 2, kMaxDepth));
  // Each converter turns one picture at a time, and a converter writing a frame the
  // size of 1080p into memory that is not in its cache takes about three times as long
  // as a fast codec's frame threads need per picture. A third of the processors keeps up
  // with them; the codec's threads spend most of their time waiting on each other, so
  // they leave that much room. Two more ring slots than converters keep the decoder
  // going while every converter is busy.
  const int wanted = config_.converters > 0 ? config_.converters : std::clamp(processor_count() / 3, 1, kMaxConverters);
  converter_count_ = std::clamp(wanted, 1, std::max(depth_ - 2, 1));
}

DecodeAhead::~DecodeAhead() { stop(); }

bool DecodeAhead::start(int32_t first) {
  stop();
  if (!config_.decoder || !config_.read || first < 0 || first >= config_.frame_count) return false;
  // Bitmaps are allocated by the converters when first needed, off the reading thread.
  if (slots_.empty()) {
    try {
      slots_.resize(static_cast<std::size_t>(depth_));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  for (Slot& slot : slots_) release(slot);
  stopping_ = false;
  next_decode_ = next_take_ = first;
  wanted_.reset();
  relayed_.clear();
  running_ = true;
  const bool independent = !config_.siblings.empty();
  // Under a memory limit a thread may not get its stack: the caller then decodes in step.
  try {
    threads_.emplace_back([this, independent] { decode_loop(*config_.decoder, independent); });
    for (VideoDecoder* sibling : config_.siblings)
      threads_.emplace_back([this, sibling] { decode_loop(*sibling, true); });
    for (int i = 0; i < converter_count_; ++i) threads_.emplace_back([this] { convert_loop(); });
  } catch (const std::system_error&) {
    stop();
    return false;
  } catch (const std::bad_alloc&) {
    stop();
    return false;
  }
  return true;
}

void DecodeAhead::stop() {
  if (!running_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  decoded_.notify_all();
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  running_ = false;
  for (Slot& slot : slots_) release(slot);
  relayed_.clear();
  wanted_.reset();
}

void DecodeAhead::release(Slot& slot) {
  slot.frame = -1;
  slot.state = SlotState::free;
  slot.picture.reset();
}

DecodeAhead::Slot* DecodeAhead::lowest_decoded() {
  Slot* lowest = nullptr;
  for (Slot& slot : slots_)
    if (slot.state == SlotState::decoded && (!lowest || slot.frame < lowest->frame)) lowest = &slot;
  return lowest;
}

void DecodeAhead::decode_loop(VideoDecoder& decoder, bool independent) {
  const PacketReader relay = [this](int32_t frame, std::span<std::byte> buffer) { return relayed_read(frame, buffer); };
  const PacketReader& reader = config_.read_on_decoding_thread ? config_.read : relay;
  for (;;) {
    int32_t k = 0;
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] {
        return stopping_ || (next_decode_ < config_.frame_count && next_decode_ < next_take_ + depth_ &&
                             slots_[static_cast<std::size_t>(next_decode_ % depth_)].state == SlotState::free);
      });
      if (stopping_) return;
      k = next_decode_++;
      Slot& slot = slots_[static_cast<std::size_t>(k % depth_)];
      slot.frame = k;
      slot.state = SlotState::decoding;
    }
    // Frames that decode on their own are each decoded from a fresh start, so that any of
    // the decoders can take any frame.
    if (independent) decoder.restart(k);
    AvFramePtr picture;
    const DecodeStatus status = decoder.decode_picture(k, picture, &reader);
    bool to_convert = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      Slot& slot = slots_[static_cast<std::size_t>(k % depth_)];
      if (k < next_take_) {
        release(slot);  // skipped over by take()
      } else {
        slot.status = status;
        slot.picture = std::move(picture);
        // A picture goes to the converters; anything else is handed over as it is.
        to_convert = shows_picture(status);
        slot.state = to_convert ? SlotState::decoded : SlotState::ready;
      }
    }
    if (to_convert)
      decoded_.notify_one();
    else
      ready_.notify_one();
    // Another decoding thread may take the next frame now.
    if (!config_.siblings.empty()) room_.notify_one();
  }
}

void DecodeAhead::convert_loop() {
  FrameConverter converter;
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      decoded_.wait(lock, [&] { return stopping_ || lowest_decoded() != nullptr; });
      if (stopping_) return;
      slot = lowest_decoded();
      if (slot->frame < next_take_) {
        release(*slot);  // skipped over by take()
        room_.notify_all();
        continue;
      }
      slot->state = SlotState::converting;
    }
    // A converting slot is touched by no other thread.
    if (!slot->bitmap) {
      if (auto bitmap = AlignedBuffer::allocate(config_.buffer_bytes)) slot->bitmap = std::move(*bitmap);
    }
    const std::size_t written =
        slot->bitmap ? config_.decoder->convert(*slot->picture, slot->bitmap.bytes(), converter) : 0;
    slot->picture.reset();
    bool released = false;
    {
      std::lock_guard lock(mutex_);
      if (!written) slot->status = DecodeStatus::failed;
      released = slot->frame < next_take_;
      if (released)
        release(*slot);
      else
        slot->state = SlotState::ready;
    }
    if (released)
      room_.notify_all();
    else
      ready_.notify_one();
  }
}

std::optional<std::size_t> DecodeAhead::relayed_read(int32_t frame, std::span<std::byte> buffer) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return std::nullopt;
    auto found = relayed_.find(frame);
    if (found != relayed_.end()) {
      Packet packet = std::move(found->second);
      // Frames are fed in increasing order: nothing before this one is asked for again.
      relayed_.erase(relayed_.begin(), std::next(found));
      if (!packet || packet->size() > buffer.size()) return std::nullopt;
      if (!packet->empty()) std::memcpy(buffer.data(), packet->data(), packet->size());
      return packet->size();
    }
    wanted_ = frame;
    ready_.notify_one();
    room_.wait(lock);
  }
}

void DecodeAhead::serve_packets(std::unique_lock<std::mutex>& lock) {
  const int32_t first = *wanted_;
  wanted_.reset();
  const int32_t end = static_cast<int32_t>(
      std::min<int64_t>(int64_t{first} + 2 * depth_ + kRelayBatchExtra, config_.frame_count));
  lock.unlock();
  const std::size_t capacity = config_.decoder->packet_capacity();
  if (relay_buffer_.size() < capacity) relay_buffer_.resize(capacity);
  std::vector<std::pair<int32_t, Packet>> batch;
  for (int32_t f = first; f < end; ++f) {
    const auto bytes = config_.read(f, std::span<std::byte>(relay_buffer_.data(), capacity));
    Packet packet;
    if (bytes && *bytes <= capacity) packet.emplace(relay_buffer_.begin(), relay_buffer_.begin() + static_cast<std::ptrdiff_t>(*bytes));
    batch.emplace_back(f, std::move(packet));
  }
  lock.lock();
  for (auto& [frame, packet] : batch) relayed_.insert_or_assign(frame, std::move(packet));
  room_.notify_all();
}

std::optional<DecodeStatus> DecodeAhead::take(int32_t k, AlignedBuffer& buffer) {
  if (!running_) return std::nullopt;
  std::unique_lock lock(mutex_);
  if (k < next_take_ || k >= next_take_ + depth_ || k >= config_.frame_count) return std::nullopt;
  if (k > next_take_) {
    // Frames skipped over are dropped now, or by their converter when it is done.
    for (Slot& slot : slots_)
      if (slot.frame >= 0 && slot.frame < k && (slot.state == SlotState::decoded || slot.state == SlotState::ready))
        release(slot);
    next_take_ = k;
    room_.notify_all();
  }
  Slot& slot = slots_[static_cast<std::size_t>(k % depth_)];
  for (;;) {
    if (slot.frame == k && slot.state == SlotState::ready) break;
    if (wanted_) {
      serve_packets(lock);
      continue;
    }
    ready_.wait(lock);
  }
  const DecodeStatus status = slot.status;
  if (shows_picture(status)) std::swap(buffer, slot.bitmap);
  release(slot);
  next_take_ = k + 1;
  lock.unlock();
  room_.notify_all();
  return status;
}

}  // namespace zenfir

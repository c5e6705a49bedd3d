#pragma once

// The audio of an edit's selected range addressed by sample frame, made by the producer the
// save pipeline writes with (each edit frame's filtered audio in turn), so that a reader
// gets the bytes an output of the same range holds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zenfir {

class EditSession;

class ServedAudio {
 public:
  // The range first..last of the edit; block_align bytes per sample frame.
  ServedAudio(EditSession& edit, int first, int last, uint32_t block_align);

  int64_t sample_count() const { return offsets_.back(); }
  uint32_t block_align() const { return block_align_; }

  // Sample frames start .. start + count − 1 (fewer at the end) into `out`, which must hold
  // them all; the number delivered, or −1 when the request is out of range or does not fit
  // (nothing is then written).
  int64_t read(int64_t start, int64_t count, std::span<std::byte> out);

 private:
  bool produce(int index);

  EditSession& edit_;
  int first_;
  int last_;
  uint32_t block_align_;
  std::vector<int64_t> offsets_;  // first sample frame of each edit frame, and the total
  int produced_ = -1;             // the frame whose audio `pcm_` holds
  std::vector<std::byte> pcm_;
};

}  // namespace zenfir

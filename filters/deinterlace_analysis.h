#pragma once

// The automatic 24 fps analysis: each frame's measurement and its decision whether its fields
// pair with the previous source frame, cached in the frame table (the measurement in the
// analysis words, the state in the upper bits of the frame's flags) until forgotten.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "filters/deinterlace_frame.h"

namespace zenfir {
class EditSession;
}

namespace zenfir::deinterlace {

// The decision from the counts of frames n - 2 .. n + 2 (index 2 is frame n; frames outside
// the edit have zero counts). True: pair the frame's fields with the previous source frame.
bool decide_pairing(std::span<const FieldCounts, 5> around);

// The cached words of a measurement: analysis_a holds A in its low and B in its high half,
// analysis_b holds S.
std::uint32_t pack_ab(const FieldCounts& counts);
FieldCounts unpack(std::uint32_t analysis_a, std::uint32_t analysis_b);

// Source frames of the edit: the image of edit frame `frame` moved by `offset` source frames
// (0 or -1), in frame-buffer geometry; nullptr when there is none.
using SourceFetch = std::function<void*(int frame, int offset)>;

// What measuring a frame of the edit needs.
struct AnalysisSource {
  SourceFetch fetch;
  FrameShape shape;
  MeasureSettings settings;
  Engine engine;
};

// The measurement of frame n, from the cache or measured and stored. Frames outside the edit
// count zero and are not stored.
FieldCounts frame_counts(EditSession& edit, const AnalysisSource& source, int n);
// The decision of frame n (bit 0x20), from the cache or decided and stored.
bool frame_pairs_previous(EditSession& edit, const AnalysisSource& source, int n);
// Drops every frame's measurement, decision and cycle position.
void forget_analysis(EditSession& edit);

// The current and previous source frames of a frame. When both fetches name the same image
// (a cache with one slot), the previous frame is kept in private scratch.
class SourcePair {
 public:
  SourcePair(const SourceFetch& fetch, int frame, const FrameShape& shape);
  void* current() const { return current_; }
  void* previous() const { return previous_; }
  bool valid() const { return current_ && previous_; }

 private:
  void* current_ = nullptr;
  void* previous_ = nullptr;
  std::vector<std::byte> scratch_;
};

}  // namespace zenfir::deinterlace

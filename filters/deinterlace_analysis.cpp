/*
 * Decides for each edit frame whether its fields pair with the previous source frame, and
 * remembers the answer. A request first tries the flags in the frame table, then the frame's own
 * counts, and measures the two frames on either side only if those counts leave the matter open.
 * Measuring fetches the current and previous images as a pair. Measurement and decision have
 * separate flags, so a frame measured as a neighbour can still be undecided.
 */
#include "filters/deinterlace_analysis.h"

#include <cstring>
#include <optional>

#include "edit/edit_session.h"
#include "edit/frame_flags.h"
#include "edit/session_ops.h"

namespace zenfir::deinterlace {

namespace {

// Steps 1 and 2 and the first half of step 3: the frame's own counts settle it.
std::optional<bool> decide_alone(const FieldCounts& c) {
  const int a = c.a, b = c.b;
  const std::int64_t q = c.s >> 2;
  // One count must exceed four times the other by more than 64, which keeps small counts from
  // deciding: 500 against 100 passes (436 > 400), 50 against 0 does not.
  if (a - 64 > 4 * b) return true;
  if (b - 64 > 4 * a) return false;
  if (a > q && b < q) return true;
  if (b > q && a < q) return false;
  return std::nullopt;
}

// Pull-down patterns over frames n - 2 .. n + 2: coefficients of a0, b0, a1, b1, ... a4, b4.
constexpr int kPatterns[4][10] = {
    {+1, -1, -1, -1, -1, +1, -1, +1, +1, -1},
    {-1, -1, -1, +1, -1, +1, +1, -1, +1, -1},
    {-1, +1, -1, +1, +1, -1, +1, -1, -1, -1},
    {-1, +1, +1, -1, +1, -1, -1, -1, -1, +1},
};

// A count scores only when strictly above a quarter of its own frame's S, so an all-zero frame
// adds nothing. Each pattern has four +1 entries, making 4 the best score.
int pattern_score(const int (&pattern)[10], std::span<const FieldCounts, 5> around) {
  int score = 0;
  for (int i = 0; i < 5; ++i) {
    const std::uint32_t quarter = around[static_cast<std::size_t>(i)].s >> 2;
    if (around[static_cast<std::size_t>(i)].a > quarter) score += pattern[2 * i];
    if (around[static_cast<std::size_t>(i)].b > quarter) score += pattern[2 * i + 1];
  }
  return score;
}

// 4 × S[i] below every other S of the five.
bool quiet_frame(std::span<const FieldCounts, 5> around, int i) {
  // Widened to 64 bits so that four times a large S cannot wrap. The strict comparison lets at
  // most one of the five frames qualify, and none when two have S = 0.
  const std::uint64_t scaled = 4ull * around[static_cast<std::size_t>(i)].s;
  for (int j = 0; j < 5; ++j)
    if (j != i && !(scaled < around[static_cast<std::size_t>(j)].s)) return false;
  return true;
}

// The first two patterns vote against pairing and the last two for it. A tie falls through to the
// quiet-frame test, then to the larger count, where equal counts give false.
bool decide_with_neighbours(std::span<const FieldCounts, 5> around) {
  const FieldCounts& own = around[2];
  int v = 0;
  if (pattern_score(kPatterns[0], around) >= 2) v = -1;
  if (pattern_score(kPatterns[1], around) >= 2) v -= 1;
  if (pattern_score(kPatterns[2], around) >= 2) v += 1;
  if (pattern_score(kPatterns[3], around) >= 2) v += 1;
  if (v < 0) return false;
  if (v > 0) return true;
  const std::uint32_t q = own.s >> 2;
  if (own.a < q || own.b < q) {
    if (quiet_frame(around, 0)) v = -1;
    if (quiet_frame(around, 1)) v -= 1;
    if (quiet_frame(around, 3)) v += 1;
    if (quiet_frame(around, 4)) v += 1;
    if (v < 0) return false;
    if (v > 0) return true;
  }
  return own.a > own.b;
}

}  // namespace

bool decide_pairing(std::span<const FieldCounts, 5> around) {
  if (const auto alone = decide_alone(around[2])) return *alone;
  return decide_with_neighbours(around);
}

std::uint32_t pack_ab(const FieldCounts& counts) { return std::uint32_t{counts.a} | (std::uint32_t{counts.b} << 16); }

FieldCounts unpack(std::uint32_t analysis_a, std::uint32_t analysis_b) {
  return {static_cast<std::uint16_t>(analysis_a & 0xFFFFu), static_cast<std::uint16_t>(analysis_a >> 16), analysis_b};
}

SourcePair::SourcePair(const SourceFetch& fetch, int frame, const FrameShape& shape) {
  if (!fetch) return;
  void* previous = fetch(frame, -1);
  void* current = fetch(frame, 0);
  if (!current) return;
  if (!previous) {
    // No previous frame to be had: the frame stands in for it.
    current_ = previous_ = current;
    return;
  }
  // The second fetch has overwritten the previous image here, so the current one must be copied
  // out before fetching again. current() then points into scratch_ and is good only while this
  // object lives.
  if (previous == current) {
    // One image serves both requests: keep the current frame, then ask for the previous one
    // again.
    const int h = std::max(shape.height, 0);
    // Two spare rows lie above and below the copied image.
    scratch_.resize(static_cast<std::size_t>(h + 4) * static_cast<std::size_t>(shape.stride));
    void* kept = scratch_.data() + 2 * shape.stride;
    for (int y = 0; y < h; ++y) std::memcpy(line(kept, shape, y), line(current, shape, y), shape.line_bytes_used());
    current = kept;
    previous = fetch(frame, -1);
    if (!previous) previous = current;
  }
  current_ = current;
  previous_ = previous;
}

FieldCounts frame_counts(EditSession& edit, const AnalysisSource& source, int n) {
  if (n < 0 || n >= edit.frame_count()) return {};
  FrameColumns& c = edit.columns();
  if (c.flags[n] & kFrameAnalysisMeasured) return unpack(c.analysis_a[n], c.analysis_b[n]);
  const SourcePair pair(source.fetch, n, source.shape);
  // A failed fetch returns zero counts without setting the flag, so a later call tries again.
  if (!pair.valid()) return {};
  const FieldCounts counts = measure(pair.current(), pair.previous(), source.shape, source.settings, source.engine);
  c.analysis_a[n] = pack_ab(counts);
  c.analysis_b[n] = counts.s;
  c.flags[n] |= kFrameAnalysisMeasured;
  return counts;
}

bool frame_pairs_previous(EditSession& edit, const AnalysisSource& source, int n) {
  if (n < 0 || n >= edit.frame_count()) return false;
  FrameColumns& c = edit.columns();
  if (c.flags[n] & kFrameAnalysisDecided) return (c.flags[n] & kFrameAnalysisPairPrevious) != 0;
  const FieldCounts own = frame_counts(edit, source, n);
  bool pair = false;
  if (const auto alone = decide_alone(own)) {
    pair = *alone;
  } else {
    std::array<FieldCounts, 5> around{};
    for (int i = 0; i < 5; ++i) around[static_cast<std::size_t>(i)] = i == 2 ? own : frame_counts(edit, source, n - 2 + i);
    pair = decide_with_neighbours(around);
  }
  // The old pairing bit is cleared first so it cannot survive a new negative decision; the other
  // flags stay.
  c.flags[n] = static_cast<std::uint8_t>((c.flags[n] & ~kFrameAnalysisPairPrevious) | kFrameAnalysisDecided |
                                         (pair ? kFrameAnalysisPairPrevious : 0));
  return pair;
}

// Cached results are returned without comparing source or settings, so call this after either
// changes.
void forget_analysis(EditSession& edit) { clear_analysis_cache(edit); }

}  // namespace zenfir::deinterlace

/*
 * Decides position by position which frames a rate-reduced output keeps. keep_frame asks a plug-in
 * rule or builtin_keep, which places the position in its group and lets marked frames change the
 * choice; modes 1 and 4 can also use cycle_phase, which leaves its result in the frame table for
 * later calls. output_to_edit_frame finds edit frames by asking keep_frame and remembers its last
 * answer, so reading in sequence is cheap. The free functions scale counts and rates and gather
 * the settings from the filters.
 */
#include "output/decimation.h"

#include <array>
#include <limits>

#include "edit/edit_session.h"
#include "edit/frame_flags.h"
#include "filter/builtin_filters.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

namespace {

constexpr std::array<DecimationRatio, kDecimationModes> kRatios{{
    {1, 1, 30}, {4, 5, 24}, {2, 3, 20}, {1, 2, 15}, {2, 5, 12}, {1, 3, 10}}};

// Scores of the five phases over the booleans a0, b0, a1, b1, … a8, b8.
constexpr int kPhaseScores[5][18] = {
    {-1, -1, -1, +1, -1, +1, +1, -1, +1, -1, -1, -1, -1, +1, -1, +1, +1, -1},
    {+1, -1, -1, -1, -1, +1, -1, +1, +1, -1, +1, -1, -1, -1, -1, +1, -1, +1},
    {+1, -1, +1, -1, -1, -1, -1, +1, -1, +1, +1, -1, +1, -1, -1, -1, -1, +1},
    {-1, +1, +1, -1, +1, -1, -1, -1, -1, +1, -1, +1, +1, -1, +1, -1, -1, -1},
    {-1, +1, -1, +1, +1, -1, +1, -1, -1, -1, -1, +1, -1, +1, +1, -1, +1, -1},
};

constexpr int kDeinterlaceModeAuto24 = 4;
constexpr int kFirstPluginMode = 6;

int positive_mod(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace

DecimationRatio decimation_ratio(int mode) {
  if (mode < 0 || mode >= kDecimationModes) return kRatios[0];
  return kRatios[static_cast<std::size_t>(mode)];
}

Decimation::Decimation(EditSession& edit, DecimationSettings settings) : edit_(edit), settings_(std::move(settings)) {
  if (settings_.mode < 0 || settings_.mode >= kDecimationModes) settings_.mode = 0;
}

// Frames outside the edit count as unmarked, so builtin_keep can probe a group that runs past the
// end.
bool Decimation::marked(int frame) const {
  if (frame < 0 || frame >= edit_.frame_count()) return false;
  return (edit_.columns().flags[frame] & FRAME_DECIMATE_FIRST) != 0;
}

bool Decimation::keep_frame(int n, int f) {
  const int mode = settings_.mode;
  if (mode == 0) return true;
  const bool toggle_rule = (mode == 1 || mode == 4) && settings_.auto24_toggle;
  if (settings_.plugin_keep && !toggle_rule) {
    const bool inside = f >= 0 && f < edit_.frame_count();
    const int flags = inside ? edit_.columns().flags[f] : 0;
    const int deinterlace = inside ? edit_.columns().deinterlace[f] : 0;
    return settings_.plugin_keep(n, f, decimation_ratio(mode).target_rate, flags, deinterlace);
  }
  return builtin_keep(n, f);
}

// Groups are counted from the start of the output range, not of the edit: n 7 and f 107 with
// groups of 5 give k 2 and first 105. Without marks, modes 3 and 5 keep position 0 and mode 2
// drops position 2; marks on the leading frames move that choice.
bool Decimation::builtin_keep(int n, int f) {
  const int mode = settings_.mode;
  const int size = decimation_ratio(mode).group;
  int k = positive_mod(n, size);
  const int first = f - k;
  switch (mode) {
    case 3:
      return k == (marked(first) ? 1 : 0);
    case 2: {
      const int dropped = marked(first) ? 0 : marked(first + 1) ? 1 : 2;
      return k != dropped;
    }
    case 5: {
      const int kept = !marked(first) ? 0 : marked(first + 1) ? 2 : 1;
      return k == kept;
    }
    case 1:
    case 4: {
      int b = first;
      if (b < 0) {
        b = f;
        k = 0;
      }
      const int p = (settings_.auto24_selected || settings_.auto24_toggle) ? cycle_phase(b) : 4;
      if (mode == 1) {
        // The first marked frame of the five overrides the phase.
        int dropped = p;
        for (int i = 0; i < 5; ++i) {
          if (marked(b + i)) {
            dropped = i;
            break;
          }
        }
        return k != dropped;
      }
      // Two of five are kept: phase 4 gives positions 0 and 2. If position 2 is marked, the search
      // from the end moves it to 4 when that frame is unmarked. Each search skips the other kept
      // position, so a and c stay different.
      int a = (p + 1) % 5;
      int c = (p + 3) % 5;
      auto last_unmarked_except = [&](int other, int fallback) {
        for (int i = 4; i >= 0; --i)
          if (!marked(b + i) && i != other) return i;
        return fallback;
      };
      if (marked(b + a)) a = last_unmarked_except(c, a);
      if (marked(b + c)) c = last_unmarked_except(a, c);
      return k == a || k == c;
    }
    default:
      return true;
  }
}

int Decimation::cycle_phase(int b) {
  auto& columns = edit_.columns();
  const int frames = edit_.frame_count();
  const bool inside = b >= 0 && b < frames;
  // The index stored at b is the phase negated modulo 5, so an index of 2 gives back phase 3
  // without measuring.
  if (inside && (columns.flags[b] & kFrameCycleRecomputed)) return (5 - columns.cycle_index[b] % 5) % 5;

  // Holds frames b - 2 to b + 6. Those outside the edit stay zero and add no score, because 0 is
  // not above a quarter of 0.
  std::array<FieldMeasure, 9> around{};
  for (int j = 0; j < 9; ++j) {
    const int frame = b - 2 + j;
    if (frame >= 0 && frame < frames && settings_.measure) around[static_cast<std::size_t>(j)] = settings_.measure(frame);
  }
  int best_phase = 0;
  int best_score = 0;
  // Each row of kPhaseScores after the first is the row before it moved on by one frame, that is
  // two columns. The lowest phase wins a tie, and without a positive score phase 0 stands.
  for (int phase = 0; phase < 5; ++phase) {
    int score = 0;
    for (int j = 0; j < 9; ++j) {
      const FieldMeasure& m = around[static_cast<std::size_t>(j)];
      const uint32_t quarter = m.s >> 2;
      if (m.a > quarter) score += kPhaseScores[phase][2 * j];
      if (m.b > quarter) score += kPhaseScores[phase][2 * j + 1];
    }
    if (score > 0 && score > best_score) {
      best_score = score;
      best_phase = phase;
    }
  }
  if (best_score < 2) {
    // Frames b .. b + 4 are around[2..6]; a frame much stiller than the other four is the
    // repeated field's frame.
    constexpr int kPhaseOfStill[5] = {2, 3, 4, 0, 1};
    for (int i = 0; i < 5; ++i) {
      // Widened to 64 bits, since four times a large count may not fit in 32. A frame with 10
      // qualifies when the other four are above 40, so at most one can.
      const uint64_t still = uint64_t{around[static_cast<std::size_t>(2 + i)].s} * 4;
      bool below_all = true;
      for (int o = 0; o < 5; ++o)
        if (o != i && !(still < around[static_cast<std::size_t>(2 + o)].s)) below_all = false;
      if (below_all) best_phase = kPhaseOfStill[i];
    }
  }
  for (int i = 0; i < 5; ++i) {
    const int frame = b + i;
    if (frame < 0 || frame >= edit_.max_frames()) continue;
    // Phase 3 gives the five frames 2, 3, 4, 0, 1. A later call starting at b + 1 reads 3 and
    // returns phase 2, which is the same frame.
    columns.cycle_index[frame] = static_cast<uint8_t>((5 + i - best_phase) % 5);
    columns.flags[frame] |= kFrameCycleRecomputed;
  }
  return best_phase;
}

int output_frame_count_for(int mode, int edit_frames) {
  const DecimationRatio r = decimation_ratio(mode);
  return static_cast<int>(int64_t{edit_frames} * r.kept / r.group);
}

int Decimation::output_frame_count(int edit_frames) const { return output_frame_count_for(settings_.mode, edit_frames); }

int Decimation::output_to_edit_frame(int n, int start) {
  if (settings_.mode == 0) return start + n;
  if (cached_ && cached_start_ == start && cached_n_ == n) return start + cached_position_;
  if (n == 0) cached_ = false;
  int position = 0;
  const int limit = edit_.frame_count() - start;
  // The next number in sequence continues from the remembered position, skips dropped frames and
  // stops at the edit's last frame.
  if (cached_ && cached_start_ == start && n == cached_n_ + 1) {
    int m = cached_position_ + 1;
    while (m < limit && !keep_frame(m, start + m)) ++m;
    position = std::max(0, std::min(m, limit - 1));
  } else {
    const DecimationRatio r = decimation_ratio(settings_.mode);
    // A jump counts earlier groups as full ones: output 9 in mode 1 has rank 1 in group 2, so it
    // is the second kept frame among positions 10 to 14.
    const int group = n / r.kept;
    int rank = n % r.kept;
    const int base = group * r.group;
    position = base + r.group;  // fewer kept positions: just after the group
    for (int i = 0; i < r.group; ++i) {
      if (!keep_frame(base + i, start + base + i)) continue;
      if (rank == 0) {
        position = base + i;
        break;
      }
      --rank;
    }
  }
  cached_ = true;
  cached_start_ = start;
  cached_n_ = n;
  cached_position_ = position;
  return start + position;
}

// Keeps the ratio exact where it can: if the division leaves a remainder the scale grows instead,
// as 25/1 in mode 2 becomes 50/3. With a scale of 1000000 or more, or a product beyond 32 bits,
// the rate is divided and truncated.
void adjust_output_rate(int mode, uint32_t& scale, uint32_t& rate) {
  const uint64_t r = rate;
  const bool small_scale = scale < 1000000;
  auto widen = [&](uint64_t new_rate, uint32_t scale_factor) {
    if (new_rate > std::numeric_limits<uint32_t>::max()) return false;
    rate = static_cast<uint32_t>(new_rate);
    scale *= scale_factor;
    return true;
  };
  switch (mode) {
    case 1:
      if (!(small_scale && (4 * r) % 5 != 0 && widen(4 * r, 5))) rate = static_cast<uint32_t>(4 * r / 5);
      break;
    case 2:
      if (!(small_scale && (2 * r) % 3 != 0 && widen(2 * r, 3))) rate = static_cast<uint32_t>(2 * r / 3);
      break;
    case 3:
      if (small_scale && r % 2 != 0) scale *= 2;
      else rate = static_cast<uint32_t>(r / 2);
      break;
    case 4:
      if (!(small_scale && (2 * r) % 5 != 0 && widen(2 * r, 5))) rate = static_cast<uint32_t>(2 * r / 5);
      break;
    case 5:
      if (small_scale && r % 3 != 0) scale *= 3;
      else rate = static_cast<uint32_t>(r / 3);
      break;
    default:
      break;
  }
}

namespace {
FilterRecord* builtin_by_name(FilterTable& table, std::string_view fallback) {
  for (FilterRecord* f : table.filters())
    if ((f->table.flags & FF_BUILTIN) && table.key_name(*f) == fallback) return f;
  return nullptr;
}
}  // namespace

int program_decimation_mode() {
  FilterRecord* change = builtin_by_name(filter_table(), "フレームレートの変更");
  if (!change) return 0;
  const int mode = FilterTable::selected_item(*change);
  return mode >= 0 && mode < kDecimationModes ? mode : 0;
}

DecimationSettings program_decimation_settings(EditSession& edit) {
  FilterTable& table = filter_table();
  DecimationSettings s;
  s.mode = program_decimation_mode();
  if (FilterRecord* setting = builtin_by_name(table, "フレームレートの設定"))
    s.auto24_toggle = setting->check_store[0] != 0;
  int selected = 0;
  if (const FilterRecord* deinterlace = table.deinterlace_filter()) selected = FilterTable::selected_item(*deinterlace);
  s.auto24_selected = selected == kDeinterlaceModeAuto24;
  if (selected >= kFirstPluginMode) {
    FilterRecord* mode = table.deinterlace_mode(selected);
    // Without such a function plugin_keep stays empty, and keep_frame then uses the built-in rule.
    if (mode && !(mode->table.flags & FF_BUILTIN) && mode->table.func_is_saveframe) {
      EditSession* e = &edit;
      s.plugin_keep = [e](int n, int f, int target, int flags, int deinterlace) {
        return is_saveframe(e, n, f, target, flags, deinterlace);
      };
    }
  }
  // The lambdas hold a plain pointer, so the edit must outlive the settings and the Decimation
  // that uses them.
  EditSession* e = &edit;
  s.measure = [e](int f) {
    const deinterlace::FieldCounts c = auto24_frame_counts(*e, f);
    return FieldMeasure{c.a, c.b, c.s};
  };
  return s;
}

}  // namespace zenfir

#include "output/decimation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "edit/frame_flags.h"

namespace zenfir {
namespace {

std::unique_ptr<EditSession> make_edit(int frames) {
  SessionGeometry g;
  g.max_width = 64;
  g.max_height = 64;
  g.max_frames = 1000;
  auto edit = EditSession::create(g);
  EXPECT_TRUE(edit);
  EXPECT_TRUE(edit->set_frame_count(frames));
  return edit;
}

// "k" for kept and "." for dropped frames over positions 0 .. frames − 1 of a range at 0.
std::string pattern(Decimation& d, int frames) {
  std::string out;
  for (int n = 0; n < frames; ++n) out += d.keep_frame(n, n) ? 'k' : '.';
  return out;
}

struct KeepCase {
  int mode;
  std::vector<int> marked;
  std::string expected;
};

class KeepPatterns : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepPatterns, MatchTheRule) {
  const KeepCase& c = GetParam();
  auto edit = make_edit(static_cast<int>(c.expected.size()));
  for (int f : c.marked) edit->columns().flags[f] |= FRAME_DECIMATE_FIRST;
  DecimationSettings s;
  s.mode = c.mode;
  Decimation d(*edit, s);
  EXPECT_EQ(pattern(d, static_cast<int>(c.expected.size())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KeepPatterns,
    ::testing::Values(
        KeepCase{0, {}, "kkkkkkkkkk"},
        // 4 of 5 without marks and without the automatic phase: the fifth of every group goes.
        KeepCase{1, {}, "kkkk.kkkk.kkkk."},
        // A mark on the second frame of a group drops that frame instead.
        KeepCase{1, {6}, "kkkk.k.kkkkkkk."},
        // Several marks: the first marked position of the group.
        KeepCase{1, {2, 3}, "kk.kkkkkk."},
        KeepCase{2, {}, "kk.kk.kk."},
        KeepCase{2, {3}, "kk..kkkk."},
        KeepCase{2, {7}, "kk.kk.k.k"},
        // 1 of 2: the first of each pair, the second when the first is marked.
        KeepCase{3, {}, "k.k.k.k."},
        KeepCase{3, {2}, "k..kk.k."},
        // 2 of 5 with phase 4: positions 0 and 2.
        KeepCase{4, {}, "k.k..k.k.."},
        // The kept position 0 is marked: the last unmarked position other than 2 (4).
        KeepCase{4, {0}, "..k.k"},
        // Every frame marked: the positions stay (p + 1) mod 5 and (p + 3) mod 5.
        KeepCase{4, {0, 1, 2, 3, 4}, "k.k.."},
        KeepCase{5, {}, "k..k..k.."},
        KeepCase{5, {3}, "k...k.k.."},
        // The first two of a group marked: the third is kept.
        KeepCase{5, {3, 4}, "k....kk.."}),
    [](const ::testing::TestParamInfo<KeepCase>& info) {
      return "mode" + std::to_string(info.param.mode) + "_case" + std::to_string(info.index);
    });

TEST(Decimation, OutputFrameCountFollowsTheRatioNotTheKeptFrames) {
  const int expected[] = {7, 5, 4, 3, 2, 2};
  for (int mode = 0; mode < kDecimationModes; ++mode) EXPECT_EQ(output_frame_count_for(mode, 7), expected[mode]) << mode;
  // The rule keeps 6 of 7 when the second group's dropped position is 2 or later.
  auto edit = make_edit(7);
  DecimationSettings s;
  s.mode = 1;
  Decimation d(*edit, s);
  EXPECT_EQ(pattern(d, 7), "kkkk.kk");
  EXPECT_EQ(output_frame_count_for(6, 10), 10) << "unknown modes keep every frame";
  EXPECT_EQ(output_frame_count_for(1, 320000 * 5), 1280000) << "no overflow on large counts";
}

TEST(Decimation, OutputToEditFrameSequentialAndRandomAgree) {
  for (int mode = 1; mode < kDecimationModes; ++mode) {
    auto edit = make_edit(200);
    for (int f : {3, 17, 18, 40, 41, 42, 99}) edit->columns().flags[f] |= FRAME_DECIMATE_FIRST;
    DecimationSettings s;
    s.mode = mode;
    Decimation sequential(*edit, s);
    Decimation random(*edit, s);
    Decimation kept(*edit, s);
    const int start = 10;
    std::vector<int> kept_frames;
    for (int m = 0; start + m < 200; ++m)
      if (kept.keep_frame(m, start + m)) kept_frames.push_back(start + m);
    const int count = output_frame_count_for(mode, 200 - start) - 2;
    for (int n = 0; n < count; ++n) {
      ASSERT_EQ(sequential.output_to_edit_frame(n, start), kept_frames[static_cast<std::size_t>(n)])
          << "mode " << mode << " n " << n;
      // The same question again answers from the cache.
      ASSERT_EQ(sequential.output_to_edit_frame(n, start), kept_frames[static_cast<std::size_t>(n)]);
    }
    for (int n = count - 1; n >= 0; n -= 3)
      EXPECT_EQ(random.output_to_edit_frame(n, start), kept_frames[static_cast<std::size_t>(n)])
          << "mode " << mode << " n " << n;
  }
}

TEST(Decimation, OutputToEditFrameWithoutReductionIsAnOffset) {
  auto edit = make_edit(10);
  Decimation d(*edit, {});
  EXPECT_EQ(d.output_to_edit_frame(3, 5), 8);
}

TEST(Decimation, SequentialMappingStopsAtTheLastFrame) {
  auto edit = make_edit(10);
  for (int f = 0; f < 10; ++f) edit->columns().flags[f] |= FRAME_DECIMATE_FIRST;
  DecimationSettings s;
  s.mode = 5;  // marks everywhere: positions 2, 5, 8 are kept
  Decimation d(*edit, s);
  EXPECT_EQ(d.output_to_edit_frame(0, 0), 2);
  EXPECT_EQ(d.output_to_edit_frame(1, 0), 5);
  EXPECT_EQ(d.output_to_edit_frame(2, 0), 8);
  EXPECT_EQ(d.output_to_edit_frame(3, 0), 9) << "clamped to the last frame";
}

TEST(Decimation, PluginDecidesUnlessTheToggleRuleApplies) {
  auto edit = make_edit(10);
  edit->columns().flags[4] = FRAME_DECIMATE_FIRST | FRAME_MARK;
  edit->columns().deinterlace[4] = 3;
  std::vector<std::string> calls;
  DecimationSettings s;
  s.mode = 2;
  s.plugin_keep = [&](int n, int f, int rate, int flags, int deinterlace) {
    calls.push_back(std::to_string(n) + "," + std::to_string(f) + "," + std::to_string(rate) + "," +
                    std::to_string(flags) + "," + std::to_string(deinterlace));
    return n % 2 == 0;
  };
  Decimation d(*edit, s);
  EXPECT_TRUE(d.keep_frame(2, 4));
  EXPECT_FALSE(d.keep_frame(3, 5));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "2,4,20,6,3");

  s.mode = 1;
  s.auto24_toggle = true;  // modes 1 and 4 with the toggle use the automatic phase instead
  s.measure = [](int) { return FieldMeasure{}; };
  Decimation built_in(*edit, s);
  calls.clear();
  built_in.keep_frame(0, 0);
  EXPECT_TRUE(calls.empty());
}

// A telecine-like measurement: the frame at cycle position `drop` (mod 5) is still.
FieldMeasure still_frame_measure(int f, int still) {
  FieldMeasure m{0, 0, 1000};
  if (f % 5 == still) m.s = 10;
  return m;
}

TEST(Decimation, CyclePhaseFromStillFramesAndCached) {
  // Scores stay below 2 (no combing): the still frame decides. A still S0 gives phase 2.
  const int expected_phase_for_still[5] = {2, 3, 4, 0, 1};
  for (int still = 0; still < 5; ++still) {
    auto edit = make_edit(40);
    int measured = 0;
    DecimationSettings s;
    s.mode = 1;
    s.auto24_selected = true;
    s.measure = [&](int f) {
      ++measured;
      return still_frame_measure(f, still);
    };
    Decimation d(*edit, s);
    const int phase = d.cycle_phase(10);
    EXPECT_EQ(phase, expected_phase_for_still[still]) << still;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(edit->columns().cycle_index[10 + i], (5 + i - phase) % 5);
      EXPECT_TRUE(edit->columns().flags[10 + i] & kFrameCycleRecomputed);
    }
    const int before = measured;
    EXPECT_EQ(d.cycle_phase(10), phase);
    EXPECT_EQ(measured, before) << "a cached phase measures nothing";
    // Mode 1 drops position p of the group.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(d.keep_frame(10 + k, 10 + k), k != phase) << still << " " << k;
  }
}

TEST(Decimation, CyclePhaseFromCombScores) {
  // a1, b2 ... chosen so that phase 3 scores highest: a-booleans where phase 3 has +1 on a,
  // b-booleans where it has +1 on b.
  auto edit = make_edit(40);
  const int b_start = 10;
  DecimationSettings s;
  s.mode = 1;
  s.auto24_selected = true;
  // Phase 3 row: a1 a2 a6 a7 positive, b0 b4 b5 positive.
  s.measure = [&](int f) {
    const int j = f - (b_start - 2);
    FieldMeasure m{0, 0, 100};
    if (j == 1 || j == 2 || j == 6 || j == 7) m.a = 50;
    if (j == 0 || j == 4 || j == 5) m.b = 50;
    return m;
  };
  Decimation d(*edit, s);
  EXPECT_EQ(d.cycle_phase(b_start), 3);
}

TEST(Decimation, CyclePhaseWithoutAnyMeasurementIsZero) {
  auto edit = make_edit(5);
  DecimationSettings s;
  s.mode = 1;
  s.measure = [](int) { return FieldMeasure{}; };
  Decimation d(*edit, s);
  EXPECT_EQ(d.cycle_phase(0), 0);
}

TEST(Decimation, AdjustOutputRate) {
  struct Case {
    int mode;
    uint32_t scale, rate, want_scale, want_rate;
  };
  const Case cases[] = {
      {1, 1001, 30000, 1001, 24000},  // 4 × 30000 is a multiple of 5
      {1, 1, 29, 5, 116},
      {2, 1, 30, 1, 20},
      {2, 1, 25, 3, 50},
      {3, 1, 30, 1, 15},
      {3, 1, 25, 2, 25},
      {4, 1, 30, 1, 12},
      {4, 1, 24, 5, 48},
      {5, 1, 30, 1, 10},
      {5, 1, 25, 3, 25},
      {1, 1000000, 29, 1000000, 23},  // large scales are not multiplied
      {0, 1001, 30000, 1001, 30000},
      {1, 1, 0xFFFFFFFEu, 1, 3435973835u},  // 4r would overflow 32 bits: the plain ratio
  };
  for (const Case& c : cases) {
    uint32_t scale = c.scale, rate = c.rate;
    adjust_output_rate(c.mode, scale, rate);
    EXPECT_EQ(scale, c.want_scale) << c.mode << " " << c.rate << "/" << c.scale;
    EXPECT_EQ(rate, c.want_rate) << c.mode << " " << c.rate << "/" << c.scale;
  }
}

}  // namespace
}  // namespace zenfir

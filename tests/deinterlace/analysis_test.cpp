// The automatic 24 fps analysis: the measurement on frames whose counts were worked out by
// hand, the decision on known (A, B, S) sequences, the cache bits in the frame table, and the
// same results whatever the kernels and the number of threads.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "deinterlace/fake_host.h"
#include "edit/edit_session.h"
#include "edit/frame_flags.h"
#include "filter/worker_pool.h"
#include "filters/deinterlace_analysis.h"
#include "filters/deinterlace_filter.h"

namespace zenfir::test {
namespace {

using deinterlace::FieldCounts;

struct DecisionCase {
  const char* name;
  std::array<FieldCounts, 5> around;  // frames n - 2 .. n + 2 as {A, B, S}
  bool pair;
};

const FieldCounts kNone{0, 0, 0};
const FieldCounts kInconclusive{100, 100, 400};  // A = B = S / 4: no rule of its own applies

const DecisionCase kDecisions[] = {
    // Clear on its own: neighbours are not looked at (they would say the opposite).
    {"combs_as_it_is", {{{0, 900, 1000}, {0, 900, 1000}, {500, 10, 1000}, {0, 900, 1000}, {0, 900, 1000}}}, true},
    {"would_comb_paired", {{{900, 0, 1000}, {900, 0, 1000}, {10, 500, 1000}, {900, 0, 1000}, {900, 0, 1000}}}, false},
    {"a_above_quarter_b_below", {{kNone, kNone, {300, 100, 800}, kNone, kNone}}, true},
    {"b_above_quarter_a_below", {{kNone, kNone, {100, 300, 800}, kNone, kNone}}, false},
    // Pattern 1 (a0, b3): v = -1.
    {"pattern_1", {{{10, 0, 4}, kNone, kInconclusive, {0, 10, 4}, kNone}}, false},
    // Pattern 2 (b1, b2, a3, a4 positive) with b2 from the frame itself: v = -1.
    {"pattern_2", {{kNone, {0, 10, 4}, {100, 110, 400}, {10, 0, 4}, {10, 0, 4}}}, false},
    // Pattern 3 (b0, b1, a2, a3): v = +1.
    {"pattern_3", {{{0, 10, 4}, {0, 10, 4}, {120, 110, 400}, {10, 0, 4}, kNone}}, true},
    // Pattern 4 (b0, a1, a2, b4): v = +1.
    {"pattern_4", {{{0, 10, 4}, {10, 0, 4}, {120, 110, 400}, kNone, {0, 10, 4}}}, true},
    // No pattern applies (v = 0) and B < S / 4: the S values decide; here frame n - 2 is quiet.
    {"quiet_first_frame", {{{0, 0, 1}, {0, 0, 400}, {100, 90, 400}, {0, 0, 400}, {0, 0, 400}}}, false},
    {"quiet_second_frame", {{{0, 0, 400}, {0, 0, 1}, {100, 90, 400}, {0, 0, 400}, {0, 0, 400}}}, false},
    {"quiet_fourth_frame", {{{0, 0, 400}, {0, 0, 400}, {100, 90, 400}, {0, 0, 1}, {0, 0, 400}}}, true},
    {"quiet_last_frame", {{{0, 0, 400}, {0, 0, 400}, {100, 90, 400}, {0, 0, 400}, {0, 0, 1}}}, true},
    // Nothing decides: A against B.
    {"fallback_a_above_b", {{{0, 0, 400}, {0, 0, 400}, {100, 90, 400}, {0, 0, 400}, {0, 0, 400}}}, true},
    {"fallback_a_equal_b", {{kInconclusive, kInconclusive, kInconclusive, kInconclusive, kInconclusive}}, false},
    // S checks only run when A or B is below S / 4 (here neither is).
    {"no_s_check_without_low_count", {{{0, 0, 1}, {0, 0, 400}, {101, 100, 400}, {0, 0, 400}, {0, 0, 400}}}, true},
    // The first frame of the edit: frames n - 2 and n - 1 count zero.
    {"first_frame", {{kNone, kNone, {100, 90, 400}, {0, 0, 400}, {0, 0, 400}}}, true},
};

TEST(DeinterlaceDecision, KnownSequences) {
  for (const DecisionCase& c : kDecisions)
    EXPECT_EQ(deinterlace::decide_pairing(c.around), c.pair) << c.name;
}

// Source frames of a video with a given field structure at 64 × 64: G combs when its odd
// lines lag behind.
Frame flat(int value, int w = 64, int h = 64) {
  Frame f(w, h);
  for (int y = 0; y < h; ++y) f.set_line(y, value);
  return f;
}
Frame combed(int even, int odd, int w = 64, int h = 64) {
  Frame f(w, h);
  for (int y = 0; y < h; ++y) f.set_line(y, y % 2 ? odd : even);
  return f;
}

deinterlace::AnalysisSource source_for(FakeSourceHost& host, const deinterlace::FrameShape& shape, bool tff,
                                       WorkerPool* pool, const deinterlace::DeinterlaceKernels& kernels) {
  deinterlace::AnalysisSource s;
  HOST_SERVICES* services = host.services();
  s.fetch = [services](int frame, int offset) -> void* { return services->host_source_image(nullptr, frame, offset); };
  s.shape = shape;
  s.settings.top_field_first = tff;
  s.engine = {&kernels, pool};
  return s;
}

// 64 × 64 with margin 16: 14 measured rows of 32 pixels, 1344 components.
TEST(DeinterlaceMeasure, HandCountedFrames) {
  struct Case {
    const char* name;
    Frame g, p;
    bool tff;
    FieldCounts want;
  };
  const Case cases[] = {
      {"flat_motion", flat(2000), flat(0), false, {0, 1344, 1344}},
      {"combed_bff_rows", combed(2000, 0), flat(0), false, {1344, 0, 1344}},
      // Top field first measures the odd lines, which did not move.
      {"combed_tff_rows", combed(2000, 0), flat(0), true, {0, 0, 0}},
      // Below the threshold (4 × 64 + 64 = 320) nothing moves.
      {"small_change", flat(2320), flat(2000), false, {0, 0, 0}},
      {"just_moving", flat(2321), flat(2000), false, {0, 1344, 1344}},
  };
  for (const Case& c : cases) {
    deinterlace::MeasureSettings settings;
    settings.top_field_first = c.tff;
    EXPECT_EQ(deinterlace::measure(c.g.origin(), c.p.origin(), c.g.shape(), settings,
                                   {&deinterlace::plain_deinterlace_kernels(), nullptr}),
              c.want)
        << c.name;
  }
  // A small frame takes its margin from its size: 40 × 40 gives m = 4, 8 columns from 0 to
  // ... (40 - 0) = 40 pixels, (40 - 8 - 4) / 2 = 14 rows: 14 × 40 × 3.
  Frame g = flat(2000, 40, 40), p = flat(0, 40, 40);
  deinterlace::MeasureSettings settings;
  EXPECT_EQ(deinterlace::measure(g.origin(), p.origin(), g.shape(), settings, {&deinterlace::plain_deinterlace_kernels(), nullptr}).s,
            14u * 40u * 3u);
}

// Every pixel of a large frame moves: the counts are exact in 32 bits whatever the split, and
// capped once at the end.
TEST(DeinterlaceMeasure, CountsDoNotDependOnThreads) {
  Frame g = flat(2000, 1920, 1080), p = flat(0, 1920, 1080);
  deinterlace::MeasureSettings settings;
  settings.top_field_first = false;
  const std::uint32_t exact = 522u * 1888u * 3u;
  for (int threads : {1, 2, 15}) {
    WorkerPool pool;
    pool.start(WorkerPoolOptions{threads, false, false});
    for (auto* kernels : {&deinterlace::plain_deinterlace_kernels(), &deinterlace::sse2_deinterlace_kernels(),
                          &deinterlace::avx2_deinterlace_kernels()}) {
      const auto sums = deinterlace::measure_sums(g.origin(), p.origin(), g.shape(), settings, {kernels, &pool});
      EXPECT_EQ(sums.moving, exact) << threads;
      EXPECT_EQ(sums.combed_paired, exact) << threads;
      EXPECT_EQ(sums.combed, 0u);
      const FieldCounts capped = deinterlace::measure(g.origin(), p.origin(), g.shape(), settings, {kernels, &pool});
      EXPECT_EQ(capped, (FieldCounts{0, 65535, 65535})) << threads;
    }
  }
}

class AnalysisInEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionGeometry geometry;
    geometry.max_width = 64;
    geometry.max_height = 64;
    geometry.max_frames = 64;
    edit_ = EditSession::create(geometry);
    ASSERT_TRUE(edit_);
  }
  std::unique_ptr<EditSession> edit_;
};

TEST_F(AnalysisInEdit, DecisionIsCachedInTheFlagsAndForgotten) {
  FakeSourceHost host;
  host.set_source(-1, flat(0));
  host.set_source(0, flat(0));
  host.set_source(1, combed(2000, 0));  // combs as it is: pair with frame 0
  host.set_source(2, flat(2000));       // moved as a whole: would comb paired
  ASSERT_TRUE(edit_->set_frame_count(3));
  edit_->columns().flags[1] = FRAME_MARK;
  const Frame& g = host.source(1);
  const auto source = source_for(host, g.shape(), false, nullptr, deinterlace::plain_deinterlace_kernels());

  EXPECT_TRUE(deinterlace::frame_pairs_previous(*edit_, source, 1));
  EXPECT_EQ(edit_->columns().flags[1], FRAME_MARK | kFrameAnalysisMeasured | kFrameAnalysisDecided | kFrameAnalysisPairPrevious);
  EXPECT_EQ(deinterlace::unpack(edit_->columns().analysis_a[1], edit_->columns().analysis_b[1]), (FieldCounts{1344, 0, 1344}));
  EXPECT_FALSE(deinterlace::frame_pairs_previous(*edit_, source, 2));
  EXPECT_EQ(edit_->columns().flags[2], kFrameAnalysisMeasured | kFrameAnalysisDecided);

  // Cached: no more source requests.
  const int requests = host.requests();
  EXPECT_TRUE(deinterlace::frame_pairs_previous(*edit_, source, 1));
  EXPECT_EQ(host.requests(), requests);

  // The settings updates forget the analysis of the bound edit, and only the cache bits.
  set_deinterlace_edit(edit_.get());
  for (FILTER_UPDATE_FUNC update : {field_order_update, deinterlace_auto24_update}) {
    edit_->columns().flags[1] |= 0xF0;
    update(nullptr, UPDATE_TRACK + 0);
    EXPECT_EQ(edit_->columns().flags[1], FRAME_MARK);
  }
  set_deinterlace_edit(nullptr);
  // Outside the edit nothing is measured or stored.
  EXPECT_EQ(deinterlace::frame_counts(*edit_, source, 3), FieldCounts{});
  EXPECT_EQ(deinterlace::frame_counts(*edit_, source, -1), FieldCounts{});
}

// A telecined-like sequence of varied frames: counts and decisions are the same with every
// kernel table and with 1, 2 and 15 threads.
TEST_F(AnalysisInEdit, SameDecisionsWithAnyThreadCount) {
  const int w = 64, h = 64, frames = 12;
  FakeSourceHost host;
  std::mt19937 rng(5);
  std::vector<Frame> video;
  for (int i = -1; i < frames; ++i) {
    Frame f(w, h);
    // Moving gradients whose fields come from alternating instants, with noise.
    const int t = i + (i % 5 == 3 ? 1 : 0);
    for (int y = 0; y < h; ++y)
      for (int e = 0; e < f.shape().elements(); ++e) {
        const int when = (y % 2 && i % 5 >= 3) ? t - 1 : t;
        f.yc(y)[e] = static_cast<std::int16_t>(((e / 3 + 5 * when) % 40) * 100 + static_cast<int>(rng() % 60) + (y % 7) * 30);
      }
    host.set_source(i, f);
  }
  ASSERT_TRUE(edit_->set_frame_count(frames));
  std::vector<std::vector<int>> results;
  for (int threads : {1, 2, 15}) {
    WorkerPool pool;
    pool.start(WorkerPoolOptions{threads, false, false});
    for (auto* kernels : {&deinterlace::plain_deinterlace_kernels(), &deinterlace::sse2_deinterlace_kernels(),
                          &deinterlace::avx2_deinterlace_kernels()}) {
      for (bool tff : {false, true}) {
        for (auto& flags : edit_->columns().flags.entries()) flags = 0;
        const auto source = source_for(host, host.source(0).shape(), tff, &pool, *kernels);
        std::vector<int> r;
        for (int n = 0; n < frames; ++n) {
          r.push_back(deinterlace::frame_pairs_previous(*edit_, source, n));
          const FieldCounts c = deinterlace::frame_counts(*edit_, source, n);
          r.insert(r.end(), {c.a, c.b, static_cast<int>(c.s)});
        }
        results.push_back(r);
      }
    }
  }
  for (std::size_t i = 2; i < results.size(); ++i) EXPECT_EQ(results[i], results[i % 2]) << i;
  EXPECT_NE(results[0], results[1]);  // the field order matters
}

// The mode itself: the decision picks between the frame and the weave with the previous one;
// reversal inverts it; the striped-part blend softens the weave.
TEST_F(AnalysisInEdit, Auto24ModeFollowsTheDecision) {
  FakeSourceHost host;
  host.set_source(0, flat(0));
  host.set_source(1, combed(2000, 0));
  ASSERT_TRUE(edit_->set_frame_count(2));
  int32_t tracks[2] = {64, 16};
  int32_t checks[1] = {0};
  FILTER filter{};
  filter.track_count = 2;
  filter.track_values = tracks;
  filter.check_count = 1;
  filter.check_values = checks;
  filter.services = host.services();
  auto run = [&](uint32_t flags) {
    Frame image(64, 64), work(64, 64);
    FILTER_FRAME_INFO fi{};
    fi.flags = flags;
    fi.image = static_cast<YC48_PIXEL*>(image.origin());
    fi.work_image = static_cast<YC48_PIXEL*>(work.origin());
    fi.width = fi.height = 64;
    fi.frame_index = 1;
    fi.pixel_size = 6;
    fi.line_bytes = static_cast<int32_t>(image.shape().stride);
    fi.edit = edit_.get();
    deinterlace_auto24_proc(&filter, &fi);
    return line_values(image);
  };
  // Paired (bottom field first): even lines from the previous frame, odd ones from this one.
  EXPECT_EQ(run(0), line_values(flat(0)));
  EXPECT_TRUE(edit_->columns().flags[1] & kFrameAnalysisPairPrevious);
  // Reversed: the decision inverted, the frame as it is.
  EXPECT_EQ(run(FI_FIELDS_REVERSED), line_values(combed(2000, 0)));
  // The striped-part blend of a zig-zag column keeps it (no structure to soften towards).
  checks[0] = 1;
  EXPECT_EQ(run(FI_FIELDS_REVERSED), line_values(combed(2000, 0)));
}

// The striped-part blend worked by hand on a ramp with a bump, and its bottom rows with an
// even height read replicated lines, not the margins.
TEST(DeinterlaceStripes, RampWithBump) {
  for (bool tff : {true, false}) {
    Frame g(3, 12), o(3, 12);
    for (int y = 0; y < 12; ++y) {
      g.set_line(y, 100 * y);
      o.set_line(y, 100 * y);
    }
    // The bump sits on the image whose line 4 is filtered (Y): G with top field first.
    (tff ? g : o).set_line(4, 460);
    Frame out(3, 12);
    deinterlace::stripe_blend(out.origin(), g.origin(), o.origin(), g.shape(), tff,
                              {&deinterlace::plain_deinterlace_kernels(), nullptr});
    const auto lines = line_values(out);
    EXPECT_EQ(lines[4], 430) << tff;    // M = (300 + 920 + 500) >> 2, L = 100 >> 1 = 50
    EXPECT_EQ(lines[8], 800) << tff;    // the ramp away from the bump is kept
    EXPECT_EQ(lines[0], 0) << tff;      // top edge from replicated lines
    EXPECT_EQ(lines[11], 1100) << tff;  // bottom edge, even height
  }
}

// Plain and SIMD frames agree for every mode on random pictures, with any thread count.
TEST(DeinterlaceFrames, AllModesAgreeAcrossKernelsAndThreads) {
  for (int pixel_size : {6, 2}) {
    std::mt19937 rng(3);
    Frame g(101, 70, pixel_size), p(101, 70, pixel_size);
    g.randomize(rng, -2100, 6000);
    p.randomize(rng, -2100, 6000);
    std::vector<std::vector<std::uint8_t>> reference;
    for (int threads : {1, 2, 15}) {
      WorkerPool pool;
      pool.start(WorkerPoolOptions{threads, false, false});
      for (auto* kernels : {&deinterlace::plain_deinterlace_kernels(), &deinterlace::sse2_deinterlace_kernels(),
                            &deinterlace::avx2_deinterlace_kernels()}) {
        const deinterlace::Engine engine{kernels, &pool};
        std::vector<std::vector<std::uint8_t>> results;
        for (bool tff : {false, true}) {
          Frame out(101, 70, pixel_size), work(101, 70, pixel_size), gg = g, pp = p;
          deinterlace::automatic(out.origin(), gg.origin(), pp.origin(), g.shape(), tff, engine);
          results.push_back(out.pixels());
          deinterlace::stripe_blend(out.origin(), gg.origin(), pp.origin(), g.shape(), tff, engine);
          results.push_back(out.pixels());
          for (bool adaptive : {false, true}) {
            deinterlace::single_field(out.origin(), g.origin(), g.shape(), tff, true, adaptive, engine);
            results.push_back(out.pixels());
          }
          deinterlace::double_fields(out.origin(), work.origin(), g.origin(), g.shape(), engine);
          results.push_back(out.pixels());
          deinterlace::MeasureSettings settings;
          settings.top_field_first = tff;
          settings.margin = 4;
          const auto sums = deinterlace::measure_sums(g.origin(), p.origin(), g.shape(), settings, engine);
          results.push_back({static_cast<std::uint8_t>(sums.moving), static_cast<std::uint8_t>(sums.moving >> 8),
                             static_cast<std::uint8_t>(sums.combed), static_cast<std::uint8_t>(sums.combed_paired)});
        }
        if (reference.empty())
          reference = results;
        else
          EXPECT_EQ(results, reference) << kernel_level_name(kernels->level) << " threads " << threads << " pixel size "
                                        << pixel_size;
      }
    }
  }
}

}  // namespace
}  // namespace zenfir::test

// The built-in modes through their entry points on small synthetic frames whose results were
// worked out by hand: every line of a frame holds one value, so a result is a list of line
// values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deinterlace/fake_host.h"
#include "filters/deinterlace_filter.h"

namespace zenfir::test {
namespace {

using Lines = std::vector<int>;

enum class Mode { none, odd, even, doubled, automatic };

struct ModeCase {
  std::string name;
  Mode mode;
  int position = 1;  // "位置補間"
  int adaptive = 1;  // "適合補間"
  bool top_field_first;
  bool reversed;
  Lines current;   // G
  Lines previous;  // P
  Lines want;
};

const Lines kStriped = {100, 3000, 300, 3200, 500, 3400};
const Lines kRamp = {10, 20, 30, 40, 50, 60};
const Lines kFlat2000(6, 2000);
const Lines kFlat0(6, 0);

std::vector<ModeCase> mode_cases() {
  std::vector<ModeCase> c;
  for (bool tff : {false, true}) {
    const std::string order = tff ? "_tff" : "_bff";
    c.push_back({"none" + order, Mode::none, 1, 1, tff, false, kStriped, kRamp, kStriped});
    // Reversed: the other field comes from the previous frame, chosen by the field order.
    c.push_back({"none_reversed" + order, Mode::none, 1, 1, tff, true, kStriped, kRamp,
                 tff ? Lines{100, 20, 300, 40, 500, 60} : Lines{10, 3000, 30, 3200, 50, 3400}});
    // The field modes ignore order and reversal (the chain has already swapped odd and even).
    for (bool rev : {false, true}) {
      const std::string tag = order + (rev ? "_rev" : "");
      c.push_back({"odd_plain" + tag, Mode::odd, 0, 1, tff, rev, kStriped, kRamp, {100, 100, 300, 300, 500, 500}});
      c.push_back({"odd_average" + tag, Mode::odd, 1, 0, tff, rev, kStriped, kRamp, {100, 200, 300, 400, 500, 500}});
      c.push_back({"odd_adaptive" + tag, Mode::odd, 1, 1, tff, rev, kStriped, kRamp, {100, 250, 300, 450, 500, 500}});
      c.push_back({"even_plain" + tag, Mode::even, 0, 1, tff, rev, kStriped, kRamp, {3000, 3000, 3200, 3200, 3400, 3400}});
      c.push_back({"even_average" + tag, Mode::even, 1, 0, tff, rev, kStriped, kRamp, {3000, 3000, 3100, 3200, 3300, 3400}});
      c.push_back({"even_adaptive" + tag, Mode::even, 1, 1, tff, rev, kStriped, kRamp, {3000, 3000, 3050, 3200, 3250, 3400}});
      c.push_back({"double" + tag, Mode::doubled, 1, 1, tff, rev, kStriped, kRamp, {100, 1600, 1700, 1800, 1900, 3400}});
      // Motion everywhere: the rebuilt field is softened to just below the kept one.
      c.push_back({"auto" + tag, Mode::automatic, 1, 1, tff, rev, kFlat2000, kFlat0,
                   tff ? Lines{2000, 1999, 2000, 1999, 2000, 1999} : Lines{1999, 2000, 1999, 2000, 1999, 2000}});
      // No motion: the frame passes as it is, combing and all.
      c.push_back({"auto_still" + tag, Mode::automatic, 1, 1, tff, rev, kStriped, kStriped, kStriped});
    }
  }
  // Alternating black and white lines become uniform grey, the first and last line kept.
  c.push_back({"double_black_white", Mode::doubled, 1, 1, true, false, {0, 4096, 0, 4096, 0, 4096}, kRamp,
               {0, 2048, 2048, 2048, 2048, 4096}});
  c.push_back({"odd_plain_black_white", Mode::odd, 0, 1, true, false, {0, 4096, 0, 4096, 0, 4096}, kRamp,
               {0, 0, 0, 0, 0, 0}});
  // Odd heights: the last line has no partner below; nothing is left unset.
  c.push_back({"even_plain_odd_height", Mode::even, 0, 1, true, false, {100, 3000, 300, 3200, 500}, kRamp,
               {3000, 3000, 3200, 3200, 3200}});
  c.push_back({"even_adaptive_odd_height", Mode::even, 1, 1, true, false, {100, 3000, 300, 3200, 500}, kRamp,
               {3000, 3000, 3050, 3200, 3200}});
  c.push_back({"odd_average_odd_height", Mode::odd, 1, 0, true, false, {100, 3000, 300, 3200, 500}, kRamp,
               {100, 200, 300, 400, 500}});
  c.push_back({"auto_odd_height_bff", Mode::automatic, 1, 1, false, false, Lines(5, 2000), Lines(5, 0),
               {1999, 2000, 1999, 2000, 2000}});
  c.push_back({"auto_odd_height_tff", Mode::automatic, 1, 1, true, false, Lines(5, 2000), Lines(5, 0),
               {2000, 1999, 2000, 1999, 2000}});
  return c;
}

FILTER_PROC_FUNC proc_of(Mode mode) {
  switch (mode) {
    case Mode::none: return deinterlace_none_proc;
    case Mode::odd: return deinterlace_odd_proc;
    case Mode::even: return deinterlace_even_proc;
    case Mode::doubled: return deinterlace_double_proc;
    case Mode::automatic: return deinterlace_auto_proc;
  }
  return nullptr;
}

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ModeTable : public ::testing::TestWithParam<ModeCase> {};

// Runs a mode on edit frame 1 (source frames 0 = P and 1 = G) and returns the line values.
Lines run_mode(FILTER_PROC_FUNC proc, FILTER& filter, const Frame& g, const Frame& p, uint32_t flags,
               bool single_slot = false) {
  FakeSourceHost host;
  host.set_source(1, g);
  host.set_source(0, p);
  host.set_single_slot(single_slot);
  filter.services = host.services();
  Frame image(g.shape().width, g.shape().height, g.shape().pixel_size);
  Frame work = image;
  FILTER_FRAME_INFO fi{};
  fi.flags = flags;
  fi.image = static_cast<YC48_PIXEL*>(image.origin());
  fi.work_image = static_cast<YC48_PIXEL*>(work.origin());
  fi.width = g.shape().width;
  fi.height = g.shape().height;
  fi.frame_index = 1;
  fi.frame_total = 2;
  fi.pixel_size = g.shape().pixel_size;
  fi.line_bytes = static_cast<int32_t>(g.shape().stride);
  proc(&filter, &fi);
  const Frame& result = fi.image == image.origin() ? image : work;
  return line_values(result);
}

TEST_P(ModeTable, GivesTheHandWorkedLines) {
  const ModeCase& c = GetParam();
  for (int pixel_size : {6, 2}) {
    // The same values as YUY2 bytes where they fit in a byte: scale them down.
    const bool yuy2 = pixel_size == 2;
    auto scaled = [&](const Lines& lines) {
      Lines out;
      for (int v : lines) out.push_back(yuy2 ? v / 20 : v);
      return out;
    };
    if (yuy2 && c.mode != Mode::none && c.mode != Mode::odd && c.mode != Mode::even) continue;
    if (yuy2 && (c.name.find("average") != std::string::npos || c.name.find("adaptive") != std::string::npos)) continue;
    Frame g(7, static_cast<int>(c.current.size()), pixel_size), p(7, static_cast<int>(c.previous.size()), pixel_size);
    g.set_lines(scaled(c.current));
    p.set_lines(scaled(c.previous));
    int32_t checks[2] = {c.position, c.adaptive};
    FILTER filter{};
    filter.check_count = 2;
    filter.check_values = checks;
    const uint32_t flags = (c.top_field_first ? uint32_t{FI_TOP_FIELD_FIRST} : 0u) | (c.reversed ? uint32_t{FI_FIELDS_REVERSED} : 0u);
    EXPECT_EQ(run_mode(proc_of(c.mode), filter, g, p, flags), scaled(c.want)) << (yuy2 ? "YUY2" : "YC48");
  }
}

INSTANTIATE_TEST_SUITE_P(Deinterlace, ModeTable, ::testing::ValuesIn(mode_cases()),
                         [](const auto& info) { return info.param.name; });

// YUY2 rounds its averages up and clamps to bytes: worked by hand on bytes.
TEST(DeinterlaceYuy2, AveragesRoundUpAndAdaptiveAddsFour) {
  Frame g(4, 6, 2);
  g.set_lines(Lines{10, 200, 13, 210, 20, 220});
  int32_t average[2] = {1, 0};
  int32_t adaptive[2] = {1, 1};
  FILTER filter{};
  filter.check_count = 2;
  filter.check_values = average;
  // (10 + 13 + 1) >> 1 = 12, (13 + 20 + 1) >> 1 = 17.
  EXPECT_EQ(run_mode(deinterlace_odd_proc, filter, g, g, 0), (Lines{10, 12, 13, 17, 20, 20}));
  filter.check_values = adaptive;
  // Line 1: g = 200, M = 12, D0 = 188; up 10 (190 > 188 → M), down 13 (187 → 13):
  // ((4 + 12 + 13 + 12 + 13) >> 1 + 12 + 13) >> 2 = (27 + 25) >> 2 = 13.
  // Line 3: g = 210, M = 17, D0 = 193; up 13 (197 → M), down 20 (190 → 20):
  // ((4 + 17 + 20 + 17 + 20) >> 1 + 17 + 20) >> 2 = (39 + 37) >> 2 = 19.
  EXPECT_EQ(run_mode(deinterlace_odd_proc, filter, g, g, 0), (Lines{10, 13, 13, 19, 20, 20}));
}

// A source cache of one slot hands out the same image for both frames; the reversed weave
// still gets both.
TEST(DeinterlaceModes, WeaveSurvivesASingleSlotCache) {
  Frame g(5, 6), p(5, 6);
  g.set_lines(kStriped);
  p.set_lines(kRamp);
  FILTER filter{};
  EXPECT_EQ(run_mode(deinterlace_none_proc, filter, g, p, FI_TOP_FIELD_FIRST | FI_FIELDS_REVERSED, true),
            (Lines{100, 20, 300, 40, 500, 60}));
  EXPECT_EQ(run_mode(deinterlace_auto_proc, filter, Frame(g), p, FI_TOP_FIELD_FIRST, true),
            run_mode(deinterlace_auto_proc, filter, g, p, FI_TOP_FIELD_FIRST, false));
}

// The adaptive rebuild replicates the edge pixels instead of reading the margin.
TEST(DeinterlaceModes, AdaptiveEdgesIgnoreTheMargins) {
  Frame g(3, 4);
  g.set_lines(Lines{0, 4000, 0, 4000});
  // A column that differs makes the left and right neighbours matter.
  for (int y = 0; y < 4; ++y) g.yc(y)[0] = static_cast<std::int16_t>(y % 2 ? 100 : 2000);
  int32_t checks[2] = {1, 1};
  FILTER filter{};
  filter.check_count = 2;
  filter.check_values = checks;
  const Lines first = run_mode(deinterlace_odd_proc, filter, g, g, 0);
  Frame other_margins = g;
  for (int y = -4; y < 8; ++y) {
    other_margins.yc(y)[-3] = -555;
    other_margins.yc(y)[9] = 777;
  }
  Frame image(3, 4), work(3, 4);
  EXPECT_EQ(run_mode(deinterlace_odd_proc, filter, other_margins, other_margins, 0), first);
  // Line 1, element 0: g = 100, up = down = 2000, M = 2000, D0 = |100 - 2000|' = 1899; every
  // neighbour on the kept lines: same component 2000 (left: itself, right: pixel 1 = 0).
  // pick(2000) = 2000 (1899 > 1899 is false); pick(0) = 0 (|100|' = 100).
  // ((2000 + 2000 + 0 + 0) >> 1 + 2000 + 2000) >> 2 = 6000 >> 2 = 1500.
  FakeSourceHost host;
  host.set_source(1, g);
  filter.services = host.services();
  FILTER_FRAME_INFO fi{};
  fi.image = static_cast<YC48_PIXEL*>(image.origin());
  fi.work_image = static_cast<YC48_PIXEL*>(work.origin());
  fi.width = 3;
  fi.height = 4;
  fi.frame_index = 1;
  fi.pixel_size = 6;
  fi.line_bytes = static_cast<int32_t>(g.shape().stride);
  deinterlace_odd_proc(&filter, &fi);
  EXPECT_EQ(image.yc(1)[0], 1500);
}

// Without a source frame the modes deliver black rather than stale pixels.
TEST(DeinterlaceModes, MissingSourceGivesBlack) {
  for (FILTER_PROC_FUNC proc : {deinterlace_none_proc, deinterlace_odd_proc, deinterlace_even_proc,
                                deinterlace_double_proc, deinterlace_auto_proc, deinterlace_auto24_proc}) {
    FakeSourceHost host;
    FILTER filter{};
    filter.services = host.services();
    Frame image(4, 4), work(4, 4);
    image.set_lines(Lines{9, 9, 9, 9});
    FILTER_FRAME_INFO fi{};
    fi.image = static_cast<YC48_PIXEL*>(image.origin());
    fi.work_image = static_cast<YC48_PIXEL*>(work.origin());
    fi.width = 4;
    fi.height = 4;
    fi.pixel_size = 6;
    fi.line_bytes = static_cast<int32_t>(image.shape().stride);
    proc(&filter, &fi);
    EXPECT_EQ(line_values(image), (Lines{0, 0, 0, 0}));
  }
}

}  // namespace
}  // namespace zenfir::test

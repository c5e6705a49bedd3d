#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/fps_list.h"

namespace zenfir {
namespace {

// "" stands for the no-conversion entry in the expectations.
struct Expected {
  int32_t rate;
  int32_t scale;
  std::string label;
};
const Expected kKeep{0, 0, "fps変換無し"};

struct ListCase {
  std::string text;
  std::vector<Expected> entries;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FpsListParse : public ::testing::TestWithParam<ListCase> {};

TEST_P(FpsListParse, GivesTheEntriesInOrder) {
  const auto list = parse_fps_list(GetParam().text);
  const auto& expected = GetParam().entries;
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].rate, expected[i].rate) << "entry " << i;
    EXPECT_EQ(list[i].scale, expected[i].scale) << "entry " << i;
    EXPECT_EQ(list[i].label, expected[i].label) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FpsListParse,
    ::testing::Values(
        ListCase{"30,*", {{300000, 10000, "30fps"}, kKeep}},
        ListCase{"29.97", {kKeep, {299700, 10000, "29.97fps"}}},
        // Only four decimals count; the rest is read and ignored.
        ListCase{"23.97600", {kKeep, {239760, 10000, "23.976fps"}}},
        ListCase{"29.97003", {kKeep, {299700, 10000, "29.97fps"}}},
        ListCase{"30000/1001", {kKeep, {30000, 1001, "29.97fps"}}},
        ListCase{"24000/1001;60000/1001", {kKeep, {24000, 1001, "23.976fps"}, {60000, 1001, "59.94fps"}}},
        // Blanks around items and after "." and "/" are skipped.
        ListCase{" 30 , 29. 97 ; 30000/ 1001 ", {kKeep, {300000, 10000, "30fps"}, {299700, 10000, "29.97fps"},
                                               {30000, 1001, "29.97fps"}}},
        // Junk ends the list: a plain number before it is lost, a "." or "/" entry is kept.
        ListCase{"abc", {kKeep}},
        ListCase{"30,x,25", {kKeep, {300000, 10000, "30fps"}}},
        ListCase{"30x,25", {kKeep}},
        ListCase{"29.97x,30", {kKeep, {299700, 10000, "29.97fps"}}},
        ListCase{"25/1 junk", {kKeep, {25, 1, "25fps"}}},
        ListCase{"", {kKeep}},
        // A zero denominator or a zero rate offers nothing usable: skipped, reading goes on.
        ListCase{"30/0,25", {kKeep, {250000, 10000, "25fps"}}},
        ListCase{"30/,25", {kKeep, {250000, 10000, "25fps"}}},
        ListCase{"/0", {kKeep}},
        ListCase{"0,0/5,0.0,24", {kKeep, {240000, 10000, "24fps"}}},
        // Too large for 32 bits.
        ListCase{"999999999999,5000000000/1,15", {kKeep, {150000, 10000, "15fps"}}},
        // The last "*" places the no-conversion entry.
        ListCase{"30,*,25,*,24", {{300000, 10000, "30fps"}, {250000, 10000, "25fps"}, kKeep, {240000, 10000, "24fps"}}},
        ListCase{"30,25,*", {{300000, 10000, "30fps"}, {250000, 10000, "25fps"}, kKeep}}));

TEST(FpsList, DefaultListLabels) {
  const auto list = parse_fps_list("*,30000/1001,24000/1001,60000/1001,60,50,30,25,24,20,15,12,10,8,6,5,4,3,2,1");
  std::vector<std::string> labels;
  for (const auto& entry : list) labels.push_back(entry.label);
  const std::vector<std::string> expected{"fps変換無し", "29.97fps", "23.976fps", "59.94fps", "60fps", "50fps",
                                          "30fps", "25fps", "24fps", "20fps", "15fps", "12fps", "10fps",
                                          "8fps", "6fps", "5fps", "4fps", "3fps", "2fps", "1fps"};
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(no_conversion_index(list), 0);
  // The program's list before any setting is read is this one.
  EXPECT_EQ(frame_rate_list(), list);
}

TEST(FpsList, SixtyThreeEntriesAreReadAndTheRestIgnored) {
  std::string text;
  for (int i = 1; i <= 70; ++i) text += std::to_string(i) + ",";
  text += "*";
  const auto list = parse_fps_list(text);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kMaxFrameRateEntries));
  // The "*" came after the 63rd entry: never read, so the no-conversion entry leads.
  EXPECT_EQ(no_conversion_index(list), 0);
  EXPECT_EQ(list[1].label, "1fps");
  EXPECT_EQ(list.back().label, "63fps");

  // Skipped entries do not use up places.
  std::string with_zeros;
  for (int i = 1; i <= 63; ++i) with_zeros += "0/0," + std::to_string(i) + ",";
  EXPECT_EQ(parse_fps_list(with_zeros).size(), static_cast<std::size_t>(kMaxFrameRateEntries));
}

TEST(FpsList, Labels) {
  struct Case {
    int32_t rate, scale;
    const char* label;
  };
  for (const Case& c : {Case{30000, 1001, "29.97fps"}, Case{24000, 1001, "23.976fps"}, Case{25, 1, "25fps"},
                        Case{2997, 100, "29.97fps"}, Case{1, 3, "0.3333fps"}, Case{125, 10, "12.5fps"},
                        Case{2147483647, 1, "2147483647fps"}, Case{5, 0, ""}})
    EXPECT_EQ(frame_rate_label(c.rate, c.scale), c.label) << c.rate << "/" << c.scale;
}

TEST(FpsList, RebuildingTheProgramList) {
  build_frame_rate_list("30,*");
  EXPECT_EQ(frame_rate_list().size(), 2u);
  EXPECT_EQ(no_conversion_index(frame_rate_list()), 1);
  build_frame_rate_list("*,30000/1001,24000/1001,60000/1001,60,50,30,25,24,20,15,12,10,8,6,5,4,3,2,1");
  EXPECT_EQ(frame_rate_list().size(), 20u);
}

}  // namespace
}  // namespace zenfir

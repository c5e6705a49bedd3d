/*
 * Exercises the functions that reorder a vector of filter records, then checks that an order
 * applied to the chain decides what a real run does. The vector comes from order_entries, which
 * needs start() to have registered the filters. The functions change it in place, and apply_order
 * carries the result over to the chain.
 */
#include "chain_fixture.h"
#include "filter/chain_order.h"

namespace zenfir::test {
namespace {

using ChainOrder = ChainFixture;

std::vector<std::string> names(const std::vector<FilterRecord*>& entries) {
  std::vector<std::string> out;
  for (const FilterRecord* f : entries) out.emplace_back(FilterTable::name(*f));
  return out;
}

TEST_F(ChainOrder, ResetPutsVolumeMaximizeFirstAndColourCorrectionLast) {
  start({});
  auto audio = order_entries(ChainKind::audio);
  // Reversed before the reset, so the expected ends cannot come from an order that was right
  // already.
  std::reverse(audio.begin(), audio.end());
  order_reset(audio);
  EXPECT_EQ(names(audio).front(), "音量の最大化");
  auto video = order_entries(ChainKind::video);
  std::reverse(video.begin(), video.end());
  order_reset(video);
  const auto v = names(video);
  EXPECT_EQ(v.front(), "ノイズ除去(時間軸)フィルタ");
  EXPECT_EQ(std::vector<std::string>(v.end() - 2, v.end()), (std::vector<std::string>{"色調補正", "拡張色調補正"}));
}

TEST_F(ChainOrder, MovesAndDragsKeepEveryEntry) {
  start({fake("A"), fake("B"), fake("C"), fake("D")}, false);
  auto entries = order_entries(ChainKind::video);
  ASSERT_EQ(names(entries), (std::vector<std::string>{"A", "B", "C", "D"}));
  struct Case {
    const char* what;
    std::function<void(std::vector<FilterRecord*>&)> op;
    std::vector<std::string> expected;
  };
  // A move updates the index to follow its entry, here 2 to 1. A drag takes the entry out and puts
  // it at the target index, so 0 to 2 turns A B C D into B C A D.
  const std::vector<Case> cases{
      {"up", [](auto& e) { int s = 2; order_move_up(e, s); EXPECT_EQ(s, 1); }, {"A", "C", "B", "D"}},
      {"up first", [](auto& e) { int s = 0; order_move_up(e, s); }, {"A", "B", "C", "D"}},
      {"down last", [](auto& e) { int s = 3; order_move_down(e, s); }, {"A", "B", "C", "D"}},
      {"down none", [](auto& e) { int s = -1; order_move_down(e, s); }, {"A", "B", "C", "D"}},
      {"drag down", [](auto& e) { order_drag(e, 0, 2); }, {"B", "C", "A", "D"}},
      {"drag up", [](auto& e) { order_drag(e, 3, 1); }, {"A", "D", "B", "C"}},
      {"drag outside", [](auto& e) { order_drag(e, 0, 9); }, {"A", "B", "C", "D"}},
  };
  for (const Case& c : cases) {
    auto copy = entries;
    c.op(copy);
    EXPECT_EQ(names(copy), c.expected) << c.what;
  }
  order_drag(entries, 3, 0);
  apply_order(entries, filter_chain());
  call_log().clear();
  run(0);
  EXPECT_EQ(log_text(), "D@0 A@0 B@0 C@0");
}

}  // namespace
}  // namespace zenfir::test

/*
 * Checks that joined filter blocks split back into the same list and that the splitter keeps only
 * what came before the first damage.
 */
#include <gtest/gtest.h>

#include "edit/project_filter_blocks.h"

namespace zenfir {
namespace {

std::vector<std::byte> bytes_of(std::string_view text) {
  const auto b = std::as_bytes(std::span(text.data(), text.size()));
  return {b.begin(), b.end()};
}

TEST(FilterBlockHandOver, JoinedBlocksSplitBackAndDamageStopsTheList) {
  // The second block has no data, so an empty payload has to survive the round trip too.
  const std::vector<ProjectFilterBlock> blocks = {{"one", bytes_of("data")}, {"two", {}}, {"<sub>three", bytes_of("x")}};
  std::vector<std::byte> plain;
  for (const auto& block : blocks) {
    const auto joined = join_filter_block(block);
    plain.insert(plain.end(), joined.begin(), joined.end());
  }
  EXPECT_EQ(split_filter_blocks(plain), blocks);
  // Cut inside the last block: the complete ones are kept.
  EXPECT_EQ(split_filter_blocks(std::span(plain).first(plain.size() - 1)),
            (std::vector<ProjectFilterBlock>{blocks[0], blocks[1]}));
  // Sound blocks follow the bad bytes, yet none is returned: the splitter does not search ahead.
  std::vector<std::byte> garbage = bytes_of("not a block");
  garbage.insert(garbage.end(), plain.begin(), plain.end());
  EXPECT_TRUE(split_filter_blocks(garbage).empty());
}

}  // namespace
}  // namespace zenfir

// The kernel checker finds what it is there to find: a variant that differs from the plain
// one, writes beside its row, changes its input, reads outside its row, depends on its rows'
// alignment or gives another result; and a correct variant passes, using the room it declares.

#include "support/kernel_check.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zenfir::test {
namespace {

// out = in + 1, byte by byte.
void plain_add_one(const KernelCall& c) {
  for (int i = 0; i < c.width; ++i) c.out[0][i] = static_cast<std::uint8_t>(c.in[0][i] + 1);
}

KernelCase add_one_case(KernelVariant second, std::size_t room = 0) {
  return {"add one",
          [room](int w) {
            const RowSpec row{.bytes = static_cast<std::size_t>(w), .room = room};
            return RowLayout{{row}, {row}};
          },
          {{"plain", &plain_add_one}, std::move(second)},
          {}};
}

// The failure messages the checker reports for a case (caught, so this test does not fail).
std::vector<std::string> failures_of(const KernelCase& c) {
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                       &results);
    check_kernel(c);
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i) messages.emplace_back(results.GetTestPartResult(i).message());
  return messages;
}

// The checker reported failures, the first of them containing `text`.
testing::AssertionResult reports(const KernelCase& c, const std::string& text) {
  const auto messages = failures_of(c);
  if (messages.empty()) return testing::AssertionFailure() << "no failure reported";
  if (messages.front().find(text) == std::string::npos)
    return testing::AssertionFailure() << "the first failure does not say \"" << text << "\": " << messages.front();
  return testing::AssertionSuccess() << messages.front();
}

TEST(KernelCheck, AnEqualVariantPasses) {
  EXPECT_TRUE(failures_of(add_one_case({"copy", &plain_add_one})).empty());
}

TEST(KernelCheck, AVariantThatDiffersInItsLastPixelFails) {
  const auto wrong = [](const KernelCall& c) {
    plain_add_one(c);
    if (c.width > 40) c.out[0][c.width - 1] ^= 1;
  };
  EXPECT_TRUE(reports(add_one_case({"wrong", wrong}), "differs from plain"));
}

TEST(KernelCheck, AVariantThatDiffersOnlyAtTheExtremesFails) {
  const auto wrong = [](const KernelCall& c) {
    plain_add_one(c);
    for (int i = 0; i < c.width; ++i)
      if (c.in[0][i] == 255) c.out[0][i] = 255;  // saturates where the plain one wraps
  };
  EXPECT_TRUE(reports(add_one_case({"saturating", wrong}), "maximum values"));
}

TEST(KernelCheck, WritingPastTheRowFails) {
  const auto beyond = [](const KernelCall& c) {
    plain_add_one(c);
    c.out[0][c.width] = 0;
  };
  EXPECT_TRUE(reports(add_one_case({"beyond", beyond}), "written at byte"));
}

TEST(KernelCheck, WritingInsideTheDeclaredRoomPasses) {
  const auto room = [](const KernelCall& c) {
    plain_add_one(c);
    std::memset(c.out[0] + c.width, 0, 4);
  };
  EXPECT_TRUE(failures_of(add_one_case({"room", room}, 4)).empty());
}

TEST(KernelCheck, ChangingTheInputFails) {
  const auto changes = [](const KernelCall& c) {
    plain_add_one(c);
    const_cast<std::uint8_t*>(c.in[0])[0] ^= 0x80;
  };
  EXPECT_TRUE(reports(add_one_case({"changes", changes}), "input row 0 was changed"));
}

TEST(KernelCheck, AVariantThatOnlyWorksOnAlignedRowsFails) {
  const auto aligned_only = [](const KernelCall& c) {
    plain_add_one(c);
    if (reinterpret_cast<std::uintptr_t>(c.in[0]) % 16 == 5) c.out[0][0] = 0;
  };
  EXPECT_TRUE(reports(add_one_case({"aligned only", aligned_only}), "differs from plain"));
}

TEST(KernelCheck, ADifferentResultFails) {
  KernelCase c{"count",
               [](int w) { return RowLayout{{{.bytes = static_cast<std::size_t>(w)}}, {}}; },
               {{"plain", [](const KernelCall& x) { x.result->assign(1, static_cast<std::uint8_t>(x.width)); }},
                {"off by one", [](const KernelCall& x) { x.result->assign(1, static_cast<std::uint8_t>(x.width + (x.width > 64))); }}},
               {}};
  EXPECT_TRUE(reports(c, "the result differs"));
}

TEST(KernelCheckDeathTest, ReadingPastTheRowFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto reads_on = [](const KernelCall& c) {
    plain_add_one(c);
    volatile std::uint8_t sink = c.in[0][c.width];  // one byte past the row
    (void)sink;
  };
  EXPECT_DEATH(check_kernel(add_one_case({"reads on", reads_on})), "");
}

TEST(KernelCheckDeathTest, ReadingBeforeTheRowFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto reads_before = [](const KernelCall& c) {
    plain_add_one(c);
    volatile std::uint8_t sink = *(c.in[0] - 1);
    (void)sink;
  };
  EXPECT_DEATH(check_kernel(add_one_case({"reads before", reads_before})), "");
}

}  // namespace
}  // namespace zenfir::test

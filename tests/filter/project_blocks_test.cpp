/*
 * Checks how per-filter project data is written to and read back from one byte stream, using two
 * fake filters, Alpha and Bravo. The fixture registers them with the callbacks below: save writes
 * the start of the filter's own name, and load appends "name:data" to a list that the tests
 * compare. That list and the saved size are function statics shared by the callbacks and the
 * tests, so SetUp resets both. Foreign and damaged input is assembled by hand with block().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/filter_project.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filters/builtin_list.h"

namespace zenfir::test {
namespace {

std::vector<std::string>& loaded() {
  static std::vector<std::string> blocks;
  return blocks;
}

int32_t& save_size() {
  static int32_t size = 5;
  return size;
}

// Called twice for a block: with null data it only reports the size, then it fills a buffer of
// that size. The bytes are copied from the filter name, so the size must not exceed the name plus
// its zero, which is 6 for "Alpha".
ZF_BOOL ZF_API save(FILTER* fp, ZF_EDIT, void* data, int32_t* size) {
  if (!data) {
    *size = save_size();
    return ZF_TRUE;
  }
  std::memcpy(data, fp->filter_name, static_cast<std::size_t>(*size));
  return ZF_TRUE;
}

ZF_BOOL ZF_API load(FILTER* fp, ZF_EDIT, void* data, int32_t size) {
  loaded().push_back(std::string(fp->filter_name) + ":" + std::string(static_cast<const char*>(data), size));
  return ZF_TRUE;
}

class ProjectBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Alpha", "Bravo"}) {
      FILTER f{};
      f.filter_name = name;
      f.func_project_save = save;
      f.func_project_load = load;
      filters_.push_back(f);
    }
    RegistryOptions options;
    options.load_plugins = false;
    options.register_builtins = false;
    // The registry gets pointers into filters_, so they are taken only after the vector has
    // stopped growing; an earlier push_back could move the elements.
    for (const FILTER& f : filters_) options.extra_filters.push_back(&f);
    register_filters(options);
    loaded().clear();
    save_size() = 5;
  }
  void TearDown() override { shutdown_filters(); }
  std::vector<FILTER> filters_;
};

std::vector<std::byte> bytes_of(std::string_view text) {
  const auto* p = reinterpret_cast<const std::byte*>(text.data());
  return {p, p + text.size()};
}

// Lowest byte first, whatever the machine: 0x01020304 becomes 04 03 02 01.
void put(std::vector<std::byte>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
}

// Both lengths are written as given and not derived from the texts, so a case can declare a length
// that its bytes do not match.
std::vector<std::byte> block(uint32_t name_length, std::string_view name, uint32_t data_size, std::string_view data) {
  auto out = bytes_of(std::string_view(kFilterProjectTag, kFilterProjectTagBytes));
  put(out, name_length);
  auto n = bytes_of(name);
  out.insert(out.end(), n.begin(), n.end());
  put(out, data_size);
  auto d = bytes_of(data);
  out.insert(out.end(), d.begin(), d.end());
  return out;
}

TEST_F(ProjectBlocks, RoundTripHandsEachBlockToItsFilter) {
  const auto blocks = save_filter_project_blocks(nullptr);
  // Each block has an 18-byte tag, a 4-byte name length, 6 bytes of name with its zero, a 4-byte
  // data size and 5 bytes of data: 37, so 74 for both.
  EXPECT_EQ(blocks.size(), 2 * (18 + 4 + 6 + 4 + 5));
  auto with_tail = blocks;
  with_tail.push_back(std::byte{'X'});  // what follows the blocks is not read
  const auto result = load_filter_project_blocks(with_tail, nullptr);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.consumed, blocks.size());
  EXPECT_EQ(loaded(), (std::vector<std::string>{"Alpha:Alpha", "Bravo:Bravo"}));
}

TEST_F(ProjectBlocks, SizeZeroStoresNothing) {
  save_size() = 0;
  EXPECT_TRUE(save_filter_project_blocks(nullptr).empty());
}

TEST_F(ProjectBlocks, BlockOfAnUnknownFilterIsSkipped) {
  auto bytes = block(6, std::string("Other\0", 6), 3, "abc");
  auto second = block(6, std::string("Bravo\0", 6), 2, "xy");
  bytes.insert(bytes.end(), second.begin(), second.end());
  const auto result = load_filter_project_blocks(bytes, nullptr);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.delivered, 1);
  EXPECT_EQ(loaded(), (std::vector<std::string>{"Bravo:xy"}));
}

TEST_F(ProjectBlocks, DamagedBlocksAreRefusedBeforeAllocation) {
  struct Case {
    const char* what;
    std::vector<std::byte> bytes;
  };
  std::string long_name(300, 'a');
  long_name.back() = '\0';
  // A data size of 0xFFFFFFF0 added to the 32 bytes before the data wraps to 16 in 32-bit
  // arithmetic, which would look as if it lay inside the file.
  std::vector<Case> cases{
      {"name length 0", block(0, "", 0, "")},
      {"name longer than 256", block(300, long_name, 0, "")},
      {"name without its zero", block(5, "Alpha", 0, "")},
      {"name length beyond the end", block(0x7FFFFFFF, "Alpha", 0, "")},
      {"data beyond the end", block(6, std::string("Alpha\0", 6), 0xFFFFFFF0u, "abc")},
      {"data size cut off", [] {
         // With no data the block ends in its size field, so this leaves two of that field's four
         // bytes.
         auto b = block(6, std::string("Alpha\0", 6), 0, "");
         b.resize(b.size() - 2);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    loaded().clear();
    const auto result = load_filter_project_blocks(c.bytes, nullptr);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_FALSE(result.error.empty()) << c.what;
    EXPECT_TRUE(loaded().empty()) << c.what;
  }
}

}  // namespace
}  // namespace zenfir::test

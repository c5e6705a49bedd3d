/*
 * Builds filter configuration files in memory, parses them with FilterConfigView and checks what
 * resolve_filter_settings makes of them. A FilterConfigRecord is what gets stored, a
 * FilterConfigShape is what a filter expects now, and resolving brings the two together with a
 * default chain position from the caller. The helpers at the top write and read raw little-endian
 * words, so the layout can be checked, and damaged files made, without relying on the encoder.
 */
#include "edit/filter_config_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edit/filter_config_file_resolve.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {
namespace {

using Bytes = std::vector<std::byte>;

void put_u32(Bytes& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::byte>((v >> (8 * k)) & 0xFF));
}
// With nul false the terminator is left out, which lets a test build a key that runs on into
// whatever follows it.
void put_text(Bytes& out, std::string_view text, bool nul = true) {
  for (char c : text) out.push_back(static_cast<std::byte>(c));
  if (nul) out.push_back(std::byte{0});
}
Bytes header() {
  Bytes out;
  put_text(out, kFilterConfigHeader);
  return out;
}
uint32_t get_u32(const Bytes& b, std::size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(b[at + k]);
  return v;
}

// Tracks count up from 100 and checks are {1, 0}, while sharpen_shape gives the same key negative
// track defaults and checks {0, 1}. No stored track or check equals its default, so a result shows
// which side it came from.
FilterConfigRecord sharpen_record(int track_count) {
  FilterConfigRecord r;
  r.key = "シャープフィルタ";
  r.flags = FF_ACTIVE | 0x40;  // other bits of the flags word are stored but never read back
  r.chain_position = 7;
  for (int i = 0; i < track_count; ++i) r.tracks.push_back(100 + i);
  r.checks = {1, 0};
  return r;
}

FilterConfigShape sharpen_shape(int track_count) {
  FilterConfigShape s;
  s.key = "シャープフィルタ";
  s.chainable = true;
  for (int i = 0; i < track_count; ++i) s.track_defaults.push_back(-(i + 1));
  s.check_defaults = {0, 1};
  return s;
}

TEST(FilterConfigFile, EncodesTheDocumentedLayout) {
  FilterConfigRecord r;
  r.key = "ab";
  r.flags = 1;
  r.chain_position = 3;
  r.tracks = {5};
  r.checks = {};
  r.extra = Bytes{std::byte{9}, std::byte{8}};
  const std::vector<FilterConfigRecord> records{r};
  const Bytes file = encode_filter_config(records);
  // 36 header bytes, 4 for the record size, 3 for "ab" and its NUL, 4 for the item count and five
  // 4-byte item sizes; then flags 4, position 4, one track 4, no checks and 2 extra bytes. That
  // makes 81.
  ASSERT_EQ(file.size(), 36u + 4 + 3 + 4 + 5 * 4 + 4 + 4 + 4 + 0 + 2);
  EXPECT_EQ(std::memcmp(file.data(), "Zenfir FilterConfigFile version 0.1", 36), 0);  // text and its NUL
  EXPECT_EQ(get_u32(file, 36), file.size() - 36);  // record size, this word included
  EXPECT_EQ(std::memcmp(file.data() + 40, "ab", 3), 0);
  EXPECT_EQ(get_u32(file, 43), 5u);  // item count
  // An empty check list still has its size word, here 0, so the items keep their order: flags,
  // position, tracks, checks, extra block. The extra block follows the track directly at offset
  // 79.
  const uint32_t sizes[] = {4, 4, 4, 0, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get_u32(file, 47 + 4 * i), sizes[i]);
  EXPECT_EQ(get_u32(file, 67), 1u);
  EXPECT_EQ(get_u32(file, 71), 3u);
  EXPECT_EQ(get_u32(file, 75), 5u);
  EXPECT_EQ(file[79], std::byte{9});
  EXPECT_EQ(file[80], std::byte{8});
}

TEST(FilterConfigFile, RoundTripsEveryItem) {
  std::vector<FilterConfigRecord> records{sharpen_record(3)};
  // The second record differs in length from the first, so it is found only if the walk steps on
  // by the first one's exact size.
  FilterConfigRecord clip;
  clip.key = "<abc>Foo";
  clip.chain_position = 127;
  clip.tracks = {1, 2, 3, 4};
  clip.checks = {-1};
  clip.extra = Bytes(40, std::byte{0x5A});
  records.push_back(clip);
  const Bytes file = encode_filter_config(records);
  const FilterConfigView view = FilterConfigView::parse(file);
  ASSERT_TRUE(view.has_header());
  ASSERT_EQ(view.entries().size(), 2u);
  const FilterConfigEntry* foo = view.find("<abc>Foo");
  ASSERT_NE(foo, nullptr);
  ASSERT_TRUE(foo->well_formed);
  ASSERT_EQ(foo->items.size(), 5u);
  EXPECT_EQ(config_item_i32_array(foo->items[2]), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(config_item_i32_array(foo->items[3]), (std::vector<int32_t>{-1}));
  EXPECT_EQ(foo->items[4].size(), 40u);
  EXPECT_EQ(view.find("Foo"), nullptr);  // the folder key is a different filter
}

// The case of a filter that gained a slider since the file was written.
TEST(FilterConfigFile, ThreeTracksWrittenFourRead) {
  const std::vector<FilterConfigRecord> records{sharpen_record(3)};
  const Bytes file = encode_filter_config(records);
  const FilterConfigView view = FilterConfigView::parse(file);
  // Three stored tracks are 12 bytes where four need 16, and a block of another size is dropped as
  // a whole instead of being filled up. The last argument is the default chain position; the
  // stored 7 is in range and replaces the 2.
  const FilterConfigSettings s = resolve_filter_settings(view, sharpen_shape(4), 2);
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.chain_position, 7);
  EXPECT_EQ(s.tracks, (std::vector<int32_t>{-1, -2, -3, -4}));  // all four take their defaults
  EXPECT_EQ(s.checks, (std::vector<int32_t>{1, 0}));            // still read
  // And the same file read with three tracks takes them.
  EXPECT_EQ(resolve_filter_settings(view, sharpen_shape(3), 2).tracks, (std::vector<int32_t>{100, 101, 102}));
}

// The two mismatches differ in reach: a wrong number of items discards the whole record, while a
// wrong size of the extra block costs only that block.
TEST(FilterConfigFile, ItemCountOrExtraSizeMismatch) {
  FilterConfigRecord r = sharpen_record(2);
  r.extra = Bytes(8, std::byte{1});
  const std::vector<FilterConfigRecord> records{r};
  const Bytes file = encode_filter_config(records);
  const FilterConfigView view = FilterConfigView::parse(file);

  // The filter has no FF_EXTRA_DATA: 5 items where 4 are expected -> every item defaults.
  FilterConfigShape plain = sharpen_shape(2);
  const FilterConfigSettings a = resolve_filter_settings(view, plain, 4);
  EXPECT_FALSE(a.active);
  EXPECT_EQ(a.chain_position, 4);
  EXPECT_EQ(a.tracks, plain.track_defaults);
  EXPECT_EQ(a.checks, plain.check_defaults);

  // With FF_EXTRA_DATA but a block of another size: only the block defaults.
  FilterConfigShape extra = sharpen_shape(2);
  // The flag raises the expected item count to 5, which now matches, so flags, position, tracks
  // and checks are read again. Only the extra block fails, with 8 bytes stored against 12
  // expected.
  extra.flags = FF_EXTRA_DATA;
  extra.extra_size = 12;
  extra.extra_defaults = Bytes(12, std::byte{7});
  const FilterConfigSettings b = resolve_filter_settings(view, extra, 4);
  EXPECT_TRUE(b.active);
  EXPECT_EQ(b.tracks, (std::vector<int32_t>{100, 101}));
  EXPECT_EQ(b.extra, Bytes(12, std::byte{7}));
  // The right size is taken.
  extra.extra_size = 8;
  EXPECT_EQ(resolve_filter_settings(view, extra, 4).extra, Bytes(8, std::byte{1}));
  // Without defaults a block of the wrong size leaves the filter's block alone.
  extra.extra_size = 12;
  // With no defaults there is nothing to put in place of the refused block, so extra stays
  // nullopt.
  extra.extra_defaults.reset();
  EXPECT_FALSE(resolve_filter_settings(view, extra, 4).extra.has_value());
}

TEST(FilterConfigFile, FlagsPositionsAndPushButtons) {
  struct Case {
    const char* what;
    uint32_t shape_flags;
    bool chainable;
    uint32_t stored_flags;
    int32_t stored_position;
    bool active;
    int32_t position;
  };
  // The default position passed below is 3, so a 3 in the last column means that the stored one
  // was refused. Positions 0 to 127 are accepted, and a filter outside the chain gets
  // kConfigNotInChain although 9 is stored. 0xFFFFFFFE sets every flag bit except bit 0 and still
  // reads as inactive.
  const Case cases[] = {
      {"inactive stays off", 0, true, 0, 9, false, 9},
      {"only bit 0 counts", 0, true, 0xFFFFFFFE, 9, false, 9},
      {"always-on is forced on", FF_ALWAYS_ON, true, 0, 9, true, 9},
      {"not chainable gets -1", 0, false, 1, 9, true, kConfigNotInChain},
      {"negative position takes the default", 0, true, 1, -5, true, 3},
      {"position beyond 127 takes the default", 0, true, 1, 128, true, 3},
      {"127 is kept", 0, true, 1, 127, true, 127},
      {"0 is kept", 0, true, 1, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilterConfigRecord r;
    r.key = "f";
    r.flags = c.stored_flags;
    r.chain_position = c.stored_position;
    r.checks = {1, 1};
    const std::vector<FilterConfigRecord> records{r};
    const Bytes file = encode_filter_config(records);
    FilterConfigShape shape;
    shape.key = "f";
    shape.flags = c.shape_flags;
    shape.chainable = c.chainable;
    // The default of -1 beats the stored value: the record holds {1, 1} and the result is {1, -1}.
    shape.check_defaults = {0, -1};  // the second check is a push button
    const FilterConfigSettings s = resolve_filter_settings(FilterConfigView::parse(file), shape, 3);
    EXPECT_EQ(s.active, c.active);
    EXPECT_EQ(s.chain_position, c.position);
    EXPECT_EQ(s.checks, (std::vector<int32_t>{1, -1}));
  }
}

// The counter starts at 1 and moves only for chainable filters with neither flag, so shapes 0, 4
// and 5 get 1, 2 and 3. The fixed places 0 and 127 use up no number.
TEST(FilterConfigFile, DefaultChainPositions) {
  std::vector<FilterConfigShape> shapes(6);
  shapes[0].chainable = true;                            // 1
  shapes[1].chainable = true, shapes[1].flags = FF_CHAIN_FIRST;  // 0
  shapes[2].chainable = false;                           // -1, counter does not move
  shapes[3].chainable = true, shapes[3].flags = FF_CHAIN_LAST;   // 127
  shapes[4].chainable = true;                            // 2
  shapes[5].chainable = true;                            // 3
  EXPECT_EQ(default_chain_positions(shapes), (std::vector<int32_t>{1, 0, -1, 127, 2, 3}));
  // An empty file gives every filter its defaults, positions included.
  const auto all = resolve_all_filter_settings(FilterConfigView::parse({}), shapes);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[3].chain_position, 127);
  EXPECT_EQ(all[5].chain_position, 3);
}

TEST(FilterConfigFile, FirstRecordOfAKeyWins) {
  // Both records are valid and differ only in their track, 100 against 55, so their order in the
  // file alone decides.
  FilterConfigRecord a = sharpen_record(1);
  FilterConfigRecord b = sharpen_record(1);
  b.tracks = {55};
  const std::vector<FilterConfigRecord> records{a, b};
  const Bytes file = encode_filter_config(records);
  EXPECT_EQ(resolve_filter_settings(FilterConfigView::parse(file), sharpen_shape(1), 1).tracks,
            (std::vector<int32_t>{100}));
}

// Damaged files: each is a valid file with a well-formed "good" record placed after (or
// before) the damage, so that the test shows exactly how far the walk goes.
TEST(FilterConfigFile, MalformedFiles) {
  FilterConfigRecord good_record;
  good_record.key = "good";
  good_record.flags = 1;
  good_record.chain_position = 5;
  const std::vector<FilterConfigRecord> good_list{good_record};
  const Bytes good_file = encode_filter_config(good_list);
  // Cuts off the 36 header bytes and leaves a bare record that can be placed behind any damage.
  const Bytes good(good_file.begin() + 36, good_file.end());

  // Builds a record whose size word is right, itself included, while its item count and item sizes
  // may lie. Nothing ties count to the number of sizes, or the sizes to the payload, so a case can
  // break one of them at a time.
  const auto record = [](std::string_view key, bool nul, uint32_t count, std::vector<uint32_t> sizes,
                         std::size_t payload) {
    Bytes body;
    put_text(body, key, nul);
    put_u32(body, count);
    for (uint32_t s : sizes) put_u32(body, s);
    body.insert(body.end(), payload, std::byte{0});
    Bytes out;
    put_u32(out, static_cast<uint32_t>(body.size() + 4));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  struct Case {
    const char* what;
    Bytes file;
    bool good_found;      // the record after the damage is still reached
    bool bad_well_formed; // how the damaged record itself is seen (when it is listed)
  };
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Four bytes of size word and seven of filling really are 11 bytes, so stepping over them would
  // land on the good record. That it isn't found shows that the small size itself stops the walk.
  Bytes tiny;
  put_u32(tiny, 11);
  tiny.insert(tiny.end(), 7, std::byte{'x'});
  // The key runs to the record's end; the next record's bytes would hold a NUL.
  Bytes unterminated;
  // 16 is the size word plus the 12 key bytes. The size is honest, so the walk can go on to the
  // next record.
  put_u32(unterminated, 16);
  put_text(unterminated, "badxxxxxxxxx", false);
  Bytes zero_size;
  // A walk that steps by this size would stay on the same spot for ever.
  put_u32(zero_size, 0);
  Bytes huge_size;
  // Added to a 32-bit offset, this size would wrap round and point one byte back.
  put_u32(huge_size, 0xFFFFFFFF);
  // Some numbers are picked to wrap in 32 bits: 0x40000000 items times 4 bytes per size word is
  // 2^32, which wraps to 0, and an item size of 0xFFFFFFF0 acts like -16. Sizes {4, 4} ask for 8
  // bytes of a 4-byte payload, while {4} in 12 bytes leaves 8 over and is accepted. In the last
  // two cases the good record comes first and the damage is a tail.
  const Case cases[] = {
      {"record size below 12 ends the walk", cat({header(), tiny, good}), false, false},
      {"record size 0 ends the walk", cat({header(), zero_size, good}), false, false},
      {"record size past the end ends the walk", cat({header(), huge_size, good}), false, false},
      {"key not terminated inside the record", cat({header(), unterminated, good}), true, false},
      {"item count beyond the record", cat({header(), record("bad", true, 0x40000000, {4}, 0), good}), true, false},
      {"item count that overflows 32-bit byte sizes", cat({header(), record("bad", true, 0xFFFFFFFF, {}, 0), good}),
       true, false},
      {"item size beyond the record", cat({header(), record("bad", true, 1, {0xFFFFFFF0}, 4), good}), true, false},
      {"items add up past the record", cat({header(), record("bad", true, 2, {4, 4}, 4), good}), true, false},
      {"padding after the items is fine", cat({header(), record("bad", true, 1, {4}, 12), good}), true, true},
      {"truncated final record", cat({header(), good, Bytes(good.begin(), good.begin() + 10)}), true, false},
      {"odd trailing bytes", cat({header(), good, Bytes(3, std::byte{1})}), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FilterConfigView view = FilterConfigView::parse(c.file);
    EXPECT_TRUE(view.has_header());
    const FilterConfigEntry* found = view.find("good");
    EXPECT_EQ(found != nullptr, c.good_found);
    if (found) {
      EXPECT_TRUE(found->well_formed);
    }
    if (const FilterConfigEntry* bad = view.find("bad")) {
      EXPECT_EQ(bad->well_formed, c.bad_well_formed);
    }
    // A damaged record of this filter's key gives it every default.
    FilterConfigShape shape;
    shape.key = "bad";
    shape.chainable = true;
    shape.track_defaults = {42};
    const FilterConfigSettings s = resolve_filter_settings(view, shape, 9);
    // These defaults hold both for a damaged record and for one that isn't listed at all. The
    // padded record is left out because it is well formed.
    if (!c.bad_well_formed) {
      EXPECT_FALSE(s.active);
      EXPECT_EQ(s.chain_position, 9);
      EXPECT_EQ(s.tracks, (std::vector<int32_t>{42}));
    }
  }
}

TEST(FilterConfigFile, ForeignOrShortHeaderIsAnEmptyFile) {
  const std::vector<FilterConfigRecord> records{sharpen_record(1)};
  Bytes file = encode_filter_config(records);
  // Offset 35 is the header's NUL and offset 34 the last digit of the version, so "0.1" becomes
  // "0.2" in the last case. In the last two cases the record behind the header is intact and still
  // must not be listed.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"header cut", Bytes(file.begin(), file.begin() + 35)},
      {"header without its NUL", [&] { Bytes b = file; b[35] = std::byte{'!'}; return b; }()},
      {"other version", [&] { Bytes b = file; b[34] = std::byte{'2'}; return b; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FilterConfigView view = FilterConfigView::parse(c.bytes);
    EXPECT_FALSE(view.has_header());
    EXPECT_TRUE(view.entries().empty());
  }
}

}  // namespace
}  // namespace zenfir

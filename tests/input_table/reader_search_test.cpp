// Choosing a reader: patterns, search order, the continue-after index, names, priorities
// from the settings and the table's limits.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_fixture.h"

namespace zenfir::test {
namespace {

using namespace std::string_literals;

// These cases fill in an entry by hand and ask accepts_name about a path as text, so no table,
// reader or file is involved.
TEST(ReaderPatterns, ExtensionsMatchAsTheSharedHelperSays) {
  struct Case {
    const char* path;
    const char* patterns;
    bool accepted;
  };
  // Matching ignores letter case and a space after a semicolon, looks at the last extension only,
  // and treats "*.*" as matching a name without any dot. An empty pattern list matches nothing.
  const Case cases[] = {
      {"/v/movie.AVI", "*.avi", true},
      {"/v/movie.avi", "*.AVI", true},
      {"/v/movie", "*.avi", false},
      {"/v/movie", "*.*", true},
      {"/a.b/c", "*.b", false},  // a dot in a folder is no extension
      {"/a.b/c", "*.*", true},
      {"/v/x.mp4", "*.avi;*.mp4", true},
      {"/v/x.mp4", "*.avi; *.MP4", true},
      {"/v/x.avi.txt", "*.avi", false},
      {"/v/x.avi", "", false},
  };
  for (const Case& c : cases) {
    InputReaderEntry entry;
    // The filter alternates descriptions and pattern lists, so the patterns under test must be the
    // second string.
    entry.filter = {"Files", c.patterns};
    EXPECT_EQ(entry.accepts_name(c.path), c.accepted) << c.path << " against " << c.patterns;
  }
  InputReaderEntry description_only;
  description_only.filter = {"*.avi"};  // a description without its pattern list matches nothing
  EXPECT_FALSE(description_only.accepts_name("/v/x.avi"));
}

// Four readers whose patterns overlap on purpose: an .avi file suits Alpha, Beta and Gamma, so the
// one that opens it shows the search order.
class ReaderSearch : public ReaderTableTest {
 protected:
  // Alpha "*.avi", Beta "*.*", Gamma "*.avi", Seq "*.seq" (by name only).
  std::vector<const BuiltinReader*> four() {
    // The s suffix keeps the NULs inside the filter. As a plain C string it would end at the first
    // one, leaving a description without patterns.
    return {fake_reader(0, {"Alpha", "Avi\0*.avi\0"s}), fake_reader(1, {"Beta", "All\0*.*\0"s}),
            fake_reader(2, {"Gamma", "Avi\0*.avi\0"s}),
            fake_reader(3, {"Seq", "Seq\0*.seq\0"s, INPUT_FLAG_VIDEO | INPUT_FLAG_BY_NAME_ONLY})};
  }
  // Reports which reader took the file, or "none". The slot is closed again before returning, so
  // calls in a row do not use up slots or leave open counts behind.
  std::string opened_by(ReaderTable& table, const std::string& path, int continue_after = -1,
                        const char* name = nullptr) {
    InputHandle* slot = table.open(path, continue_after, name);
    if (!slot) return "none";
    // The name is looked up while the slot is still open, because a closed slot no longer belongs
    // to a reader.
    std::string reader = table.reader_name(slot);
    table.close(slot);
    return reader;
  }
};

TEST_F(ReaderSearch, PrioritiesDefaultToTableOrderAndByNameOnlyGetsZero) {
  ReaderTable table;
  table.startup(config(four()));
  ASSERT_EQ(table.reader_count(), 4);
  EXPECT_EQ(table.reader(0).priority, 1);
  EXPECT_EQ(table.reader(1).priority, 2);
  EXPECT_EQ(table.reader(2).priority, 3);
  EXPECT_EQ(table.reader(3).priority, 0);
  EXPECT_TRUE(table.reader(0).table.flag & INPUT_FLAG_BUILTIN);
  EXPECT_EQ(fake_counters(0).inits, 1);
}

// continue_after is the table index of the reader to resume behind. For movie.avi, 0 passes over
// Alpha and finds Beta, 1 finds Gamma, and 2 leaves just Seq, whose pattern does not fit. With
// noext, 1 gives "none" because Gamma wants *.avi.
TEST_F(ReaderSearch, ContinueAfterSkipsEarlierReadersAndItself) {
  ReaderTable table;
  table.startup(config(four()));
  struct Case {
    const char* file;
    int continue_after;
    const char* expected;
  };
  const Case cases[] = {
      {"movie.AVI", -1, "Alpha"}, {"movie.avi", 0, "Beta"}, {"movie.avi", 1, "Gamma"},
      {"movie.avi", 2, "none"},   {"noext", -1, "Beta"},    {"noext", 1, "none"},
      {"a.seq", -1, "Beta"},  // "*.*" takes it: the sequence reader is never chosen by extension
  };
  for (const Case& c : cases)
    EXPECT_EQ(opened_by(table, media(c.file), c.continue_after), c.expected) << c.file << " after " << c.continue_after;
}

TEST_F(ReaderSearch, ARefusingReaderPassesTheFileOn) {
  auto readers = four();
  ReaderTable table;
  table.startup(config(readers));
  // Calling fake_reader again with number 0 changes the reader the table already holds, so Alpha
  // is registered as usual and refuses only when asked to open. The refusal must leave no trace in
  // the open counts.
  fake_reader(0, {"Alpha", "Avi\0*.avi\0"s, INPUT_FLAG_VIDEO, /*accept=*/false});
  EXPECT_EQ(opened_by(table, media("x.avi")), "Beta");
  EXPECT_EQ(fake_counters(0).opens, 0);
  EXPECT_EQ(table.reader(0).open_count, 0);
}

TEST_F(ReaderSearch, ANamedReaderIsTheOnlyOneTriedAndMayBeByNameOnly) {
  ReaderTable table;
  table.startup(config(four()));
  EXPECT_EQ(opened_by(table, media("a.seq"), -1, "Seq"), "Seq");
  EXPECT_EQ(opened_by(table, media("b.avi"), -1, "Gamma"), "Gamma");
  EXPECT_EQ(opened_by(table, media("c.avi"), -1, "gamma"), "none");  // names compare exactly
  EXPECT_EQ(opened_by(table, media("d.avi"), -1, "Seq"), "none");    // its patterns still count
}

TEST_F(ReaderSearch, SavedPrioritiesOrderTheSearchAndEqualOnesKeepTableOrder) {
  // Alpha 10 raises the counter: Beta's default becomes 10 too, Gamma's 11.
  ini_->set_int("Alpha", "priority", 10);
  ReaderTable table;
  table.startup(config(four()));
  EXPECT_EQ(table.reader(0).priority, 10);
  EXPECT_EQ(table.reader(1).priority, 10);
  EXPECT_EQ(table.reader(2).priority, 11);
  EXPECT_EQ(opened_by(table, media("x.avi")), "Alpha");
  // Beta shares priority 10 with Alpha but stands later in the table, so resuming behind Alpha
  // must still reach it. Skipping by priority value alone would lose it.
  EXPECT_EQ(opened_by(table, media("x.avi"), 0), "Beta");

  // The new priorities are set after shutdown, since shutdown would otherwise overwrite them with
  // the values the table holds.
  table.shutdown();  // writes 10, 10, 11 back
  ini_->set_int("Gamma", "priority", 0);
  ini_->set_int("Beta", "priority", 40);  // beyond the searched range: never chosen
  table.startup(config(four()));
  EXPECT_EQ(opened_by(table, media("y.avi")), "Gamma");
  // Resuming follows the search order, not the table index. The order is now Gamma (0), then Alpha
  // (10), so behind index 2 comes index 0, and behind Alpha nothing is left.
  EXPECT_EQ(opened_by(table, media("y.avi"), 2), "Alpha");
  EXPECT_EQ(opened_by(table, media("y.avi"), 0), "none");
}

// Square brackets delimit sections in a settings file, so "[Br] Reader" is stored as "Br Reader".
// A reader chosen by name only takes no part in the ordering, and no priority is written for it.
TEST_F(ReaderSearch, ShutdownWritesPrioritiesUnderCleanedSectionNames) {
  ReaderTable table;
  table.startup(config({fake_reader(0, {"[Br] Reader", "Avi\0*.avi\0"s}),
                        fake_reader(1, {"Seq", "Seq\0*.seq\0"s, INPUT_FLAG_BY_NAME_ONLY})}));
  table.set_priority(0, 7);
  table.shutdown();
  EXPECT_EQ(ini_->get_int("Br Reader", "priority", -1), 7);
  EXPECT_FALSE(ini_->find("Seq", "priority"));
  EXPECT_EQ(fake_counters(0).exits, 1);
}

TEST_F(ReaderSearch, TableHoldsThirtyTwoReadersAndOneHundredTwentyEightSlots) {
  std::vector<const BuiltinReader*> many;
  // More readers are offered than the table holds, and each accepts every file, so Reader 0 with
  // the lowest priority takes all the opens below.
  for (int i = 0; i < kFakeReaderCount; ++i) many.push_back(fake_reader(i, {"R" + std::to_string(i), "All\0*.*\0"s}));
  ReaderTable table;
  table.startup(config(many));
  EXPECT_EQ(table.reader_count(), kMaxInputReaders);
  EXPECT_EQ(table.reader(31).name, "R31");
  EXPECT_EQ(fake_counters(32).inits, 0);  // not registered, not started

  const std::string file = media("f.bin");
  std::vector<InputHandle*> open;
  for (int i = 0; i < kMaxInputSlots; ++i) {
    InputHandle* slot = table.open(file);
    ASSERT_NE(slot, nullptr) << i;
    open.push_back(slot);
  }
  EXPECT_EQ(table.open(file), nullptr);
  EXPECT_EQ(table.open_slot_count(), kMaxInputSlots);
  // Slot 17 is freed from the middle of a full table, so the next open has exactly one place to go
  // and must return the same address.
  table.close(open[17]);
  InputHandle* again = table.open(file);
  EXPECT_EQ(again, open[17]);  // the first free slot
  table.shutdown();
  // Reader 0 sees 129 closes: one for slot 17 above, and 128 from shutdown, which closes the slots
  // still open.
  EXPECT_EQ(fake_counters(0).closes, kMaxInputSlots + 1);
}

TEST_F(ReaderSearch, SlotsAreCheckedAndClosingTwiceCountsOnce) {
  ReaderTable table;
  table.startup(config(four()));
  InputHandle* slot = table.open(media("a.avi"));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(table.slot_reader_index(slot), 0);
  table.close(slot);
  // The second close must neither reach the reader again nor take the open count from 0 to -1.
  table.close(slot);
  EXPECT_EQ(table.reader(0).open_count, 0);
  EXPECT_EQ(fake_counters(0).closes, 1);
  // This handle is the test's own object and never came from open. The table has to recognise that
  // it is not one of its slots: get_info fails, close does nothing and no reader index is given.
  InputHandle stray{reinterpret_cast<void*>(16), 0};
  INPUT_FILE_INFO info{};
  EXPECT_FALSE(table.get_info(&stray, &info));
  table.close(&stray);
  EXPECT_EQ(table.slot_reader_index(&stray), -1);
  // A NUL in the path would open another file than the one asked for.
  EXPECT_EQ(table.open(media("b.avi") + std::string(1, '\0') + "x"), nullptr);
}

TEST_F(ReaderSearch, BuiltinReadersAreGivenTheCallersCapacity) {
  ReaderTable table;
  table.startup(config(four()));
  InputHandle* slot = table.open(media("a.avi"));
  ASSERT_NE(slot, nullptr);
  std::vector<std::byte> buffer(64);
  // The recorded capacity of 3 shows that the call reached the reader and that the reader itself
  // declined. Its frame takes 4 bytes, as the call with all 64 shows.
  EXPECT_EQ(table.read_video(slot, 3, buffer.data(), 3, 0, 0, 0), 0);
  EXPECT_EQ(fake_counters(0).last_capacity, 3u);
  EXPECT_EQ(table.read_video(slot, 3, buffer.data(), buffer.size(), 0, 0, 0), 4);
  EXPECT_EQ(fake_counters(0).last_capacity, 64u);
  EXPECT_EQ(table.read_audio(slot, 0, 10, buffer.data(), 40), 10);
  EXPECT_EQ(fake_counters(0).last_capacity, 40u);
  EXPECT_TRUE(table.is_keyframe(slot, 5));  // no keyframe entry: every frame is one
  EXPECT_EQ(table.get_audio_position(slot, 1234), 1234);
}

// A format may be 0 to 8192 bytes long: 8192 passes, while 8193 and negative sizes are refused. A
// null format pointer is accepted with size 0 but not with size 18. One bad format fails the whole
// call, even if the other is fine.
TEST_F(ReaderSearch, FormatsAreCheckedAndCopiedBeforeTheCallerSeesThem) {
  struct Case {
    int32_t video_size, audio_size;
    bool null_audio, accepted;
  };
  const Case cases[] = {
      {40, 18, false, true},   {8192, 8192, false, true}, {8193, 18, false, false}, {40, 9000, false, false},
      {-1, 18, false, false},  {40, -18, false, false},   {0, 0, true, true},       {40, 18, true, false},
      {20, 10, false, true},  // short formats are kept (the caller judges them) but padded
  };
  for (const Case& c : cases) {
    FakeSpec spec{"Alpha", "Avi\0*.avi\0"s};
    spec.video_format_size = c.video_size;
    spec.audio_format_size = c.audio_size;
    spec.null_audio_format = c.null_audio;
    ReaderTable table;
    table.startup(config({fake_reader(0, spec)}));
    InputHandle* slot = table.open(media("a.avi"));
    ASSERT_NE(slot, nullptr);
    INPUT_FILE_INFO info{};
    // A value the reader did not supply is put in first, so that the check for 0 after a refusal
    // proves the structure was cleared and not merely left alone.
    info.frame_count = 99;
    EXPECT_EQ(table.get_info(slot, &info), c.accepted) << c.video_size << " " << c.audio_size;
    if (!c.accepted) {
      EXPECT_EQ(info.frame_count, 0);  // zeroed, not half filled
      continue;
    }
    EXPECT_EQ(info.video_format_size, c.video_size);
    if (c.video_size > 0) {
      ASSERT_NE(info.video_format, nullptr);
      // biWidth occupies bytes 4 to 7 of the header, so a format must have at least 8 bytes to
      // carry it.
      EXPECT_EQ(info.video_format->biWidth, c.video_size >= 8 ? 8 : 0);
      // biClrImportant is the last field, at bytes 36 to 39. With the 20-byte format it lies
      // beyond what the reader gave, so its 0 comes from the padding.
      EXPECT_EQ(info.video_format->biClrImportant, 0u);  // readable even when the format is short
    } else {
      EXPECT_EQ(info.video_format, nullptr);
    }
  }
}

TEST_F(ReaderSearch, OpenFilterListsEachReadersExtensionsOfItsKind) {
  ReaderTable table;
  table.startup(config({fake_reader(0, {"Alpha", "Movies\0*.avi;*.mpg\0"s, INPUT_FLAG_VIDEO}),
                        fake_reader(1, {"Beta", "Mixed\0*.mp4; *.AVI;*.*\0"s, INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO}),
                        fake_reader(2, {"Gamma", "Sound\0*.wav\0Other\0*.mpg\0"s, INPUT_FLAG_AUDIO})}));
  EXPECT_EQ(table.build_open_filter(kOpenFilterVideo),
            "VideoFile (*.avi;*.mpg;*.mp4)\0*.avi;*.mpg;*.mp4\0AllFile (*.*)\0*.*\0\0"s);
  // Alpha is video only and adds nothing here. *.mpg comes from Gamma's second description and
  // pattern pair, so every pair of a filter counts. *.avi stands first although Beta names *.mp4
  // before it.
  EXPECT_EQ(table.build_open_filter(kOpenFilterAudio),
            "AudioFile (*.avi;*.mp4;*.wav;*.mpg)\0*.avi;*.mp4;*.wav;*.mpg\0AllFile (*.*)\0*.*\0\0"s);
  EXPECT_EQ(table.build_open_filter(3), "");
}

TEST_F(ReaderSearch, SettingsMenuHasOneItemPerReaderWithSettings) {
  ReaderTable table;
  table.startup(config({fake_reader(0, {"Alpha", "Avi\0*.avi\0"s}),
                        fake_reader(1, {"Beta", "All\0*.*\0"s, INPUT_FLAG_VIDEO, true, /*config=*/true})}));
  // The command number is the base plus the reader's table index, not its place in the menu: Beta
  // is the only item but keeps index 1.
  const std::vector<ReaderMenuItem> expected{{kReaderSettingsCommandBase + 1, "Betaの設定"}};
  EXPECT_EQ(table.settings_menu_items(), expected);
  EXPECT_TRUE(table.run_settings_command(kReaderSettingsCommandBase + 1, nullptr));
  EXPECT_EQ(fake_counters(1).configs, 1);
  // Index 0 is a valid reader, but Alpha has no settings, so its command is reported as not
  // handled.
  EXPECT_FALSE(table.run_settings_command(kReaderSettingsCommandBase, nullptr));
  EXPECT_FALSE(table.run_settings_command(kReaderSettingsPlaceholder, nullptr));
  // Built-in readers are not listed as plug-ins, so the text is the one for an empty list.
  EXPECT_EQ(table.list_plugins(), "ありません。");
}

}  // namespace
}  // namespace zenfir::test

/*
 * Runs the filter chain over a small edit and judges it by two traces: the call log, which shows
 * what ran on which frame and in what order, and the luma, where the source writes 100 times the
 * frame plus the row and a logging filter adds 1. Fixture tests call start() first, because it
 * registers the filters and installs the source hook. A chain_position written by hand takes
 * effect through rebuild_order(). The log grows from run to run until it is cleared, so one
 * expected text can cover several runs.
 */
#include "chain_fixture.h"

namespace zenfir::test {
namespace {

using Chain = ChainFixture;

// B at 0 runs first; A and C tie at 5 and keep the order in which they were registered. The audio
// filter at 3 sits between them by number but takes no part in a video run.
TEST_F(Chain, PositionsOrderTheRunAndTiesKeepMasterOrder) {
  start({fake("A"), fake("B"), fake("C"), fake("Aud", FF_AUDIO)});
  named("A").chain_position = 5;
  named("B").chain_position = 0;
  named("C").chain_position = 5;
  named("Aud").chain_position = 3;
  filter_chain().rebuild_order();
  call_log().clear();
  run(4);
  EXPECT_EQ(log_text(), "src@4 B@4 A@4 C@4");
}

TEST_F(Chain, OutOfRangePositionsDoNotRun) {
  start({fake("A"), fake("B"), fake("C")});
  // 128 is one past 127, the position the default order gives to the last filters, and -1 lies
  // below the first. Such a filter stays active but is left out of the run.
  named("A").chain_position = 128;
  named("B").chain_position = -1;
  filter_chain().rebuild_order();
  call_log().clear();
  run(0);
  EXPECT_EQ(log_text(), "src@0 C@0");
}

TEST_F(Chain, NoActiveFilterGivesTheSourceFrame) {
  start({fake("A")});
  filter_chain().set_filter_active(named("A"), false);
  const void* image = run(3);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(luma(image, 0, 0), 300);
  // The bottom row is 31, so the source value there is 300 + 31 = 331; a wrong stride or origin
  // would show up here.
  EXPECT_EQ(luma(image, 5, kHeight - 1), 300 + kHeight - 1);
  EXPECT_EQ(log_text(), "src@3");
}

TEST_F(Chain, FrameNumbersAreClampedToTheEdit) {
  start({fake("A")});
  for (auto [asked, used] : {std::pair{-5, 0}, {kFrames, kFrames - 1}, {kFrames + 100, kFrames - 1}}) {
    call_log().clear();
    run(asked);
    EXPECT_EQ(log_text(), "src@" + std::to_string(used) + " A@" + std::to_string(used)) << asked;
  }
}

TEST_F(Chain, ClosedEditRunsNothing) {
  start({fake("A")});
  // Only the open flag is cleared; the edit and its frames still exist. The log must stay empty as
  // well, so the refusal comes before the source is fetched.
  edit_->image().session_flags &= ~kSessionOpen;
  EXPECT_EQ(run(1), nullptr);
  EXPECT_EQ(filter_chain().render_current_frame(*edit_), nullptr);
  EXPECT_TRUE(call_log().empty());
}

TEST_F(Chain, RunStartsAtTheLastActiveOwnInputFilter) {
  start({fake("A"), own_input("S"), fake("B")});
  run(5);
  // S asks for frames 4 and 5 as they arrive at it: A runs for exactly those in nested runs,
  // and the source is never fetched for the outer run.
  EXPECT_EQ(log_text(), "S@5 src@4 A@4 src@5 A@5 B@5");
  const void* image = run(5);
  EXPECT_EQ(luma(image, 0, 0), 500 + 1 + 1);  // A's +1 from the cache, then B's +1
  // Second run: both frames come from S's cache.
  EXPECT_EQ(log_text(), "S@5 src@4 A@4 src@5 A@5 B@5 S@5 B@5");
}

TEST_F(Chain, EndFilterStopsTheRunInPrivateBuffers) {
  start({fake("A"), fake("B"), fake("C")});
  FILTER_FRAME_INFO fi{};
  // The end filter itself does not run: C gets the picture as it would arrive at its input. The
  // result lands in C's own cache_image, which leaves the shared frame buffer to the normal run.
  void* image = filter_chain().run_chain(*edit_, 2, fi, &named("C"));
  EXPECT_EQ(log_text(), "src@2 A@2 B@2");
  EXPECT_EQ(image, named("C").cache_image);
  EXPECT_NE(image, filter_chain().frame_buffer(*edit_, 0));
}

TEST_F(Chain, ChangingAFilterKeepsUpstreamCachesAndClearsDownstream) {
  start({own_input("F1"), own_input("F2"), own_input("F3"), own_input("F4"), own_input("F5")});
  for (const char* name : {"F1", "F2", "F3", "F4", "F5"}) {
    int w, h;
    ASSERT_NE(filter_chain().frame_in_front_of(named(name), *edit_, 1, &w, &h), nullptr) << name;
  }
  // F3's cache holds its input, made by F1 and F2, so a changed track of F3 does not make it
  // stale. F4 and F5 hold pictures that have passed through F3 and must be dropped.
  update_filter(named("F3"), UPDATE_TRACK + 0, edit_.get());
  // The block starts with one 16-byte header per entry, three here, so their first words are at
  // indices 0, 4 and 8. A first word of zero marks an empty entry.
  auto cached = [&](const char* name) {
    return static_cast<const uint32_t*>(named(name).cache_block)[0] != 0 ||
           static_cast<const uint32_t*>(named(name).cache_block)[4] != 0 ||
           static_cast<const uint32_t*>(named(name).cache_block)[8] != 0;
  };
  EXPECT_TRUE(cached("F1"));
  EXPECT_TRUE(cached("F2"));
  EXPECT_TRUE(cached("F3"));
  EXPECT_FALSE(cached("F4"));
  EXPECT_FALSE(cached("F5"));
}

TEST_F(Chain, CacheReplacesTheLeastRecentlyUsedEntry) {
  start({own_input("S")});
  FilterRecord& s = named("S");
  int w, h;
  for (int n : {1, 2, 3, 1, 4}) filter_chain().frame_in_front_of(s, *edit_, n, &w, &h);
  // Frame 2 was the least recently used when 4 came: 1, 3 and 4 remain.
  const auto* headers = static_cast<const uint32_t*>(s.cache_block);
  // A header stores the frame number plus 1, which keeps 0 free for an empty entry: frames 1, 3
  // and 4 read as 2, 4 and 5. Sorting makes the check independent of which slot was reused.
  std::vector<uint32_t> frames{headers[0], headers[4], headers[8]};
  std::sort(frames.begin(), frames.end());
  EXPECT_EQ(frames, (std::vector<uint32_t>{2, 4, 5}));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
}

TEST_F(Chain, CacheSizeArithmeticIsChecked) {
  start({own_input("S")});
  FilterRecord& s = named("S");
  struct Case {
    int w, h, count;
    bool accepted;
  };
  // The two huge sizes overflow a 32-bit byte count, and a negative width or count is refused. A
  // count of 0 is accepted.
  for (const Case c : {Case{64, 48, 2, true}, Case{0x7FFFFFFF, 0x7FFFFFFF, 2, false}, Case{65536, 65536, 1000, false},
                       Case{-1, 48, 2, false}, Case{64, 48, -3, false}, Case{64, 48, 0, true}}) {
    EXPECT_EQ(filter_chain().set_cache_size(s, c.w, c.h, c.count, 0), c.accepted) << c.w << "x" << c.h << "x" << c.count;
  }
  // Each entry costs 6 * 64 * 48 = 18432 bytes of pixels plus a 16-byte header, so three take
  // 55344.
  EXPECT_EQ(cache_block_bytes(6, 64, 48, 3), (6u * 64 * 48 + 16) * 3);
}

TEST_F(Chain, CacheWithMarginsStoresAtTheOffsetOrigin) {
  start({own_input("S")});
  FilterRecord& s = named("S");
  ASSERT_TRUE(filter_chain().set_cache_size(s, kWidth + 8, kHeight + 8, 1, HOST_CACHE_WITH_MARGIN));
  int w, h;
  auto* image = static_cast<std::byte*>(filter_chain().frame_in_front_of(s, *edit_, 2, &w, &h));
  auto* area = static_cast<std::byte*>(s.cache_block) + 16;
  // The cache is 48 pixels wide, and the offset is (48 + 1) * 24 + 8 = 1184 bytes from the start
  // of the pixel area, which follows the single header.
  EXPECT_EQ(image - area, (kWidth + 8 + 1) * 6 * 4 + 8);
  EXPECT_EQ(reinterpret_cast<YC48_PIXEL*>(image)[0].y, 200);
  // The margin stays zero.
  EXPECT_EQ(reinterpret_cast<YC48_PIXEL*>(area)[0].y, 0);
}

// A filter that asks for its own input again from inside its nested run (through a later
// own-input filter of the nested chain) gets the deinterlaced source; nesting never exceeds
// the busy list.
TEST_F(Chain, NestedRunsAreBounded) {
  std::vector<FILTER> filters;
  static const char* names[] = {"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9", "N10", "N11"};
  for (const char* name : names) filters.push_back(own_input(name));
  start(filters);
  run(5);
  // Every own-input filter asks for two frames; without the bound this would be 2^12 runs.
  EXPECT_LT(call_log().size(), 20000u);
  // The list must be empty once the outer run returns, so a nested run has to take off again
  // whatever it put on.
  EXPECT_TRUE(filter_chain().busy_list().empty());
}

TEST_F(Chain, ReversedFieldsAndTopFieldFirstReachTheFilters) {
  start({fake("A")});
  edit_->columns().deinterlace[2] = DEINTERLACE_REVERSED;
  run(2);
  EXPECT_TRUE(seen_flags()["A"] & FI_FIELDS_REVERSED);
  EXPECT_TRUE(seen_flags()["A"] & FI_TOP_FIELD_FIRST);  // the field order's default item
  // Frame 3 has no per-frame reversal, and item 0 of the field order turns off top field first, so
  // both bits must vanish. The flags kept for A are those of its latest run.
  filter_table().field_order_filter()->track_store[0] = 0;
  run(3);
  EXPECT_EQ(seen_flags()["A"] & (FI_FIELDS_REVERSED | FI_TOP_FIELD_FIRST), 0u);
}

TEST(DeinterlaceModeFor, PerFrameSettings) {
  struct Case {
    int per_frame, global, mode;
    bool reversed;
  };
  // Per-frame 0 and values from 6 up fall back to the global mode. Value 1 reverses the fields,
  // which swaps global modes 1 and 2 and leaves 0 and 3 alone; 2, 3 and 4 select modes 1, 2 and 3,
  // and 5 stays 5.
  for (const Case c : {Case{0, 4, 4, false}, Case{1, 1, 2, true}, Case{1, 2, 1, true}, Case{1, 0, 0, true},
                       Case{1, 3, 3, true}, Case{2, 0, 1, false}, Case{3, 0, 2, false}, Case{4, 0, 3, false},
                       Case{5, 0, 5, false}, Case{6, 4, 4, false}, Case{255, 7, 7, false}}) {
    // Starts as the opposite of the expected value, so the test fails if the function leaves it
    // unwritten.
    bool reversed = !c.reversed;
    EXPECT_EQ(deinterlace_mode_for(c.per_frame, c.global, &reversed), c.mode) << c.per_frame << "/" << c.global;
    EXPECT_EQ(reversed, c.reversed) << c.per_frame << "/" << c.global;
  }
}

TEST_F(Chain, ModeWithoutFilterFillsBlack) {
  start({fake("A")});
  filter_chain().set_filter_active(named("A"), false);
  void* first = run(3);
  // Row 1 of frame 3 gives 301, which proves that a picture was there before; the zeros below must
  // therefore come from the black fill.
  ASSERT_EQ(luma(first, 1, 1), 301);
  filter_table().deinterlace_filter()->track_store[0] = 50;  // a plug-in mode that is gone
  void* image = run(3);
  for (int y : {0, kHeight / 2, kHeight - 1})
    for (int x : {0, kWidth - 1}) EXPECT_EQ(luma(image, x, y), 0) << x << "," << y;
}

TEST_F(Chain, AllFiltersOffKeepsAlwaysOnFilters) {
  start({fake("A"), fake("Keep", FF_ALWAYS_ON), fake("B", FF_AUDIO)});
  filter_chain().all_filters_off();
  EXPECT_FALSE(FilterTable::is_active(named("A")));
  EXPECT_FALSE(FilterTable::is_active(named("B")));
  EXPECT_TRUE(FilterTable::is_active(named("Keep")));
  for (FilterRecord* r : filter_table().filters()) {
    if (r->table.flags & FF_ALWAYS_ON) {
      EXPECT_TRUE(FilterTable::is_active(*r)) << FilterTable::name(*r);
    }
  }
}

TEST_F(Chain, SwitchingOffFreesTheCacheAndOnRestoresIt) {
  start({own_input("S")});
  FilterRecord& s = named("S");
  ASSERT_NE(s.cache_block, nullptr);
  filter_chain().set_filter_active(s, false);
  EXPECT_EQ(s.cache_block, nullptr);
  // The count outlives the freed block, so switching the filter on again can allocate the same
  // cache without another func_init.
  EXPECT_EQ(s.cache_count, 3);
  int w, h;
  EXPECT_EQ(filter_chain().frame_in_front_of(s, *edit_, 1, &w, &h), nullptr);
  filter_chain().set_filter_active(s, true);
  EXPECT_NE(s.cache_block, nullptr);
}

TEST_F(Chain, AudioChainRunsOnlyAudioFiltersInOrder) {
  start({fake("V"), fake("A1", FF_AUDIO, audio_proc), fake("A2", FF_AUDIO, audio_proc)});
  named("A2").chain_position = 0;
  filter_chain().rebuild_order();
  std::vector<int16_t> samples{1, -2, 3, -4};
  FILTER_FRAME_INFO fi{};
  fi.frame_index = 1;
  fi.audio_data = samples.data();
  fi.audio_count = 2;
  fi.audio_channels = 2;
  // A1 is the end filter and does not run, so the 2 * 2 = 4 samples are doubled once, in place, by
  // A2. Had A1 run too, 1 would have become 4.
  filter_chain().run_audio_chain(*edit_, fi, &named("A1"));
  EXPECT_EQ(log_text(), "A2@1");
  EXPECT_EQ(samples, (std::vector<int16_t>{2, -4, 6, -8}));
}

TEST_F(Chain, ResetOrderPutsFirstMiddleLast) {
  // Registered in the reverse of the wanted order, so the positions that start() assigns must
  // follow from the flags.
  start({fake("Last", FF_CHAIN_LAST), fake("Mid"), fake("First", FF_CHAIN_FIRST)});
  EXPECT_EQ(named("First").chain_position, 0);
  EXPECT_EQ(named("Last").chain_position, 127);
  EXPECT_GT(named("Mid").chain_position, 0);
  EXPECT_LT(named("Mid").chain_position, 127);
  // Built-ins: temporal noise first, colour correction last, display filters not in the chain.
  EXPECT_EQ(named("ノイズ除去(時間軸)フィルタ").chain_position, 0);
  EXPECT_EQ(named("色調補正").chain_position, 127);
  EXPECT_EQ(named("なし").chain_position, kNotInChain);
}

TEST_F(Chain, FaultInFuncProcIsReportedAndTheChainGoesOn) {
  static auto faulting = [](FILTER*, FILTER_FRAME_INFO*) -> ZF_BOOL { throw std::runtime_error("broken"); };
  start({fake("A"), fake("Bad", 0, +faulting), fake("C")});
  int reports = 0;
  std::string text;
  set_fault_report_hook([&](const std::string& report) {
    ++reports;
    text = report;
    return true;
  });
  run(1);
  // The hook captures local variables by reference and must be removed before they go out of
  // scope.
  set_fault_report_hook({});
  EXPECT_EQ(reports, 1);
  EXPECT_NE(text.find("FILTER::func_proc()"), std::string::npos);
  EXPECT_NE(text.find("Bad"), std::string::npos);
  EXPECT_EQ(log_text(), "src@1 A@1 C@1");
}

TEST_F(Chain, RenderStoresTheResultAndRunsNoDisplayFiltersDuringOutput) {
  start({fake("A")});
  edit_->image().current_frame = 6;
  void* image = filter_chain().render_current_frame(*edit_);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image, filter_chain().display_buffer(0));
  EXPECT_EQ(edit_->image().render_width, kWidth);
  EXPECT_EQ(luma(image, 0, 0), 601);
  // "show filtered only while saving": bypass the chain unless an output runs.
  filter_chain().set_render_options({true});
  call_log().clear();
  image = filter_chain().render_current_frame(*edit_);
  EXPECT_EQ(luma(image, 0, 0), 600);
  EXPECT_EQ(log_text(), "src@6");
  // The busy flag stands for a running output, which brings A back into the run although the
  // option is still set.
  edit_->image().session_flags |= kSessionBusy;
  call_log().clear();
  filter_chain().render_current_frame(*edit_);
  EXPECT_EQ(log_text(), "src@6 A@6");
  // TearDown does not set these options itself, so they go back to their defaults here for the
  // tests that follow.
  filter_chain().set_render_options({});
}

}  // namespace
}  // namespace zenfir::test

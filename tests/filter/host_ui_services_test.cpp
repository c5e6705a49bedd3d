/*
 * Exercises the host services that reach the user interface (clipboard, file dialogs, plug-in
 * menu) and those that change the edit's frames, selection and undo record. The first group of
 * cases calls the service table directly on the chain fixture's edit, with lambdas in the hooks
 * playing the windows. The second group loads a real plug-in library, which calls the services
 * itself and keeps the answers in a record that the cases read. Hooks, menu items and registered
 * filters are process-wide, so both fixtures reset them in TearDown, and a hook has to be in place
 * before the call that should reach it.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "edit/frame_edits.h"
#include "edit/undo.h"
#include "filter/host_services.h"
#include "filter/host_ui_services.h"
#include "platform/guard.h"
#include "platform/library.h"
#include "plugin/edge_plugin.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

// The services with and without the user interface's hooks; every case leaves them empty.
class HostUiServicesTest : public ChainFixture {
 protected:
  // The hooks capture locals of the case by reference, and those are gone once its body has
  // returned. The hooks are therefore dropped before the base class shuts the filters down, so
  // nothing called on the way out can reach them. The assignment empties the menu item list as
  // well.
  void TearDown() override {
    host_ui_services() = HostUiServices{};
    ChainFixture::TearDown();
  }
  HostUiHooks& hooks() { return host_ui_services().hooks; }
  HOST_SERVICES* s() { return host_services(); }
  ZF_EDIT e() { return edit_.get(); }
};

TEST_F(HostUiServicesTest, WithoutTheUserInterfaceEveryWindowServiceAnswersFalse) {
  start({fake("A")});
  // Four pixels of 3 bytes make 12 bytes, already a multiple of 4, so the rows need no padding.
  std::vector<std::byte> pixels(static_cast<std::size_t>(12) * 4);
  EXPECT_FALSE(s()->host_clipboard_put(nullptr, pixels.data(), 4, 4));
  EXPECT_FALSE(s()->host_clipboard_take(nullptr, e(), 0));
  char name[260] = "unchanged";
  EXPECT_FALSE(s()->host_open_dialog(name, "All\0*.*\0", ""));
  EXPECT_FALSE(s()->host_save_dialog(name, "All\0*.*\0", ""));
  EXPECT_STREQ(name, "unchanged");
  EXPECT_FALSE(s()->host_menu_add(&named("A").table, "item", nullptr, 1, 0, 0));
  EXPECT_TRUE(host_ui_services().menu_items.items().empty());
}

TEST_F(HostUiServicesTest, ClipboardPutHandsOverThePaddedRows) {
  start({});
  std::vector<std::byte> seen;
  int seen_width = 0, seen_height = 0;
  hooks().clipboard_put = [&](std::span<const std::byte> rows, int width, int height) {
    seen.assign(rows.begin(), rows.end());
    seen_width = width;
    seen_height = height;
    return true;
  };
  // 5 pixels of 3 bytes: rows of 16 bytes.
  std::vector<std::byte> pixels(16 * 3);
  // The 48 bytes all differ, so a shifted, flipped or shortened copy cannot compare equal.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::byte>(i);
  EXPECT_TRUE(s()->host_clipboard_put(nullptr, pixels.data(), 5, 3));
  EXPECT_EQ(seen, pixels);
  EXPECT_EQ(seen_width, 5);
  EXPECT_EQ(seen_height, 3);
  // The hook would still answer true here, so a FALSE has to come from the service's own check of
  // the size.
  for (auto [w, h] : {std::pair{0, 3}, {5, 0}, {-1, 3}, {5, -2}})
    EXPECT_FALSE(s()->host_clipboard_put(nullptr, pixels.data(), w, h)) << w << "x" << h;
  EXPECT_FALSE(s()->host_clipboard_put(nullptr, nullptr, 5, 3));
  hooks().clipboard_put = [](std::span<const std::byte>, int, int) { return false; };
  EXPECT_FALSE(s()->host_clipboard_put(nullptr, pixels.data(), 5, 3)) << "the clipboard refused";
}

TEST_F(HostUiServicesTest, ClipboardTakePastesIntoTheCurrentFrameOnly) {
  start({});
  std::optional<ClipboardPicture> clipboard;
  // The hook reads the variable at call time, so assigning to clipboard below changes what the
  // next call finds; an empty optional means no picture.
  hooks().clipboard_image = [&] { return clipboard; };
  // Row size rounded up to 4 bytes: 40 * 3 = 120 stays 120, times 32 rows gives 3840 bytes.
  const std::size_t rows = static_cast<std::size_t>((kWidth * 3 + 3) & ~3) * kHeight;
  edit_->image().current_frame = 6;

  // Nothing suitable on the clipboard: TRUE, nothing pasted.
  EXPECT_TRUE(s()->host_clipboard_take(nullptr, e(), 2));
  // One pixel wider makes rows of 123 bytes, padded to 124, hence 4 more bytes for each row. The
  // data matches the stated size, so only the misfit with the 40-pixel edit can keep it out.
  clipboard = ClipboardPicture{kWidth + 1, kHeight, std::vector<std::byte>(rows + kHeight * 4)};
  EXPECT_TRUE(s()->host_clipboard_take(nullptr, e(), 2));
  for (int n = 0; n < kFrames; ++n) EXPECT_EQ(edit_->columns().image_slot[n], 0) << n;

  clipboard = ClipboardPicture{kWidth, kHeight, std::vector<std::byte>(rows, std::byte{7})};
  EXPECT_TRUE(s()->host_clipboard_take(nullptr, e(), 2));
  // The first paste takes slot 1, because 0 in image_slot means that the frame has no pasted
  // picture.
  EXPECT_EQ(edit_->columns().image_slot[6], 1) << "the current frame, not the frame argument";
  EXPECT_EQ(edit_->columns().image_slot[2], 0);
  EXPECT_EQ(edit_->image().image_slots[1], 1u);

  // A current frame outside the edit writes nowhere.
  for (int current : {-1, kFrames, kFrames + 100}) {
    // Written straight into the session, since host_set_current_frame would clamp the value into
    // the edit.
    edit_->image().current_frame = current;
    EXPECT_FALSE(s()->host_clipboard_take(nullptr, e(), 0)) << current;
  }
  // Back on a valid frame, so that the refusal further down can only come from the full slots.
  // Slot 2 must still be free: the failed calls may not use one up.
  edit_->image().current_frame = 6;
  EXPECT_EQ(edit_->image().image_slots[2], 0u);

  // With all 255 slots taken: FALSE.
  for (int slot = 2; slot <= kMaxPastedImages; ++slot) edit_->set_pasted_image(slot, std::vector<std::byte>(1));
  EXPECT_FALSE(s()->host_clipboard_take(nullptr, e(), 0));
  EXPECT_FALSE(s()->host_clipboard_take(nullptr, nullptr, 0));
}

TEST_F(HostUiServicesTest, FileDialogsRefuseAPathTheBufferCannotHold) {
  start({});
  std::string filters_seen, name_seen;
  std::optional<std::string> answer;
  auto dialog = [&](std::string_view filters, std::string_view default_name) {
    filters_seen = std::string(filters);
    name_seen = std::string(default_name);
    return answer;
  };
  hooks().open_dialog = dialog;
  hooks().save_dialog = dialog;
  // The literal ends in two zero bytes, the written one and the one the compiler adds. Entries are
  // separated by single zeros, so the length has to be found by looking for the pair; stopping at
  // the first zero would pass on only "Text (*.txt)".
  const char list[] = "Text (*.txt)\0*.txt\0All\0*.*\0";
  struct Case {
    std::size_t length;
    bool fits;
  };
  for (auto* service : {s()->host_open_dialog, s()->host_save_dialog}) {
    // The buffer has 260 bytes including the terminator, so 259 characters is the longest path
    // that fits and 260 the shortest that does not.
    for (const Case c : {Case{1, true}, Case{259, true}, Case{260, false}, Case{4000, false}}) {
      answer = "/" + std::string(c.length - 1, 'p');
      char name[260];
      // No terminator is left in the buffer, so on success the service must write its own for the
      // string comparison to work.
      std::memset(name, 'x', sizeof name);
      EXPECT_EQ(service(name, list, "proposal.txt") != ZF_FALSE, c.fits) << c.length;
      if (c.fits) {
        EXPECT_EQ(std::string(name), *answer);
      } else {
        EXPECT_EQ(name[0], 'x') << "a path that does not fit is not cut into the buffer";
      }
    }
    EXPECT_EQ(filters_seen, std::string(list, sizeof list - 2)) << "the whole list up to its closing pair";
    EXPECT_EQ(name_seen, "proposal.txt");
    answer.reset();  // Cancel
    char name[260] = "kept";
    // Null for the list and the proposal is allowed: the hook still runs and receives empty text,
    // as the cleared filters_seen shows.
    EXPECT_FALSE(service(name, nullptr, nullptr));
    EXPECT_STREQ(name, "kept");
    EXPECT_EQ(filters_seen, "");
    EXPECT_FALSE(service(nullptr, list, ""));
  }
}

TEST_F(HostUiServicesTest, UndoMarkMakesThePlugInsChangesOneStep) {
  start({});
  // start() numbers only the pictures; the sounds get values of their own so that a loss in either
  // column shows up.
  for (int n = 0; n < kFrames; ++n) edit_->columns().audio_ref[n] = static_cast<uint32_t>(100 + n);
  EXPECT_TRUE(s()->host_undo_mark(e()));
  FRAME_RECORD r{};
  ASSERT_TRUE(s()->host_entry_get(e(), 0, &r));
  r.video_ref = 555;
  // Five entry writes and one sound copy follow a single mark, and one undo_edit has to take back
  // all six.
  for (int n = 0; n < kFrames; n += 2) EXPECT_TRUE(s()->host_entry_set(e(), n, &r));
  EXPECT_TRUE(s()->host_copy_sound(e(), 1, 9));
  ASSERT_EQ(undo_edit(*edit_), UndoResult::restored);
  for (int n = 0; n < kFrames; ++n) {
    EXPECT_EQ(edit_->columns().video_ref[n], static_cast<uint32_t>(n)) << n;
    EXPECT_EQ(edit_->columns().audio_ref[n], static_cast<uint32_t>(100 + n)) << n;
  }
  EXPECT_FALSE(s()->host_undo_mark(nullptr));
}

TEST_F(HostUiServicesTest, AMarkedPlugInMayShrinkTheEditAndUndoBringsTheFramesBack) {
  start({});
  EXPECT_TRUE(s()->host_undo_mark(e()));
  EXPECT_TRUE(s()->host_copy_entry(e(), 0, 7));
  // Frames 4 to 9 drop off the end here. Undo must bring back their contents too, not just the
  // count, and reports frames_back instead of restored because the length changes.
  EXPECT_EQ(s()->host_set_frame_count(e(), 4), 4);
  ASSERT_EQ(undo_edit(*edit_), UndoResult::frames_back);
  EXPECT_EQ(edit_->frame_count(), kFrames);
  for (int n = 0; n < kFrames; ++n) EXPECT_EQ(edit_->columns().video_ref[n], static_cast<uint32_t>(n)) << n;
}

TEST_F(HostUiServicesTest, SetFrameCountClampsAndDropsARecordThatNoLongerFits) {
  start({});
  const int max = edit_->max_frames();
  struct Case {
    int asked, set;
  };
  // The last entry sets the count back to kFrames, which the undo steps after the loop start from.
  for (const Case c : {Case{-5, 0}, Case{max + 5, max}, Case{max, max}, Case{kFrames, kFrames}}) {
    EXPECT_EQ(s()->host_set_frame_count(e(), c.asked), c.set) << c.asked;
    EXPECT_EQ(edit_->frame_count(), c.set) << c.asked;
  }
  // An editor's record (a deleted range) does not describe the table once a plug-in
  // changed its length.
  mark_for_undo(*edit_, 0, 2, 3);
  finish_undo_recording(*edit_);
  EXPECT_EQ(s()->host_set_frame_count(e(), kFrames + 1), kFrames + 1);
  EXPECT_FALSE(edit_->undo().has_undo());
  // A whole-table record is dropped when the new frames would run into its saved entries.
  s()->host_set_frame_count(e(), kFrames);
  EXPECT_TRUE(s()->host_undo_mark(e()));
  // The threshold shows where the record lies: its kFrames saved entries take the last places of
  // the table. With room for 100 frames, 10 entries would start at 90, so a count of 90 keeps the
  // record and 91 drops it.
  EXPECT_EQ(s()->host_set_frame_count(e(), max - kFrames), max - kFrames);
  EXPECT_TRUE(edit_->undo().has_undo());
  EXPECT_EQ(s()->host_set_frame_count(e(), max - kFrames + 1), max - kFrames + 1);
  EXPECT_FALSE(edit_->undo().has_undo());
}

// Slots that name frames refuse every frame outside 0..frame_count-1 and change nothing.
TEST_F(HostUiServicesTest, FrameServicesStayInsideTheEdit) {
  start({});
  // Besides the nearest misses on both sides, the list has max_frames() - 1, which the table has
  // room for but the edit does not use. A check against the capacity alone would let it through.
  const int outside[] = {-1, -300, kFrames, kFrames + 1, edit_->max_frames() - 1, edit_->max_frames(), 1 << 30};
  FRAME_RECORD r{};
  r.video_ref = 999;
  r.audio_ref = 999;
  // Folds three columns into one number per frame, to be compared before and after the calls. The
  // shifts keep equal values from cancelling: 999 in both reference columns would give 0 without
  // them, the same as two zeros, but gives 1065 with them.
  const auto before = [&] {
    std::vector<uint32_t> v;
    const FrameColumns& c = edit_->columns();
    for (int n = -8; n < edit_->max_frames() + 8; ++n)
      v.push_back(c.video_ref[n] ^ (c.audio_ref[n] << 1) ^ (static_cast<uint32_t>(c.image_slot[n]) << 2));
    return v;
  };
  // A known selection, so that a refused call which had already stored one of its two ends would
  // be noticed.
  edit_->image().select_start = 2;
  edit_->image().select_end = 5;
  const auto columns = before();
  for (int n : outside) {
    EXPECT_FALSE(s()->host_copy_entry(e(), n, 1)) << n;
    EXPECT_FALSE(s()->host_copy_entry(e(), 1, n)) << n;
    EXPECT_FALSE(s()->host_copy_picture(e(), n, 1)) << n;
    EXPECT_FALSE(s()->host_copy_picture(e(), 1, n)) << n;
    EXPECT_FALSE(s()->host_copy_sound(e(), n, 1)) << n;
    EXPECT_FALSE(s()->host_copy_sound(e(), 1, n)) << n;
    EXPECT_FALSE(s()->host_entry_get(e(), n, &r)) << n;
    EXPECT_FALSE(s()->host_entry_set(e(), n, &r)) << n;
    EXPECT_FALSE(s()->host_set_selection(e(), n, 3)) << n;
    EXPECT_FALSE(s()->host_set_selection(e(), 3, n)) << n;
  }
  EXPECT_EQ(before(), columns);
  EXPECT_EQ(edit_->image().select_start, 2);
  EXPECT_EQ(edit_->image().select_end, 5);
  EXPECT_TRUE(s()->host_set_selection(e(), 0, kFrames - 1));
  EXPECT_EQ(edit_->image().select_end, kFrames - 1);
  EXPECT_TRUE(s()->host_copy_entry(e(), kFrames - 1, 0));
}

TEST_F(HostUiServicesTest, IndexedServicesRefuseNegativeIndexes) {
  start({fake("A")});
  for (int index : {-1, -96, 96, 97, 1 << 30}) {
    EXPECT_EQ(s()->host_profile_name(e(), index), nullptr) << index;
    EXPECT_FALSE(s()->host_set_profile_name(e(), index, "Night")) << index;
  }
  for (int index : {-1, filter_table().count(), 1 << 30}) EXPECT_EQ(s()->host_filter_at(index), nullptr) << index;
  // The fakes are registered after the built-ins, so the last index belongs to A.
  EXPECT_EQ(s()->host_filter_at(filter_table().count() - 1), &named("A").table);
}

TEST_F(HostUiServicesTest, MenuItemsGetTheirCommandsAndReachTheFilter) {
  // Static because a lambda without captures is needed to convert to the plain function pointer in
  // FILTER; it is cleared since it survives a repeated run of the case.
  static std::vector<std::pair<std::string, ZF_WPARAM>> received;
  received.clear();
  auto wndproc = [](ZF_HWND, uint32_t message, ZF_WPARAM wparam, ZF_LPARAM, ZF_EDIT, FILTER* fp) -> ZF_BOOL {
    if (message == FM_MENU_COMMAND) received.emplace_back(fp->filter_name, wparam);
    return ZF_FALSE;
  };
  FILTER a = fake("A");
  a.func_WndProc = +wndproc;
  FILTER b = fake("B");
  b.func_WndProc = +wndproc;
  start({a, b});
  std::vector<PluginMenuItem> added;
  hooks().menu_item_added = [&](const PluginMenuItem& item) { added.push_back(item); };
  std::vector<std::pair<ZF_HWND, ZF_WPARAM>> posted;
  hooks().post_message = [&](ZF_HWND window, uint32_t message, ZF_WPARAM wparam, ZF_LPARAM) {
    EXPECT_EQ(message, static_cast<uint32_t>(FM_MENU_COMMAND));
    posted.emplace_back(window, wparam);
    // Only window 0x77 accepts messages; a false for 0x99 plays a window that no longer exists.
    return window == reinterpret_cast<ZF_HWND>(0x77);
  };
  FILTER* fa = &named("A").table;
  FILTER* fb = &named("B").table;
  fb->window = reinterpret_cast<ZF_HWND>(0x55);  // B's setting window

  EXPECT_TRUE(s()->host_menu_add(fa, "to nobody", nullptr, 11, 0x70, 0xFF));
  EXPECT_TRUE(s()->host_menu_add(fa, "to B's window", fb->window, 12, 0, 0));
  EXPECT_TRUE(s()->host_menu_add(fa, "to another window", reinterpret_cast<ZF_HWND>(0x77), 13, 0, 0));
  EXPECT_TRUE(s()->host_menu_add(fa, "to a window gone", reinterpret_cast<ZF_HWND>(0x99), 14, 0, 0));
  EXPECT_FALSE(s()->host_menu_add(nullptr, "no filter", nullptr, 1, 0, 0));
  FILTER stranger{};
  EXPECT_FALSE(s()->host_menu_add(&stranger, "not registered", nullptr, 1, 0, 0));
  EXPECT_FALSE(s()->host_menu_add(fa, nullptr, nullptr, 1, 0, 0));
  // The three refused calls used up no command number, so the accepted items run from 16000 to
  // 16003 without a gap.
  ASSERT_EQ(added.size(), 4u);
  EXPECT_EQ(added[0].command_id, 16000);
  EXPECT_EQ(added[3].command_id, 16003);
  EXPECT_EQ(added[0].popup_text, "A");
  EXPECT_EQ(added[0].text, "to nobody");
  EXPECT_EQ(added[0].key, 0x70);
  EXPECT_EQ(added[0].modifiers, 7u) << "only Shift, Ctrl and Alt";

  EXPECT_TRUE(choose_plugin_menu_item(16000, edit_.get()));
  EXPECT_TRUE(choose_plugin_menu_item(16001, edit_.get()));
  EXPECT_TRUE(choose_plugin_menu_item(16002, edit_.get()));
  EXPECT_TRUE(choose_plugin_menu_item(16003, edit_.get()));
  EXPECT_FALSE(choose_plugin_menu_item(16004, edit_.get()));
  EXPECT_FALSE(choose_plugin_menu_item(15999, edit_.get()));
  // Item 13 is absent because its window took the posted message. Item 14 appears in both lists:
  // it was posted to 0x99 first and, when that failed, delivered to A, the filter that added it.
  // Item 12 goes straight to B's window procedure without a post.
  const std::vector<std::pair<std::string, ZF_WPARAM>> expected{{"A", 11}, {"B", 12}, {"A", 14}};
  EXPECT_EQ(received, expected);
  const std::vector<std::pair<ZF_HWND, ZF_WPARAM>> expected_posts{{reinterpret_cast<ZF_HWND>(0x77), 13},
                                                                   {reinterpret_cast<ZF_HWND>(0x99), 14}};
  EXPECT_EQ(posted, expected_posts);
  // The handle is made up, so it is removed before TearDown shuts the filters down.
  fb->window = nullptr;
}

// The plug-in below is built from sdk/ alone and calls the services as any plug-in would.
class EdgePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "plugins");
    std::filesystem::copy_file(std::filesystem::path(ZENFIR_FILTER_TEST_PLUGINS) / "filter_test_edges.zff",
                               dir_.path() / "plugins" / "edges.zff");
    // This has to come before register_filters: the plug-in adds its menu items in its init
    // function, while it is being registered, and added_ would miss them otherwise.
    host_ui_services().hooks.menu_item_added = [this](const PluginMenuItem& item) { added_.push_back(item); };
    RegistryOptions options;
    options.program_folder = dir_.path();
    options.register_builtins = false;
    register_filters(options);
    record_ = filter_table().find_by_name(EDGE_PLUGIN_NAME);
    ASSERT_NE(record_, nullptr);
    // Opening the path the registry loaded gives the module already in memory, so edge_results()
    // returns the very record that edge_init filled. A second copy of the file would have its own,
    // empty one.
    library_.open(filter_table().origin(*record_).library_path);
    auto results = reinterpret_cast<EDGE_RESULTS_FUNC>(library_.symbol("edge_results"));
    run_ = reinterpret_cast<EDGE_RUN_FUNC>(library_.symbol("edge_run_edit_cases"));
    ASSERT_NE(results, nullptr);
    ASSERT_NE(run_, nullptr);
    results_ = results();
  }
  void TearDown() override {
    shutdown_filters();
    host_ui_services() = HostUiServices{};
  }

  // Members are destroyed in reverse order, so the folder object declared first outlives the
  // library opened from it.
  TempDir dir_;
  Library library_;
  FilterRecord* record_ = nullptr;
  EDGE_RESULTS* results_ = nullptr;
  EDGE_RUN_FUNC run_ = nullptr;
  std::vector<PluginMenuItem> added_;
};

TEST_F(EdgePlugin, TheServicesAnswerAtTheirEdges) {
  SessionGeometry geometry{64, 48, 100, false};
  auto edit = EditSession::create(geometry);
  ASSERT_TRUE(edit);
  edit->image().session_flags |= kSessionOpen;
  edit->image().width = 32;
  edit->image().height = 32;
  ASSERT_TRUE(edit->set_frame_count(8));
  // The plug-in copies the picture of frame 4 to frame 3, so frame 3 must end with 10 + 4 = 14.
  for (int n = 0; n < 8; ++n) edit->columns().video_ref[n] = static_cast<uint32_t>(10 + n);
  run_(&record_->table, edit.get());
  EXPECT_EQ(results_->current_from_minus5, 0);
  EXPECT_EQ(results_->current_from_past_end, 7);
  EXPECT_EQ(results_->flags_after_copy_picture, 0x05) << "keyframe and decimation bits stay, the cache goes";
  // This field holds the outcome of a comparison inside the plug-in, 1 for equal references, not a
  // reference.
  EXPECT_EQ(results_->video_ref_after_copy_picture, 1);
  EXPECT_EQ(edit->columns().video_ref[3], 14u);
  EXPECT_EQ(results_->profile_name_96_is_null, 1);
  EXPECT_EQ(results_->profile_name_minus1_is_null, 1);
  EXPECT_EQ(results_->set_profile_96, ZF_FALSE);
  EXPECT_EQ(results_->set_profile_minus1, ZF_FALSE);
  EXPECT_EQ(results_->ref_file, 1);
  EXPECT_EQ(results_->ref_frame, -1);
  EXPECT_EQ(results_->column_kind2_is_null, 1);
}

TEST_F(EdgePlugin, The257thMenuItemIsRefusedAndAFaultCarriesTheEntrysLabel) {
  // The plug-in's init made its 257 attempts during SetUp, so the results are there without a
  // further call.
  EXPECT_EQ(results_->menu_accepted, 256);
  EXPECT_EQ(results_->menu_257th, ZF_FALSE);
  ASSERT_EQ(added_.size(), 256u);
  EXPECT_EQ(added_.front().command_id, 16000);
  EXPECT_EQ(added_.back().command_id, 16255);
  EXPECT_EQ(added_.back().item_id, 255);
  EXPECT_EQ(added_.front().popup_text, EDGE_PLUGIN_NAME);
  EXPECT_EQ(host_ui_services().menu_items.items().size(), 256u) << "nothing added by the refused call";

  // Command numbers are 16000 plus the place in the list, and the plug-in numbered its items from
  // 0, so 16042 reaches it as item 42.
  EXPECT_TRUE(choose_plugin_menu_item(16042, nullptr));
  EXPECT_EQ(results_->menu_commands, 1);
  EXPECT_EQ(results_->last_menu_item, 42);

  // An item whose command makes the plug-in fault: the report names the entry and the
  // filter, and the program goes on.
  host_ui_services().menu_items.clear();
  ASSERT_TRUE(host_services()->host_menu_add(&record_->table, "fault", nullptr, EDGE_FAULT_ITEM, 0, 0));
  std::string report;
  set_fault_report_hook([&](const std::string& text) {
    report = text;
    return true;
  });
  EXPECT_TRUE(choose_plugin_menu_item(16000, nullptr));
  // The hook writes to a local string, so it is taken out before that string goes away.
  set_fault_report_hook({});
  EXPECT_NE(report.find("FILTER::func_WndProc()"), std::string::npos) << report;
  EXPECT_NE(report.find(EDGE_PLUGIN_NAME), std::string::npos) << report;
  // The plug-in stores the item number just before its faulting write, so this value proves that
  // the handler ran up to that point.
  EXPECT_EQ(results_->last_menu_item, EDGE_FAULT_ITEM);
}

}  // namespace
}  // namespace zenfir::test

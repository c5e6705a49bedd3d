/*
 * Fills the global filter table from plug-in libraries, caller-supplied tables and built-ins, then
 * checks slots, flags, keys and menu indexes. The fixture copies prebuilt test libraries into a
 * temporary program folder. Files must be placed before start(), because registration is what
 * looks for them, and TearDown empties the table again so that the next test begins with none.
 * Some tests call register_filters() directly to choose their own options.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "filter/builtin_filters.h"
#include "filter/chain.h"
#include "filter/filter_project.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filter/host_services.h"
#include "filters/builtin_list.h"
#include "edit/edit_session.h"
#include "platform/guard.h"
#include "platform/library.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

namespace fs = std::filesystem;

fs::path test_plugin(std::string_view name) {
  return fs::path(ZENFIR_FILTER_TEST_PLUGINS) / ("filter_test_" + std::string(name) + ".zff");
}

// A program folder with plug-in files placed where each case wants them.
class Registry : public ::testing::Test {
 protected:
  // The relative path decides where registration finds the copy. One library can be placed several
  // times, and its parent folders are created on the way.
  void place(std::string_view plugin, const fs::path& relative) {
    fs::create_directories((dir_.path() / relative).parent_path());
    fs::copy_file(test_plugin(plugin), dir_.path() / relative, fs::copy_options::overwrite_existing);
  }
  // Returns the number of filters registered. Built-ins are off by default, so a plug-in's filters
  // start at slot 0.
  int start(bool yuy2 = false, bool builtins = false) {
    RegistryOptions options;
    options.program_folder = dir_.path();
    options.yuy2_mode = yuy2;
    options.register_builtins = builtins;
    return register_filters(options);
  }
  void TearDown() override { shutdown_filters(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (FilterRecord* r : filter_table().filters()) out.emplace_back(FilterTable::name(*r));
    return out;
  }
  TempDir dir_;
};

using Names = std::vector<std::string>;

TEST_F(Registry, ListFillsConsecutiveSlotsAndMarksMembers) {
  place("list", "plugins/list.zff");
  ASSERT_EQ(start(), 3);
  EXPECT_EQ(names(), (Names{"ListFirst", "ListSecond", "ListThird"}));
  const auto& f = filter_table().filters();
  // The first filter of a list does not carry the member flag; only those after it do.
  EXPECT_FALSE(f[0]->table.flags & FF_LIST_MEMBER);
  EXPECT_TRUE(f[1]->table.flags & FF_LIST_MEMBER);
  EXPECT_TRUE(f[2]->table.flags & FF_LIST_MEMBER);
  EXPECT_EQ(f[0]->table.module, f[2]->table.module);
  EXPECT_NE(f[0]->table.module, nullptr);
  // The host copy is ours: values point into the record, defaults applied.
  EXPECT_EQ(f[1]->table.track_values, f[1]->track_store);
  // The test library's defaults are 1, 2 and 3, so the third track starts at 3.
  EXPECT_EQ(FilterTable::track_values(*f[1])[2], 3);
  // The library sets no track limits, so these are the host's own: 0 to 256.
  EXPECT_EQ(FilterTable::track_max(*f[1], 0), 256);
  EXPECT_EQ(FilterTable::track_min(*f[1], 0), 0);
  EXPECT_NE(f[0]->table.services, nullptr);
}

TEST_F(Registry, ExportsOfTheOtherModeAreIgnored) {
  struct Case {
    const char* plugin;
    bool yuy2;
    Names expected;
  };
  // A library offering both a single table and a list yields only the single one. "foo" exports no
  // YUY2 entry point, so it gives nothing in that mode.
  for (const Case& c : {Case{"yuy2only", false, {}}, Case{"yuy2only", true, {"ListFirst"}},
                        Case{"foo", true, {}}, Case{"foo", false, {"Foo"}}, Case{"both", false, {"Single"}},
                        Case{"empty", false, {}}}) {
    fs::remove_all(dir_.path() / "plugins");
    place(c.plugin, "plugins/p.zff");
    start(c.yuy2);
    EXPECT_EQ(names(), c.expected) << c.plugin << " yuy2=" << c.yuy2;
    // The next pass deletes the plugins folder and registers again, so the table is emptied here
    // first. TearDown then shuts down once more, which has to work on an empty table.
    shutdown_filters();
  }
}

TEST_F(Registry, SubFolderPluginsHaveFolderKeys) {
  place("foo", "plugins/abc/foo.zff");
  place("list", "foo_beside.zff");
  place("foo", "plugins/.hidden/foo.zff");
  place("foo", "plugins/foo.zff");
  // Three filters from the list beside the program and one from each visible copy of foo; loading
  // the hidden copy would make six.
  ASSERT_EQ(start(), 5);
  // Program folder first, then sub-folders, then plugins/ itself; hidden folders skipped.
  EXPECT_EQ(names(), (Names{"ListFirst", "ListSecond", "ListThird", "Foo", "Foo"}));
  FilterTable& t = filter_table();
  EXPECT_EQ(t.key(*t.at(3)), "<abc>Foo");
  EXPECT_EQ(t.key(*t.at(4)), "Foo");
  EXPECT_EQ(t.find_by_key("<abc>Foo"), t.at(3));
  // Two filters are called "Foo". A search by name returns the one in the lower slot, while the
  // folder key tells them apart.
  EXPECT_EQ(t.find_by_name("Foo"), t.at(3));
}

TEST(PluginFolderName, TraversalAndHiddenNamesRefused) {
  // "x..y" is accepted below because two dots inside a name do not lead to the parent folder; ".."
  // on its own does.
  for (std::string_view bad : {"", ".", "..", ".git", "a/b", "a\\b"}) EXPECT_FALSE(is_plugin_folder_name(bad)) << bad;
  for (std::string_view good : {"abc", "my filters", "x..y"}) EXPECT_TRUE(is_plugin_folder_name(good)) << good;
}

TEST_F(Registry, BadCountsAreRefusedAndFailingInitMakesInvalid) {
  place("faults", "plugins/faults.zff");
  start(false, true);
  FilterTable& t = filter_table();
  // Built-ins come first in the table, so the plug-in's slots are counted from the first one
  // without the built-in flag.
  int base = 0;
  while (t.at(base) && (t.at(base)->table.flags & FF_BUILTIN)) ++base;
  // The library lists seven filters. The one with 33 tracks and the one with -1 checks take no
  // slot, so five remain: Faulty, Failing, After, BadMode and GoodMode at base + 0 to base + 4.
  ASSERT_EQ(t.count(), base + 5);
  EXPECT_EQ(t.find_by_name("TooMany"), nullptr);
  EXPECT_EQ(t.find_by_name("Negative"), nullptr);
  // "Failing" and "BadMode" became invalid in their places; menu indexes did not move.
  EXPECT_EQ(FilterTable::name(*t.at(base + 1)), FILTER_INVALID_NAME);
  EXPECT_EQ(t.at(base + 1)->table.flags, FILTER_INVALID_FLAGS);
  EXPECT_EQ(t.at(base + 1)->table.func_proc, nullptr);
  EXPECT_EQ(t.at(base + 2)->menu_index, t.at(base + 1)->menu_index + 1);
  // Six built-in modes, then BadMode (invalid, keeps index 6), then GoodMode at 7.
  EXPECT_EQ(t.deinterlace_mode_count(), 8);
  EXPECT_EQ(FilterTable::name(*t.deinterlace_mode(7)), "GoodMode");
  EXPECT_EQ(t.deinterlace_mode_index(*t.find_by_name("GoodMode")), 7);
  // The plug-in sets only the deinterlace mode flag; registration adds the always-on flag.
  EXPECT_TRUE(t.find_by_name("GoodMode")->table.flags & FF_ALWAYS_ON);
}

TEST_F(Registry, FaultInPluginProcIsReportedAndSkipped) {
  place("faults", "plugins/faults.zff");
  start();
  int reports = 0;
  set_fault_report_hook([&](const std::string& text) {
    ++reports;
    EXPECT_NE(text.find("Faulty"), std::string::npos);
    return true;
  });
  FilterRecord* faulty = filter_table().find_by_name("Faulty");
  ASSERT_NE(faulty, nullptr);
  FilterRecord* after = filter_table().find_by_name("After");
  SessionGeometry geometry{64, 48, 10, false};
  auto edit = EditSession::create(geometry);
  ASSERT_TRUE(edit);
  // The session is opened by hand, with a size and frame count, so the chain can run without an
  // input file.
  edit->image().session_flags |= kSessionOpen;
  edit->image().width = 32;
  edit->image().height = 32;
  edit->set_frame_count(2);
  ASSERT_TRUE(filter_chain().configure({64, 48, 6}, filter_table()));
  // Flags and positions are set before the order is rebuilt from them.
  for (FilterRecord* r : filter_table().filters()) FilterTable::set_active_flag(*r, true);
  filter_chain().assign_default_positions();
  filter_chain().rebuild_order();
  // Opening the same path again gives the library already loaded, so this is the very counter its
  // proc increments. The address outlives the temporary Library because the registry still holds
  // its own reference.
  auto* calls = static_cast<int*>(Library(filter_table().origin(*after).library_path).symbol("test_proc_calls"));
  ASSERT_NE(calls, nullptr);
  const int before = *calls;
  FILTER_FRAME_INFO fi{};
  // A faulting filter does not make the whole run fail: an image still comes back.
  EXPECT_NE(filter_chain().run_chain(*edit, 0, fi), nullptr);
  // The hook refers to the local counter, so it is removed before that goes out of scope.
  set_fault_report_hook({});
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(*calls, before + 1);  // "After" still ran
}

TEST_F(Registry, BuiltinTableOrderNamesAndFixedMenuIndexes) {
  RegistryOptions options;
  options.load_plugins = false;
  options.with_ui = true;
  ASSERT_EQ(register_filters(options), 27);
  FilterTable& t = filter_table();
  EXPECT_EQ(FilterTable::name(*t.at(0)), "再生ウィンドウ");
  EXPECT_EQ(FilterTable::name(*t.at(14)), "サイズの変更");
  EXPECT_EQ(FilterTable::name(*t.at(26)), "__COLOR_OUT");
  EXPECT_EQ(t.at(0)->menu_index, 1);   // id 96
  EXPECT_EQ(t.at(1)->menu_index, 2);   // id 106
  // Filters without a fixed menu index are numbered from the first free one.
  EXPECT_EQ(t.find_by_name("フレームレートの設定")->menu_index, kFirstFreeMenuIndex);
  EXPECT_EQ(t.deinterlace_mode_count(), 6);
  EXPECT_EQ(t.deinterlace_filter()->table.check_count, 6);
  EXPECT_EQ(FilterTable::check_name(*t.deinterlace_filter(), 4), "自動24fps");
  EXPECT_EQ(FilterTable::selected_item(*t.field_order_filter()), 1);
  EXPECT_EQ(FilterTable::check_name(*t.find_by_name("フレームレートの変更"), 0), "なし");
  shutdown_filters();
  // Without a user interface no display filter is registered.
  options.with_ui = false;
  register_filters(options);
  for (FilterRecord* r : t.filters()) EXPECT_FALSE(r->table.flags & FF_DISPLAY) << FilterTable::name(*r);
}

TEST_F(Registry, DeinterlaceModesBeyondThirtyTwoHaveTheirOwnStore) {
  // Both vectors get their full size at once, because the options keep pointers to the tables and
  // the tables keep pointers to the name texts.
  std::vector<FILTER> modes(40);
  std::vector<std::string> texts(40);
  RegistryOptions options;
  options.load_plugins = false;
  for (int i = 0; i < 40; ++i) {
    texts[i] = "Mode" + std::to_string(i);
    modes[i].flags = FF_DEINTERLACE_MODE;
    modes[i].filter_name = texts[i].c_str();
    options.extra_filters.push_back(&modes[i]);
  }
  register_filters(options);
  FilterRecord* d = filter_table().deinterlace_filter();
  // Six built-in modes and the 40 added here make 46, so item 45 is the last added, Mode39.
  ASSERT_EQ(d->table.check_count, 46);
  EXPECT_EQ(FilterTable::check_values(*d).size(), 46u);
  EXPECT_EQ(FilterTable::check_name(*d, 45), "Mode39");
  // The values live outside the record's fixed array. Writing all 46 into it would run over the
  // fields behind it, which the last two checks look at.
  EXPECT_NE(d->table.check_values, d->check_store);
  // The record's own arrays after the checks are untouched.
  EXPECT_EQ(d->main_menu, nullptr);
  EXPECT_EQ(d->chain_position, kNotInChain);
}

TEST_F(Registry, ExamplePluginsLoadFromThePluginFolder) {
  fs::create_directories(dir_.path() / "plugins");
  for (const char* name : {"example_filter.zff", "example_audio.zff"})
    fs::copy_file(fs::path(ZENFIR_EXAMPLE_PLUGINS) / name, dir_.path() / "plugins" / name);
  start();
  FilterRecord* levels = filter_table().find_by_name("Example levels");
  FilterRecord* gain = filter_table().find_by_name("Example gain");
  ASSERT_NE(levels, nullptr);
  ASSERT_NE(gain, nullptr);
  EXPECT_TRUE(gain->table.flags & FF_AUDIO);
  EXPECT_EQ(FilterTable::track_values(*levels)[1], 256);
  const std::string info = plugin_information_text();
  // The text gives the library's file name without its folder.
  EXPECT_NE(info.find("Example levels ( example_filter.zff )\n"), std::string::npos);
}

TEST_F(Registry, ShutdownCallsExitAndUnloadsLibrariesOnce) {
  place("list", "plugins/list.zff");
  start();
  // A weak pointer keeps the test from owning the library. The count of 3 is one reference for
  // each filter of the list, so the library can go only when all three records have released it.
  std::weak_ptr<Library> library = filter_table().origin(*filter_table().at(0)).library;
  EXPECT_EQ(library.use_count(), 3);
  shutdown_filters();
  EXPECT_TRUE(library.expired());
  EXPECT_EQ(filter_table().count(), 0);
}

}  // namespace
}  // namespace zenfir::test

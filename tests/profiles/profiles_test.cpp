/*
 * Drives the profile manager through its direct calls and its menu commands, and compares the list
 * and current name, the values the filters hold and the files on disk. A test edits filters_ in
 * place, as a user would change filters, then triggers a save or a switch and looks at what comes
 * back. create() carries the present settings over to the new name, while switch_to() brings in
 * those of the named profile. The menu command and the frame switch also save the profile being
 * left, so the order of edits and calls decides which profile an edit belongs to.
 */
#include "edit/profiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "edit/edit_session.h"
#include "edit/filter_config_file.h"
#include "platform/file.h"
#include "profile_fixture.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

const std::string kDefault = "デフォルト";

// Builds a full-size file whose fill byte tells one from another. The header is copied without a
// terminator, so the byte after it is set to zero by hand; otherwise the fill would run straight
// on from the text.
std::vector<std::byte> output_config_file(uint8_t fill) {
  std::vector<std::byte> file(kOutputConfigFileSize, std::byte{fill});
  std::memcpy(file.data(), kOutputConfigHeader.data(), kOutputConfigHeader.size());
  file[kOutputConfigHeader.size()] = std::byte{0};
  return file;
}

TEST_F(ProfileTest, FirstStartMakesTheDefaultProfileAndShutdownStoresIt) {
  ProfileManager& p = start();
  EXPECT_EQ(p.current(), kDefault);
  EXPECT_EQ(p.count(), 1);
  EXPECT_EQ(p.list()[0], kDefault);
  // Start-up hands settings to the filters once, even though no profile file exists yet.
  EXPECT_EQ(filters_.applies, 1);
  // Changed in memory only, so it is left to shut_down() to write it.
  filters_[1].now.tracks = {77, 78};
  p.shut_down();
  EXPECT_TRUE(std::filesystem::exists(cfg(kDefault)));
  EXPECT_EQ(settings_->get_string("edit", "config", ""), kDefault);

  // The next run finds it and gets the values back.
  filters_.reset();
  // reset() put the tracks back to 10, 20, so 77, 78 can only come from the stored file.
  ProfileManager& again = start();
  EXPECT_EQ(again.current(), kDefault);
  EXPECT_EQ(filters_[1].now.tracks, (std::vector<int32_t>{77, 78}));
}

TEST_F(ProfileTest, SwitchingSavesAndRestoresEveryFiltersSettings) {
  ProfileManager& p = start();
  filters_[0].now.active = true;
  filters_[0].now.tracks = {1, 2, 3};
  filters_[2].now.extra = std::vector<std::byte>{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  filters_[3].now.tracks = {9};
  ASSERT_TRUE(p.create("Anime"));  // a copy of the current settings
  EXPECT_EQ(p.current(), "Anime");
  // From here on the edits belong to Anime. They are not saved yet; the menu command below has to
  // do that before it loads the other profile.
  filters_[0].now.tracks = {4, 5, 6};
  filters_[0].now.active = false;
  filters_[4].now.chain_position = 50;

  // Menu command: save the current settings, then switch.
  ASSERT_TRUE(p.handle_command(kCommandProfileFirst + p.find(kDefault)));
  EXPECT_EQ(p.current(), kDefault);
  EXPECT_TRUE(filters_[0].now.active);
  EXPECT_EQ(filters_[0].now.tracks, (std::vector<int32_t>{1, 2, 3}));
  // 127 is the position this filter had before Anime was created; the 50 stays with Anime.
  EXPECT_EQ(filters_[4].now.chain_position, 127);
  // Keys with and without folder are kept apart.
  EXPECT_EQ(filters_[2].now.extra, (std::vector<std::byte>{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}}));
  EXPECT_EQ(filters_[3].now.tracks, (std::vector<int32_t>{9}));

  // The lower-case spelling finds the entry, yet the current name keeps the spelling it was
  // created with.
  ASSERT_TRUE(p.handle_command(kCommandProfileFirst + p.find("anime")));
  EXPECT_EQ(p.current(), "Anime");
  EXPECT_FALSE(filters_[0].now.active);
  EXPECT_EQ(filters_[0].now.tracks, (std::vector<int32_t>{4, 5, 6}));
  EXPECT_EQ(filters_[4].now.chain_position, 50);
}

TEST_F(ProfileTest, StartUpListsFolderProfilesThenTopLevelAndSkipsUnusableNames) {
  const auto profiles = home_.path() / "profiles";
  std::filesystem::create_directories(profiles / "TV");
  std::filesystem::create_directories(profiles / "Anime");
  std::filesystem::create_directories(profiles / "bad.folder");
  // Five of these nine are to be listed. A dot in the folder or base name, a # name inside a
  // folder and an extension other than cfg rule out the rest; the extension itself may be in
  // capitals.
  for (auto f : {"TV/Drama.cfg", "TV/News.CFG", "Anime/Kids.cfg", "bad.folder/x.cfg", "Top.cfg", "a.b.cfg",
                 "#temp1.cfg", "Anime/#t.cfg", "notes.txt"}) {
    write_file(profiles / f, "x");
  }
  write_file(home_.path() / "Beside.cfg", "x");  // not looked at when "profiles" exists
  settings_->set_string("edit", "config", "<tv>news");
  ProfileManager& p = start();
  std::vector<std::string> listed;
  // list() can hold empty entries, which would upset the comparison.
  for (const auto& n : p.list()) {
    if (!n.empty()) listed.push_back(n);
  }
  // Folder profiles come first, sorted, whatever the order in which the files were made.
  EXPECT_EQ(listed, (std::vector<std::string>{"<Anime>Kids", "<TV>Drama", "<TV>News", "#temp1", "Top"}));
  EXPECT_EQ(p.current(), "<TV>News");  // any letter case finds the listed spelling
}

TEST_F(ProfileTest, ConfiguredNameThatIsMissingOrRefusedFallsBackToTheFirstListed) {
  write_file(cfg("Zeta"), "x");
  write_file(cfg("Alpha"), "x");
  // An absent name, a climb to the parent, an absolute path, dots as the folder part, a control
  // character and a trailing slash. Two of them contain the name of a real profile, which must not
  // count as a match by itself.
  for (const std::string& configured :
       std::vector<std::string>{"Missing", "../Alpha", "/etc/passwd", "<..>Alpha", "Al\x01pha", "Alpha/"}) {
    SCOPED_TRACE(configured);
    settings_->load_text("[edit]\nconfig=" + configured + "\n");
    // Each round replaces the manager of the one before, so no current name is carried over.
    ProfileManager& p = start();
    // Zeta was written first; Alpha is taken because the list is sorted.
    EXPECT_EQ(p.current(), "Alpha");
  }
}

TEST_F(ProfileTest, CreateRefusesTheCurrentNameInAnyCase) {
  ProfileManager& p = start();
  ASSERT_TRUE(p.create("Anime"));
  // A refusal leaves Anime current, so each spelling is tested against the same name.
  for (auto name : {"Anime", "ANIME", "anime", "aNiMe"}) {
    EXPECT_FALSE(p.create(name)) << name;
  }
  EXPECT_EQ(p.count(), 2);
  // This refusal is silent, unlike the one for a full list.
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ProfileTest, FullListShowsTheLimitMessageAndCreatesNothing) {
  ProfileManager& p = start();
  // Counts from 1 because start() has already put the default profile in the list.
  for (int i = 1; i < kMaxProfiles; ++i) ASSERT_TRUE(p.add_to_list("P" + std::to_string(i)));
  EXPECT_EQ(p.count(), kMaxProfiles);
  EXPECT_FALSE(p.add_to_list("One too many"));
  // Taken once the list is full, so a difference later on could only come from create().
  const auto before = files_below(home_.path());
  EXPECT_FALSE(p.create("New"));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "環境は96個までです。");
  EXPECT_EQ(p.current(), kDefault);
  EXPECT_EQ(p.find("New"), -1);
  EXPECT_EQ(files_below(home_.path()), before);

  // The same through the menu's dialog.
  answer_dialog("New");
  // Emptied so that the single message expected below must come from the menu command.
  messages_.clear();
  p.handle_command(kCmdProfileNew);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "環境は96個までです。");
}

TEST_F(ProfileTest, CreateCopiesConfigurationAndCompressionFiles) {
  ProfileManager& p = start();
  filters_[1].now.tracks = {5, 6};
  const auto sav = home_.path() / (kDefault + ".sav");
  const auto sav_bytes = output_config_file(3);
  ASSERT_TRUE(write_file_atomically(sav, sav_bytes));
  ASSERT_TRUE(p.create("Copy"));
  // The tracks were changed after start-up and not saved by the test, so create() has to deal with
  // the current settings as well as the copy.
  EXPECT_EQ(read_file(cfg("Copy")), read_file(cfg(kDefault)));
  EXPECT_EQ(read_file(home_.path() / "Copy.sav"), read_file(sav));
  // A temporary copy gets no compression file, and lives in the private folder.
  ASSERT_TRUE(p.create("#temp0"));
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "#temp0.cfg"));
  // The private folder's name is not fixed, so the location has to be asked for.
  const auto temp = p.path_of("#temp0", ProfileFileKind::config);
  ASSERT_TRUE(temp);
  EXPECT_TRUE(std::filesystem::exists(*temp));
  EXPECT_FALSE(std::filesystem::exists(temp->parent_path() / "#temp0.sav"));
  // Two new profiles later the filters still hold the same values: create() changes the name in
  // use, not the settings.
  EXPECT_EQ(filters_[1].now.tracks, (std::vector<int32_t>{5, 6}));
}

TEST_F(ProfileTest, ANewProfileIsTheCurrentSettingsEvenWhenTheyCouldNotBeSaved) {
  // Without user interface nothing is saved, and a stale file of the new name lies around:
  // the new profile must hold the settings the filters have, not those of any file.
  FilterConfigRecord stale;
  // Names the filter at index 1 with values that neither its defaults nor the test's own edit use,
  // so a load from this file would show.
  stale.key = "シャープフィルタ";
  stale.tracks = {99, 99};
  stale.checks = {0};
  const std::vector<FilterConfigRecord> stale_records{stale};
  ProfileManager& p = start(/*user_interface=*/false);
  // Written after start(), so start-up could not have listed it.
  ASSERT_TRUE(write_file_atomically(cfg("Stale"), encode_filter_config(stale_records)));
  filters_[1].now.tracks = {1, 1};
  ASSERT_TRUE(p.create("Stale"));
  EXPECT_EQ(p.current(), "Stale");
  // The profile that was left is remembered even though it has no file.
  EXPECT_EQ(p.previous(), kDefault);
  EXPECT_EQ(filters_[1].now.tracks, (std::vector<int32_t>{1, 1}));
  // The copy of "no file" is no file: the stale one is gone.
  EXPECT_FALSE(std::filesystem::exists(cfg("Stale")));
}

TEST_F(ProfileTest, DeletingTheCurrentProfileReturnsToTheLastNonTemporaryOne) {
  ProfileManager& p = start();
  ASSERT_TRUE(p.create("A"));
  ASSERT_TRUE(p.create("B"));
  ASSERT_TRUE(p.create("#temp1"));  // temporary profiles are never "previous"
  // C is not in the list yet; switching to it adds it. The profile being left is #temp1, so the
  // remembered one stays B.
  ASSERT_TRUE(p.switch_to("C"));
  EXPECT_EQ(p.previous(), "B");
  ASSERT_TRUE(p.handle_command(kCmdProfileDelete));
  EXPECT_EQ(p.current(), "B");
  EXPECT_EQ(p.find("C"), -1);
  EXPECT_FALSE(std::filesystem::exists(cfg("C")));
  // Only one profile is remembered: with B gone too, the first listed one is taken.
  ASSERT_TRUE(p.handle_command(kCmdProfileDelete));
  EXPECT_EQ(p.current(), kDefault);
  // Found in any letter case, so this removes A.
  ASSERT_TRUE(p.remove("a"));  // not the current one: nothing else changes
  EXPECT_EQ(p.current(), kDefault);
  EXPECT_EQ(p.find("A"), -1);
  // The last one: a new default entry.
  ASSERT_TRUE(p.remove("#temp1"));
  // The default profile is the only one left by now. Removing it brings the same name back as a
  // fresh entry, so the list does not end up empty.
  ASSERT_TRUE(p.remove(kDefault));
  EXPECT_EQ(p.current(), kDefault);
  EXPECT_EQ(p.count(), 1);
}

TEST_F(ProfileTest, ResetGivesEveryFilterItsDefaults) {
  ProfileManager& p = start();
  ASSERT_TRUE(p.create("A"));
  filters_[0].now.tracks = {7, 7, 7};
  filters_[0].now.active = true;
  filters_[4].now.chain_position = 3;
  // Puts an A.cfg on disk; without it, the check that the reset deletes the file would prove
  // nothing.
  ASSERT_TRUE(p.save_current());
  write_file(home_.path() / "A.sav", "x");
  ASSERT_TRUE(p.handle_command(kCmdProfileReset));
  EXPECT_EQ(p.current(), "A");
  // The defaults that FakeFilters::add() computes for three tracks.
  EXPECT_EQ(filters_[0].now.tracks, (std::vector<int32_t>{10, 20, 30}));
  EXPECT_FALSE(filters_[0].now.active);
  EXPECT_EQ(filters_[4].now.chain_position, 127);
  EXPECT_FALSE(std::filesystem::exists(cfg("A")));
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "A.sav"));
  // A reset is no switch: deleting A still goes back to the profile before it.
  ASSERT_TRUE(p.remove("A"));
  EXPECT_EQ(p.current(), kDefault);
}

TEST_F(ProfileTest, TemporaryProfilesLiveInAPrivateFolderThatShutdownRemoves) {
  ProfileManager& p = start();
  ASSERT_TRUE(p.create("#temp0"));
  ASSERT_TRUE(p.save_current());
  const auto file = p.path_of("#temp0", ProfileFileKind::config);
  ASSERT_TRUE(file);
  const auto folder = file->parent_path();
  // Sits directly below the temporary folder given to the manager, not in the program folder.
  EXPECT_EQ(folder.parent_path(), tmp_.path());
  char prefix[32];
  // The process id as eight hex digits. Just this beginning is compared, and the rest of the name
  // is left open.
  std::snprintf(prefix, sizeof prefix, "zenfir_%08x_", static_cast<unsigned>(getpid()));
  EXPECT_EQ(folder.filename().string().rfind(prefix, 0), 0u) << folder;
  struct stat info {};
  // lstat() does not follow links, so a link to a directory would fail the next check.
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Access for the owner alone: 0777 masks out the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(*file));

  p.shut_down();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(p.find("#temp0"), -1);
  // Nothing at all may stay behind, neither the file nor its folder.
  EXPECT_TRUE(files_below(tmp_.path()).empty());
}

TEST_F(ProfileTest, AReplacedPrivateFolderIsNotTrusted) {
  ProfileManager& p = start();
  const auto first = p.path_of("#t", ProfileFileKind::config);
  ASSERT_TRUE(first);
  const auto folder = first->parent_path();
  // Someone swaps the folder for a world-writable one: a new private folder is made.
  std::filesystem::remove_all(folder);
  // The path is the same as before, but it is now a different directory.
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  // The same lookup again: an answer remembered from the first call would lead into the swapped
  // folder.
  const auto second = p.path_of("#t", ProfileFileKind::config);
  ASSERT_TRUE(second);
  EXPECT_NE(second->parent_path(), folder);
  // The manager has moved on to another folder, so the test removes this one itself.
  std::filesystem::remove_all(folder);
}

TEST_F(ProfileTest, EachFrameSwitchesToItsProfile) {
  ProfileManager& p = start();
  ASSERT_TRUE(p.create("B"));
  filters_[1].now.tracks = {2, 2};
  ASSERT_TRUE(p.switch_to(kDefault));  // B is left unsaved on purpose: the frame switch saves
  // Set after the switch, so these values belong to the default profile. They are unsaved until
  // the call for frame 2 leaves it.
  filters_[1].now.tracks = {1, 1};

  SessionGeometry geometry;
  geometry.max_width = 320;
  geometry.max_height = 240;
  geometry.max_frames = 16;
  auto edit = EditSession::create(geometry);
  ASSERT_TRUE(edit);
  edit->image().session_flags |= kSessionOpen;
  ASSERT_TRUE(edit->set_frame_count(4));
  ASSERT_TRUE(edit->set_profile_name(0, kDefault));
  ASSERT_TRUE(edit->set_profile_name(1, "B"));
  // Frames 2 and 3 point to name 1, which is B, while frame 0 is expected to use name 0.
  edit->columns().profile_index[2] = 1;
  edit->columns().profile_index[3] = 1;

  // Start-up and the calls above have already applied settings, so the checks below count from
  // here.
  const int loads = filters_.applies;
  p.make_frame_profile_current(*edit, 0);
  EXPECT_EQ(filters_.applies, loads);  // same profile: no reload
  p.make_frame_profile_current(*edit, 2);
  EXPECT_EQ(p.current(), "B");
  EXPECT_EQ(filters_.applies, loads + 1);
  // With four frames, 99 becomes 3, which also uses B, so nothing is loaded.
  p.make_frame_profile_current(*edit, 99);  // clamped to the last frame, still B
  EXPECT_EQ(filters_.applies, loads + 1);
  filters_[1].now.tracks = {3, 3};
  p.make_frame_profile_current(*edit, -5);  // clamped to frame 0
  EXPECT_EQ(p.current(), kDefault);
  // Stored when frame 2 took over. The 3, 3 set just before this call went to B instead.
  EXPECT_EQ(filters_[1].now.tracks, (std::vector<int32_t>{1, 1}));
  p.make_frame_profile_current(*edit, 3);
  EXPECT_EQ(filters_[1].now.tracks, (std::vector<int32_t>{3, 3}));  // saved on the way out
}

TEST_F(ProfileTest, NewProfileDialog) {
  ProfileManager& p = start();
  // A profile inside a folder, so that the proposal and the Shift key have a folder part to work
  // on.
  ASSERT_TRUE(p.switch_to("<TV>Drama"));

  answer_dialog(std::nullopt);
  EXPECT_FALSE(p.new_profile_dialog());
  EXPECT_EQ(dialog_name_, "STRINGS");
  EXPECT_EQ(dialog_title_, "新しいプロファイル名");
  EXPECT_EQ(dialog_proposal_, "Drama");  // without its folder part

  answer_dialog("");
  // OK with an empty name counts as no answer: it returns false and shows no message.
  EXPECT_FALSE(p.new_profile_dialog());
  EXPECT_TRUE(messages_.empty());

  answer_dialog("Top");
  ASSERT_TRUE(p.new_profile_dialog());
  // Without Shift the new profile goes to the top level, although the current one is in TV.
  EXPECT_EQ(p.current(), "Top");

  ASSERT_TRUE(p.switch_to("<TV>Drama"));
  shift_ = true;
  answer_dialog("News");
  ASSERT_TRUE(p.new_profile_dialog());
  // With Shift the name joins the current profile's folder, so News becomes <TV>News.
  EXPECT_EQ(p.current(), "<TV>News");
  // Shift at the top level changes nothing.
  ASSERT_TRUE(p.switch_to("Top"));
  answer_dialog("Other");
  ASSERT_TRUE(p.new_profile_dialog());
  EXPECT_EQ(p.current(), "Other");
}

TEST_F(ProfileTest, CompressionSettingsFollowTheEditsFirstProfile) {
  ProfileManager& p = start();
  SessionGeometry geometry;
  geometry.max_width = 320;
  geometry.max_height = 240;
  geometry.max_frames = 8;
  auto edit = EditSession::create(geometry);
  ASSERT_TRUE(edit);
  // The manager's current profile is still the default one; the file name has to come from the
  // edit instead.
  ASSERT_TRUE(edit->set_profile_name(0, "Anime"));

  output_config_ = output_config_file(9);
  ASSERT_TRUE(p.save_compression(*edit));
  // Stored byte for byte as the hook supplied it.
  EXPECT_EQ(read_whole_file(home_.path() / "Anime.sav", 1 << 20), output_config_);
  ASSERT_TRUE(p.load_compression(*edit));
  EXPECT_EQ(applied_output_config_, output_config_);

  // A damaged file clears the settings (empty span), as a missing one does.
  write_file(home_.path() / "Anime.sav", "Zenfir OutputConfigFile version 0.2");
  EXPECT_FALSE(p.load_compression(*edit));
  // The hook must have been called, if only with no bytes; a value that was never set would mean
  // the old settings stayed.
  ASSERT_TRUE(applied_output_config_);
  EXPECT_TRUE(applied_output_config_->empty());

  // Temporary names and the setting switched off touch nothing.
  applied_output_config_.reset();
  ASSERT_TRUE(edit->set_profile_name(0, "#temp0"));
  EXPECT_FALSE(p.save_compression(*edit));
  EXPECT_FALSE(p.load_compression(*edit));
  ASSERT_TRUE(edit->set_profile_name(0, "Anime"));
  // Back to an ordinary name first, so the setting alone is the reason for the refusal.
  p.set_compression_in_profiles(false);
  EXPECT_FALSE(p.load_compression(*edit));
  // The value was dropped before these calls, so its absence shows that the hook did not run.
  EXPECT_FALSE(applied_output_config_);
}

TEST_F(ProfileTest, WithoutUserInterfaceNothingIsWritten) {
  ProfileManager& p = start(/*user_interface=*/false);
  // Gives the filters something that differs from the defaults, so there would be a change to
  // save.
  filters_[0].now.tracks = {1, 2, 3};
  EXPECT_FALSE(p.save_current());
  p.shut_down();
  // With a user interface, shut_down() writes this very file.
  EXPECT_FALSE(std::filesystem::exists(cfg(kDefault)));
}

TEST_F(ProfileTest, ProjectProfilesAreReadAndWrittenAsBytes) {
  ProfileManager& p = start();
  filters_[1].now.tracks = {4, 4};
  const auto bytes = p.read_config_bytes(kDefault);  // the current one is saved first
  ASSERT_TRUE(bytes);
  const FilterConfigView view = FilterConfigView::parse(*bytes);
  // The edit was never saved by the test, so the bytes have to include the filter by way of the
  // save inside read_config_bytes().
  ASSERT_NE(view.find("シャープフィルタ"), nullptr);
  ASSERT_TRUE(p.write_config_bytes("#temp3", *bytes));
  // Overwritten before the switch, so 4, 4 below can only come from the bytes stored under #temp3.
  // Writing them did not make that profile current.
  filters_[1].now.tracks = {0, 0};
  ASSERT_TRUE(p.switch_to("#temp3"));
  EXPECT_EQ(filters_[1].now.tracks, (std::vector<int32_t>{4, 4}));
}

// Every way a name reaches the profiles: none of them may touch a file outside the
// profile folders, or change the list, with a name that breaks the rule.
TEST_F(ProfileTest, TraversalNamesAreRefusedThroughEveryEntryPoint) {
  // Lies outside the program folder; both files hold a known text that is compared at the end.
  const auto outside = tmp_.path() / "outside";
  std::filesystem::create_directories(outside);
  write_file(outside / "victim.cfg", "precious");
  write_file(outside / "victim.sav", "precious");
  // P sits two levels below tmp_ so that "../../outside" would reach the victim.
  std::filesystem::create_directories(home_.path() / "profiles");
  ProfileManager& p = start();

  SessionGeometry geometry;
  geometry.max_width = 320;
  geometry.max_height = 240;
  geometry.max_frames = 8;
  auto edit = EditSession::create(geometry);
  ASSERT_TRUE(edit);
  edit->image().session_flags |= kSessionOpen;
  ASSERT_TRUE(edit->set_frame_count(2));
  // Frame 1 uses name 1, so the frame switch in the loop picks up the name written there.
  edit->columns().profile_index[1] = 1;

  // The way from the profile folder to the file, without its extension. It is computed because the
  // temporary folders have no fixed names.
  const std::string rel = std::filesystem::relative(outside / "victim", home_.path() / "profiles").string();
  // Relative climbs, an absolute path, dots as or after the folder part, climbs behind a leading
  // #, and a name with a zero inside. That one is given its length of 3, as it would otherwise end
  // after x.
  const std::vector<std::string> names = {
      rel, "../victim", "..", "<..>x", "<" + rel.substr(0, rel.rfind('/')) + ">victim",
      (outside / "victim").string(), "#../victim", "#/x", "a/../../b", "<a>..", std::string("x\0y", 3)};
  // Taken after start(), so what start-up itself creates is not counted as a change.
  const auto home_before = files_below(home_.path());
  const auto tmp_before = files_below(tmp_.path());
  const std::vector<std::string> list_before(p.list().begin(), p.list().end());
  const std::string current = p.current();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(p.switch_to(name));
    EXPECT_FALSE(p.create(name));
    EXPECT_FALSE(p.remove(name));
    EXPECT_FALSE(p.add_to_list(name));
    EXPECT_FALSE(p.path_of(name, ProfileFileKind::config));
    EXPECT_FALSE(p.read_config_bytes(name));
    EXPECT_FALSE(p.write_config_bytes(name, std::vector<std::byte>(4)));
    // These two calls have no result checked here; the comparisons of files, list and current name
    // after the loop cover them.
    p.delete_files(name);
    p.make_profile_current(name);
    // Through the edit: a project or a plug-in put the name there (a C string there).
    if (name.find('\0') == std::string::npos) {
      // Copied straight into the image, terminator included. A name with a zero inside would
      // arrive as x, a usable name, which is why it is left out.
      std::memcpy(edit->image().profile_names[1], name.data(), name.size() + 1);
      // Both entries are needed: the frame switch reads the one for frame 1, the compression calls
      // the first one.
      std::memcpy(edit->image().profile_names[0], name.data(), name.size() + 1);
      p.make_frame_profile_current(*edit, 1);
      output_config_ = output_config_file(1);
      EXPECT_FALSE(p.save_compression(*edit));
      EXPECT_FALSE(p.load_compression(*edit));
    }
    // Through the settings file at the next start.
    settings_->set_string("edit", "config", name);
    // Through the dialog.
    answer_dialog(name);
    EXPECT_FALSE(p.new_profile_dialog());
    // Alternates from name to name, so the dialog is tried both with and without Shift.
    shift_ = !shift_;
  }
  EXPECT_EQ(p.current(), current);
  EXPECT_EQ(std::vector<std::string>(p.list().begin(), p.list().end()), list_before);
  EXPECT_EQ(read_file(outside / "victim.cfg"), "precious");
  EXPECT_EQ(read_file(outside / "victim.sav"), "precious");
  auto home_after = files_below(home_.path());
  home_after.erase("zenfir.ini");  // the settings file took the names it was given
  EXPECT_EQ(home_after, home_before);
  EXPECT_EQ(files_below(tmp_.path()), tmp_before);
  // The dialog told the user each time (an empty answer says nothing).
  EXPECT_FALSE(messages_.empty());
  // One fixed text for each refusal, whatever was wrong with the name.
  for (const std::string& m : messages_) {
    EXPECT_EQ(m, "プロファイル名に以下の文字は使えません。\n\n\\ / . : , ; * ? < > |");
  }
  p.shut_down();
  // Has to follow shut_down(), which stores the current name under the same key and would
  // overwrite this one.
  settings_->set_string("edit", "config", "../../outside/victim");
  ProfileManager& again = start();
  EXPECT_EQ(again.current(), current);
  EXPECT_EQ(read_file(outside / "victim.cfg"), "precious");
}

TEST_F(ProfileTest, MenuShowsFolderPopupsAndChecksTheCurrentProfile) {
  ProfileManager& p = start();
  // Adds the profile as well, giving it list index 1 after the default at 0.
  ASSERT_TRUE(p.switch_to("<TV>Drama"));
  ASSERT_TRUE(p.add_to_list("Top"));
  ASSERT_TRUE(p.add_to_list("<TV>News"));
  ASSERT_TRUE(p.add_to_list("<Film>Old"));
  const auto menu = p.menu_entries();
  // Five profiles make four entries, because Drama and News share the TV popup.
  ASSERT_EQ(menu.size(), 4u);
  // The command is 8006 plus the list index, here 0.
  EXPECT_EQ(menu[0], (ProfileMenuEntry{kDefault, 8006, false, {}}));
  ASSERT_TRUE(menu[1].is_popup());
  EXPECT_EQ(menu[1].text, "TV");
  // The popup stands where its first profile was listed, but the commands keep the list index:
  // News is at 3, hence 8009, although it is shown before Top with 8008.
  EXPECT_EQ(menu[1].children, (std::vector<ProfileMenuEntry>{{"Drama", 8007, true, {}}, {"News", 8009, false, {}}}));
  EXPECT_EQ(menu[2], (ProfileMenuEntry{"Top", 8008, false, {}}));
  EXPECT_EQ(menu[3].text, "Film");
  EXPECT_GT(list_changes_, 0);
}

TEST(ProfileMenu, BeyondThirtyTwoFoldersNamesAreListedWhole) {
  // One entry for each possible index; those not filled below stay empty and get no menu entry.
  std::vector<std::string> names(kMaxProfiles);
  // 34 folders, two more than get a popup.
  for (int i = 0; i < 34; ++i) names[i] = "<F" + std::to_string(i) + ">n";
  // Placed after a gap, so its command must come from the index 40 and not from a count of the
  // names. Its folder already has a popup and takes no further one.
  names[40] = "<F0>second";
  const auto menu = build_profile_menu(names, "<F33>n");
  ASSERT_EQ(menu.size(), 34u);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(menu[i].is_popup()) << i;
  EXPECT_EQ(menu[0].children.size(), 2u);
  EXPECT_EQ(menu[0].children[1].command_id, 8006 + 40);
  // Past the limit the entry shows the full name with its folder part, and the check mark still
  // works.
  EXPECT_EQ(menu[32], (ProfileMenuEntry{"<F32>n", 8006 + 32, false, {}}));
  EXPECT_EQ(menu[33], (ProfileMenuEntry{"<F33>n", 8006 + 33, true, {}}));
  // Commands 8006 to 8101 stand for indexes 0 to 95; the first value on either side gives -1.
  EXPECT_EQ(profile_index_of_command(8005), -1);
  EXPECT_EQ(profile_index_of_command(8101), 95);
  EXPECT_EQ(profile_index_of_command(8102), -1);
}

}  // namespace
}  // namespace zenfir::test

/*
 * Runs the start-up and shutdown sequence against a table of recording hooks, so no real window,
 * codec or worker thread is needed. The hooks append text to one shared list, and the tests
 * compare that list with the expected order or look for single steps in it. Messages for the user
 * go to a second list. The settings objects are shared by the whole process, so the fixture resets
 * them before each test, while the ini object and the temporary directory let a second Startup in
 * the same test see what the first one left behind.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <cfenv>

#include "platform/settings.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// Fills every hook with one that records its name, so the order can be checked.
class StartupTest : public ::testing::Test {
 protected:
  // Values that one test reads into the shared settings would otherwise leak into the next. A
  // default CpuFeatures keeps the results independent of the processor that runs the tests.
  void SetUp() override {
    system_settings() = SystemSettings{};
    edit_settings() = EditSettings{};
    options_.cpu = CpuFeatures{};
    options_.resume_path = dir_.path() / "zenfir.zfp";
    // Builds a hook that records a fixed name. Keeping only the pointer is fine because the names
    // passed in are string literals. Returning true lets the same recorder serve hooks whose
    // result reports success, such as allocate_edit_session, where false ends start-up.
    auto rec = [this](const char* name) {
      return [this, name] {
        calls_.push_back(name);
        return true;
      };
    };
    StartupHooks& h = hooks_;
    h.allocate_edit_session = rec("allocate_edit_session");
    // The argument becomes part of the entry, so comparing the sequence also checks the list that
    // was handed over.
    h.parse_resizelist = [this](const std::string& s) { calls_.push_back("parse_resizelist " + s); };
    h.parse_fpslist = [this](const std::string&) { calls_.push_back("parse_fpslist"); };
    h.register_frame_server = [this](bool on) { calls_.push_back(on ? "register_frame_server on" : "register_frame_server off"); };
    // Records both arguments: three workers bound to processors appear as "start_workers 3
    // separate", and without binding the suffix is left out.
    h.start_workers = [this](int n, bool separate) {
      calls_.push_back("start_workers " + std::to_string(n) + (separate ? " separate" : ""));
      return true;
    };
    h.load_language = rec("load_language");
    h.create_ui_font = rec("create_ui_font");
    h.load_color_plugins = rec("load_color_plugins");
    h.start_file_services = rec("start_file_services");
    h.load_input_readers = rec("load_input_readers");
    h.list_video_codecs = rec("list_video_codecs");
    h.list_audio_codecs = rec("list_audio_codecs");
    // Records the width as this step receives it, which shows that the settings were already
    // adjusted by then.
    h.create_edit_state = [this](const SystemSettings& s) {
      calls_.push_back("create_edit_state " + std::to_string(s.width));
      return true;
    };
    h.load_output_config = rec("load_output_config");
    h.accept_dropped_files = rec("accept_dropped_files");
    h.create_main_window = rec("create_main_window");
    h.load_filters = rec("load_filters");
    h.build_profile_menu = rec("build_profile_menu");
    h.load_output_plugins = rec("load_output_plugins");
    h.init_common_controls = rec("init_common_controls");
    h.load_shortcut_keys = rec("load_shortcut_keys");
    h.load_resume_project = [this](const std::filesystem::path&) {
      calls_.push_back("load_resume_project");
      return true;
    };
    h.refresh_display = rec("refresh_display");
    // Reads the flag when called, not when the hook is installed, so a test can open or close the
    // edit between initialise and shutdown.
    h.edit_is_open = [this] { return edit_open_; };
    // Writes a real file, because start-up decides by the file's presence whether there is a
    // project to resume.
    h.save_resume_project = [this](const std::filesystem::path& p) {
      calls_.push_back("save_resume_project");
      test::write_file(p, "project");
      return true;
    };
    h.close_edit = rec("close_edit");
    h.end_output_plugins = rec("end_output_plugins");
    h.write_current_profile = rec("write_current_profile");
    h.current_profile_name = [] { return std::string("my profile"); };
    h.end_filters = rec("end_filters");
    h.write_output_config = rec("write_output_config");
    // Fills the settings during shutdown. The values reach the ini object only if this runs before
    // the edit section is written.
    h.capture_edit_settings = [this](EditSettings& e) {
      calls_.push_back("capture_edit_settings");
      e.file = "/v/last.avi";
      e.history.assign(1, "/v/last.avi");
    };
    h.free_edit_state = rec("free_edit_state");
    h.end_input_readers = rec("end_input_readers");
    h.end_codec_lists = rec("end_codec_lists");
    h.end_file_services = rec("end_file_services");
    h.end_color_plugins = rec("end_color_plugins");
    h.release_language = rec("release_language");
    h.free_display_objects = rec("free_display_objects");
    h.stop_workers = rec("stop_workers");
    h.free_edit_session = rec("free_edit_session");
    h.delete_ui_font = rec("delete_ui_font");
    // The result comes from the fixture, so a test can play a refusal by the system without
    // changing any real priority.
    h.set_priority = [this](int level) {
      calls_.push_back("set_priority " + std::to_string(level));
      return priority_result_;
    };
    // Kept apart from calls_ so that a message cannot disturb the comparison of the step order.
    h.report = [this](const std::string& text) { reports_.push_back(text); };
  }

  test::TempDir dir_;
  IniFile ini_;
  StartupHooks hooks_;
  StartupOptions options_;
  std::vector<std::string> calls_;
  std::vector<std::string> reports_;
  bool edit_open_ = false;
  PriorityResult priority_result_ = PriorityResult::ok;
};

TEST_F(StartupTest, InitialiseRunsTheStepsInOrderAndOnlyOnce) {
  // The width is deliberately not a multiple of 8: 1281 is raised to 1288, which is 161 times 8.
  // The other keys show up as arguments of the recorded steps, for example vfplugin=0 as
  // "register_frame_server off".
  ini_.load_text("[system]\nwidth=1281\nmultithread=3\nthreadcpuseparate=1\nvfplugin=0\n[edit]\npriority=-1\n");
  Startup startup(ini_, hooks_, options_);
  ASSERT_TRUE(startup.initialise());
  // The order carries dependencies, such as the edit session coming first and the main window
  // existing before the filters load. No load_resume_project entry appears, since the temporary
  // directory holds no resume file.
  const std::vector<std::string> expected = {
      "allocate_edit_session", "parse_resizelist 1280x720,640x480,352x240,320x240", "parse_fpslist",
      "register_frame_server off", "start_workers 3 separate", "load_language", "create_ui_font",
      "load_color_plugins", "start_file_services", "load_input_readers", "list_video_codecs",
      "list_audio_codecs", "create_edit_state 1288", "set_priority -1", "load_output_config",
      "accept_dropped_files", "create_main_window", "load_filters", "build_profile_menu",
      "load_output_plugins", "init_common_controls", "load_shortcut_keys"};
  EXPECT_EQ(calls_, expected);
  EXPECT_EQ(system_settings().width, 1288);
  // The frame geometry follows the adjusted width, not the one in the file: 1296 is 1288 plus 8.
  EXPECT_EQ(startup.geometry(), (FrameGeometry{1296, 1096, 6}));
  EXPECT_EQ(edit_settings().priority, -1);

  // A repeated call reports success again but must not run a single hook, or resources would be
  // set up twice.
  calls_.clear();
  EXPECT_TRUE(startup.initialise());
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(StartupTest, ShutdownRunsInOrderAndWritesTheEditSection) {
  Startup startup(ini_, hooks_, options_);
  ASSERT_TRUE(startup.initialise());
  calls_.clear();
  startup.shutdown();
  // The edit settings are captured before free_edit_state, while there is still a state to read
  // them from. The workers stop only after the edit state and plug-ins are gone.
  const std::vector<std::string> expected = {
      "close_edit", "end_output_plugins", "write_current_profile", "end_filters", "write_output_config",
      "capture_edit_settings", "free_edit_state", "end_input_readers", "end_codec_lists", "end_file_services",
      "end_color_plugins", "release_language", "free_display_objects", "stop_workers", "free_edit_session",
      "delete_ui_font"};
  EXPECT_EQ(calls_, expected);
  // The profile name comes from the current_profile_name hook, and file and history0 from
  // capture_edit_settings. No hook sets keyfrext, so ".txt" is the default of the settings object.
  EXPECT_EQ(ini_.get_string("edit", "config", ""), "my profile");
  EXPECT_EQ(ini_.get_string("edit", "file", ""), "/v/last.avi");
  EXPECT_EQ(ini_.get_string("edit", "history0", ""), "/v/last.avi");
  EXPECT_EQ(ini_.get_string("edit", "keyfrext", ""), ".txt");

  // A second shutdown finds nothing left to end, so no hook runs twice.
  calls_.clear();
  startup.shutdown();
  EXPECT_TRUE(calls_.empty());
}

TEST_F(StartupTest, WithoutUserInterfaceTheEditSectionIsNotWritten) {
  options_.user_interface = false;
  ini_.load_text("[system]\neditresume=1\n");
  // With editresume on and the file in place, only the missing user interface can be the reason
  // that the project is not loaded.
  test::write_file(*options_.resume_path, "old");
  Startup startup(ini_, hooks_, options_);
  ASSERT_TRUE(startup.initialise());
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "load_resume_project"), 0);
  startup.shutdown();
  EXPECT_FALSE(ini_.find("edit", "file"));
  EXPECT_EQ(ini_.get_string("edit", "config", ""), "my profile");  // written in every mode
  EXPECT_TRUE(std::filesystem::exists(*options_.resume_path));     // resume left alone
}

TEST_F(StartupTest, FatalStepsEndStartUp) {
  for (const char* which : {"allocate_edit_session", "create_edit_state", "create_main_window"}) {
    calls_.clear();
    // Each round works on a copy, so just one step fails and the fixture's hooks stay intact for
    // the next round. The replaced hook records nothing, but the others still do.
    StartupHooks hooks = hooks_;
    const std::string name = which;
    if (name == "allocate_edit_session") hooks.allocate_edit_session = [] { return false; };
    if (name == "create_edit_state") hooks.create_edit_state = [](const SystemSettings&) { return false; };
    if (name == "create_main_window") hooks.create_main_window = [] { return false; };
    Startup startup(ini_, hooks, options_);
    EXPECT_FALSE(startup.initialise()) << which;
    // The failure sticks: a second call must not mistake the half-finished start for a completed
    // one.
    EXPECT_FALSE(startup.initialise()) << which << " (second call)";
    EXPECT_FALSE(startup.initialised());
    // load_filters comes after all three fatal steps in the normal order, so its absence shows
    // that the sequence stopped.
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "load_filters"), 0) << which;
    calls_.clear();
    startup.shutdown();  // nothing was started, nothing is torn down
    EXPECT_TRUE(calls_.empty()) << which;
  }
}

TEST_F(StartupTest, EditResumeLoadsAndSavesTheResumeProject) {
  ini_.load_text("[system]\neditresume=1\n");
  {
    // No resume file yet: nothing to load; an open edit is saved at shutdown.
    Startup startup(ini_, hooks_, options_);
    ASSERT_TRUE(startup.initialise());
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "load_resume_project"), 0);
    // Set only after start-up, since the edit_is_open hook is asked again during shutdown.
    edit_open_ = true;
    calls_.clear();
    startup.shutdown();
    ASSERT_FALSE(calls_.empty());
    // Saving has to come before close_edit, because after it there is no open edit to save.
    EXPECT_EQ(calls_.front(), "save_resume_project");
    EXPECT_EQ(calls_[1], "close_edit");
  }
  {
    // The file is there: loaded at start; with no edit open at exit it is deleted.
    calls_.clear();
    Startup startup(ini_, hooks_, options_);
    ASSERT_TRUE(startup.initialise());
    // Guards the index below: with fewer than two entries the unsigned subtraction would wrap
    // around.
    ASSERT_GE(calls_.size(), 2u);
    // The project is loaded as the last step but one, when the window and filters exist, and the
    // display is refreshed to show it.
    EXPECT_EQ(calls_[calls_.size() - 2], "load_resume_project");
    EXPECT_EQ(calls_.back(), "refresh_display");
    // With no edit open, a file left on disk would bring back an old project at the next start.
    edit_open_ = false;
    startup.shutdown();
    EXPECT_FALSE(std::filesystem::exists(*options_.resume_path));
  }
}

TEST_F(StartupTest, WorkerCountAndPriority) {
  // The first argument is the setting, the second the number of processors. Zero means one worker
  // per processor, and the result is capped, so 500 processors still give 64.
  EXPECT_EQ(Startup::worker_count(0, 6), 6);
  EXPECT_EQ(Startup::worker_count(3, 6), 3);
  EXPECT_EQ(Startup::worker_count(0, 500), 64);

  Startup startup(ini_, hooks_, options_);
  priority_result_ = PriorityResult::not_permitted;
  // A refusal is returned to the caller and also reported once to the user. No initialise call is
  // needed before this.
  EXPECT_EQ(startup.apply_priority(3), PriorityResult::not_permitted);
  EXPECT_EQ(reports_.size(), 1u);
  priority_result_ = PriorityResult::ok;
  startup.apply_priority(7);  // not a level: normal
  // The replaced level goes both to the system and into the settings, so 7 is not kept anywhere.
  EXPECT_EQ(calls_.back(), "set_priority 0");
  EXPECT_EQ(edit_settings().priority, 0);
}

TEST_F(StartupTest, CloseRequest) {
  struct Case {
    bool playback, output, batch_ending, closedialog, open, answer_ok;
    CloseDecision expected;
    bool asked;
  };
  // The rows also fix the precedence. The first has playback and output both running and yields
  // retry_later, so playback is considered before output.
  const Case cases[] = {
      {true, true, false, true, true, true, CloseDecision::retry_later, false},
      {false, true, false, true, true, true, CloseDecision::output_aborted, false},
      {false, false, false, true, true, false, CloseDecision::keep_running, true},
      {false, false, false, true, true, true, CloseDecision::close, true},
      {false, false, false, true, false, false, CloseDecision::close, false},  // nothing to discard
      {false, false, false, false, true, false, CloseDecision::close, false},
      {false, false, true, true, true, false, CloseDecision::close, false},    // batch ends the program
  };
  for (const Case& c : cases) {
    bool asked = false;
    StartupHooks hooks = hooks_;
    hooks.playback_running = [&] { return c.playback; };
    hooks.output_running = [&] { return c.output; };
    hooks.batch_ending_program = [&] { return c.batch_ending; };
    hooks.edit_is_open = [&] { return c.open; };
    hooks.confirm_discard = [&] {
      asked = true;
      return c.answer_ok;
    };
    // Set directly in the shared settings, as request_close is called here without initialise.
    system_settings().closedialog = c.closedialog ? 1 : 0;
    Startup startup(ini_, hooks, options_);
    EXPECT_EQ(startup.request_close(), c.expected);
    // The decision alone cannot tell a confirmed close from one that never asked, so the question
    // is checked separately.
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(FloatingPoint, ExceptionsAreMasked) {
  // Turns the trap on first, so the masking call has something to undo. feenableexcept and
  // fegetexcept are glibc extensions.
  feenableexcept(FE_DIVBYZERO);
  mask_floating_point_exceptions();
  EXPECT_EQ(fegetexcept() & FE_ALL_EXCEPT, 0);
  // volatile keeps the compiler from folding the division, so it really runs on the processor.
  // Masked, it yields positive infinity, which passes the comparison below.
  volatile double zero = 0.0;
  volatile double r = 1.0 / zero;  // would trap if unmasked
  EXPECT_TRUE(r > 1e300);
}

}  // namespace
}  // namespace zenfir

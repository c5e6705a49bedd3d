// The playback window offscreen, with the engine and an ffmpeg-made edit (picture and
// sound): its title, commands, hooks, span requests, size modes, volume popup, Esc and its
// settings; the sound goes to the silent device whose clock the test's waits advance.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "edit/edit_session.h"
#include "edit/session_ops.h"
#include "engine/engine.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/menu.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "support/run_tool.h"
#include "support/offscreen_app.h"
#include "support/temp_dir.h"
#include "ui/playback_window.h"

namespace zenfir {
namespace {

// Must agree with the ffmpeg arguments in SetUpTestSuite: 60 frames, which is 2 seconds at 30 fps.
constexpr int kFrames = 60;

test::TempDir& home() { return test::offscreen_home(); }
gui::GuiApplication& application() { return test::offscreen_application(); }
using test::pump;

// A hook is a plain function without a context pointer, so its calls are logged in a static list.
// The list outlives a test, which is why tests that read it clear it first.
std::vector<int>& hook_calls() {
  static std::vector<int> calls;
  return calls;
}
// Packs frame and code into one number, which stays readable as long as codes are below 100. A
// call for frame 0 is logged as the bare code.
void ZF_API record_hook(int32_t frame, int32_t code) { hook_calls().push_back(frame * 100 + code); }

// Runs a real engine and window on simulated time. Playback's waits add to tick_ and move the
// silent device by the same amount, so two seconds of playback need no real waiting. A play
// command returns after playback has ended, so tests read its results on the next line and use
// on_pump_ to act while it runs.
class PlaybackWindowTest : public ::testing::Test {
 protected:
  // The clip is made once and shared by the whole suite; each test loads it into its own engine.
  static void SetUpTestSuite() {
    application();
    clip_ = home().file("clip.avi");
    const test::ToolResult made = test::run_tool(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=200x150:rate=30", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000", "-frames:v", "60", "-t", "2", "-ac", "2", "-c:v", "rawvideo",
         "-pix_fmt", "bgr24", "-c:a", "pcm_s16le", clip_});
    ASSERT_EQ(made.exit_code, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << made.err;
  }

  void SetUp() override {
    set_message_box_unattended(true);
    engine_ = Engine::create();
    ASSERT_TRUE(engine_);
    engine_->startup_hooks().create_main_window = [] { return true; };
    ASSERT_TRUE(engine_->start());
    PlaybackWindowHooks hooks;
    // The window owns the device it gets. The fixture keeps a plain pointer and the format so that
    // the wait hook can move the device's clock.
    hooks.open_audio = [this](const PcmFormat& format) -> std::unique_ptr<AudioOut> {
      ++devices_opened_;
      format_ = format;
      auto out = std::make_unique<SilentAudioOut>(format);
      device_ = out.get();
      return out;
    };
    hooks.tick_ms = [this] { return tick_; };
    // Turns milliseconds into bytes of sound: at 48000 Hz, stereo, 16 bits, a wait of 10 ms plays
    // 1920 bytes.
    hooks.wait = [this](int64_t ms) {
      tick_ += ms;
      // The device may be gone already (a stop inside the pump); the controller's clock
      // is only read while it plays.
      if (window_ && window_->controller().playing() && device_)
        device_->advance(ms * format_.bytes_per_second() / 1000);
    };
    // on_pump_ runs after the pending events, inside the playback loop. A message posted from it
    // is therefore handled at a later pump, by which time playback may have moved on a little.
    hooks.pump = [this] {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (on_pump_) on_pump_();
    };
    hooks.go_to_frame = [this](int frame) { went_to_ = frame; };
    hooks.output_running = [this] { return output_running_; };
    window_ = std::make_unique<PlaybackWindow>(nullptr, engine_->edit(), std::move(hooks));
    IniFile empty;
    // Reading an empty file gives the default options, so no test depends on settings saved
    // elsewhere.
    window_->read_settings(empty);
    ASSERT_EQ(engine_->load(clip_, 0), 1);
    // The clip was loaded directly through the engine, so the window has to be told before it
    // shows the new edit.
    window_->edit_refreshed();
    window_->window().show();
    pump();
  }

  // The window goes first because it holds the engine's edit and hooks that point into this
  // fixture.
  void TearDown() override {
    window_.reset();
    if (engine_) engine_->stop();
    engine_.reset();
    set_message_box_unattended(false);
  }

  // The message is sent, not posted, so its handler has finished when this returns. lparam carries
  // the function pointer when a hook is added.
  void command(int id, intptr_t lparam = 0) { gui::send_message(window_->window(), gui::kWmCommand, id, lparam); }
  std::string title() { return window_->window().title(); }
  EditSession& edit() { return *engine_->edit(); }

  static inline std::string clip_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<PlaybackWindow> window_;
  // Not owned, and it can dangle once playback has released the device; the wait hook checks
  // playing() before using it.
  SilentAudioOut* device_ = nullptr;
  PcmFormat format_;
  int devices_opened_ = 0;
  int64_t tick_ = 0;
  int went_to_ = -1;
  bool output_running_ = false;
  std::function<void()> on_pump_;
};

// The title counts frames from 1 while the controller's position counts from 0. 60 frames at 30
// fps give the 0:02.
TEST_F(PlaybackWindowTest, ShownAtTheRangeStartWithItsTitle) {
  EXPECT_EQ(title(), "再生ウィンドウ  [1/60]  0:00/0:02");
  EXPECT_EQ(window_->image_width(), 200);
  EXPECT_EQ(window_->image_height(), 150);
  gui::Menu* bar = window_->window().menu_bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->is_enabled(kPlayCmdPlayPause));
  EXPECT_TRUE(bar->is_checked(kPlayCmdSelection));  // "select" defaults to 1
  EXPECT_TRUE(bar->is_checked(kPlayCmdSizeFirst + kPlaySizeWindow));
  // The picture is drawn: not all black.
  const gui::OwnedImage shot = window_->window().grab_surface();
  const gui::Rect r = window_->picture_rect();
  ASSERT_GT(r.width(), 0);
  bool colour = false;
  for (std::size_t i = 0; i < shot.pixels.size() && !colour; ++i) colour = shot.pixels[i] != std::byte{0};
  EXPECT_TRUE(colour);
}

TEST_F(PlaybackWindowTest, PlayRunsTheWholeRangeOnTheSoundClock) {
  hook_calls().clear();
  command(PLAYBACK_CMD_ADD_HOOK, reinterpret_cast<intptr_t>(&record_hook));
  command(kPlayCmdPlay);
  EXPECT_EQ(devices_opened_, 1);
  EXPECT_EQ(format_.rate, 48000);
  EXPECT_EQ(format_.channels, 2);
  const PlaybackStats& s = window_->controller().last_stats();
  EXPECT_TRUE(s.reached_end);
  EXPECT_EQ(s.shown, kFrames);
  EXPECT_EQ(s.skipped, 0);
  EXPECT_FALSE(window_->controller().playing());
  // Reaching the end puts the position back at the range start, unlike Esc, which leaves it where
  // it was.
  EXPECT_EQ(window_->controller().position, 0);
  EXPECT_EQ(title(), "再生ウィンドウ  [1/60]  0:00/0:02");
  // Hooks: started, then before/after fetch while playing for every frame, ended.
  ASSERT_FALSE(hook_calls().empty());
  EXPECT_EQ(hook_calls().front(), PLAYBACK_HOOK_STARTED);
  EXPECT_EQ(hook_calls().back(), PLAYBACK_HOOK_ENDED);
  // The flags are combined in one code, and each frame gives a before and an after entry, so frame
  // 1 begins at index 3.
  EXPECT_EQ(hook_calls()[1], 0 * 100 + (PLAYBACK_HOOK_BEFORE_FETCH | PLAYBACK_HOOK_PLAYING));
  EXPECT_EQ(hook_calls()[2], 0 * 100 + (PLAYBACK_HOOK_AFTER_FETCH | PLAYBACK_HOOK_PLAYING));
  EXPECT_EQ(hook_calls()[3], 1 * 100 + (PLAYBACK_HOOK_BEFORE_FETCH | PLAYBACK_HOOK_PLAYING));
  // 2 s of frames took 2 s of the sound's clock (within one wait).
  EXPECT_GE(tick_, 2000);
  // The margin covers waits that overshoot the last frame; it is ten times the longest wait
  // constant.
  EXPECT_LE(tick_, 2000 + 10 * kPlaybackMaxWaitMs);
}

// The same function is added nine times: duplicates each take a place, and the ninth finds all
// eight taken.
TEST_F(PlaybackWindowTest, TheNinthHookIsIgnored) {
  for (int i = 0; i < 9; ++i) command(PLAYBACK_CMD_ADD_HOOK, reinterpret_cast<intptr_t>(&record_hook));
  EXPECT_EQ(window_->controller().hooks.count(), 8);
}

TEST_F(PlaybackWindowTest, APostedSpanIsACopyOfTheSendersValues) {
  {
    PLAYBACK_SPAN span{10, 20};
    // The later values 0 and 59 would show 60 frames if the message referred to the sender's
    // variable; the 11 frames below prove that the original 10 and 20 were carried.
    ASSERT_TRUE(post_play_request(window_->window().handle(), span.from, span.to));
    // The sender's variables change (or go) before the message is delivered.
    span = {0, 59};
  }
  std::vector<int> shown;
  on_pump_ = [&] { shown.push_back(window_->controller().position); };
  pump(100);
  const PlaybackStats& s = window_->controller().last_stats();
  EXPECT_TRUE(s.reached_end);
  EXPECT_EQ(s.shown, 11);  // frames 10..20
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 10);
}

TEST_F(PlaybackWindowTest, ASpanWhilePlayingStopsAndAOneFrameSpanIsRefused) {
  int requests = 0;
  on_pump_ = [&] {
    // The counter lets one request through even if several pumps see position 5. It is delivered
    // at a later pump, hence the allowance up to position 7.
    if (window_->controller().position == 5 && requests++ == 0)
      post_play_request(window_->window().handle(), 30, 40);
  };
  command(kPlayCmdPlay);
  const PlaybackStats& s = window_->controller().last_stats();
  EXPECT_FALSE(s.reached_end);  // the request stopped it and played nothing else
  EXPECT_LE(window_->controller().position, 7);
  on_pump_ = nullptr;
  const int opened = devices_opened_;
  // Start and end are the same frame. Since each playback opens a device, an unchanged count shows
  // that none began.
  post_play_request(window_->window().handle(), 12, 12);
  pump(50);
  EXPECT_EQ(devices_opened_, opened);
  // While an output runs nothing plays.
  output_running_ = true;
  // This span covers the whole edit and would otherwise play, so the refusal comes from
  // output_running_ alone.
  post_play_request(window_->window().handle(), 0, 59);
  pump(50);
  EXPECT_EQ(devices_opened_, opened);
}

TEST_F(PlaybackWindowTest, EscStopsAndThePositionStays) {
  on_pump_ = [&] {
    if (window_->controller().position == 9) {
      QKeyEvent* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // Qt takes ownership of a posted event and deletes it after delivery, so it has to be
      // allocated with new.
      QCoreApplication::postEvent(window_->window().top_widget(), press);
    }
  };
  command(kPlayCmdPlay);
  EXPECT_TRUE(window_->controller().last_stats().escaped);
  EXPECT_GE(window_->controller().position, 9);
  EXPECT_LE(window_->controller().position, 11);
  // Play continues from there; stop goes back to the range start.
  on_pump_ = nullptr;
  const int at = window_->controller().position;
  // A position inside the range is kept as the starting point.
  EXPECT_EQ(play_button_start(at, window_->controller().range()), at);
  command(kPlayCmdStop);
  EXPECT_EQ(window_->controller().position, 0);
}

TEST_F(PlaybackWindowTest, RepeatPlaysAgainAfterTheEnd) {
  command(kPlayCmdRepeat);
  EXPECT_TRUE(window_->window().menu_bar()->is_checked(kPlayCmdRepeat));
  int playbacks = 0;
  hook_calls().clear();
  command(PLAYBACK_CMD_ADD_HOOK, reinterpret_cast<intptr_t>(&record_hook));
  // playbacks is still 0 during the first run, so the pause cannot cut it short. It becomes 1
  // after the play command returns, before pump delivers the repeat.
  on_pump_ = [&] {
    // Ends the second playback a few frames in.
    if (playbacks >= 1 && window_->controller().position == 3) command(kPlayCmdPause);
  };
  command(kPlayCmdPlay);
  ++playbacks;
  pump(100);  // the reposted 100
  int started = 0;
  // Matching the bare code counts starts logged with frame 0, which is where both playbacks begin.
  for (int c : hook_calls()) started += c == PLAYBACK_HOOK_STARTED;
  EXPECT_EQ(started, 2);
}

TEST_F(PlaybackWindowTest, SelectionOptionPlaysTheSelection) {
  edit().image().select_start = 20;
  edit().image().select_end = 29;
  // The selection was changed directly in the edit, so the window must be told before its range
  // and title follow.
  window_->frame_shown();
  EXPECT_EQ(window_->controller().range(), (PlaybackRange{20, 29}));
  // Position and total are relative to the selection: frame 20 is shown as 1 of 10, and 10 frames
  // at 30 fps are a third of a second, shown as 0:00.
  EXPECT_EQ(title(), "再生ウィンドウ  [1/10]  0:00/0:00");
  command(kPlayCmdPlay);
  EXPECT_EQ(window_->controller().last_stats().shown, 10);
  // Off: the whole edit.
  command(kPlayCmdSelection);
  EXPECT_EQ(window_->controller().range(), (PlaybackRange{0, 59}));
  EXPECT_EQ(window_->controller().position, 0);
  // A one-frame selection cannot be played.
  command(kPlayCmdSelection);
  // Both ends on frame 7 make a range of one frame, which is refused before a device is opened.
  edit().image().select_start = edit().image().select_end = 7;
  window_->frame_shown();
  const int opened = devices_opened_;
  command(kPlayCmdPlay);
  EXPECT_EQ(devices_opened_, opened);
}

TEST_F(PlaybackWindowTest, HalfSizeOfA200By150Image) {
  command(kPlayCmdSizeFirst + kPlaySizeHalf);
  pump();
  EXPECT_EQ(window_->size_mode(), kPlaySizeHalf);
  const gui::Rect client = window_->window().client_rect();
  EXPECT_EQ(client.width(), 160);
  EXPECT_EQ(client.height(), 120 + kPlayControlsHeight);
  // The half-size picture is 100 by 75 but the area stays 160 by 120, so it is centred: (160 -
  // 100) / 2 = 30 and (120 - 75) / 2 = 22 rounded down, ending at 130 and 97.
  EXPECT_EQ(window_->picture_rect(), (gui::Rect{30, 22, 130, 97}));
  EXPECT_TRUE(window_->window().menu_bar()->is_checked(kPlayCmdSizeFirst + kPlaySizeHalf));
  command(kPlayCmdSizeFirst + kPlaySize200);
  pump();
  EXPECT_EQ(window_->window().client_rect().width(), 400);
  EXPECT_EQ(window_->picture_rect(), (gui::Rect{0, 0, 400, 300}));
}

TEST_F(PlaybackWindowTest, VolumePopupAndUnfilteredPlayback) {
  command(kPlayCmdVolume);
  ASSERT_TRUE(window_->volume_popup()->visible());
  gui::Control* slider = window_->volume_popup()->control(kPlayVolumeSlider);
  ASSERT_NE(slider, nullptr);
  // Moves the slider as a user would, so the value has to reach the controller through the popup's
  // own handling.
  slider->user_set_slider(128);
  EXPECT_EQ(window_->controller().volume, 128);
  command(kPlayCmdVolume);
  EXPECT_FALSE(window_->volume_popup()->visible());

  command(kPlayCmdNoFilter);
  EXPECT_TRUE(window_->window().menu_bar()->is_checked(kPlayCmdNoFilter));
  EXPECT_EQ(window_->image_width(), 200);
  command(kPlayCmdPlay);
  EXPECT_EQ(window_->controller().last_stats().shown, kFrames);
}

TEST_F(PlaybackWindowTest, GoToThePlaybackFrame) {
  window_->controller().position = 17;
  // went_to_ starts at -1, so 17 shows that the hook was called with the current position.
  command(kPlayCmdGoToFrame);
  EXPECT_EQ(went_to_, 17);
}

TEST_F(PlaybackWindowTest, SettingsAreWrittenAndReadBack) {
  command(kPlayCmdRepeat);
  command(kPlayCmdSizeFirst + kPlaySize320);
  window_->controller().set_volume(100);
  IniFile ini;
  window_->write_settings(ini);
  EXPECT_EQ(ini.get_int(kPlaybackSection, "repeat", -1), 1);
  EXPECT_EQ(ini.get_int(kPlaybackSection, "select", -1), 1);
  EXPECT_EQ(ini.get_int(kPlaybackSection, "nofilter", -1), 0);
  EXPECT_EQ(ini.get_int(kPlaybackSection, "overlay", -1), 0);
  EXPECT_EQ(ini.get_int(kPlaybackSection, "size", -1), kPlaySize320);
  EXPECT_EQ(ini.get_int(kPlaybackSection, "volume", -1), 100);
  // 42 is no size mode. Reading it back falls to the window-sized mode, while the valid options
  // and volume beside it are still taken.
  ini.set_int(kPlaybackSection, "size", 42);
  window_->read_settings(ini);
  EXPECT_EQ(window_->size_mode(), kPlaySizeWindow);
  EXPECT_EQ(window_->controller().options, PLAY_REPEAT | PLAY_SELECTION);
  EXPECT_EQ(window_->controller().volume, 100);
}

TEST_F(PlaybackWindowTest, ClosingTheEditDisablesTheControls) {
  ASSERT_TRUE(close_edit(edit()));
  window_->edit_refreshed();
  EXPECT_FALSE(window_->window().menu_bar()->is_enabled(kPlayCmdPlayPause));
  EXPECT_EQ(title(), "再生ウィンドウ");
  const int opened = devices_opened_;
  // The command is sent straight to the window, past the disabled menu item, so its handler must
  // itself refuse to play without an edit.
  command(kPlayCmdPlay);
  EXPECT_EQ(devices_opened_, opened);
}

}  // namespace
}  // namespace zenfir

// The view, the edit commands and the shortcut keys on a real main window (offscreen) with
// the engine, on a file made by ffmpeg; the picture is compared with ffmpeg's own decode.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>
#include <memory>

#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "engine/engine.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/keys.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "resources/dialog.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "support/run_tool.h"
#include "support/offscreen_app.h"
#include "support/temp_dir.h"
#include "ui/editor_commands.h"
#include "ui/main_view.h"
#include "ui/shortcut_keys_binding.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

// These three sizes repeat what the ffmpeg command in SetUpTestSuite spells out as "64x48" and
// "20". Change them together, or the frame offsets, titles and slider limits expected below no
// longer match the clip.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 20;

// One directory for the whole process: the clip, the decoded frames and the key file live here, so
// a file that one test leaves behind is seen by the next.
test::TempDir& home() { return test::offscreen_home(); }
gui::GuiApplication& application() { return test::offscreen_application(); }
using test::pump;

// One answer of a scripted dialog runner: checks and fills the slots, calls the hook as the
// user's clicks would, and returns OK or Cancel.
using DialogStep = std::function<int(DialogSlots&, const DialogCommandHook&)>;

// Stands in for the user while it lives: the constructor installs a dialog runner that takes one
// step per dialog opened, in order. The runner holds this object's address, so the object has to
// stay where it was made until its destructor runs.
struct ScriptedDialogs {
  std::vector<std::string> names;
  std::vector<DialogStep> steps;
  std::size_t next = 0;

  explicit ScriptedDialogs(std::vector<DialogStep> script) : steps(std::move(script)) {
    set_dialog_runner([this](const DialogTemplate& tmpl, DialogSlots& slots, std::string_view,
                             const DialogCommandHook& hook) {
      // Recorded before the script is consulted, so a dialog beyond the last step is cancelled but
      // still shows up in the names a test compares.
      names.push_back(tmpl.name);
      if (next >= steps.size()) return kDialogCancel;
      // The step works on a copy, and the caller's slots change only on OK. After Cancel they are
      // as they were, whatever the step typed.
      DialogSlots working = slots;
      const int answer = steps[next++](working, hook);
      if (answer == kDialogOk) slots = working;
      return answer;
    });
  }
  // Without this the runner would outlive the script and call into a destroyed object at the next
  // dialog.
  ~ScriptedDialogs() { set_dialog_runner({}); }
};

// Joins the engine, window, view, commands and shortcut keys. A key press goes to keys_, which
// posts a command to the window; procedure() hands it to editor_, and the view is redrawn through
// the refresh_view hook. Tests may also call editor_ directly, which skips the queue and the key
// handling.
class EditorWindow : public ::testing::Test {
 protected:
  // The clip is made once for all tests of the suite. They only read it: edits stay in the
  // engine's session, which is new for each test.
  static void SetUpTestSuite() {
    application();
    clip_ = home().file("clip.avi");
    const test::ToolResult made =
        test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v",
                        "20", "-c:v", "rawvideo", "-pix_fmt", "bgr24", clip_});
    ASSERT_EQ(made.exit_code, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << made.err;
  }

  void SetUp() override {
    set_message_box_unattended(true);
    engine_ = Engine::create();
    ASSERT_TRUE(engine_);
    gui::WindowOptions options;
    options.title = "Zenfir";
    window_ = gui::MainWindow::create(options, menu_resource(kMenuZenfir),
                                      [this](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
                                        return procedure(w, msg, wp, lp);
                                      });
    ASSERT_TRUE(window_);
    gui::Window& w = window_->window();
    // A view without an edit serves the window until the engine has started. The later assignment
    // builds the view with the edit first and only then destroys this one, so for a moment two
    // views exist on the same window.
    view_ = std::make_unique<MainView>(w, nullptr, MainViewHooks{});
    // The window already exists at this point, so the hook has nothing to create and only reports
    // success.
    engine_->startup_hooks().create_main_window = [] { return true; };
    ASSERT_TRUE(engine_->start());
    view_ = std::make_unique<MainView>(w, engine_->edit(), MainViewHooks{});
    editor_ = std::make_unique<EditorCommands>(*engine_, *view_, w);
    // Shift is read from shift_ here and in the modifier state of keys_ below, so both agree and
    // the real keyboard has no influence. Every other key reads as not held.
    editor_->set_key_state([this](int vk) { return vk == gui::kVkShift && shift_; });
    keys_ = std::make_unique<ShortcutKeys>(w, home().path() / "zenfir.key");
    keys_->set_modifier_state([this] { return shift_ ? kKeyShift : 0u; });
    keys_->load();
    // The hook looks up view_ at each call and not once here, so it follows the pointer if the
    // view is replaced.
    engine_->ui_hooks().refresh_view = [this] { view_->refresh(); };
    w.show();
    ASSERT_EQ(engine_->load(clip_, 0), 1);
    engine_->render_current_frame();
    pump();
  }

  // Users go before what they use: editor_ holds references to the engine, the view and the
  // window, and so is destroyed before all three. TearDown also runs when an assertion in SetUp
  // failed, hence the test of engine_ before stop().
  void TearDown() override {
    keys_.reset();
    editor_.reset();
    view_.reset();
    if (engine_) engine_->stop();
    window_.reset();
    engine_.reset();
    set_message_box_unattended(false);
  }

  // Messages arrive from the moment the window is created and until it is destroyed, when view_
  // and editor_ may be null; such messages take the default path. Size and paint go to the view
  // and then to the default procedure as well, while commands and slider moves end here.
  intptr_t procedure(gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (view_ && (msg == gui::kWmSize || msg == gui::kWmPaint)) view_->handle_message(msg, wp, lp);
    if (msg == gui::kWmCommand && editor_) {
      // Tells keys_ that its posted command has left the queue, before the command runs.
      // AutoRepeatDoesNotPileUpBehindAPendingCommand depends on this: until then repeats of the
      // key are dropped.
      keys_->command_arrived(wp, lp);
      // Counts only commands that came in as window messages, not direct calls of handle_command
      // by a test.
      ++commands_run_;
      editor_->handle_command(gui::loword(wp));
      return 0;
    }
    if (msg == gui::kWmHScroll && editor_) {
      // The position is taken from the slider itself and not from the message parameters.
      editor_->slider_moved(view_->slider()->slider_position());
      return 0;
    }
    return w.default_procedure(msg, wp, lp);
  }

  // Feeds the key straight to keys_ without a system key event. The resulting command is only
  // posted, so a test must call pump() before it looks at the effect.
  void press(int vk, bool repeat = false) {
    keys_->key_down(gui::kWmKeyDown, vk, gui::key_lparam(0, repeat, false), engine_->edit(), false);
  }

  EditSession& edit() { return *engine_->edit(); }
  int current() { return edit().image().current_frame; }

  // ffmpeg's own decode of a frame as top-down RGB rows.
  std::vector<uint8_t> reference_frame(int frame) {
    // Each call decodes the whole clip again and overwrites the same file, then picks the wanted
    // frame by its offset. A frame has 64 * 48 * 3 = 9216 bytes, so frame 7 starts at byte 64512.
    const std::string out = home().file("frames.rgb");
    const test::ToolResult r =
        test::run_tool({"ffmpeg", "-v", "error", "-y", "-i", clip_, "-f", "rawvideo", "-pix_fmt", "rgb24", out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::size_t frame_bytes = static_cast<std::size_t>(kWidth) * kHeight * 3;
    std::vector<uint8_t> bytes(frame_bytes);
    FILE* f = std::fopen(out.c_str(), "rb");
    // An empty result stands for a failed open or a short read; the caller asserts that it is not
    // empty before indexing into it.
    if (!f) return {};
    std::fseek(f, static_cast<long>(frame_bytes * static_cast<std::size_t>(frame)), SEEK_SET);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) return {};
    return bytes;
  }

  // The window's surface pixel (x, y) as R, G, B.
  static std::array<uint8_t, 3> surface_pixel(const gui::OwnedImage& s, int x, int y) {
    // The surface is stored bottom row first with the bytes in B, G, R order. Row y from the top
    // is stored row height - 1 - y, so in an image 48 high y = 0 is row 47, and the three bytes
    // are returned in reverse.
    const std::byte* p = s.pixels.data() + (s.height - 1 - y) * gui::bgr24_stride(s.width) + x * 3;
    return {std::to_integer<uint8_t>(p[2]), std::to_integer<uint8_t>(p[1]), std::to_integer<uint8_t>(p[0])};
  }

  static inline std::string clip_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<gui::MainWindow> window_;
  std::unique_ptr<MainView> view_;
  std::unique_ptr<EditorCommands> editor_;
  std::unique_ptr<ShortcutKeys> keys_;
  bool shift_ = false;
  int commands_run_ = 0;
};

TEST_F(EditorWindow, TitleAndThePictureAtFullSizeAsTheDecoderGivesIt) {
  // rfind with position 0 can match only at the very start, so comparing with 0 tests a prefix;
  // whatever the title carries after it is left open. The title counts from one: frame 0 is shown
  // as 1.
  EXPECT_EQ(view_->title().rfind("clip.avi (64,48)  [1/20]", 0), 0u) << view_->title();
  EXPECT_EQ(window_->window().title(), view_->title());
  const PicturePlacement& p = view_->placement();
  // The comparison below is pixel by pixel, so it needs the picture at its full size, one screen
  // pixel for each clip pixel.
  ASSERT_EQ(p.dest.width(), kWidth);
  ASSERT_EQ(p.dest.height(), kHeight);
  for (int frame : {0, 7}) {
    if (frame != 0) {
      // Forward A moves five frames, and two single steps make 5 + 1 + 1 = 7.
      editor_->handle_command(kCmdForwardA);
      editor_->handle_command(kCmdNextFrame);
      editor_->handle_command(kCmdNextFrame);
      ASSERT_EQ(current(), 7);
    }
    const gui::OwnedImage shown = window_->window().grab_surface();
    const std::vector<uint8_t> reference = reference_frame(frame);
    ASSERT_FALSE(reference.empty());
    // Mismatches are counted and checked once per frame, so a wrong picture gives one failure and
    // not up to 3072.
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // At the selection start its indicator covers the picture's corner.
        if (frame == 0 && x >= 6 && x < 30 && y >= 6 && y < 30) continue;
        const auto px = surface_pixel(shown, p.dest.left + x, p.dest.top + y);
        // The reference rows are top-down and unpadded, so pixel (1, 1) starts at (1 * 64 + 1) * 3
        // = byte 195.
        const uint8_t* want = &reference[static_cast<std::size_t>((y * kWidth + x) * 3)];
        if (px[0] != want[0] || px[1] != want[1] || px[2] != want[2]) ++differing;
      }
    EXPECT_EQ(differing, 0) << "frame " << frame;
  }
}

// "!" marks a frame that an output copying the stored frames would have to compress again.
TEST_F(EditorWindow, TheTitleMarksAFrameThatWouldBeRecompressed) {
  // The command is a toggle: it switches the marking on here and off again when it is sent a
  // second time at the end.
  editor_->handle_command(kCmdViewRecompress);
  for (int i = 0; i < 5; ++i) editor_->handle_command(kCmdNextFrame);
  ASSERT_EQ(current(), 5);
  view_->refresh();
  EXPECT_EQ(view_->title().find('!'), std::string::npos) << "every frame of the clip is a key frame: " << view_->title();
  // A frame that names no stored frame cannot be copied.
  edit().columns().video_ref[5] = encode_frame_ref(0, -1);
  // The column was written behind the editor's back, so nothing has refreshed the title; this has
  // to be done by hand.
  view_->refresh();
  EXPECT_NE(view_->title().find("]!"), std::string::npos) << view_->title();
  editor_->handle_command(kCmdViewRecompress);
  view_->refresh();
  EXPECT_EQ(view_->title().find('!'), std::string::npos) << "only with the view flag: " << view_->title();
}

// Every press is pumped on its own, because a second one could otherwise meet a command still in
// the queue. Three plain steps reach frame 3; two with Shift then select from where Shift was
// first used, 3, to the new current frame, 5.
TEST_F(EditorWindow, ArrowKeysStepAndShiftSelects) {
  press(gui::kVkRight);
  pump();
  press(gui::kVkRight);
  pump();
  press(gui::kVkRight);
  pump();
  EXPECT_EQ(current(), 3);
  EXPECT_EQ(view_->title().rfind("clip.avi (64,48)  [4/20]", 0), 0u) << view_->title();
  shift_ = true;
  press(gui::kVkRight);
  pump();
  press(gui::kVkRight);
  pump();
  shift_ = false;
  EXPECT_EQ(current(), 5);
  EXPECT_EQ(edit().image().select_start, 3);
  EXPECT_EQ(edit().image().select_end, 5);
  EXPECT_TRUE(view_->flag(VIEW_AT_SELECT_END));
  EXPECT_EQ(view_->slider()->selection(), std::make_pair(3, 5));
  press(gui::kVkLeft);
  pump();
  EXPECT_EQ(current(), 4);
  // The plain step to the left ended the Shift selection, so its anchor is cleared. The next Shift
  // step would start from a new place.
  EXPECT_EQ(edit().image().shift_anchor, 0);
  // End and Home.
  press(gui::kVkEnd);
  pump();
  EXPECT_EQ(current(), kFrames - 1);
  press(gui::kVkHome);
  pump();
  EXPECT_EQ(current(), 0);
}

// The command of the first press stays in the queue as long as nothing is pumped, so both repeats
// find it pending and are dropped: three presses, one command, one frame.
TEST_F(EditorWindow, AutoRepeatDoesNotPileUpBehindAPendingCommand) {
  const int before = commands_run_;
  press(gui::kVkRight);
  press(gui::kVkRight, true);
  press(gui::kVkRight, true);
  pump();
  EXPECT_EQ(commands_run_ - before, 1);
  EXPECT_EQ(current(), 1);
  // Once it ran, the next repeat goes through.
  press(gui::kVkRight, true);
  pump();
  EXPECT_EQ(current(), 2);
}

TEST_F(EditorWindow, SliderMovesTheCurrentFrame) {
  view_->slider()->user_set_slider(12);
  pump();
  EXPECT_EQ(current(), 12);
  // Slider positions count from zero like frames, so position 12 is shown as 13 and the maximum is
  // 19.
  EXPECT_EQ(view_->title().rfind("clip.avi (64,48)  [13/20]", 0), 0u) << view_->title();
  EXPECT_EQ(view_->slider()->minimum(), 0);
  EXPECT_EQ(view_->slider()->maximum(), kFrames - 1);
}

TEST_F(EditorWindow, QuarterAndDoubleZoomOnScreen) {
  // Away from the selection ends no indicator covers the picture.
  editor_->handle_command(kCmdForwardA);
  // The unscaled picture is the source for both zoom checks. That holds because no command in
  // between changes the current frame.
  const gui::ImageView display = view_->display_image();
  ASSERT_TRUE(display.valid());
  auto display_pixel = [&](int x, int y) {
    const std::byte* p = display.pixels + (display.height - 1 - y) * display.row_bytes() + x * 3;
    return std::array<uint8_t, 3>{std::to_integer<uint8_t>(p[2]), std::to_integer<uint8_t>(p[1]),
                                  std::to_integer<uint8_t>(p[0])};
  };
  ASSERT_TRUE(editor_->handle_command(kCmdZoom25));
  pump();
  PicturePlacement p = view_->placement();
  EXPECT_EQ(p.dest.width(), kWidth / 4);
  EXPECT_EQ(p.dest.height(), kHeight / 4);
  gui::OwnedImage s = window_->window().grab_surface();
  for (int y = 0; y < p.dest.height(); ++y)
    for (int x = 0; x < p.dest.width(); ++x)
      ASSERT_EQ(surface_pixel(s, p.dest.left + x, p.dest.top + y), display_pixel(4 * x, 4 * y)) << x << "," << y;
  ASSERT_TRUE(editor_->handle_command(kCmdZoom200));
  pump();
  p = view_->placement();
  EXPECT_EQ(p.dest.width(), kWidth * 2);
  s = window_->window().grab_surface();
  for (int y = 0; y < p.dest.height(); ++y)
    for (int x = 0; x < p.dest.width(); ++x)
      ASSERT_EQ(surface_pixel(s, p.dest.left + x, p.dest.top + y), display_pixel(x / 2, y / 2)) << x << "," << y;
  // Zoom out at 25 % and zoom in at 400 % do nothing.
  editor_->handle_command(kCmdZoom25);
  editor_->handle_command(kCmdZoomOut);
  // The zoom is an index and not a percentage: 0 is 25 %, 5 is 400 %, and 6 is the fit to the
  // window, which zooming out does not leave.
  EXPECT_EQ(view_->zoom(), 0);
  editor_->handle_command(kCmdZoom400);
  editor_->handle_command(kCmdZoomIn);
  EXPECT_EQ(view_->zoom(), 5);
  editor_->handle_command(kCmdZoomWindow);
  editor_->handle_command(kCmdZoomOut);
  EXPECT_EQ(view_->zoom(), 6);
  // The view record in the edit session.
  EXPECT_EQ(read_main_view(edit().image()).zoom, 6);
  EXPECT_EQ(read_main_view(edit().image()).window, 0u);
}

TEST_F(EditorWindow, PerFrameRadioItemsFollowTheFrame) {
  gui::Menu& bar = *window_->menu();
  editor_->handle_command(kCmdFrameDeinterlace3);
  editor_->update_menus();
  // The setting is stored per frame, here for frame 0, the current one. The menu marks show the
  // current frame's value and are brought up to date by update_menus().
  EXPECT_EQ(edit().columns().deinterlace[0], 3);
  EXPECT_TRUE(bar.is_checked(kCmdFrameDeinterlace3));
  EXPECT_FALSE(bar.is_checked(kCmdFrameDeinterlace0));
  // A profile index beyond the popup's items clears every mark of the range.
  edit().columns().profile_index[0] = 12;
  editor_->update_menus();
  for (int id = kCmdFrameProfile0; id <= kCmdFrameProfile9; ++id) EXPECT_FALSE(bar.is_checked(id)) << id;
  edit().columns().profile_index[0] = 0;
  editor_->update_menus();
  EXPECT_TRUE(bar.is_checked(kCmdFrameProfile0));
  // The edit popup is enabled with an open edit, undo only when there is something to undo.
  EXPECT_FALSE(bar.is_enabled(kCmdUndo));
  EXPECT_FALSE(bar.is_enabled(kCmdPastePicture));
  editor_->handle_command(kCmdCopyPicture);
  // No update_menus() call stands between the copy and this check: the command itself has to
  // enable the paste item.
  EXPECT_TRUE(bar.is_enabled(kCmdPastePicture));
}

TEST_F(EditorWindow, DeleteAndUndoThroughTheCommands) {
  editor_->handle_command(kCmdForwardA);  // frame 5
  editor_->handle_command(kCmdSetSelectionStart);
  editor_->handle_command(kCmdForwardA);  // frame 10
  editor_->handle_command(kCmdSetSelectionEnd);
  editor_->handle_command(kCmdDeleteSelection);
  // Both ends belong to the selection, so 5 to 10 removes six frames and 20 - 6 = 14 remain. The
  // current frame was 10 and falls back to the start of the gap, frame 5.
  EXPECT_EQ(edit().frame_count(), 14);
  EXPECT_EQ(current(), 5);
  EXPECT_EQ(view_->slider()->maximum(), 13);
  editor_->handle_command(kCmdUndo);
  EXPECT_EQ(edit().frame_count(), kFrames);
  EXPECT_EQ(view_->slider()->maximum(), kFrames - 1);
}

TEST_F(EditorWindow, ClipboardRoundTripOfAFramePicture) {
  editor_->handle_command(kCmdForwardA);
  editor_->handle_command(kCmdCopyToClipboard);
  const auto copied = gui::clipboard_image();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->width, kWidth);
  EXPECT_EQ(copied->height, kHeight);
  editor_->handle_command(kCmdFirstFrame);
  editor_->handle_command(kCmdPasteFromClipboard);
  // Pasting does not touch the clip's own picture: the frame gets the number of a stored image.
  // Numbers start at 1, and 0 means that the frame has none.
  EXPECT_EQ(edit().columns().image_slot[0], 1);
  const auto* pasted = edit().pasted_image(1);
  ASSERT_NE(pasted, nullptr);
  // The pixels start 40 bytes into the stored image. The size is asserted first so that the
  // comparison below cannot read past its end.
  ASSERT_EQ(pasted->size(), 40 + copied->pixels.size());
  EXPECT_EQ(std::memcmp(pasted->data() + 40, copied->pixels.data(), copied->pixels.size()), 0);
  // An image of another size is not taken.
  gui::OwnedImage other;
  other.width = 10;
  other.height = 10;
  other.pixels.resize(static_cast<std::size_t>(gui::bgr24_stride(10)) * 10);
  gui::set_clipboard_image(other.view());
  editor_->handle_command(kCmdNextFrame);
  editor_->handle_command(kCmdPasteFromClipboard);
  EXPECT_EQ(edit().columns().image_slot[1], 0);
  // The frame number as shown.
  editor_->handle_command(kCmdCopyFrameNumber);
  // Frame 1 is current after the step, and the text counts from one like the title.
  EXPECT_EQ(gui::clipboard_text(), "2");
}

TEST_F(EditorWindow, MoveAndSelectDialogsShowFramesFromOne) {
  ScriptedDialogs dialogs({
      [](DialogSlots& s, const DialogCommandHook&) {
        EXPECT_EQ(s.edit[0], 1);  // frame 0 as shown
        // Leaving the field as shown must land on the same frame; this catches a conversion made
        // in one direction only.
        s.edit[0] = 1;
        return kDialogOk;
      },
      [](DialogSlots& s, const DialogCommandHook&) {
        s.edit[0] = 12;
        return kDialogOk;
      },
      [](DialogSlots& s, const DialogCommandHook&) {
        EXPECT_EQ(s.edit[0], 1);
        EXPECT_EQ(s.edit[1], kFrames);
        // Typed numbers are one more than the frame: 9 is frame 8, and 4 would be frame 3, which
        // lies before the start, so the end becomes 8 too.
        s.edit[0] = 9;
        s.edit[1] = 4;  // below the start: raised to it
        return kDialogOk;
      },
  });
  editor_->handle_command(kCmdGoToFrame);
  EXPECT_EQ(current(), 0);
  editor_->handle_command(kCmdGoToFrame);
  EXPECT_EQ(current(), 11);
  editor_->handle_command(kCmdSelectRange);
  EXPECT_EQ(edit().image().select_start, 8);
  EXPECT_EQ(edit().image().select_end, 8);
  // The names also prove that each command opened exactly one dialog, since one beyond the script
  // would be listed here.
  EXPECT_EQ(dialogs.names, (std::vector<std::string>{"MOVE", "MOVE", "SELECT"}));
}

TEST_F(EditorWindow, DeinterlaceAndPlaybackRateDialogs) {
  ScriptedDialogs dialogs({
      [](DialogSlots& s, const DialogCommandHook&) {
        EXPECT_EQ(s.combo[0].items.size(), 6u);
        s.combo[0].selected = 3;
        return kDialogOk;
      },
      [](DialogSlots& s, const DialogCommandHook&) {
        // Slot 2 shows the rate in force and slot 0 takes the new one, which starts empty. The
        // next dialog shows 24000 / 1001, rounded to 23.976, with the fraction beside it.
        EXPECT_EQ(s.text[2], "10.000fps");
        EXPECT_EQ(s.text[0], "");
        s.set_text(0, "24000/1001");
        return kDialogOk;
      },
      [](DialogSlots& s, const DialogCommandHook&) {
        EXPECT_EQ(s.text[2], "23.976fps (24000/1001)");
        // A zero divisor gives no usable rate, so even though the dialog is answered with OK the
        // earlier one has to stay.
        s.set_text(0, "30000/0");
        return kDialogOk;
      },
  });
  edit().image().select_start = 2;
  edit().image().select_end = 4;
  editor_->handle_command(kCmdSelectionDeinterlace);
  for (int f = 2; f <= 4; ++f) EXPECT_EQ(edit().columns().deinterlace[f], 3) << f;
  // The selection 2 to 4 includes both ends, and the frame after it keeps its value.
  EXPECT_EQ(edit().columns().deinterlace[5], 0);
  editor_->handle_command(kCmdPlaybackRate);
  EXPECT_EQ(edit().image().media.video_stream.dwRate, 24000u);
  EXPECT_EQ(edit().image().media.video_stream.dwScale, 1001u);
  editor_->handle_command(kCmdPlaybackRate);
  EXPECT_EQ(edit().image().media.video_stream.dwScale, 1001u);  // "30000/0" is refused
}

TEST_F(EditorWindow, KeyDialogBindsReportsASharedKeyAndKeepsOnlyChangesOnDisk) {
  const auto& commands = keys_->commands();
  // The dialog's first list has its rows in the order of commands(), so the index found here
  // doubles as the row to select. A missing id gives -1, which the assertions below rule out
  // before it is used as an index.
  auto row_of = [&](int id) {
    for (std::size_t i = 0; i < commands.size(); ++i)
      if (commands[i].id == id) return static_cast<int>(i);
    return -1;
  };
  auto key_index = [](int code) {
    const auto keys = shortcut_key_list();
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i].code == code) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(row_of(kCmdOpen), 0);
  ASSERT_GE(row_of(kCmdSelectAll), 0);
  EXPECT_EQ(commands[static_cast<std::size_t>(row_of(kCmdOpen))].path, "[ファイル][開く (Ctrl+O)]");
  std::vector<std::string> messages;
  // The fixture answers message boxes unattended; this test turns that off so that its own hook
  // receives the texts and answers OK.
  set_message_box_unattended(false);
  set_message_box_hook([&](std::string_view text, std::string_view, MessageStyle) {
    messages.emplace_back(text);
    return kIdOk;
  });
  // The same file that SetUp gives to keys_. The test ends with it deleted, so later tests load
  // the default keys.
  const fs::path key_file = home().path() / "zenfir.key";
  ScriptedDialogs dialogs({
      // Ctrl+A for "open" as well: OK is answered with the message, and the dialog again.
      [&](DialogSlots& s, const DialogCommandHook& hook) {
        s.list[0].selected = row_of(kCmdSelectAll);
        // The hook stands for the user's click: after a row is chosen in the command list, the
        // dialog fills the key list and the modifier boxes with that command's binding.
        hook(kDialogListBase, s);
        EXPECT_EQ(s.list[1].selected, key_index(0x41));
        EXPECT_EQ(s.check[1], 1);
        s.list[0].selected = row_of(kCmdOpen);
        hook(kDialogListBase, s);
        s.check[1] = 1;
        s.list[1].selected = key_index(0x41);
        // A choice in the key list binds the key together with the boxes as they are at that
        // moment, so check[1], the Ctrl box, must be set before this call.
        hook(kDialogListBase + 1, s);
        EXPECT_EQ(s.list[2].items[static_cast<std::size_t>(row_of(kCmdOpen))], "Ctl+A");
        return kDialogOk;
      },
      // F5 for "open" instead: written to the key file.
      [&](DialogSlots& s, const DialogCommandHook& hook) {
        s.list[0].selected = row_of(kCmdOpen);
        // The dialog comes back with Ctrl+A still entered for this command, so the Ctrl box has to
        // be cleared or the binding would be Ctrl+F5.
        s.check[1] = 0;
        s.list[1].selected = key_index(0x74);
        hook(kDialogListBase + 1, s);
        return kDialogOk;
      },
      // Back to the defaults: the file goes.
      [&](DialogSlots& s, const DialogCommandHook& hook) {
        hook(32700, s);
        return kDialogOk;
      },
  });
  // This one call uses two steps of the script: the shared key is refused with a message, and the
  // dialog opens again for the second step. The later call uses the third, which makes three
  // names.
  keys_->run_dialog();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("[ファイル][開く (Ctrl+O)]"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("[編集][すべてのフレームを選択 (Ctrl+A)]"), std::string::npos) << messages[0];
  EXPECT_TRUE(fs::exists(key_file));
  EXPECT_EQ(keys_->table().find(0x74, 0), kCmdOpen);
  // A command has one key here: binding F5 took Ctrl+O away from it, and no other command has
  // taken that over.
  EXPECT_EQ(keys_->table().find(0x4F, kKeyCtrl), std::nullopt);
  // A new start reads the binding back.
  ShortcutKeys again(window_->window(), key_file);
  again.load();
  EXPECT_EQ(again.table().find(0x74, 0), kCmdOpen);
  keys_->run_dialog();
  EXPECT_FALSE(fs::exists(key_file));
  EXPECT_EQ(keys_->table().find(0x4F, kKeyCtrl), kCmdOpen);
  EXPECT_EQ(dialogs.names.size(), 3u);
  // The hook refers to the local list of messages, so it must be gone before the test returns.
  set_message_box_hook({});
}

}  // namespace
}  // namespace zenfir

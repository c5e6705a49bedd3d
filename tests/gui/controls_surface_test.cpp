/*
 * Tests the window layer through what a program can observe: messages, drawn pixels, clipboard
 * contents, file filters and the choice of display platform. The control test acts on controls as
 * a user would and reads the messages that a recording window collected. The drawing test paints a
 * small bitmap and reads the surface back. The platform test changes environment variables shared
 * by the process and restores them at the end.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSlider>

#include <cstdlib>

#include "gui_fixture.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/file_dialogs.h"

namespace zenfir::gui {
namespace {

using namespace std::string_literals;

TEST(ControlsTest, NotificationsCarryIdCodeAndHandle) {
  test::RecordingWindow rec;
  Control& check = rec.window->add_control(ControlKind::check_box, 12001, "A & B", {8, 10, 200, 26});
  Control& slider = rec.window->add_control(ControlKind::slider, 12000, "", {56, 30, 246, 54});
  Control& edit = rec.window->add_control(ControlKind::edit, 13100, "0", {282, 30, 312, 46});
  Control& repeat = rec.window->add_control(ControlKind::repeat_button, 12003, "", {262, 30, 278, 46});
  // Drops whatever was logged while the controls were being created, so the counts below cover the
  // user actions alone.
  rec.log.clear();

  EXPECT_EQ(check.text(), "A & B");
  check.click();
  EXPECT_TRUE(check.checked());
  slider.set_range(0, 255);
  slider.set_slider_position(40);  // set by the program: no notification
  slider.user_set_slider(41, kTbLineDown);
  edit.user_set_text("12x");
  repeat.click();

  const auto commands = rec.of(kWmCommand);
  // The check box, the edit and the repeat button each send one command. The slider reports
  // through the scroll message instead.
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(loword(commands[0].wparam), 12001);
  EXPECT_EQ(hiword(commands[0].wparam), kBnClicked);
  EXPECT_EQ(static_cast<WindowHandle>(commands[0].lparam), check.handle());
  EXPECT_EQ(find_control(check.handle()), &check);
  EXPECT_EQ(loword(commands[1].wparam), 13100);
  EXPECT_EQ(hiword(commands[1].wparam), kEnChange);
  EXPECT_EQ(loword(commands[2].wparam), 12003);
  const auto scrolls = rec.of(kWmHScroll);
  ASSERT_EQ(scrolls.size(), 1u);
  // Scroll messages are packed differently from commands: the low word holds the action and the
  // high word the position, with the sender known only by the handle in lparam.
  EXPECT_EQ(loword(scrolls[0].wparam), kTbLineDown);
  EXPECT_EQ(hiword(scrolls[0].wparam), 41);
  EXPECT_EQ(static_cast<WindowHandle>(scrolls[0].lparam), slider.handle());

  // The handle is copied first so that the lookup below does not have to go through a control that
  // has been removed.
  const WindowHandle gone = check.handle();
  rec.window->remove_controls();
  EXPECT_EQ(find_control(gone), nullptr);
}

TEST(SurfaceTest, BottomUpBitmapsAreDrawnUprightAndStretched) {
  test::RecordingWindow rec;
  rec.window->set_client_size(40, 40);
  test::pump(10);
  // 2 x 2 bitmap, rows stored bottom first: bottom row blue, red; top row green, white.
  const int stride = bgr24_stride(2);
  std::vector<std::byte> px(static_cast<size_t>(stride) * 2);
  // Writes one pixel in blue, green, red order. Row 0 is the bottom line of the picture, so put(1,
  // 0, ...) sets the top-left pixel.
  auto put = [&](int row, int x, uint8_t b, uint8_t g, uint8_t r) {
    px[row * stride + x * 3] = std::byte{b};
    px[row * stride + x * 3 + 1] = std::byte{g};
    px[row * stride + x * 3 + 2] = std::byte{r};
  };
  put(0, 0, 255, 0, 0);
  put(0, 1, 0, 0, 255);
  put(1, 0, 0, 255, 0);
  put(1, 1, 255, 255, 255);
  const ImageView view{px.data(), 2, 2, 0, PixelLayout::bgr24_bottom_up};
  rec.window->fill_rect({0, 0, 40, 40}, 0x102030);
  // Each source pixel covers 10 x 10 pixels, with the borders at 20. The samples at 12 and 27 lie
  // well inside the four blocks, away from any edge.
  rec.window->draw_image(view, {0, 0, 2, 2}, {10, 10, 30, 30});  // 10 x zoom, nearest pixel

  const OwnedImage shot = rec.window->grab_surface();
  // The grabbed image is stored bottom-up as well, so y is flipped: with a height of 40, y = 12
  // reads row 27. The bytes are combined as 0xRRGGBB to match the colour constants.
  auto rgb_at = [&](int x, int y) {
    const std::byte* p = shot.pixels.data() + (shot.height - 1 - y) * bgr24_stride(shot.width) + x * 3;
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | static_cast<uint32_t>(p[0]);
  };
  ASSERT_GE(shot.width, 40);
  EXPECT_EQ(rgb_at(2, 2), 0x102030u);    // margin
  EXPECT_EQ(rgb_at(12, 12), 0x00FF00u);  // top-left: green
  EXPECT_EQ(rgb_at(27, 12), 0xFFFFFFu);  // top-right: white
  EXPECT_EQ(rgb_at(12, 27), 0x0000FFu);  // bottom-left: blue
  EXPECT_EQ(rgb_at(27, 27), 0xFF0000u);  // bottom-right: red

  // Views too short for their rows are refused instead of read past their end.
  const ImageView bad{px.data(), 2, 2, 5, PixelLayout::bgr24_bottom_up};
  EXPECT_FALSE(bad.valid());
  rec.window->draw_image(bad, {0, 0, 2, 2}, {0, 0, 40, 40});
  // Comparing every pixel shows that the refused image changed nothing, although its target covers
  // the whole drawn area.
  EXPECT_EQ(rec.window->grab_surface().pixels, shot.pixels);
}

TEST(ClipboardTest, TextAndImagesRoundTrip) {
  // Qt's clipboard belongs to the application object, which has to exist first.
  test::application();
  ASSERT_TRUE(set_clipboard_text("フレーム 123"));
  EXPECT_EQ(clipboard_text(), "フレーム 123");

  OwnedImage img;
  img.width = 3;
  img.height = 2;
  img.pixels.assign(static_cast<size_t>(bgr24_stride(3)) * 2, std::byte{0});
  img.pixels[0] = std::byte{0x11};  // bottom-left blue
  // Row 1 is the top one, and the third pixel starts at byte 6, so its red byte is at offset 8.
  img.pixels[bgr24_stride(3) + 8] = std::byte{0x99};  // top-right red
  ASSERT_TRUE(set_clipboard_image(img.view()));
  ASSERT_TRUE(clipboard_has_image());
  const auto back = clipboard_image();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  // Whole rows are compared, so the row length must survive the round trip as well as the colours.
  EXPECT_EQ(back->pixels, img.pixels);
}

// The list alternates names and patterns separated by NUL characters, and a semicolon splits one
// pattern entry into several, with spaces around them dropped. A name without a pattern produces
// no filter.
TEST(FileFilterTest, ClassicListsBecomeToolkitFilters) {
  struct Case {
    std::string list;
    std::vector<FileFilter> filters;
  };
  // The s suffix keeps the embedded NULs, where a plain literal would be cut at the first one. It
  // also adds no terminator of its own, so the "No terminator" case really ends with its pattern.
  const Case cases[] = {
      {"AviFile (*.avi)\0*.avi\0All files\0*.*\0\0"s,
       {{"AviFile (*.avi)", {"*.avi"}}, {"All files", {"*.*"}}}},
      {"Media\0*.avi; *.mp4;*.mkv\0"s, {{"Media", {"*.avi", "*.mp4", "*.mkv"}}}},
      {"No terminator\0*.wav"s, {{"No terminator", {"*.wav"}}}},
      {"Dangling name\0"s, {}},
      {"Empty pattern\0\0Later\0*.x\0"s, {}},  // the empty entry ends the list
      {""s, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_filter_list(c.list), c.filters) << c.list;
  EXPECT_EQ(qt_filter_text({"Media", {"*.avi", "*.mp4"}}), "Media (*.avi *.mp4)");
}

TEST(PlatformChoiceTest, OffscreenOnlyWithoutAnyDisplay) {
  struct Saved {
    const char* name;
    // Empty optional means the variable was not set, which differs from being set to an empty
    // string.
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* n : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(n);
    // The value is copied because the pointer from getenv() may become invalid once the variable
    // is changed.
    saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
  }
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool offscreen;
  };
  // A null pointer stands for an unset variable. The last case shows that empty display names
  // count as no display, and the "xcb" case that an explicit platform choice is respected.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true},   {":0", nullptr, nullptr, false},
      {nullptr, "wayland-0", nullptr, false}, {nullptr, nullptr, "xcb", false},
      {"", "", nullptr, true},
  };
  auto set = [](const char* n, const char* v) {
    if (v) setenv(n, v, 1);
    else unsetenv(n);
  };
  for (const auto& c : cases) {
    set("DISPLAY", c.display);
    set("WAYLAND_DISPLAY", c.wayland);
    set("QT_QPA_PLATFORM", c.platform);
    // EXPECT rather than ASSERT, so that a failure does not skip the restoring loop below.
    EXPECT_EQ(needs_offscreen_platform(), c.offscreen);
  }
  for (const auto& s : saved) set(s.name, s.value ? s.value->c_str() : nullptr);
}

}  // namespace
}  // namespace zenfir::gui

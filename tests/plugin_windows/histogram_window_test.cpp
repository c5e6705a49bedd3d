// "ヒストグラム" on a window made here, as the host's setting window would hold it: its
// frame function through the display-image service, its window procedure message by
// message, and what lands on the screen, pixel for pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "filter/builtin_declarations.h"
#include "filter/host_services.h"
#include "filters/builtin_filter_decls.h"
#include "filters/histogram_filter.h"
#include "platform/gui/menu.h"
#include "ui/plugin_window_calls.h"
#include "window_test_support.h"

namespace zenfir::test {
namespace {

using histogram::kItemRgb;
using histogram::kItemYcbcr;

// The host side the filter talks to: the display image, whether an edit is open, the
// settings file.
struct FakeHost {
  // The callbacks are plain functions with no object of their own, so they reach the test's host
  // through this pointer. SetUp sets it before the services are used and TearDown clears it once
  // the window is gone; a callback outside that span would go through null.
  static FakeHost* current;
  std::vector<uint8_t> display;
  std::vector<uint32_t> formats_asked;
  bool edit_open = true;
  std::map<std::string, int32_t> settings;  // "section/key"

  // The request is noted before the image is looked up, so formats_asked also shows a request that
  // got no image, and its length is the number of requests.
  static void* ZF_API display_image(ZF_EDIT, uint32_t format) {
    current->formats_asked.push_back(format);
    // Empty is tested by itself because data() of an empty vector need not be null.
    return current->display.empty() ? nullptr : current->display.data();
  }
  static ZF_BOOL ZF_API system_info(ZF_EDIT, HOST_SYSTEM_INFO* info) {
    *info = HOST_SYSTEM_INFO{};
    if (current->edit_open) info->info_flags |= SYSTEM_INFO_EDIT_OPEN;
    return ZF_TRUE;
  }
  // Gives "ヒストグラム/mode" for the key "mode". filter_name must be set by then: building a
  // std::string from null is undefined.
  static std::string where(FILTER* fp, const char* key) { return std::string(fp->filter_name) + "/" + key; }
  // An absent key answers def and is not added to the map, so an entry found there was put in by a
  // test or by set_int.
  static int32_t ZF_API get_int(FILTER* fp, const char* key, int32_t def) {
    const auto it = current->settings.find(where(fp, key));
    return it == current->settings.end() ? def : it->second;
  }
  static int32_t ZF_API set_int(FILTER* fp, const char* key, int32_t value) {
    current->settings[where(fp, key)] = value;
    return value;
  }
};
FakeHost* FakeHost::current = nullptr;

constexpr uint32_t kBackground = 0xDFDFDF;

// What graph g must look like: one bar of full height at column `at` (none for -1), with
// the marked columns in their own colours.
struct ExpectedGraph {
  // Columns run from 0 to 255, so -1 matches none of them and a default-made graph is plain
  // background.
  int at = -1;
  uint32_t bar = 0;
  std::vector<int> marked;
  // Takes the place of bar when `at` is itself one of the marked columns.
  uint32_t marked_bar = 0;
};

// The array reference fixes the count at three graphs. A failed ASSERT_GE returns from this helper
// alone, so the calling test still runs on.
void expect_graphs(const gui::Window& window, const ExpectedGraph (&graphs)[3]) {
  const gui::OwnedImage s = window.grab_surface();
  ASSERT_GE(s.width, 256);
  // Three graphs of 80 rows with two single rows between them make 242: rows 0-79, 81-160 and
  // 162-241. Rows 80 and 161 are not compared.
  ASSERT_GE(s.height, 242);
  for (int g = 0; g < 3; ++g) {
    const ExpectedGraph& e = graphs[g];
    int wrong = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 256; ++x) {
        const bool mark = std::find(e.marked.begin(), e.marked.end(), x) != e.marked.end();
        // Four cases: the bar's column takes the marked or the plain bar colour, and the other
        // columns the marked grey or the background. A full bar covers all 80 rows, so y plays no
        // part.
        const uint32_t want = x == e.at ? (mark ? e.marked_bar : e.bar) : (mark ? 0xBFBFBF : kBackground);
        const uint32_t got = pixel(s, x, g * 81 + y);
        // The counter moves on a mismatch only. The first three are printed with their place, and
        // the rest just add to the total, which keeps a wholly wrong graph from flooding the log.
        if (got != want && wrong++ < 3)
          ADD_FAILURE() << "graph " << g << " at (" << x << ", " << y << "): " << std::hex << got << " not " << want;
      }
    EXPECT_EQ(wrong, 0) << "graph " << g;
  }
}

// No marked columns are allowed here either. The init test uses this in YCbCr mode, so empty
// graphs must be drawn without their marks too.
void expect_empty(const gui::Window& window) { expect_graphs(window, {{}, {}, {}}); }

class HistogramWindow : public ::testing::Test {
 protected:
  // Puts together what a host would: a service table, a filter table that points at it, and a
  // window whose procedure calls back into the filter. FM_INIT_DONE is left to the tests, so each
  // can first choose its settings and whether the window is shown.
  void SetUp() override {
    gui_application();
    FakeHost::current = &host_;
    // A copy, so the four replaced entries leave the program's own table alone. The others stay
    // real, among them the slot that hands out the window calls.
    services_ = *host_services();
    services_.host_display_image = FakeHost::display_image;
    services_.host_system_info = FakeHost::system_info;
    services_.host_ini_get_int = FakeHost::get_int;
    services_.host_ini_set_int = FakeHost::set_int;
    const BuiltinFilter declared = declare_histogram(declarations_);
    copy_.table = declared.table;
    copy_.table.filter_name = "ヒストグラム";  // as the registry puts the text in
    copy_.table.services = &services_;
    // These point into copy_ itself, so copy_ has to stay where it is while the filter uses the
    // table.
    copy_.table.track_values = copy_.track_store;
    copy_.table.check_values = copy_.check_store;
    gui::WindowOptions options;
    options.title = "ヒストグラム";
    options.tool_window = true;
    options.resizable = false;
    options.min_max_buttons = false;
    // The host's filter window procedure passes every message on to func_WndProc.
    window_ = gui::Window::create(options, [this](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
      // Just these two kinds go to the filter from the window. The FM_ messages do not come this
      // way; tests hand them over directly with send().
      if (msg == gui::kWmCommand || msg == gui::kWmPaint) {
        const ZF_BOOL r = fp()->func_WndProc(hwnd(w), msg, wp, lp, edit(), fp());
        if (msg == gui::kWmCommand) command_results_.push_back({gui::loword(wp), r});
        return static_cast<intptr_t>(r);
      }
      return w.default_procedure(msg, wp, lp);
    });
    // The handle exists only after create() returns. Messages during creation therefore get theirs
    // from hwnd(w), while send() relies on this field.
    copy_.table.window = hwnd(*window_);
    // Kept by hand beside the window's real state: show() and hide() do not touch this flag, so
    // tests can make the two differ.
    copy_.table.flags |= FF_WINDOW_SHOWN;
    window_->show(false);
    pump();
    // Unlike the 256 x 242 the tests look for, so finding that size later proves the filter asked
    // for it.
    window_->set_client_size(314, 18);
    pump();
  }
  void TearDown() override {
    // Goes first, because messages sent while the window closes may still reach the filter and,
    // through it, the host callbacks that need current.
    window_->destroy();
    FakeHost::current = nullptr;
  }

  FILTER* fp() { return &copy_.table; }
  ZF_EDIT edit() { return &host_; }
  // Calls the filter's procedure without passing through the window, so commands sent this way
  // leave no entry in command_results_.
  ZF_BOOL send(uint32_t msg, ZF_WPARAM wp = 0) { return fp()->func_WndProc(fp()->window, msg, wp, 0, edit(), fp()); }

  // Fields not set here are zero. The filter function has to answer true in each use, also when
  // the window is hidden or there is no image.
  void show_frame(int width, int height) {
    FILTER_FRAME_INFO fi{};
    fi.width = width;
    fi.height = height;
    fi.edit = edit();
    EXPECT_TRUE(fp()->func_proc(fp(), &fi));
  }
  // A one-colour display image in RGB (rows padded to 4 bytes) or YUY2.
  void one_colour_rgb(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    const int stride = gui::bgr24_stride(w);
    // The padding keeps 0xEE. With a width of 63 a row has 189 bytes of pixels and a stride of
    // 192, so counting the three spare bytes would raise a false bar in column 238.
    host_.display.assign(static_cast<std::size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = host_.display.data() + static_cast<std::size_t>(y) * stride + 3 * x;
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
  }
  void one_colour_yuy2(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    host_.display.clear();
    // Four bytes hold two pixels that share one u and one v, so w * h must be even: 8 x 2 gives 8
    // groups, 32 bytes.
    for (int i = 0; i < w * h / 2; ++i) host_.display.insert(host_.display.end(), {y, u, y, v});
  }

  // Installs the real window calls for the fixture's lifetime. As the first member it is destroyed
  // last, after the window.
  PluginWindowCallsInstallation calls_;
  FakeHost host_;
  HOST_SERVICES services_{};
  BuiltinDeclarations declarations_;
  FILTER_HOST_COPY copy_{};
  std::unique_ptr<gui::Window> window_;
  // Command id and the filter's answer, for commands that came through the window.
  std::vector<std::pair<int, ZF_BOOL>> command_results_;
};

TEST_F(HistogramWindow, InitDoneAttachesTheMenuSizesTheWindowAndDrawsEmptyGraphs) {
  // Must be in place before FM_INIT_DONE, where the filter takes up its mode; the check mark on
  // YCbCr below depends on it.
  host_.settings["ヒストグラム/mode"] = 1;
  EXPECT_FALSE(send(FM_INIT_DONE));
  pump();
  gui::Menu* menu = window_->menu_bar();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text_at(0), "表示");
  EXPECT_EQ(menu->item_text(kItemRgb), "RGB");
  EXPECT_EQ(menu->item_text(kItemYcbcr), "YCbCr");
  EXPECT_TRUE(menu->is_checked(kItemYcbcr));
  EXPECT_TRUE(menu->is_radio(kItemYcbcr));
  EXPECT_FALSE(menu->is_checked(kItemRgb));
  EXPECT_EQ(window_->client_rect().width(), 256);
  EXPECT_EQ(window_->client_rect().height(), 242);
  expect_empty(*window_);
  // The empty graphs were drawn without asking the host for an image.
  EXPECT_TRUE(host_.formats_asked.empty());
}

// The window starts hidden ("disp" 0) and is shown later from the menu.
TEST_F(HistogramWindow, InitDoneOnAHiddenWindowHoldsWhenItIsShown) {
  window_->hide();
  pump();
  copy_.table.flags &= ~FF_WINDOW_SHOWN;
  EXPECT_FALSE(send(FM_INIT_DONE));
  window_->show(false);
  copy_.table.flags |= FF_WINDOW_SHOWN;
  pump();
  EXPECT_EQ(window_->client_rect().width(), 256);
  EXPECT_EQ(window_->client_rect().height(), 242);
  EXPECT_TRUE(send(FM_WINDOW_TOGGLED));
  // Red 0 and blue 255 put bars in the first and last columns, where a count or a drawing loop off
  // by one would show.
  one_colour_rgb(20, 10, 0, 128, 255);
  show_frame(20, 10);
  expect_graphs(*window_, {{0, 0xCF0000}, {128, 0x00AF00}, {255, 0x0000DF}});
}

TEST_F(HistogramWindow, OneColourRgbFrameDrawsOneFullBarPerGraph) {
  send(FM_INIT_DONE);
  pump();
  one_colour_rgb(63, 48, 10, 200, 77);
  show_frame(63, 48);
  ASSERT_EQ(host_.formats_asked, std::vector<uint32_t>{ZF_FORMAT_RGB24});
  expect_graphs(*window_, {{10, 0xCF0000}, {200, 0x00AF00}, {77, 0x0000DF}});
  keep_screenshot(*window_, "histogram_rgb.png");
  // A repaint draws the same data while the edit is open.
  window_->fill_rect({0, 0, 256, 242}, 0);
  // The area was just filled with black, so the background has to be drawn again as well as the
  // bars.
  EXPECT_FALSE(send(ZF_WM_PAINT));
  expect_graphs(*window_, {{10, 0xCF0000}, {200, 0x00AF00}, {77, 0x0000DF}});
  // Without an open edit the graphs are empty.
  host_.edit_open = false;
  EXPECT_FALSE(send(ZF_WM_PAINT));
  expect_empty(*window_);
}

TEST_F(HistogramWindow, YCbCrModeCountsYuy2AndMarksTheColumnsOutsideTheRanges) {
  send(FM_INIT_DONE);
  pump();
  // The menu item, chosen as a user would, reaches the filter through the window.
  gui::post_command(*window_, kItemYcbcr);
  // The command was posted, not sent: it reaches the window procedure, and command_results_, while
  // this runs.
  pump();
  ASSERT_EQ(command_results_.size(), 1u);
  EXPECT_EQ(command_results_[0], (std::pair<int, ZF_BOOL>{kItemYcbcr, ZF_TRUE}));
  EXPECT_TRUE(window_->menu_bar()->is_checked(kItemYcbcr));
  EXPECT_FALSE(window_->menu_bar()->is_checked(kItemRgb));

  // One frame covers both cases. Y 15 and V 241 fall on marked columns and need the marked bar
  // colour, while U 60 does not. The marks sit just outside the video ranges, 16-235 for Y and
  // 16-240 for the other two.
  one_colour_yuy2(8, 2, 15, 60, 241);
  show_frame(8, 2);
  // A single entry also shows that changing the mode did not itself fetch an image.
  ASSERT_EQ(host_.formats_asked, std::vector<uint32_t>{ZF_FORMAT_YUY2});
  expect_graphs(*window_, {{15, 0x6F6F6F, {15, 236}, 0x000000},
                           {60, 0x0000DF, {15, 241}, 0x00006F},
                           {241, 0xCF0000, {15, 241}, 0x8F0000}});
  keep_screenshot(*window_, "histogram_ycbcr.png");

  // Back to RGB; another command is not the filter's.
  EXPECT_TRUE(send(ZF_WM_COMMAND, kItemRgb));
  EXPECT_TRUE(window_->menu_bar()->is_checked(kItemRgb));
  EXPECT_FALSE(send(ZF_WM_COMMAND, 102));
  one_colour_rgb(4, 4, 1, 2, 3);
  show_frame(4, 4);
  // The list still holds the YUY2 request from before, so the last entry is the one to look at.
  EXPECT_EQ(host_.formats_asked.back(), ZF_FORMAT_RGB24);
}

TEST_F(HistogramWindow, AHiddenWindowCostsNothing) {
  send(FM_INIT_DONE);
  pump();
  // The window itself stays on screen; the filter has to go by the flag. That also lets the
  // surface be read below.
  copy_.table.flags &= ~FF_WINDOW_SHOWN;
  one_colour_rgb(8, 8, 1, 2, 3);
  show_frame(8, 8);
  EXPECT_TRUE(host_.formats_asked.empty());
  expect_empty(*window_);
}

TEST_F(HistogramWindow, FileClosedClearsTheGraphs) {
  send(FM_INIT_DONE);
  pump();
  one_colour_rgb(16, 16, 50, 60, 70);
  show_frame(16, 16);
  expect_graphs(*window_, {{50, 0xCF0000}, {60, 0x00AF00}, {70, 0x0000DF}});
  EXPECT_FALSE(send(FM_FILE_CLOSED));
  expect_empty(*window_);
  // The counts are gone too: a repaint with an edit open again stays empty.
  EXPECT_FALSE(send(ZF_WM_PAINT));
  // edit_open was true throughout, so the graphs are empty because the counts were dropped and not
  // because the edit is closed.
  expect_empty(*window_);
}

TEST_F(HistogramWindow, TheModeIsKeptInTheSettingsAtExit) {
  EXPECT_FALSE(send(FM_INIT_DONE));
  EXPECT_TRUE(window_->menu_bar()->is_checked(kItemRgb));  // default 0
  EXPECT_TRUE(send(ZF_WM_COMMAND, kItemYcbcr));
  EXPECT_FALSE(send(FM_EXIT));
  // at() throws when the key was never written, so a missing save fails the test as surely as a
  // wrong value.
  EXPECT_EQ(host_.settings.at("ヒストグラム/mode"), 1);
  EXPECT_TRUE(send(ZF_WM_COMMAND, kItemRgb));
  EXPECT_FALSE(send(FM_EXIT));
  EXPECT_EQ(host_.settings.at("ヒストグラム/mode"), 0);
}

TEST_F(HistogramWindow, WindowToggledAsksForAFrameOnlyWhenShown) {
  EXPECT_TRUE(send(FM_WINDOW_TOGGLED));
  copy_.table.flags &= ~FF_WINDOW_SHOWN;
  EXPECT_FALSE(send(FM_WINDOW_TOGGLED));
  // The braces give all four the type uint32_t, without which the list's element type could not be
  // deduced.
  for (uint32_t other : {uint32_t{FM_FRAME_SHOWN}, uint32_t{FM_FILE_OPENED}, uint32_t{FM_UPDATED}, uint32_t{ZF_WM_TIMER}})
    EXPECT_FALSE(send(other)) << other;
}

TEST_F(HistogramWindow, NoDisplayImageDrawsEmptyGraphs) {
  send(FM_INIT_DONE);
  pump();
  host_.display.clear();
  show_frame(16, 16);
  expect_empty(*window_);
}

// Without user interface the calls all fail: the filter keeps going and draws nothing.
TEST(HistogramWindowless, EveryMessageAndFrameIsHarmless) {
  BuiltinDeclarations declarations;
  const BuiltinFilter declared = declare_histogram(declarations);
  FILTER f = declared.table;
  // No PluginWindowCallsInstallation is alive in this test, so the service table hands out the
  // windowless calls.
  HOST_SERVICES services = *host_services();
  f.services = &services;
  f.flags |= FF_WINDOW_SHOWN;
  // Not null on purpose: a check for a null window cannot end the work early, and the failing
  // calls are really reached.
  f.window = reinterpret_cast<ZF_HWND>(uintptr_t{12345});
  for (uint32_t msg : {uint32_t{FM_INIT_DONE}, uint32_t{ZF_WM_PAINT}, uint32_t{FM_FILE_CLOSED}, uint32_t{FM_EXIT}})
    EXPECT_FALSE(f.func_WndProc(f.window, msg, 0, 0, nullptr, &f)) << msg;
  FILTER_FRAME_INFO fi{};
  fi.width = 8;
  fi.height = 8;
  EXPECT_TRUE(f.func_proc(&f, &fi));
}

// A frame of 4096 x 2304 of one colour and larger: counted and scaled in 64 bits, the bars
// are full and every other column is empty.
TEST(HistogramLargeFrames, OneColourFramesBeyond32BitArithmetic) {
  struct Case {
    histogram::Mode mode;
    int width, height;
  };
  // 7680 x 4320 is 33,177,600 samples; times 256 that is 8,493,465,600, beyond unsigned 32 bits.
  // For 4096 x 2304 the product is 2,415,919,104, already beyond a signed 32-bit integer.
  for (const Case& c : {Case{histogram::Mode::rgb, 4096, 2304}, Case{histogram::Mode::ycbcr, 4096, 2304},
                        Case{histogram::Mode::ycbcr, 7680, 4320}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << static_cast<int>(c.mode));
    std::vector<uint8_t> image;
    if (c.mode == histogram::Mode::rgb) {
      image.resize(static_cast<std::size_t>(gui::bgr24_stride(c.width)) * c.height);
      // Stepping by 3 through the whole buffer stays in line with the pixels because 4096 * 3 =
      // 12288 is a multiple of 4, so the rows have no padding.
      for (std::size_t i = 0; i + 2 < image.size(); i += 3) {
        image[i] = 30;
        image[i + 1] = 40;
        image[i + 2] = 50;
      }
    } else {
      image.resize(static_cast<std::size_t>(c.width) * c.height * 2);
      for (std::size_t i = 0; i + 3 < image.size(); i += 4) {
        image[i] = image[i + 2] = 100;
        image[i + 1] = 110;
        image[i + 3] = 120;
      }
    }
    const histogram::Tables h = histogram::heights_of_display_image(image.data(), c.mode, c.width, c.height);
    // The mode's number picks the row, so rgb must be 0 and ycbcr 1. The RGB row runs 50, 40, 30
    // because the bytes are stored blue first while graph 0 is red.
    const int at[2][3] = {{50, 40, 30}, {100, 110, 120}};
    for (int g = 0; g < 3; ++g) {
      const int bin = at[static_cast<int>(c.mode)][g];
      // n × 256 / 6 / width × 80 / height with n = every sample of the graph.
      const uint64_t samples = static_cast<uint64_t>(c.width) * c.height / (c.mode == histogram::Mode::ycbcr && g ? 2 : 1);
      const uint64_t d = c.mode == histogram::Mode::ycbcr && g ? 3 : 6;
      // For 4096 x 2304 in RGB: 2,415,919,104 / 6 / 4096 = 98304, then * 80 / 2304 = 3413. The
      // second and third YCbCr graphs have half the samples but divide by 3, which gives 3413
      // again. The order matters, as each division drops its remainder.
      EXPECT_EQ(h[g][bin], samples * 256 / d / c.width * 80 / c.height) << "graph " << g;
      // Heights are not cut to the graph's 80 rows here, so a value above 80 means a full bar.
      EXPECT_GT(h[g][bin], 80u) << "graph " << g;
      for (int i = 0; i < 256; ++i) {
        if (i != bin) EXPECT_EQ(h[g][i], 0u) << "graph " << g << " bin " << i;
      }
    }
  }
}

}  // namespace
}  // namespace zenfir::test

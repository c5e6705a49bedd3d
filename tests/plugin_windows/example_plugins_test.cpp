// The example plug-ins loaded as the host loads them, working on a setting window made here
// through the window calls: the filter's title and preview strip from its sliders, the
// audio filter's preset menu; and both without user interface.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "filter/host_services.h"
#include "filter/host_window_calls.h"
#include "platform/gui/menu.h"
#include "ui/plugin_window_calls.h"
#include "window_test_support.h"

namespace zenfir::test {
namespace {

struct Library {
  explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <class F>
  F symbol(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  void* handle;
};

int refreshes = 0;
ZF_BOOL ZF_API count_refresh(FILTER*) {
  ++refreshes;
  return ZF_TRUE;
}

// The host's copy of a plug-in's table with its values at their defaults.
FILTER_HOST_COPY host_copy_of(const FILTER& table, HOST_SERVICES* services) {
  FILTER_HOST_COPY copy{};
  copy.table = table;
  copy.table.services = services;
  copy.table.track_values = copy.track_store;
  copy.table.check_values = copy.check_store;
  for (int i = 0; i < table.track_count; ++i) copy.track_store[i] = table.track_defaults[i];
  for (int i = 0; i < table.check_count; ++i) copy.check_store[i] = table.check_defaults[i];
  return copy;
}

// A setting window with the controls the host makes for the declaration: one slider per
// track (all id 12000), one check box per check (all id 12001); messages go to func_WndProc.
struct SettingWindow {
  SettingWindow(FILTER& f, int client_height) : fp(&f) {
    gui_application();
    gui::WindowOptions options;
    options.title = f.filter_name;
    options.tool_window = true;
    window = gui::Window::create(options, [this](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
      if (msg == gui::kWmCommand || msg == gui::kWmPaint) {
        const ZF_BOOL result = fp->func_WndProc(hwnd(w), msg, wp, lp, nullptr, fp);
        if (msg == gui::kWmCommand) last_command_result = result;
        return static_cast<intptr_t>(result);
      }
      return w.default_procedure(msg, wp, lp);
    });
    for (int i = 0; i < f.track_count; ++i) {
      gui::Control& s = window->add_control(gui::ControlKind::slider, SETTING_CTL_SLIDER, "", {56, 10 + 24 * i, 246, 34 + 24 * i});
      s.set_range(f.track_mins[i], f.track_maxs[i]);
      s.set_slider_position(f.track_values[i]);
    }
    for (int j = 0; j < f.check_count; ++j)
      window->add_control(gui::ControlKind::check_box, SETTING_CTL_CHECK, f.check_names[j],
                          {8, 14 + 24 * f.track_count + 20 * j, 200, 30 + 24 * f.track_count + 20 * j});
    f.window = hwnd(*window);
    window->show(false);
    pump();
    window->set_client_size(314, client_height);
    pump();
  }
  ~SettingWindow() { window->destroy(); }
  ZF_BOOL send(uint32_t msg, ZF_WPARAM wp = 0) { return fp->func_WndProc(fp->window, msg, wp, 0, nullptr, fp); }

  FILTER* fp;
  std::unique_ptr<gui::Window> window;
  ZF_BOOL last_command_result = ZF_FALSE;
};

// Grey level of the preview strip's pixel for a ramp sample.
uint32_t grey(int v) { return static_cast<uint32_t>(v) * 0x010101u; }

TEST(ExampleFilter, TitleAndPreviewFollowTheSliders) {
  Library lib(ZENFIR_EXAMPLE_FILTER);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  auto get = lib.symbol<GET_FILTER_TABLE_FUNC>(ZF_EXPORT_GET_FILTER_TABLE);
  ASSERT_NE(get, nullptr);
  PluginWindowCallsInstallation calls;
  HOST_SERVICES services = *host_services();
  FILTER_HOST_COPY copy = host_copy_of(*get(), &services);
  FILTER& f = copy.table;
  ASSERT_NE(f.func_WndProc, nullptr);
  ASSERT_TRUE(f.flags & FF_WINDOW_SIZE);
  // The default client height (2 tracks, 1 check) and the extra room it asks for.
  const int height = 24 * 2 + 20 * 1 + 18 + static_cast<int>(f.window_h & FILTER_WINDOW_SIZE_MASK);
  EXPECT_EQ(height, 106);
  SettingWindow setting(f, height);

  EXPECT_FALSE(setting.send(FM_INIT_DONE));
  EXPECT_EQ(setting.window->title(), "Example levels: 0 / 256");
  // Default levels: the ramp from black to white, 8 pixels in, in the bottom room.
  gui::OwnedImage s = setting.window->grab_surface();
  const int strip = height - 20 + 4;
  EXPECT_EQ(pixel(s, 8, strip), grey(0));
  EXPECT_EQ(pixel(s, 8 + 255, strip + 11), grey(255));
  EXPECT_EQ(pixel(s, 8 + 128, strip + 5), grey(127));  // 128 × 4096 / 255 = 2056 → 127
  keep_screenshot(*setting.window, "example_filter.png");

  // The user moves the sliders; the host stores the values and posts FM_UPDATED.
  setting.window->controls()[0]->set_slider_position(300);
  setting.window->controls()[1]->set_slider_position(128);
  copy.track_store[0] = 300;
  copy.track_store[1] = 128;
  copy.check_store[0] = 1;
  EXPECT_FALSE(setting.send(FM_UPDATED));
  EXPECT_EQ(setting.window->title(), "Example levels: 300 / 128 inverted");
  s = setting.window->grab_surface();
  // Inverted, half contrast, 300 brighter: the left end (black, inverted to 4096) becomes
  // (4096 − 2048) × 128 / 256 + 2048 + 300 = 3372 → 209, the right end 1324 → 82.
  EXPECT_EQ(pixel(s, 8, strip), grey(209));
  EXPECT_EQ(pixel(s, 8 + 255, strip), grey(82));
}

TEST(ExampleAudio, PresetMenuSetsTheGainAndFollowsTheSlider) {
  Library lib(ZENFIR_EXAMPLE_AUDIO);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  auto get = lib.symbol<GET_FILTER_TABLE_LIST_FUNC>(ZF_EXPORT_GET_FILTER_TABLE_LIST);
  ASSERT_NE(get, nullptr);
  PluginWindowCallsInstallation calls;
  HOST_SERVICES services = *host_services();
  services.host_filter_refresh = count_refresh;
  refreshes = 0;
  FILTER_HOST_COPY copy = host_copy_of(*get()[0], &services);
  FILTER& f = copy.table;
  ASSERT_NE(f.func_WndProc, nullptr);
  SettingWindow setting(f, 24 + 18);

  EXPECT_FALSE(setting.send(FM_INIT_DONE));
  gui::Menu* menu = setting.window->menu_bar();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text_at(0), "Presets");
  EXPECT_TRUE(menu->is_checked(1001));  // 100 %, the default
  EXPECT_EQ(setting.window->client_rect().height(), 42);

  // Choosing "200%" from the menu bar.
  gui::post_command(*setting.window, 1002);
  pump();
  EXPECT_TRUE(setting.last_command_result);
  EXPECT_EQ(copy.track_store[0], 200);
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(menu->is_checked(1002));
  EXPECT_FALSE(menu->is_checked(1001));

  // The slider moved to a value no preset has: no mark.
  copy.track_store[0] = 150;
  EXPECT_FALSE(setting.send(FM_UPDATED));
  for (int id : {1000, 1001, 1002}) EXPECT_FALSE(menu->is_checked(id)) << id;
  EXPECT_FALSE(setting.send(gui::kWmCommand, 999));
  keep_screenshot(*setting.window, "example_audio.png");
}

TEST(ExamplePlugins, WithoutUserInterfaceTheirWindowProceduresAreHarmless) {
  ASSERT_EQ(host_services()->host_window_calls(), &windowless_window_calls());
  for (const char* path : {ZENFIR_EXAMPLE_FILTER, ZENFIR_EXAMPLE_AUDIO}) {
    Library lib(path);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const FILTER* table = nullptr;
    if (auto one = lib.symbol<GET_FILTER_TABLE_FUNC>(ZF_EXPORT_GET_FILTER_TABLE))
      table = one();
    else if (auto list = lib.symbol<GET_FILTER_TABLE_LIST_FUNC>(ZF_EXPORT_GET_FILTER_TABLE_LIST))
      table = list()[0];
    ASSERT_NE(table, nullptr) << path;
    HOST_SERVICES services = *host_services();
    FILTER_HOST_COPY copy = host_copy_of(*table, &services);
    copy.table.window = reinterpret_cast<ZF_HWND>(uintptr_t{4242});
    for (uint32_t msg : {uint32_t{FM_INIT_DONE}, uint32_t{FM_UPDATED}, uint32_t{ZF_WM_PAINT}})
      EXPECT_FALSE(copy.table.func_WndProc(copy.table.window, msg, 0, 0, nullptr, &copy.table)) << path << " " << msg;
  }
}

}  // namespace
}  // namespace zenfir::test

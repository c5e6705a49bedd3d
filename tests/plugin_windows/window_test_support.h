#pragma once

// What the window-call tests share: the toolkit started offscreen, event pumping, handles,
// surface pixels and screenshots.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/gui/gui_application.h"
#include "platform/gui/window.h"
#include "sdk/zenfir_window.h"

namespace zenfir::test {

inline gui::GuiApplication& gui_application() {
  static int argc = 1;
  static char name[] = "zenfir_test_plugin_windows";
  static char* argv[] = {name, nullptr};
  static gui::GuiApplication* app = new gui::GuiApplication(argc, argv);
  return *app;
}

inline void pump(int ms = 30) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline ZF_HWND hwnd(gui::WindowHandle h) { return reinterpret_cast<ZF_HWND>(h); }
inline ZF_HWND hwnd(const gui::Window& w) { return hwnd(w.handle()); }
inline ZF_HWND hwnd(const gui::Control& c) { return hwnd(c.handle()); }

// Pixel (x, y) of a surface as 0xRRGGBB (the surface is a bottom-up 24-bit bitmap).
inline uint32_t pixel(const gui::OwnedImage& s, int x, int y) {
  const std::size_t row = static_cast<std::size_t>(s.height - 1 - y) * gui::bgr24_stride(s.width);
  const auto* p = reinterpret_cast<const uint8_t*>(s.pixels.data()) + row + 3 * static_cast<std::size_t>(x);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

// Keeps a window's surface as a PNG in the build tree's test-artifacts folder.
inline void keep_screenshot(const gui::Window& window, const std::string& name) {
  const gui::OwnedImage s = window.grab_surface();
  QImage image(s.width, s.height, QImage::Format_RGB32);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) image.setPixel(x, y, 0xFF000000u | pixel(s, x, y));
  const std::filesystem::path dir(ZENFIR_TEST_ARTIFACTS);
  std::filesystem::create_directories(dir);
  image.save(QString::fromStdString((dir / name).string()));
}

}  // namespace zenfir::test

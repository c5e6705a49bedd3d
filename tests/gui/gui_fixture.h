#pragma once

// Shared set-up of the user-interface tests: one application for the whole run (the
// toolkit allows only one), event pumping, and a window that records its messages.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/gui_application.h"
#include "platform/gui/window.h"

namespace zenfir::gui::test {

inline GuiApplication& application() {
  static int argc = 1;
  static char name[] = "zenfir_test_gui";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing the toolkit down among the static destructors at exit crashes it.
  static GuiApplication* app = new GuiApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` is true or the time is up; true when done.
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 2000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline void pump(int ms = 20) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Received {
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
  MessagePayload payload;
};

// A top-level window whose procedure keeps every message of interest.
struct RecordingWindow {
  std::vector<Received> log;
  std::vector<uint32_t> ignored{kWmPaint, kWmMove, kWmSize, kWmShowWindow, kWmCreate, kWmSetFocus, kWmKillFocus};
  std::unique_ptr<Window> window;  // last: its destruction still reports to the members above

  explicit RecordingWindow(WindowOptions options = {}) {
    application();
    window = Window::create(options, [this](Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
      if (std::find(ignored.begin(), ignored.end(), msg) == ignored.end()) log.push_back({msg, wp, lp, w.payload()});
      return w.default_procedure(msg, wp, lp);
    });
  }

  std::vector<Received> of(uint32_t msg) const {
    std::vector<Received> out;
    for (const auto& r : log)
      if (r.msg == msg) out.push_back(r);
    return out;
  }
};

}  // namespace zenfir::gui::test

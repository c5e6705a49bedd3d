#pragma once

// The one toolkit application of a window test run (the toolkit allows only one), on the
// offscreen platform unless the run names another (a screenshot run on an X server), with a
// settings folder of its own, and the event pumping the tests wait with.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

#include "platform/gui/gui_application.h"
#include "support/temp_dir.h"

namespace zenfir::test {

// The settings folder (ZENFIR_HOME) of the run; never removed before exit.
inline TempDir& offscreen_home() {
  static TempDir* dir = new TempDir;
  return *dir;
}

// With own_home the run's settings go to offscreen_home(), else where the test's
// environment says. An application another part of the run made is taken as it is.
inline gui::GuiApplication& offscreen_application(bool own_home = true) {
  static int argc = 1;
  static char name[] = "zenfir_test_window";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing the toolkit down among the static destructors at exit crashes it.
  static gui::GuiApplication* app = [own_home] {
    if (gui::GuiApplication::instance()) return gui::GuiApplication::instance();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (own_home) ::setenv("ZENFIR_HOME", offscreen_home().path().c_str(), 1);
    return new gui::GuiApplication(argc, argv);
  }();
  return *app;
}

// Delivers events for `ms` milliseconds.
inline void pump(int ms = 30) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace zenfir::test

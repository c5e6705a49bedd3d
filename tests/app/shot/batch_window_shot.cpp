// The batch window alone on a real display, for the window test under Xvfb: shows the jobs
// of the folder given, prints "shown" once it is on screen and ends when the window is
// closed (Esc), with status 0. Nothing is written: the run's hooks are empty.
//
//   batch_window_shot JOB_FOLDER

#include <cstdio>

#include "platform/gui/gui_application.h"
#include "ui/batch_window_host.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: batch_window_shot JOB_FOLDER\n");
    return 2;
  }
  zenfir::gui::GuiApplication application(argc, argv);
  zenfir::BatchWindowSetup setup;
  setup.folder = argv[1];
  setup.order_text = "1,0,2,3";
  setup.closed = [] { zenfir::gui::GuiApplication::quit(0); };
  zenfir::BatchWindowHost host(std::move(setup));
  host.show();
  std::printf("shown\n");
  std::fflush(stdout);
  return application.run();
}

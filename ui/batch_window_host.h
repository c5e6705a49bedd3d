#pragma once

// The batch window on screen: modeless over the main window, so that the program's loop
// (and the output's message pump during a run) keeps it alive. It takes dropped files as
// jobs, shows what other instances change in the shared job folder as they note it, and
// enables only the controls the list's state allows (during a run, "中断" alone).
// Closing it during a run only hides it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resources/dialog.h"
#include "ui/batch_window.h"

class QDialog;
class QSocketNotifier;

namespace zenfir {

namespace gui {
class DialogPanel;
}

struct BatchWindowSetup {
  std::filesystem::path folder;  // the jobs' folder
  std::string order_text;        // "batchlist"
  bool delete_finished = true;   // "batchdelete"
  BatchHooks run_hooks;
  BatchWindowHooks hooks;
  // The window was closed (outside a run): its settings are to be stored and it may go.
  std::function<void()> closed;
};

class BatchWindowHost {
 public:
  explicit BatchWindowHost(BatchWindowSetup setup);
  ~BatchWindowHost();
  BatchWindowHost(const BatchWindowHost&) = delete;
  BatchWindowHost& operator=(const BatchWindowHost&) = delete;

  // Shows the window (again, when hidden) and brings it to the front.
  void show();
  // "閉じる": hides the window during a run, else ends it (`closed`).
  void close();
  // The list read again (this instance added a job elsewhere).
  void reload();
  // Files as if dropped on the window; the number of jobs added.
  int drop(const std::vector<std::string>& paths);

  bool running() const { return window_.running(); }
  bool visible() const;
  BatchWindow& logic() { return window_; }
  QDialog* dialog() const;

 private:
  void refresh();
  void enable_controls();
  void notes_arrived();

  BatchWindow window_;
  DialogSlots slots_;
  std::function<void()> closed_;
  std::unique_ptr<QDialog> dialog_;
  std::unique_ptr<gui::DialogPanel> panel_;
  std::unique_ptr<QSocketNotifier> notes_;
};

}  // namespace zenfir

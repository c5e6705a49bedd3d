#pragma once

// Dialogs from templates on Qt: the runner behind run_dialog().
//
// Template positions are dialog units; they become pixels with the dialog font:
// x * average character width / 4, y * character height / 8.  Controls are filled from
// the slots by their id range; OK reads them back, Cancel leaves the caller's slots as
// they were; every other button, check box, radio, combo and list change goes to the
// command hook.

#include <functional>
#include <memory>
#include <string_view>

#include "resources/dialog.h"
#include "resources/resource_types.h"

class QWidget;
class QDialog;

namespace zenfir::gui {

// Shows the dialog modally, centred over the main window.  Returns kDialogOk or kDialogCancel.
int run_template_dialog(const DialogTemplate& tmpl, DialogSlots& slots, std::string_view title,
                        const DialogCommandHook& hook);

// Makes run_template_dialog the runner of run_dialog().
void install_dialog_runner();

// Dialog units to pixels for a font's metrics.
struct DialogUnits {
  int average_char_width = 0;
  int char_height = 0;
  int x(int units) const { return units * average_char_width / 4; }
  int y(int units) const { return units * char_height / 8; }
};
DialogUnits dialog_units_for(const QWidget& widget);

// The controls of a template placed on an existing widget (the extension area of the
// file dialog), bound to slots.  The panel reads and writes `slots` itself.
class DialogPanel {
 public:
  DialogPanel(QWidget& host, const DialogTemplate& tmpl, DialogSlots& slots, DialogCommandHook hook);
  ~DialogPanel();
  DialogPanel(const DialogPanel&) = delete;
  DialogPanel& operator=(const DialogPanel&) = delete;
  void load_from_slots();  // controls show the slots
  void store_to_slots();   // slots take the controls' state
  QWidget* widget() const;

  struct Impl;
  Impl* impl_for_runner() { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zenfir::gui

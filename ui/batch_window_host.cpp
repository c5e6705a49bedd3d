/*
 * Puts the batch logic into a modeless Qt dialog. The panel turns clicks into commands on slots_,
 * the logic changes those slots, and load_from_slots together with enable_controls shows the
 * outcome. A run stays inside the panel's command callback; meanwhile the refresh hook redraws and
 * the running hook switches the controls and the notifier. Dropped files and notes from other
 * instances reach the same slots from outside the panel. Closing hides the dialog, and reports to
 * closed only when no run is under way.
 */
#include "ui/batch_window_host.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QMimeData>
#include <QPushButton>
#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>

#include "platform/gui/dialog_runner.h"
#include "platform/gui/main_window.h"
#include "platform/gui/window.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

// The size is passed along because a string_view need not end in a NUL.
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The dialog of the window: Esc and the title bar's close button go to `on_close` instead
// of ending it; dropped local files go to `on_drop`.
class BatchDialog : public QDialog {
 public:
  explicit BatchDialog(QWidget* owner) : QDialog(owner) { setAcceptDrops(true); }
  std::function<void()> on_close;
  std::function<void(std::vector<std::string>)> on_drop;

  // QDialog::reject is deliberately not called: it would hide the dialog and finish it, which is
  // for on_close to decide.
  void reject() override {
    if (on_close) on_close();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps Qt from closing the dialog itself; on_close hides it where that is
    // due.
    event->ignore();
    if (on_close) on_close();
  }
  // Accepts anything that carries URLs. Which of them are local files is sorted out at the drop,
  // so dragging a web link shows as accepted but adds nothing.
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
      if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    // Not called when no local file was among the URLs.
    if (on_drop && !paths.empty()) on_drop(std::move(paths));
  }
};

}  // namespace

BatchWindowHost::BatchWindowHost(BatchWindowSetup setup)
    : window_(setup.folder, std::move(setup.run_hooks), [&] {
        BatchWindowHooks hooks = std::move(setup.hooks);
        // The hooks capture this while the later members do not exist yet. That works because they
        // are called only from a batch run, which cannot start before the constructor is done.
        hooks.refresh = [this] { refresh(); };
        // The program's own hook is moved into the capture before the assignment replaces it, so
        // both get called.
        hooks.running = [this, program = std::move(hooks.running)](bool on) {
          // During a run the runner takes the other instances' notes: it waits for them.
          if (notes_) notes_->setEnabled(!on);
          if (program) program(on);
          enable_controls();
        };
        return hooks;
      }()),
      closed_(std::move(setup.closed)) {
  // The slots have to be filled before the panel is built on them and loads its controls from
  // them.
  window_.open(setup.order_text, setup.delete_finished);
  window_.fill(slots_);

  const DialogTemplate* tmpl = dialog_template(kDlgBatch);
  gui::Window* owner = gui::main_window();
  // Without a main window the dialog is made with no parent.
  auto dialog = std::make_unique<BatchDialog>(owner ? owner->top_widget() : nullptr);
  dialog->setObjectName(QStringLiteral("dialog_BATCH"));
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  dialog->setModal(false);
  dialog->setWindowTitle(qstr(string_text(kStrBatchTitle)));
  dialog->on_close = [this] { close(); };
  dialog->on_drop = [this](std::vector<std::string> paths) { drop(paths); };
  if (tmpl) {
    if (!tmpl->font_name.empty() && QFontDatabase::families().contains(qstr(tmpl->font_name))) {
      QFont font(qstr(tmpl->font_name));
      // A template without a usable size gets 9 points.
      font.setPointSize(tmpl->font_size > 0 ? tmpl->font_size : 9);
      dialog->setFont(font);
    }
    // Dialog units depend on the font, so they are measured only after the template's font is set;
    // the other way round, the size would not fit the text.
    const gui::DialogUnits u = gui::dialog_units_for(*dialog);
    dialog->setFixedSize(std::max(u.x(tmpl->width), 1), std::max(u.y(tmpl->height), 1));
    // Runs each command of the panel. For the start button, window_.command returns only after the
    // whole run, so the end request checked below can come from the run's end action.
    panel_ = std::make_unique<gui::DialogPanel>(*dialog, *tmpl, slots_, [this](int id, DialogSlots& slots) {
      const bool changed = window_.command(id, slots);
      // The end action "quit" closes the window (its settings stored) before the program.
      if (slots.end_with == kDialogOk || slots.end_with == kDialogCancel) {
        // Cleared so that the request is acted on once and does not end the dialog through the
        // panel.
        slots.end_with = 0;
        if (!window_.running()) close();
      }
      enable_controls();
      return changed;
    });
    panel_->load_from_slots();
    // "閉じる" is the template's Cancel button: the panel leaves ending the window to us.
    if (auto* button = dialog->findChild<QPushButton*>(QStringLiteral("control_%1").arg(kDialogCancel)))
      QObject::connect(button, &QPushButton::clicked, dialog.get(), [this] { close(); });
  }
  // enable_controls and show do nothing until the member holds the dialog, hence the call to
  // enable_controls further down.
  dialog_ = std::move(dialog);
  if (window_.notes_descriptor() >= 0) {
    notes_ = std::make_unique<QSocketNotifier>(window_.notes_descriptor(), QSocketNotifier::Read);
    // The dialog is the connection's context, so the connection goes when the dialog does.
    QObject::connect(notes_.get(), &QSocketNotifier::activated, dialog_.get(), [this] { notes_arrived(); });
  }
  enable_controls();
}

// The notifier goes first, so no note arrives during the teardown. The panel was built on the
// dialog and is therefore released before it.
BatchWindowHost::~BatchWindowHost() {
  notes_.reset();
  panel_.reset();
  dialog_.reset();
}

QDialog* BatchWindowHost::dialog() const { return dialog_.get(); }

bool BatchWindowHost::visible() const { return dialog_ && dialog_->isVisible(); }

void BatchWindowHost::show() {
  if (!dialog_) return;
  // Centred only when it was hidden; a visible window stays where the user has put it and just
  // comes to the front.
  if (!dialog_->isVisible()) {
    const gui::Point at = gui::centred_position(gui::main_window(), dialog_->width(), dialog_->height());
    dialog_->move(at.x, at.y);
  }
  dialog_->show();
  dialog_->raise();
  dialog_->activateWindow();
}

void BatchWindowHost::close() {
  if (!dialog_) return;
  dialog_->hide();
  // The run is still on the stack and uses window_ and slots_, so the window is only hidden and
  // closed_ is not called.
  if (window_.running()) return;
  if (closed_) closed_();
}

void BatchWindowHost::reload() {
  window_.reload(slots_);
  refresh();
}

int BatchWindowHost::drop(const std::vector<std::string>& paths) {
  const int added = window_.drop(paths, slots_);
  refresh();
  return added;
}

// The panel is missing when the dialog template was not found; the slots are still kept up to date
// then.
void BatchWindowHost::refresh() {
  if (panel_) panel_->load_from_slots();
  enable_controls();
}

void BatchWindowHost::notes_arrived() {
  if (window_.take_notes(slots_)) refresh();
}

// Widgets are found by object name, "control_" plus the id, and ids without a widget are skipped.
// Has to be called after each change of the slots, since the state comes from them.
void BatchWindowHost::enable_controls() {
  if (!dialog_) return;
  const BatchWindowState state = window_.state(slots_);
  for (int id : batch_window_controls())
    if (auto* control = dialog_->findChild<QWidget*>(QStringLiteral("control_%1").arg(id)))
      control->setEnabled(batch_control_enabled(id, state));
}

}  // namespace zenfir

/*
 * Runs Qt's own file dialog for opening, saving and picking folders, and turns classic filter
 * lists into its filter strings. The open and save functions build a PreparedDialog from the
 * options, set the file mode and call run(). On acceptance run() writes the chosen filter and the
 * extension slots back into the options; on cancel it returns false before touching them, and the
 * caller gets nullopt. Extension controls work on a private copy of the slots until then.
 * browse_folder() sets up a plain QFileDialog of its own.
 */
#include "platform/gui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

#include <memory>

#include "platform/gui/dialog_runner.h"
#include "platform/gui/main_window.h"

namespace zenfir::gui {
namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Cuts the text at semicolons, trims the spaces around each piece and drops empty pieces: "*.avi;
// *.mp4;" gives "*.avi" and "*.mp4".
std::vector<std::string> split_patterns(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // With <= the piece after a trailing semicolon, or an empty text, passes through once and is
  // dropped as empty; substr() accepts a start equal to the size.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view p = text.substr(start, end - start);
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    if (!p.empty()) out.emplace_back(p);
    start = end + 1;
  }
  return out;
}

// Keeps the order of the filters, so a position in this list plus one is the filter_index.
QStringList qt_filters(const std::vector<FileFilter>& filters) {
  QStringList list;
  for (const auto& f : filters) list << qstr(qt_filter_text(f));
  return list;
}

// The dialog is declared first and therefore destroyed last, after the panel whose host widget it
// may own by then. The panel is bound to `working` by reference, so both must stay in the same
// object.
struct PreparedDialog {
  QFileDialog dialog;
  std::vector<FileFilter> filters;
  QStringList names;
  std::unique_ptr<QWidget> extension_host;
  std::unique_ptr<DialogPanel> panel;
  DialogSlots working;

  PreparedDialog(FileDialogOptions& options, bool save)
      : dialog(main_window() ? main_window()->top_widget() : nullptr, qstr(options.title)) {
    // The toolkit's own dialog: the platform's native one has no room for our extension controls.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    filters = parse_filter_list(options.filters);
    names = qt_filters(filters);
    if (!names.isEmpty()) {
      dialog.setNameFilters(names);
      // From 1-based to 0-based, with out-of-range values pulled in: of three filters, 0 selects
      // index 0 and 9 selects index 2. The list is not empty here, so the bounds of the clamp are
      // in order.
      const int index = std::clamp(options.filter_index, 1, static_cast<int>(names.size())) - 1;
      dialog.selectNameFilter(names[index]);
    }
    if (!options.initial_path.empty()) {
      const QFileInfo info(qstr(options.initial_path));
      if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
      } else {
        // A missing folder leaves the dialog in its default one, but the file name is still
        // proposed.
        if (info.dir().exists()) dialog.setDirectory(info.dir());
        dialog.selectFile(info.fileName());
      }
    }
    if (!options.default_extension.empty()) dialog.setDefaultSuffix(qstr(options.default_extension));
    if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirm_overwrite);
    if (options.on_highlight) {
      // The lambda holds its own copy of the callback, and the connection ends with the dialog
      // that sends the signal.
      auto cb = options.on_highlight;
      QObject::connect(&dialog, &QFileDialog::currentChanged, [cb](const QString& path) { cb(path.toStdString()); });
    }
    if (options.extra && options.extra_slots) {
      // The controls edit this copy, so a cancelled dialog drops the edits and the caller's slots
      // stay as they were.
      working = *options.extra_slots;
      extension_host = std::make_unique<QWidget>();
      // The font must be set before the panel and the size are made, since dialog units are scaled
      // by it: with an average character width of 6 pixels, 200 units across become 300 pixels.
      extension_host->setFont(dialog.font());
      panel = std::make_unique<DialogPanel>(*extension_host, *options.extra, working, options.extra_hook);
      const DialogUnits u = dialog_units_for(*extension_host);
      extension_host->setFixedSize(u.x(options.extra->width), u.y(options.extra->height));
      panel->load_from_slots();
      // Adds a new last row across all columns. The layout makes the host a child of the dialog,
      // hence release(); keeping it in the unique_ptr would delete it twice. Without a grid layout
      // the host stays with the unique_ptr.
      if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(extension_host.release(), grid->rowCount(), 0, 1, grid->columnCount());
    }
  }

  bool run(FileDialogOptions& options) {
    // Measured after the constructor has added the extension row, so the centring takes its height
    // into account.
    const Point at = centred_position(main_window(), dialog.sizeHint().width(), dialog.sizeHint().height());
    dialog.move(at.x, at.y);
    if (dialog.exec() != QDialog::Accepted) return false;
    const int index = static_cast<int>(names.indexOf(dialog.selectedNameFilter()));
    // The filter is found again by its text, so of two identical entries the first one counts. A
    // text that is not in the list leaves the index unchanged.
    options.filter_index = index >= 0 ? index + 1 : options.filter_index;
    if (panel) {
      panel->store_to_slots();
      // Cleared in the copy, so a value set while the dialog was open does not reach the caller.
      working.end_with = 0;
      *options.extra_slots = working;
    }
    return true;
  }
};

}  // namespace

// Splits at NULs, then joins the parts in pairs: "Video\0*.avi;*.mp4\0\0" gives one filter "Video"
// with two patterns. The view must carry its full length, because the NULs are part of the data.
std::vector<FileFilter> parse_filter_list(std::string_view list) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\0', start);
    if (end == std::string_view::npos) end = list.size();
    if (end == start) break;  // the empty entry ends the list
    parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  std::vector<FileFilter> out;
  // Testing i + 1 skips a last name that has no pattern part; with three parts only the pair 0 and
  // 1 is read.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileFilter f{std::string(parts[i]), split_patterns(parts[i + 1])};
    if (!f.patterns.empty()) out.push_back(std::move(f));
  }
  return out;
}

std::string qt_filter_text(const FileFilter& filter) {
  std::string text = filter.name + " (";
  for (size_t i = 0; i < filter.patterns.size(); ++i) {
    if (i) text += ' ';
    text += filter.patterns[i];
  }
  return text + ")";
}

std::optional<FileDialogResult> open_file_dialog(FileDialogOptions& options) {
  PreparedDialog d(options, false);
  d.dialog.setFileMode(QFileDialog::ExistingFile);
  if (!d.run(options)) return std::nullopt;
  const QStringList files = d.dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return FileDialogResult{files.front().toStdString(), options.filter_index};
}

std::optional<std::vector<std::string>> open_files_dialog(FileDialogOptions& options) {
  PreparedDialog d(options, false);
  d.dialog.setFileMode(QFileDialog::ExistingFiles);
  if (!d.run(options)) return std::nullopt;
  std::vector<std::string> out;
  for (const QString& f : d.dialog.selectedFiles()) out.push_back(f.toStdString());
  return out;
}

std::optional<FileDialogResult> save_file_dialog(FileDialogOptions& options) {
  PreparedDialog d(options, true);
  // A name that does not exist yet is accepted, unlike in the two open dialogs.
  d.dialog.setFileMode(QFileDialog::AnyFile);
  if (!d.run(options)) return std::nullopt;
  const QStringList files = d.dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return FileDialogResult{files.front().toStdString(), options.filter_index};
}

std::optional<std::string> browse_folder(std::string_view title, std::string_view initial_folder) {
  QFileDialog dialog(main_window() ? main_window()->top_widget() : nullptr, qstr(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!initial_folder.empty()) dialog.setDirectory(qstr(initial_folder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace zenfir::gui

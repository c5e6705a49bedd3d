#pragma once

// Open and save file dialogs and folder browsing.
//
// Filter lists come in the classic form "name\0pattern\0name\0pattern\0" (patterns
// separated by ";", e.g. "*.avi;*.mp4"), as plug-ins declare them; a list may end with
// one or two NULs or none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/dialog.h"

namespace zenfir::gui {

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.avi"
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// Pairs of the list; a trailing name without pattern is dropped.
std::vector<FileFilter> parse_filter_list(std::string_view list);
// The toolkit's form: "name (*.avi *.mp4)".  Brackets in the name are kept.
std::string qt_filter_text(const FileFilter& filter);

struct FileDialogOptions {
  std::string title;
  std::string filters;             // classic double-NUL list
  int filter_index = 1;            // 1-based index of the chosen filter, in and out
  std::string initial_path;        // a file (proposed name) or a folder
  std::string default_extension;   // added to a saved name without one, e.g. "avi"
  bool confirm_overwrite = true;   // save: ask before replacing a file
  // Extension area under the file list: controls of a dialog template bound to slots,
  // read back when the dialog is accepted.  Ignored when the template is null.
  const DialogTemplate* extra = nullptr;
  DialogSlots* extra_slots = nullptr;
  DialogCommandHook extra_hook;
  // Told the highlighted file (may be empty) as the user moves through the list.
  std::function<void(const std::string& path)> on_highlight;
};

struct FileDialogResult {
  std::string path;
  int filter_index = 1;
};

std::optional<FileDialogResult> open_file_dialog(FileDialogOptions& options);
// Several files at once (batch lists).
std::optional<std::vector<std::string>> open_files_dialog(FileDialogOptions& options);
std::optional<FileDialogResult> save_file_dialog(FileDialogOptions& options);
std::optional<std::string> browse_folder(std::string_view title, std::string_view initial_folder);

}  // namespace zenfir::gui

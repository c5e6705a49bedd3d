#pragma once

// Section "edit" of the settings file: the last edit, the recent-file history
// and the process priority. Read at start-up, written at shutdown.

#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

class IniFile;

inline constexpr std::string_view kEditSection = "edit";
// The extension of the last audio file is kept only up to this many bytes.
inline constexpr std::size_t kAudioExtMax = 15;

struct EditSettings {
  std::string file;     // the edit's first file
  std::string project;  // the edit's project file
  std::string audioext;
  std::string keyfrext = ".txt";
  int priority = 0;     // process priority level -2..3
  std::string config;   // current profile
  // Recent files, most recent first; loadhistory entries (empty ones allowed).
  std::vector<std::string> history;

  bool operator==(const EditSettings&) const = default;
};

// Whether a path may be stored in the history: not empty and free of control
// characters (which would break the settings file's lines).
bool history_entry_allowed(std::string_view path);

// Reads section "edit"; `history_length` (loadhistory) entries are read, an entry
// holding a control character is dropped (left empty).
EditSettings read_edit_settings(const IniFile& ini, int history_length);

// Writes section "edit" with the history: empty entries and entries that must not be
// stored are removed from the file. False when any write failed.
bool write_edit_settings(IniFile& ini, const EditSettings& settings);

// Writes only key "config" (done on its own at shutdown, before the rest).
bool write_edit_config(IniFile& ini, std::string_view config);

// The history key of entry i: "history0", "history1", ...
std::string history_key(int index);

// The last edit state of this run (filled by start-up, changed by loading).
EditSettings& edit_settings();

}  // namespace zenfir

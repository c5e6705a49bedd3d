/*
 * Moves the last-edit state between an EditSettings value and its section of an IniFile. Reading
 * replaces unusable text by a default or an empty string; writing applies the length limits again
 * and clears unused history keys. Both directions share history_entry_allowed, so they agree on
 * which paths count, and edit_settings() gives access to the program's own copy.
 */
#include "core/edit_settings.h"

#include <algorithm>

#include "platform/program_instance.h"
#include "core/system_settings.h"
#include "platform/settings.h"

namespace zenfir {

namespace {

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// A value with a control character is replaced by the default as a whole, not stripped of the
// character.
std::string read_path(const IniFile& ini, std::string_view key, std::string_view def = {}) {
  std::string value = ini.get_string(kEditSection, key, def);
  if (has_control_character(value)) return std::string(def);
  return limit_setting_string(value);
}

}  // namespace

bool history_entry_allowed(std::string_view path) {
  return !path.empty() && path.size() <= kSettingStringMax && !has_control_character(path);
}

std::string history_key(int index) { return "history" + std::to_string(index); }

EditSettings read_edit_settings(const IniFile& ini, int history_length) {
  EditSettings s;
  s.file = read_path(ini, "file");
  s.project = read_path(ini, "project");
  s.audioext = read_path(ini, "audioext");
  // An extension of 15 bytes is kept; one of 16 is dropped entirely, not cut.
  if (s.audioext.size() > kAudioExtMax) s.audioext.clear();
  s.keyfrext = read_path(ini, "keyfrext", s.keyfrext);
  s.priority = ini.get_int(kEditSection, "priority", 0);
  s.config = read_path(ini, "config");
  const int length = std::clamp(history_length, 0, kMaxHistory);
  s.history.resize(static_cast<std::size_t>(length));
  // A refused entry leaves its slot empty instead of closing the gap, so the remaining entries
  // keep their index.
  for (int i = 0; i < length; ++i) {
    std::string entry = ini.get_string(kEditSection, history_key(i), "");
    if (history_entry_allowed(entry)) s.history[static_cast<std::size_t>(i)] = std::move(entry);
  }
  return s;
}

bool write_edit_config(IniFile& ini, std::string_view config) {
  return ini.set_string(kEditSection, "config", limit_setting_string(config));
}

bool write_edit_settings(IniFile& ini, const EditSettings& s) {
  IniFile::Batch batch(ini);
  bool ok = true;
  // "ok" stands last in these expressions so that the write is still attempted after an earlier
  // one failed. The return statement calls finish() first for the same reason.
  ok = ini.set_string(kEditSection, "file", limit_setting_string(s.file)) && ok;
  ok = ini.set_string(kEditSection, "project", limit_setting_string(s.project)) && ok;
  const std::string audioext = s.audioext.size() <= kAudioExtMax ? s.audioext : std::string();
  ok = ini.set_string(kEditSection, "audioext", audioext) && ok;
  ok = ini.set_string(kEditSection, "keyfrext", limit_setting_string(s.keyfrext)) && ok;
  ok = ini.set_int(kEditSection, "priority", s.priority) && ok;
  ok = write_edit_config(ini, s.config) && ok;
  // Keys beyond the list are removed too, so a shortened history leaves nothing behind.
  for (int i = 0; i < kMaxHistory; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (index < s.history.size() && history_entry_allowed(s.history[index])) {
      ok = ini.set_string(kEditSection, history_key(i), s.history[index]) && ok;
    } else {
      ok = ini.remove_key(kEditSection, history_key(i)) && ok;
    }
  }
  return batch.finish() && ok;
}

EditSettings& edit_settings() {
  return ProgramInstance<EditSettings>::get();
}

}  // namespace zenfir

#pragma once

// Settings files in the INI format: "[section]" lines followed by "key=value" lines.
//
// The whole file is kept in memory; reads never touch the disk except to notice that
// another process replaced the file. Each change is written through at once (atomically:
// temporary file in the same folder, fsync, rename) unless an IniFile::Batch is open, in
// which case the file is written once when the outermost batch ends.
//
// Section and key names compare ASCII case-insensitively; every "[" and "]" is removed from
// section names (UTF-8 sequences never contain those bytes, so multi-byte characters stay
// whole). Names and values containing control characters are refused by the setters, so
// that a value can never add lines, keys or sections of its own. The order of sections and
// keys, comments and lines this class does not understand survive a rewrite.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

class IniFile {
 public:
  // A file that is larger than this is not loaded (and never overwritten).
  static constexpr std::uintmax_t kMaxFileSize = 16u << 20;

  // An empty in-memory model bound to no file (changes are never written).
  IniFile();
  // Binds to a file and loads it; see open().
  explicit IniFile(std::filesystem::path path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Binds to a file and loads it. A missing file is an empty model (true). A file that
  // cannot be read or is too large gives false and error(); such a file is then protected:
  // reads give the defaults and every setter fails, so the unread content is not destroyed.
  bool open(std::filesystem::path path);
  std::filesystem::path path() const;
  std::string error() const;

  // Replaces the model with parsed text. Parsing never fails: unknown lines are kept
  // verbatim. The model counts as unsaved: a bound file receives it with the next change,
  // flush() or the destruction of this object.
  void load_text(std::string_view text);
  // The model as file text.
  std::string text() const;

  // Integer value: optional blanks, optional sign, decimal digits; reading stops at the
  // first other character ("12abc" → 12, "abc" → 0); out-of-range values saturate.
  // A missing key or an empty value gives def.
  int get_int(std::string_view section, std::string_view key, int def) const;
  // String value with surrounding blanks removed and one pair of enclosing double quotes
  // taken off; a missing key gives def, an empty value gives "".
  std::string get_string(std::string_view section, std::string_view key, std::string_view def) const;
  std::optional<std::string> find(std::string_view section, std::string_view key) const;

  bool has_section(std::string_view section) const;
  // Cleaned names in file order (first occurrence of each).
  std::vector<std::string> section_names() const;
  std::vector<std::string> key_names(std::string_view section) const;

  // Setters return false when a name or value is refused, when the file is protected (see
  // open) or when writing the file failed; the in-memory change is kept in the last case and
  // written with the next successful flush.
  bool set_int(std::string_view section, std::string_view key, int value);
  bool set_string(std::string_view section, std::string_view key, std::string_view value);
  // Removing something that does not exist succeeds.
  bool remove_key(std::string_view section, std::string_view key);
  bool remove_section(std::string_view section);

  // Writes unsaved changes now (also inside a batch). True when nothing is left unsaved.
  bool flush();

  // Defers writing: while at least one Batch of this file is alive, changes stay in memory;
  // the outermost one writes the file when it ends. finish() ends it early and tells whether
  // the write succeeded.
  class Batch {
   public:
    explicit Batch(IniFile& file);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    bool finish();

   private:
    IniFile* file_;
  };

  // The name a section is stored under: every "[" and "]" removed, surrounding blanks trimmed.
  static std::string clean_section_name(std::string_view section);
  // Whether a value can be stored without changing the file's structure.
  static bool value_allowed(std::string_view value);

 private:
  struct Line;
  struct Section;
  struct DiskStamp {
    std::uintmax_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0;
    bool exists = false;
    bool operator==(const DiskStamp&) const = default;
  };

  void parse_locked(std::string_view text) const;
  std::string text_locked() const;
  DiskStamp disk_stamp_locked() const;
  void refresh_locked() const;
  bool load_locked() const;
  bool save_locked();
  bool commit_locked();
  const Section* find_section_locked(std::string_view section) const;
  const Line* find_line_locked(std::string_view section, std::string_view key) const;
  bool set_value_locked(std::string_view section, std::string_view key, std::string_view value);
  bool end_batch();

  mutable std::mutex mutex_;
  std::filesystem::path path_;
  mutable std::vector<Section> sections_;
  mutable std::string error_;
  mutable std::string line_end_ = "\n";
  mutable bool bom_ = false;
  mutable bool protected_ = false;
  mutable DiskStamp stamp_;
  mutable bool dirty_ = false;
  int batch_depth_ = 0;
};

// The program's settings file, "zenfir.ini" in settings_folder(), opened at first use.
IniFile& program_settings();

int settings_int(std::string_view section, std::string_view key, int def);
std::string settings_string(std::string_view section, std::string_view key, std::string_view def);
bool settings_write_int(std::string_view section, std::string_view key, int value);
bool settings_write_string(std::string_view section, std::string_view key, std::string_view value);

}  // namespace zenfir

/*
 * Keeps INI settings together with the file's own text, so that comments, blank lines and order
 * survive a save. parse_locked() splits the text into sections and lines; lookups search them, and
 * edits change them and go through commit_locked(), which saves unless a batch is open. Before a
 * lookup or edit, refresh_locked() compares the file's stamp with the last one and rereads a
 * changed file. One mutex guards this state, and methods ending in _locked expect it to be held.
 * The settings_ functions share a single instance.
 */
#include "platform/settings.h"

#include "platform/file.h"
#include "platform/path.h"
#include "platform/program_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

namespace zenfir {

// Saving writes raw alone, so a new value has to go into raw as well as into value.
struct IniFile::Line {
  std::string raw;      // the line as it stands in the file, without its line end
  bool is_key = false;  // "key=value"
  std::string key;      // trimmed key name
  std::string value;    // decoded value
};

// The first entry holds the lines above any header: lookups skip it, but it is written back.
struct IniFile::Section {
  std::string name;        // cleaned name; lookups compare against it
  bool has_header = true;  // false only for the lines before the first section
  std::string header_raw;
  std::vector<Line> lines;
};

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool has_control_character(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The text is cut at a NUL first, then one pair of quotes comes off. Blanks inside the quotes
// stay.
std::string decode_value(std::string_view raw) {
  std::string_view v = trim(raw);
  if (auto nul = v.find('\0'); nul != std::string_view::npos) v = trim(v.substr(0, nul));
  // The length test keeps a single quote character from counting as both ends of a pair.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// Quotes protect what reading would strip: surrounding blanks and an enclosing quote pair.
std::string encode_value(std::string_view value) {
  bool quote = !value.empty() && (is_blank(value.front()) || is_blank(value.back()));
  // Reading removes one pair of quotes, so a value that has its own gets a second: "a" is stored
  // as ""a"" and comes back as "a".
  quote = quote || (value.size() >= 2 && value.front() == '"' && value.back() == '"');
  if (!quote) return std::string(value);
  std::string text = "\"";
  text += value;
  text += '"';
  return text;
}

// Refuses keys that parse_locked() would not read back as they were: a leading semicolon makes a
// comment, a leading bracket a header, and an equals sign would end the name early.
bool key_allowed(std::string_view key) {
  return !key.empty() && trim(key) == key && key.find('=') == std::string_view::npos && !has_control_character(key) &&
         key.front() != ';' && key.front() != '[';
}

// Reads the leading digits and ignores the rest, so "12px" gives 12. The default is for blank text
// only: "abc" gives 0.
int parse_int(std::string_view v, int def) {
  v = trim(v);
  if (v.empty()) return def;
  bool negative = false;
  if (v.front() == '+' || v.front() == '-') {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  long long magnitude = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10 + (c - '0');
    // The cap stops a long run of digits from overflowing, yet leaves room for INT_MIN, whose
    // magnitude is INT_MAX + 1: 2147483648 becomes 2147483647, but with a minus sign it stays
    // exact.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) magnitude = static_cast<long long>(INT_MAX) + 1;
  }
  long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

IniFile::IniFile() = default;

IniFile::IniFile(std::filesystem::path path) { open(std::move(path)); }

IniFile::~IniFile() {
  std::lock_guard lock(mutex_);
  // A change whose write failed gets one more chance.
  if (dirty_) save_locked();
}

// Brackets go before blanks are trimmed, so "[ Main ]" and "Main" name the same section. Parsing
// and lookups share this rule.
std::string IniFile::clean_section_name(std::string_view section) {
  std::string name;
  name.reserve(section.size());
  for (char c : section) {
    if (c != '[' && c != ']') name += c;
  }
  return std::string(trim(name));
}

// A line break in a value would split it into two lines at the next read. Tabs are refused too.
bool IniFile::value_allowed(std::string_view value) { return !has_control_character(value); }

bool IniFile::open(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
  // Unsaved changes are dropped here, not written to the former path; flush() has to come first to
  // keep them.
  dirty_ = false;
  return load_locked();
}

std::filesystem::path IniFile::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

std::string IniFile::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Changes memory only; the text reaches the file with a later commit or flush. Until then dirty_
// keeps refresh_locked() from reading the file over it, and clearing protected_ allows it to
// replace a file that could not be read.
void IniFile::load_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  parse_locked(text);
  protected_ = false;
  dirty_ = true;
}

std::string IniFile::text() const {
  std::lock_guard lock(mutex_);
  refresh_locked();
  return text_locked();
}

// Without a file the default stamp is returned, so a file that appears or vanishes counts as
// changed. Device and inode reveal a replacement even when size and time are the same.
IniFile::DiskStamp IniFile::disk_stamp_locked() const {
  DiskStamp stamp;
  struct stat st {};
  if (!path_.empty() && ::stat(path_.c_str(), &st) == 0) {
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<std::uintmax_t>(st.st_size);
    stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return stamp;
}

// A missing file counts as an empty one and succeeds. One that exists but cannot be read sets
// protected_, which keeps later saves from overwriting contents that were never loaded.
bool IniFile::load_locked() const {
  error_.clear();
  protected_ = false;
  // Taken before reading: if the file changes in between, the next refresh sees another stamp and
  // reads again. A stamp taken afterwards would hide that change.
  stamp_ = disk_stamp_locked();
  if (path_.empty() || !stamp_.exists) {
    parse_locked({});
    return true;
  }
  std::string read_error;
  auto bytes = read_whole_file(path_, kMaxFileSize, &read_error);
  if (!bytes) {
    parse_locked({});
    protected_ = true;
    error_ = read_error;
    return false;
  }
  parse_locked(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return true;
}

// Another process (a second instance, the user's editor) may have replaced the file.
// Unsaved changes of ours win; they are written with the next flush.
void IniFile::refresh_locked() const {
  // An open batch also holds off rereading, so its edits work on the same contents.
  if (path_.empty() || dirty_ || batch_depth_ > 0) return;
  if (disk_stamp_locked() != stamp_) load_locked();
}

void IniFile::parse_locked(std::string_view text) const {
  sections_.clear();
  bom_ = text.substr(0, 3) == "\xEF\xBB\xBF";
  if (bom_) text.remove_prefix(3);
  auto first_end = text.find('\n');
  // The first line end decides for the whole file, so mixed ends are written back alike; text
  // without any gets LF.
  line_end_ = (first_end != std::string_view::npos && first_end > 0 && text[first_end - 1] == '\r') ? "\r\n" : "\n";

  // Gives sections_.back() something to refer to when lines come before any header.
  sections_.push_back(Section{.name = {}, .has_header = false, .header_raw = {}, .lines = {}});
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Every CR before the line end goes, so that no kept line can end in one and turn into
    // a different line when written back with CR LF ends.
    while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    std::string_view content = trim(raw);
    if (!content.empty() && content.front() == '[') {
      std::string_view inner = content.substr(1);
      // Without a closing bracket the rest of the line is the name; text after the bracket
      // survives in header_raw only.
      inner = inner.substr(0, inner.find(']'));
      sections_.push_back(Section{.name = clean_section_name(inner), .has_header = true,
                                  .header_raw = std::string(raw), .lines = {}});
      continue;
    }
    Line line{.raw = std::string(raw)};
    auto equals = content.find('=');
    // The first equals sign splits the line: "a=b=c" has the key "a" and the value "b=c". Other
    // lines are kept as raw text.
    if (!content.empty() && content.front() != ';' && equals != std::string_view::npos) {
      std::string_view key = trim(content.substr(0, equals));
      if (!key.empty()) {
        line.is_key = true;
        line.key = std::string(key);
        line.value = decode_value(content.substr(equals + 1));
      }
    }
    sections_.back().lines.push_back(std::move(line));
  }
}

// Ends every line, so a last line that had no line end gains one.
std::string IniFile::text_locked() const {
  std::string out;
  if (bom_) out += "\xEF\xBB\xBF";
  for (const auto& section : sections_) {
    if (section.has_header) {
      out += section.header_raw;
      out += line_end_;
    }
    for (const auto& line : section.lines) {
      out += line.raw;
      out += line_end_;
    }
  }
  return out;
}

// The first section of a name wins; keys in a later one of the same name are not found. The
// pointer holds only until sections_ changes.
const IniFile::Section* IniFile::find_section_locked(std::string_view section) const {
  std::string name = clean_section_name(section);
  if (name.empty()) return nullptr;
  for (const auto& s : sections_) {
    if (s.has_header && ascii_iequal(s.name, name)) return &s;
  }
  return nullptr;
}

const IniFile::Line* IniFile::find_line_locked(std::string_view section, std::string_view key) const {
  const Section* s = find_section_locked(section);
  if (!s) return nullptr;
  key = trim(key);
  for (const auto& line : s->lines) {
    if (line.is_key && ascii_iequal(line.key, key)) return &line;
  }
  return nullptr;
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
  std::lock_guard lock(mutex_);
  refresh_locked();
  const Line* line = find_line_locked(section, key);
  if (!line) return std::nullopt;
  // Copied while the lock is held, since a later reload would destroy the line.
  return line->value;
}

int IniFile::get_int(std::string_view section, std::string_view key, int def) const {
  auto value = find(section, key);
  return value ? parse_int(*value, def) : def;
}

std::string IniFile::get_string(std::string_view section, std::string_view key, std::string_view def) const {
  auto value = find(section, key);
  // An existing key with an empty value gives an empty string, not the default.
  return value ? *value : std::string(def);
}

bool IniFile::has_section(std::string_view section) const {
  std::lock_guard lock(mutex_);
  refresh_locked();
  return find_section_locked(section) != nullptr;
}

std::vector<std::string> IniFile::section_names() const {
  std::lock_guard lock(mutex_);
  refresh_locked();
  std::vector<std::string> names;
  for (const auto& s : sections_) {
    if (!s.has_header || s.name.empty()) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || ascii_iequal(n, s.name);
    if (!seen) names.push_back(s.name);
  }
  return names;
}

std::vector<std::string> IniFile::key_names(std::string_view section) const {
  std::lock_guard lock(mutex_);
  refresh_locked();
  std::vector<std::string> names;
  const Section* s = find_section_locked(section);
  if (!s) return names;
  for (const auto& line : s->lines) {
    if (!line.is_key) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || ascii_iequal(n, line.key);
    if (!seen) names.push_back(line.key);
  }
  return names;
}

// With no path there is nothing to write, which counts as success. After a failed write dirty_
// stays set, so the next commit or flush tries again.
bool IniFile::save_locked() {
  if (path_.empty()) {
    dirty_ = false;
    return true;
  }
  if (protected_) return false;
  std::string write_error;
  if (!write_file_atomically(path_, text_locked(), &write_error)) {
    error_ = write_error;
    return false;
  }
  error_.clear();
  dirty_ = false;
  // Without a new stamp the next refresh would take this write for someone else's and reread the
  // file.
  stamp_ = disk_stamp_locked();
  return true;
}

// Write-through unless a batch defers it.
bool IniFile::commit_locked() { return batch_depth_ > 0 || !dirty_ || save_locked(); }

bool IniFile::set_value_locked(std::string_view section, std::string_view key, std::string_view value) {
  std::string name = clean_section_name(section);
  if (name.empty() || has_control_character(name) || !key_allowed(key) || !value_allowed(value)) return false;
  // Has to come before the search, because a reload replaces sections_ and would leave s dangling.
  refresh_locked();
  if (protected_) return false;

  auto* s = const_cast<Section*>(find_section_locked(name));
  if (!s) {
    sections_.push_back(Section{.name = name, .has_header = true, .header_raw = "[" + name + "]", .lines = {}});
    s = &sections_.back();
  }
  for (auto& line : s->lines) {
    if (!line.is_key || !ascii_iequal(line.key, key)) continue;
    // An equal value leaves the line's spacing and quotes as they are and causes no write of its
    // own.
    if (line.value != value) {
      // Uses the key as the file spells it, not as the caller did.
      line.raw = line.key + "=" + encode_value(value);
      line.value = std::string(value);
      dirty_ = true;
    }
    return commit_locked();
  }
  // New keys go after the section's last non-blank line, keeping blank separators below.
  auto pos = s->lines.end();
  while (pos != s->lines.begin() && trim(std::prev(pos)->raw).empty()) --pos;
  std::string key_text(key);
  s->lines.insert(pos, Line{.raw = key_text + "=" + encode_value(value), .is_key = true, .key = key_text,
                            .value = std::string(value)});
  dirty_ = true;
  return commit_locked();
}

bool IniFile::set_int(std::string_view section, std::string_view key, int value) {
  std::lock_guard lock(mutex_);
  return set_value_locked(section, key, std::to_string(value));
}

bool IniFile::set_string(std::string_view section, std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  return set_value_locked(section, key, value);
}

bool IniFile::remove_key(std::string_view section, std::string_view key) {
  std::lock_guard lock(mutex_);
  refresh_locked();
  if (protected_) return false;
  auto* s = const_cast<Section*>(find_section_locked(section));
  if (!s) return true;
  key = trim(key);
  // Repeats of the key go as well, or the next one would surface as its value. A missing key
  // counts as success.
  auto removed = std::erase_if(s->lines, [&](const Line& line) { return line.is_key && ascii_iequal(line.key, key); });
  if (removed > 0) dirty_ = true;
  return commit_locked();
}

bool IniFile::remove_section(std::string_view section) {
  std::lock_guard lock(mutex_);
  refresh_locked();
  if (protected_) return false;
  std::string name = clean_section_name(section);
  if (name.empty()) return true;
  // Removes every section of that name; otherwise the next one would take its place in lookups.
  auto removed =
      std::erase_if(sections_, [&](const Section& s) { return s.has_header && ascii_iequal(s.name, name); });
  if (removed > 0) dirty_ = true;
  return commit_locked();
}

// Saves even while a batch is open.
bool IniFile::flush() {
  std::lock_guard lock(mutex_);
  return !dirty_ || save_locked();
}

bool IniFile::end_batch() {
  std::lock_guard lock(mutex_);
  // Batches may nest: an inner one returns true without saving, and the outermost writes the
  // changes.
  if (batch_depth_ > 0) --batch_depth_;
  return commit_locked();
}

IniFile::Batch::Batch(IniFile& file) : file_(&file) {
  std::lock_guard lock(file.mutex_);
  // Must precede the count, since refresh_locked() does nothing inside a batch.
  file.refresh_locked();
  ++file.batch_depth_;
}

// The result is lost here; a caller that needs to know whether the save worked calls finish()
// itself.
IniFile::Batch::~Batch() { finish(); }

bool IniFile::Batch::finish() {
  if (!file_) return true;
  // Cleared first, so that a second finish() or the destructor does not end the batch again.
  IniFile* file = std::exchange(file_, nullptr);
  return file->end_batch();
}

IniFile& program_settings() {
  // Created at the first call, which also fixes the file's path for the rest of the run.
  static IniFile settings(settings_file("zenfir.ini"));
  return settings;
}

int settings_int(std::string_view section, std::string_view key, int def) {
  return program_settings().get_int(section, key, def);
}

std::string settings_string(std::string_view section, std::string_view key, std::string_view def) {
  return program_settings().get_string(section, key, def);
}

bool settings_write_int(std::string_view section, std::string_view key, int value) {
  return program_settings().set_int(section, key, value);
}

bool settings_write_string(std::string_view section, std::string_view key, std::string_view value) {
  return program_settings().set_string(section, key, value);
}

}  // namespace zenfir

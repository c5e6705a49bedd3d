/*
 * Keeps the list of output plug-ins, the settings block that names the chosen one, and the run of
 * an output through it. Registration needs only a plug-in's description, which may come from the
 * cache; ensure_loaded opens the library and calls its init when a real function is first needed.
 * Calls into a plug-in's functions go through a guard, so a fault becomes a failed result.
 * plugin_output_run ties this together: it finds the plug-in named in the session, loads it,
 * passes its settings, builds an OutputJob and runs it. The table's running job is set only during
 * that last call.
 */
#include "output/output_plugins.h"

#include <algorithm>
#include <cstring>

#include "core/plugin_cache.h"
#include "core/plugin_loader.h"
#include "edit/edit_session.h"
#include "input/input_plugin.h"
#include "output/output_plugin_job.h"
#include "output/save_output.h"
#include "platform/guard.h"
#include "platform/path.h"
#include "platform/program_instance.h"
#include "resources/resource_ids.h"
#include "resources/user_messages.h"

namespace zenfir {
namespace {

// Flags the host decides itself; whatever a plug-in sets in these bits is removed.
constexpr uint32_t kHostFlags = OUTPUT_FLAG_HAS_CONFIG | OUTPUT_FLAG_REGISTERED;
// The length is given because the text holds NULs: 15 characters, a NUL, 5 characters and a NUL
// make 22. Without it the view would end at the first NUL.
constexpr std::string_view kAviFilter{"AviFile (*.avi)\0*.avi\0", 22};

// The strings own their text; the text pointers inside `table` still lead into the plug-in's
// memory.
struct OutputTableCopy {
  OUTPUT_PLUGIN_TABLE table{};
  std::string name, filefilter, information;
};

// GetOutputPluginTable of a loaded library, the table and its texts copied under the
// guard (they live in plug-in memory). Nothing when the export is missing, returns null or
// faults.
std::optional<OutputTableCopy> read_output_plugin_table(Library& library) {
  OutputTableCopy copy;
  bool found = false;
  const ExportCall call = call_plugin_export<OUTPUT_PLUGIN_TABLE*()>(
      library, ZF_EXPORT_GET_OUTPUT_PLUGIN_TABLE, "GetOutputPluginTable()", [&](auto* get_table) {
        const OUTPUT_PLUGIN_TABLE* table = get_table();
        if (!table) return;
        std::memcpy(&copy.table, table, sizeof copy.table);
        copy.name = copy_plugin_text(copy.table.name, kOutputPluginTextMax - 1);
        copy.filefilter = join_filter(copy_plugin_filter(copy.table.filefilter, kOutputPluginTextMax));
        copy.information = copy_plugin_text(copy.table.information, kOutputPluginTextMax - 1);
        found = true;
      });
  if (call != ExportCall::done || !found) return std::nullopt;
  copy.table.flag &= ~kHostFlags;
  // Derived from the function pointer, so the flag can stand for it in a cached entry, where no
  // pointer exists.
  if (copy.table.func_config) copy.table.flag |= OUTPUT_FLAG_HAS_CONFIG;
  return copy;
}

std::optional<PluginCacheEntry> told_by_output_plugin(Library& library) {
  auto copy = read_output_plugin_table(library);
  if (!copy) return std::nullopt;
  return PluginCacheEntry{{}, static_cast<int>(copy->table.flag), std::move(copy->name), std::move(copy->filefilter),
                          std::move(copy->information)};
}

uint32_t u32_at(std::span<const uint8_t> bytes, std::size_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

}  // namespace

// --- the settings block ---

PluginOutputBlock::PluginOutputBlock(EditSessionImage& image) : bytes(image.plugin_output) {}

std::string PluginOutputBlock::name() const {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  // The search stops at kNameSize - 1, so a name field without a NUL still gives a bounded string.
  return std::string(begin, strnlen(begin, kNameSize - 1));
}

void PluginOutputBlock::choose(std::string_view wanted) {
  const std::string_view cut = wanted.substr(0, kNameSize - 1);
  // Choosing the current plug-in again must not lose its settings. The comparison uses the cut
  // name, as a long one is stored shortened.
  if (cut == name()) return;
  std::memset(bytes.data(), 0, kNameSize);
  std::memcpy(bytes.data(), cut.data(), cut.size());
  // Settings belong to one plug-in, so a new name sets their length to 0; the old bytes stay but
  // are no longer read.
  std::memset(bytes.data() + kLengthOffset, 0, 4);
}

std::span<const std::byte> PluginOutputBlock::settings() const {
  const uint32_t length = u32_at(bytes, kLengthOffset);
  // A length beyond the area counts as no settings, which keeps the span inside the block.
  if (length == 0 || length > kSettingsMax) return {};
  return {reinterpret_cast<const std::byte*>(bytes.data() + kSettingsOffset), length};
}

bool PluginOutputBlock::store_settings(std::span<const std::byte> data) {
  // Refused before anything is written, so the earlier settings and length stay whole.
  if (data.size() > kSettingsMax) return false;
  std::memcpy(bytes.data() + kSettingsOffset, data.data(), data.size());
  const auto length = static_cast<uint32_t>(data.size());
  std::memcpy(bytes.data() + kLengthOffset, &length, 4);
  return true;
}

// --- the table ---

OutputPluginTable& output_plugin_table() { return ProgramInstance<OutputPluginTable>::get(); }

std::vector<std::filesystem::path> output_plugin_files(const std::filesystem::path& program_folder,
                                                       std::span<const std::filesystem::path> extra) {
  std::vector<std::filesystem::path> folders{program_folder, program_folder / kPluginsFolderName};
  for (const auto& folder : extra)
    if (folder != folders[1]) folders.push_back(folder);
  const PluginScan scan{kOutputPluginExtension, plain_plugin_folders(folders), PluginFileOrder::by_name};
  std::vector<std::filesystem::path> files;
  for (const PluginFile& found : scan_plugin_files(scan)) files.push_back(found.path);
  return files;
}

int OutputPluginTable::register_plugins(std::span<const std::filesystem::path> files, PluginCache* cache) {
  // Starts from an empty list, so pointers got from entry() before this call are no longer valid.
  unload_all();
  for (const auto& path : files) {
    if (size() >= kMaxOutputPlugins) break;
    const auto information = library_information(path, cache, told_by_output_plugin);
    if (!information) continue;
    const PluginCacheEntry& told = information->entry;
    OutputPluginEntry entry;
    // A cached entry has no table: the flag alone tells whether func_config is there.
    entry.table.flag = (static_cast<uint32_t>(told.flag) & ~OUTPUT_FLAG_REGISTERED) | OUTPUT_FLAG_REGISTERED;
    entry.path = path;
    entry.name = copy_plugin_text(told.name.c_str(), kOutputPluginTextMax - 1);
    // A filter has NULs between its parts, so it is cut by length; passed as C text like the name,
    // it would end after its first part.
    entry.filefilter = told.filefilter.substr(0, kOutputPluginTextMax - 1);
    entry.information = copy_plugin_text(told.information.c_str(), kOutputPluginTextMax - 1);
    entries_.push_back(std::move(entry));
  }
  return size();
}

void OutputPluginTable::unload_all() {
  for (OutputPluginEntry& entry : entries_) {
    if (!entry.loaded()) continue;
    // The exit function lives in the library, so it has to run before the library is closed.
    if (entry.table.func_exit) guarded_call(kOutputExitLabel, entry.name, [&] { entry.table.func_exit(); });
    entry.library.close();
  }
  entries_.clear();
}

const OutputPluginEntry* OutputPluginTable::entry(int index) const {
  return index >= 0 && index < size() ? &entries_[static_cast<std::size_t>(index)] : nullptr;
}

std::vector<std::string> OutputPluginTable::names() const {
  std::vector<std::string> out;
  for (const auto& entry : entries_) out.push_back(entry.name);
  return out;
}

int OutputPluginTable::find(std::string_view name) const {
  // An exact, case-sensitive match; of two plug-ins with the same name the first is found.
  for (int i = 0; i < size(); ++i)
    if (entries_[static_cast<std::size_t>(i)].name == name) return i;
  return -1;
}

// Succeeds at once for a loaded plug-in, so init is not repeated. On any failure the library is
// closed again and the entry stays in the list.
bool OutputPluginTable::ensure_loaded(int index) {
  if (index < 0 || index >= size()) return false;
  OutputPluginEntry& entry = entries_[static_cast<std::size_t>(index)];
  if (entry.loaded()) return true;
  if (!open_plugin(entry.library, entry.path)) return false;
  auto copy = read_output_plugin_table(entry.library);
  if (!copy) {
    entry.library.close();
    return false;
  }
  // Replaces the registration's table, which held only flags, by the real one with its functions.
  entry.table = copy->table;
  entry.table.flag |= OUTPUT_FLAG_REGISTERED;
  if (entry.table.func_init) {
    int32_t result = 0;
    const bool ran = guarded_call(kOutputInitLabel, entry.name, [&] { result = entry.table.func_init(); });
    // Only a result of exactly 1 counts as success. The closed library's init and exit must not be
    // called, so their pointers are cleared.
    if (!ran || result != 1) {
      entry.library.close();
      entry.table.func_init = nullptr;
      entry.table.func_exit = nullptr;
      return false;
    }
  }
  return true;
}

bool OutputPluginTable::pass_settings(int index, std::span<const std::byte> data) {
  // Nothing to pass counts as success and does not load the plug-in.
  if (data.empty()) return true;
  if (!ensure_loaded(index)) return false;
  OutputPluginEntry& entry = entries_[static_cast<std::size_t>(index)];
  if (!entry.table.func_config_set) return false;
  // The plug-in gets a copy it may keep pointers into only until it returns.
  std::vector<std::byte> copy(data.begin(), data.end());
  int32_t result = 0;
  const bool ran = guarded_call(kOutputConfigSetLabel, entry.name, [&] {
    result = entry.table.func_config_set(copy.data(), static_cast<int32_t>(copy.size()));
  });
  return ran && result != 0;
}

std::optional<std::vector<std::byte>> OutputPluginTable::read_settings(int index) {
  if (!ensure_loaded(index)) return std::nullopt;
  OutputPluginEntry& entry = entries_[static_cast<std::size_t>(index)];
  if (!entry.table.func_config_get) return std::nullopt;
  int32_t size = 0;
  // The first call, without a buffer, asks for the size; the second fills a buffer of that size. A
  // size the settings block could not hold is refused in between.
  if (!guarded_call(kOutputConfigGetLabel, entry.name, [&] { size = entry.table.func_config_get(nullptr, 0); }))
    return std::nullopt;
  if (size < 0 || static_cast<std::size_t>(size) > PluginOutputBlock::kSettingsMax) return std::nullopt;
  std::vector<std::byte> data(static_cast<std::size_t>(size));
  // An empty result is an answer, not a failure: configure stores it as length 0, while nullopt
  // leaves the old settings.
  if (size == 0) return data;
  if (!guarded_call(kOutputConfigGetLabel, entry.name, [&] { entry.table.func_config_get(data.data(), size); }))
    return std::nullopt;
  return data;
}

int OutputPluginTable::configure(PluginOutputBlock block, ZF_HWND owner, bool ui) {
  const int index = find(block.name());
  const OutputPluginEntry* registered = entry(index);
  if (!registered || !registered->has_config()) return 0;
  // Without `ui` this only answers whether the plug-in has a settings dialog, which the flag tells
  // without loading it.
  if (!ui) return 1;
  if (!ensure_loaded(index)) return 0;
  OutputPluginEntry& e = entries_[static_cast<std::size_t>(index)];
  if (!e.table.func_config) return 0;
  // The result is ignored: the dialog opens even when the plug-in refuses the stored settings.
  pass_settings(index, block.settings());
  void* module = library_module_handle(e.library);
  guarded_call(kOutputConfigLabel, e.name, [&] { e.table.func_config(owner, module); });
  if (auto data = read_settings(index)) block.store_settings(*data);
  return 1;
}

std::string OutputPluginTable::information_text() const {
  std::string out;
  for (const auto& entry : entries_)
    out += entry.information + " ( " + entry.path.filename().string() + " )\n";
  return out;
}

std::string OutputPluginTable::file_filter(std::string_view chosen) const {
  const OutputPluginEntry* e = entry(find(chosen));
  // An unknown name gives index -1, for which entry() returns null, and so the AVI filter.
  return e ? e->filefilter : std::string(kAviFilter);
}

int OutputPluginTable::run(int index, OutputJob& job, OUTPUT_JOB_INFO& info) {
  if (!ensure_loaded(index)) return 0;
  OutputPluginEntry& entry = entries_[static_cast<std::size_t>(index)];
  if (!entry.table.func_output) return 0;
  // The callbacks find the job through this pointer. It is cleared after a fault as well, because
  // the guarded call returns here either way.
  running_ = &job;
  int32_t result = 0;
  const bool ran = guarded_call(kOutputOutputLabel, entry.name, [&] { result = entry.table.func_output(&info); });
  running_ = nullptr;
  return ran && result == 1 ? 1 : 0;
}

void OutputPluginTable::set_next_run_text(std::string name, std::string text) {
  next_run_.emplace(std::move(name), std::move(text));
}

std::optional<std::pair<std::string, std::string>> OutputPluginTable::take_next_run_text() {
  auto taken = std::move(next_run_);
  // Moving from an optional leaves it engaged, so the reset is what makes the text serve one run
  // only.
  next_run_.reset();
  return taken;
}

// --- running an output ---

int plugin_output_run(EditSession& edit, const PluginRunOptions& options) {
  EditSessionImage& s = edit.image();
  const SaveServices& services = options.services ? *options.services : program_save_services();
  OutputPluginTable& table = output_plugin_table();
  PluginOutputBlock block(s);
  const int index = table.find(block.name());
  if (index < 0) {
    services.messages.tell(user_message(kStrOutputPluginNotFound, MessageStyle::ok | MessageStyle::icon_stop));
    return 0;
  }
  if (!table.ensure_loaded(index)) return 0;
  // Taken before the names are compared, so a text meant for another plug-in is used up by this
  // run as well.
  const auto one_run = table.take_next_run_text();
  if (one_run && one_run->first == block.name()) {
    const std::string& text = one_run->second;
    // The text with its NUL, as the plug-in's documented key=value form.
    const auto* bytes = reinterpret_cast<const std::byte*>(text.c_str());
    // The one-run text replaces the stored settings for this output; the session's block is not
    // changed.
    if (!table.pass_settings(index, {bytes, text.size() + 1})) return 0;
  } else if (!table.pass_settings(index, block.settings())) {
    return 0;
  }

  OutputJobSettings settings;
  settings.first = s.select_start;
  settings.last = s.select_end;
  settings.width = s.writer.width;
  settings.height = s.writer.height;
  settings.rate = s.writer.video_stream.dwRate;
  // A scale of 0 becomes 1, so the frame rate handed to the plug-in has no zero divisor.
  settings.scale = std::max<uint32_t>(1, s.writer.video_stream.dwScale);
  settings.audio = (options.open_mode & OPEN_AUDIO) != 0;
  settings.batch = options.batch;
  // The job's settings and the info record keep only a pointer to this text, so the string has to
  // live until the run has returned.
  const std::string path(edit.output_path());
  settings.target_path = path.c_str();
  const DecimationSettings decimation =
      services.decimation ? services.decimation(edit) : program_decimation_settings(edit);
  OutputJob job(edit, services, decimation, settings);
  OUTPUT_JOB_INFO info = job.info();
  return table.run(index, job, info);
}

void choose_output_plugin(EditSessionImage& image, int index) {
  const OutputPluginEntry* entry = output_plugin_table().entry(index);
  if (entry) PluginOutputBlock(image).choose(entry->name);
}

std::string first_filter_extension(std::string_view filter) {
  const std::size_t end = filter.find('\0');
  if (end == std::string_view::npos) return {};
  std::string_view pattern = filter.substr(end + 1);
  // Takes the first pattern only: "*.mpg;*.mpeg" gives "*.mpg". When neither NUL nor semicolon is
  // found, the whole rest remains.
  pattern = pattern.substr(0, std::min(pattern.find('\0'), pattern.find(';')));
  const std::size_t dot = pattern.rfind('.');
  // A wildcard after the dot names no extension: "*.avi" gives ".avi", while "*.*" gives an empty
  // string.
  if (dot == std::string_view::npos || pattern.find('*', dot) != std::string_view::npos) return {};
  return std::string(pattern.substr(dot));
}

}  // namespace zenfir

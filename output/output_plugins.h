#pragma once

// Output plug-ins (.zfo): the table of registered plug-ins, loading them when an output
// needs one, their settings in the edit's `plugin_output` block and the run of one output
// through a plug-in (the job and its callbacks are in output_plugin_job.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/library.h"
#include "sdk/zenfir_output.h"

namespace zenfir {

class EditSession;
struct EditSessionImage;
class OutputJob;
class PluginCache;
struct SaveServices;

inline constexpr int kMaxOutputPlugins = 32;
// Menu command of output plug-in i in "プラグイン出力".
inline constexpr int kOutputPluginCommandBase = 5296;
inline constexpr std::size_t kOutputPluginTextMax = 260;

// Guard labels of the entry points.
inline constexpr std::string_view kOutputInitLabel = "OUTPUT_PLUGIN_TABLE::func_init()";
inline constexpr std::string_view kOutputExitLabel = "OUTPUT_PLUGIN_TABLE::func_exit()";
inline constexpr std::string_view kOutputOutputLabel = "OUTPUT_PLUGIN_TABLE::func_output()";
inline constexpr std::string_view kOutputConfigLabel = "OUTPUT_PLUGIN_TABLE::func_config()";
inline constexpr std::string_view kOutputConfigGetLabel = "OUTPUT_PLUGIN_TABLE::func_config_get()";
inline constexpr std::string_view kOutputConfigSetLabel = "OUTPUT_PLUGIN_TABLE::func_config_set()";

struct OutputPluginEntry {
  // The table as last copied; its pointers are the plug-in's and only used while loaded.
  OUTPUT_PLUGIN_TABLE table{};
  Library library;  // open once the plug-in was needed, until shutdown
  std::filesystem::path path;
  std::string name;
  std::string filefilter;  // "description\0pattern\0...", each text with its NUL
  std::string information;

  bool registered() const { return (table.flag & OUTPUT_FLAG_REGISTERED) != 0; }
  bool has_config() const { return (table.flag & OUTPUT_FLAG_HAS_CONFIG) != 0; }
  bool loaded() const { return library.is_open(); }
};

// The plug-in's choice and settings inside `plugin_output`.
struct PluginOutputBlock {
  static constexpr std::size_t kNameSize = 256;
  static constexpr std::size_t kSettingsOffset = 256;
  static constexpr std::size_t kSettingsMax = OUTPUT_CONFIG_MAX_SIZE;
  static constexpr std::size_t kLengthOffset = 16640;
  static constexpr std::size_t kStoredSize = 16676;  // what the output configuration keeps

  std::span<uint8_t> bytes;  // at least kStoredSize

  explicit PluginOutputBlock(EditSessionImage& image);
  explicit PluginOutputBlock(std::span<uint8_t> block) : bytes(block) {}

  std::string name() const;
  // Writes the name; a different name than before drops the settings.
  void choose(std::string_view name);
  std::span<const std::byte> settings() const;  // empty when none (or the length is bad)
  bool store_settings(std::span<const std::byte> data);  // false when too large
};

class OutputPluginTable {
 public:
  OutputPluginTable() = default;
  ~OutputPluginTable() { unload_all(); }
  OutputPluginTable(const OutputPluginTable&) = delete;
  OutputPluginTable& operator=(const OutputPluginTable&) = delete;

  // Clears the table and registers the plug-ins among `files` (searched in order) until
  // 32 are registered: from the cache when it knows the file, else by loading the library
  // once for its table. func_init is not called here. Returns the number registered.
  int register_plugins(std::span<const std::filesystem::path> files, PluginCache* cache);
  // func_exit of every loaded plug-in, then unloads it; the table is empty afterwards.
  void unload_all();

  int size() const { return static_cast<int>(entries_.size()); }
  const OutputPluginEntry* entry(int index) const;
  std::vector<std::string> names() const;
  // The index of the plug-in with exactly this name, or -1.
  int find(std::string_view name) const;

  // Loads the library of an entry not loaded yet: a fresh table copy over the entry,
  // func_init; false (unloaded again) when any of it fails.
  bool ensure_loaded(int index);
  // func_config_set with the data (nothing to pass: true). False when refused or faulted.
  bool pass_settings(int index, std::span<const std::byte> data);
  // func_config_get into a fresh block; nothing when too large or faulted.
  std::optional<std::vector<std::byte>> read_settings(int index);
  // Shows the plug-in's dialog for the settings of the block and reads them back. With no
  // owner and ui false: 1 when the plug-in has a dialog.
  int configure(PluginOutputBlock block, ZF_HWND owner, bool ui);

  // "%s ( %s )" lines, one per registered plug-in; empty when none.
  std::string information_text() const;
  // The chosen plug-in's file-dialog list, or "AviFile (*.avi)\0*.avi\0".
  std::string file_filter(std::string_view chosen) const;

  // Runs func_output of a loaded plug-in with the job under the guard; the callbacks reach
  // the job meanwhile. 1 when func_output returned 1.
  int run(int index, OutputJob& job, OUTPUT_JOB_INFO& info);
  OutputJob* running_job() const { return running_; }

  // Settings text for the next run only (command line): replaces the stored settings of
  // that run; cleared by the run.
  void set_next_run_text(std::string name, std::string text);
  std::optional<std::pair<std::string, std::string>> take_next_run_text();

 private:
  std::vector<OutputPluginEntry> entries_;
  OutputJob* running_ = nullptr;
  std::optional<std::pair<std::string, std::string>> next_run_;
};

OutputPluginTable& output_plugin_table();

// The plug-in folders' .zfo files in registration order: the program folder, then its
// "plugins" folder (and the extra folders), each by name.
std::vector<std::filesystem::path> output_plugin_files(const std::filesystem::path& program_folder,
                                                       std::span<const std::filesystem::path> extra = {});

// The plug-in output of the edit: finds the chosen plug-in (message 1026 when it is not
// there), loads it, passes its settings, fills the job from the working writer and runs
// it. 1 on success.
struct PluginRunOptions {
  uint32_t open_mode = 0;  // OPEN_AUDIO: audio is delivered
  bool batch = false;
  const SaveServices* services = nullptr;  // nullptr: the program's
};
int plugin_output_run(EditSession& edit, const PluginRunOptions& options);

// The plug-in whose name the block names, made the edit's choice (menu command 5296 + i).
void choose_output_plugin(EditSessionImage& image, int index);

// The extension of the first pattern of a file-dialog list (".mp4"), or "".
std::string first_filter_extension(std::string_view filter);

}  // namespace zenfir

// Output plug-ins as the engine runs them: registration at start-up and the choice of a
// plug-in for one run (the command line).

#include "engine/engine.h"

#include <algorithm>

#include "core/plugin_cache.h"
#include "edit/edit_session.h"
#include "output/output_plugins.h"
#include "output/save_output.h"
#include "platform/path.h"
#include "platform/program_folder.h"
#include "platform/settings.h"

namespace zenfir {
namespace {

// The patterns of a file-dialog list ("desc\0*.mp4;*.m4v\0desc\0*.mkv\0").
std::vector<std::string> filter_patterns(std::string_view filter) {
  // Texts alternate between description and patterns, tracked by is_pattern. For
  // "desc\0*.mp4;*.m4v\0" the text at 0 is skipped, the one at 5 is split at ';', and the result
  // is "*.mp4" and "*.m4v".
  std::vector<std::string> patterns;
  bool is_pattern = false;
  std::size_t at = 0;
  while (at < filter.size()) {
    // Without a further NUL, find gives npos; the minimum turns that into the end of the list, so
    // an unterminated last text is still read.
    const std::size_t end = std::min(filter.find('\0', at), filter.size());
    const std::string_view text = filter.substr(at, end - at);
    if (text.empty()) break;
    if (is_pattern) {
      std::size_t start = 0;
      // With <=, a trailing ';' yields one empty pattern; output_plugin_for_extension passes over
      // it by its size check.
      while (start <= text.size()) {
        const std::size_t stop = std::min(text.find(';', start), text.size());
        patterns.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
      }
    }
    is_pattern = !is_pattern;
    at = end + 1;
  }
  return patterns;
}

}  // namespace

bool Engine::load_output_plugins() {
  IniFile& ini = options_.settings ? *options_.settings : program_settings();
  PluginCache cache(ini);
  // The cache is used unless the key is present and 0; a null cache pointer makes the table
  // register the files without one.
  const bool use_cache = ini.get_int("system", "plugincache", 1) != 0;
  const std::filesystem::path extra[] = {settings_folder() / "plugins"};
  const auto files = output_plugin_files(program_folder(), extra);
  output_plugin_table().register_plugins(files, use_cache ? &cache : nullptr);
  if (ui_.output_plugins_registered) ui_.output_plugins_registered();
  return true;
}

// The name must already be registered, so load_output_plugins has to run first. The choice waits
// in one_plugin_run_ for the next output_through_plugin; a second call replaces it.
bool Engine::use_output_plugin_once(std::string_view name, std::string_view settings) {
  if (output_plugin_table().find(name) < 0) return false;
  one_plugin_run_ = OnePluginRun{std::string(name), std::string(settings)};
  return true;
}

bool Engine::output_through_plugin(const std::string& plugin, const std::string& path) {
  if (!edit_ || !edit_->is_open() || !edit_->set_output_path(path)) return false;
  OutputPluginTable& table = output_plugin_table();
  const int index = table.find(plugin);
  if (index < 0) return false;
  EditSessionImage& image = edit_->image();
  // The run borrows the choice; the user's own choice and settings come back afterwards.
  const std::vector<uint8_t> kept(image.plugin_output, image.plugin_output + PluginOutputBlock::kStoredSize);
  choose_output_plugin(image, index);
  // The settings text is passed on only if it was given for this very plug-in and is not empty.
  // The choice is dropped either way, so it cannot reach a later run.
  if (one_plugin_run_ && one_plugin_run_->name == plugin && !one_plugin_run_->settings.empty())
    table.set_next_run_text(plugin, one_plugin_run_->settings);
  one_plugin_run_.reset();
  // A local copy: skipping the dialog and showing progress on the console are set for this run
  // alone.
  SaveServices services = program_save_services();
  services.skip_dialog = true;
  services.console_progress = true;
  const bool written = save_output(*edit_, SAVE_PLUGIN, services) == 1;
  // The returned text is dropped; the call is there so that none set above is left waiting for
  // another run.
  table.take_next_run_text();
  std::copy(kept.begin(), kept.end(), image.plugin_output);
  return written;
}

// Expects the extension with its dot: "*.mp4" is compared as ".mp4". The first match in table
// order wins, and a lone "*" matches nothing. An empty string means no plug-in fits.
std::string Engine::output_plugin_for_extension(std::string_view extension) const {
  const OutputPluginTable& table = output_plugin_table();
  for (int i = 0; i < table.size(); ++i) {
    const OutputPluginEntry& entry = *table.entry(i);
    for (const std::string& pattern : filter_patterns(entry.filefilter))
      if (pattern.size() > 1 && pattern[0] == '*' && extension_equal(pattern.substr(1), extension)) return entry.name;
  }
  return {};
}

}  // namespace zenfir

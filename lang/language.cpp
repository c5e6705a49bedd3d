/*
 * Puts one language file's texts, dialogs and menus in front of the program's own, and takes them
 * away again. load() builds the table, lets choose_language() pick an entry and hands a file entry
 * to use_file(), which reads and checks the file and installs global overlays that share ownership
 * of the bundle. A set bundle_ is the sign that a file is in use: load() and release() both decide
 * by it. The language dialog works apart from this and touches only the stored setting.
 */
#include "lang/language.h"

#include "core/plugin_cache.h"
#include "core/plugin_loader.h"
#include "lang/language_tag.h"
#include "platform/guard.h"
#include "platform/settings.h"
#include "resources/formatted_string.h"
#include "resources/dialog.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

constexpr MessageStyle kRefusalStyle = MessageStyle::ok | MessageStyle::icon_warning;

std::string worded_fault_report(const FaultReport& report) {
  const std::string module =
      report.module ? format_string(kStrFaultModule, report.module->path.c_str(),
                                    fault_address_text(report.module->offset).c_str())
                    : std::string("Unknown");
  // The std::string temporaries supply terminated text and live until the end of the full
  // expression, so their c_str() pointers hold for the whole call.
  return format_string(kStrFaultReport, fault_address_text(report.address).c_str(),
                       fault_code_text(report.code).c_str(), module.c_str(), std::string(report.note).c_str(),
                       std::string(report.name).c_str());
}

// Each lambda holds its own copy of the shared_ptr, so the bundle stays alive while an overlay is
// installed. An id the bundle lacks gives nullopt, which leaves the text to the program's own
// strings.
void install_overlays(const std::shared_ptr<const ResourceBundle>& bundle) {
  set_string_overlay([bundle](int id) -> std::optional<std::string> {
    if (const std::string* text = bundle->find_string(id)) return *text;
    return std::nullopt;
  });
  set_dialog_overlay([bundle](std::string_view name) { return bundle->find_dialog(name); });
  set_menu_overlay([bundle](std::string_view name) { return bundle->find_menu(name); });
  set_fault_report_wording(worded_fault_report);
}

// Must clear every hook that install_overlays() sets; a hook added there needs its counterpart
// here, or it would go on serving the released language.
void remove_overlays() {
  set_string_overlay({});
  set_dialog_overlay({});
  set_menu_overlay({});
  set_fault_report_wording({});
}

void tell_refused_file(const UserMessages& messages, const std::filesystem::path& path, const std::string& reason) {
  // An empty reason stands for a file that parsed but has no usable string 0; callers pass {} for
  // that case.
  const std::string why = reason.empty() ? string_text(kStrLanguageNoName) : reason;
  messages.tell(user_message(kStrLanguageFileRefused, kRefusalStyle, path.string().c_str(), why.c_str()));
}

}  // namespace

// The lookup runs at the first request for an id, not here, so it sees whichever overlay is
// installed at that moment.
Language::Language() : cache_([](int id) { return string_text(id); }) {}

// The overlays are global and hold the bundle themselves, so without this they would outlive the
// object.
Language::~Language() { release(); }

bool Language::load(const LanguageOptions& options) {
  // Comes first so that files refused during the build are reported in the program's own words,
  // and so that bundle_ is null unless this very load sets it.
  release();
  cache_.forget();
  const std::vector<std::filesystem::path> folders =
      options.folders ? *options.folders : language_folders();
  const std::vector<std::filesystem::path> files = scan_language_files(folders);
  std::optional<PluginCache> cache;
  // Without settings, or with the cache switched off, build() gets a null pointer and reads every
  // file it considers.
  if (options.plugin_cache && options.settings) cache.emplace(*options.settings);
  const UserMessages& messages = options.messages;
  table_ = LanguageTable::build(program_resources(), files, cache ? &*cache : nullptr,
                                [&messages](const std::filesystem::path& path, const std::string& reason) {
                                  tell_refused_file(messages, path, reason);
                                });

  const std::string setting =
      options.settings ? options.settings->get_string(kLanguageSection, kLanguageKey, "") : std::string();
  const std::string system_tag = options.system_tag ? *options.system_tag : system_language_tag(locale_environment());
  const LanguageChoice choice = choose_language(table_, setting, system_tag);
  // Only the stored setting is emptied here; the entry for this run has already been chosen by the
  // system's language.
  if (choice.clear_setting && options.settings) options.settings->set_string(kLanguageSection, kLanguageKey, "");
  current_ = 0;
  if (choice.entry != 0) use_file(table_[choice.entry], messages);
  // A file refused by use_file() leaves bundle_ null, so current_ stays 0 even if, say, entry 3
  // was chosen.
  if (bundle_) current_ = choice.entry;
  return true;
}

void Language::use_file(const LanguageEntry& entry, const UserMessages& messages) {
  LanguageFileRead read = read_language_file(entry.path);
  if (!read.bundle) {
    tell_refused_file(messages, entry.path, read.error);
    return;
  }
  // An entry from the information cache was made without reading the file, so the name has to be
  // checked on the actual contents too.
  if (!describe_language(*read.bundle, entry.path)) {
    tell_refused_file(messages, entry.path, {});
    return;
  }
  CheckedLanguage checked = check_language(std::move(*read.bundle), program_resources());
  bundle_ = std::make_shared<const ResourceBundle>(std::move(checked.usable));
  refusals_ = std::move(checked.refusals);
  install_overlays(bundle_);
  if (refusals_.empty()) return;
  // Told in the new language: the parts that are used speak it already.
  std::string lines;
  for (const LanguageRefusal& refusal : refusals_) lines += refusal.describe() + "\n";
  messages.tell(user_message(kStrLanguagePartsRefused, kRefusalStyle, entry.path.string().c_str(), lines.c_str()));
}

void Language::release() {
  // The overlays go before the cache is emptied; the other way round, a text requested in between
  // could be cached in the old language. Without a bundle nothing was installed, so nothing is
  // cleared.
  if (bundle_) remove_overlays();
  cache_.forget();
  bundle_.reset();
  refusals_.clear();
  current_ = 0;
}

std::optional<std::string> Language::interface_font() const {
  if (!bundle_) return std::nullopt;
  // Asks the bundle itself, not string_text(), so a file without string 2 gives no font instead of
  // the program's own string 2.
  const std::string* font = bundle_->find_string(2);
  if (!font || font->empty()) return std::nullopt;
  return *font;
}

std::string Language::information_text() const { return table_.information_text(string_text(kStrNothing)); }

LanguageDialogChoice language_dialog_choice(const LanguageTable& table, std::string_view setting) {
  LanguageDialogChoice choice;
  choice.lines.push_back(string_text(kStrAutomatic));
  for (const LanguageEntry& entry : table.entries()) {
    choice.lines.push_back(entry.name + "  ( " + language_display_name(entry.language) + " )");
  }
  if (const auto named = table.find_by_name(setting)) choice.selected = static_cast<int>(*named) + 1;
  return choice;
}

int run_language_dialog(const LanguageTable& table, IniFile& settings) {
  const LanguageDialogChoice choice =
      language_dialog_choice(table, settings.get_string(kLanguageSection, kLanguageKey, ""));
  DialogSlots slots;
  slots.combo[0].items = choice.lines;
  slots.combo[0].selected = choice.selected;
  const int answer = run_dialog(kDlgLang, slots);
  if (answer != kDialogOk) return answer;
  const int line = slots.combo[0].selected;
  const std::string name =
      line >= 1 && static_cast<std::size_t>(line) <= table.size() ? table[static_cast<std::size_t>(line) - 1].name : "";
  settings.set_string(kLanguageSection, kLanguageKey, name);
  return answer;
}

}  // namespace zenfir

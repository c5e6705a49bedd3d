/*
 * Lets tests run a real ProfileManager while the filters, dialogs and output settings around it
 * are plain memory that a test can set and read. FakeFilters keeps each filter's shape next to its
 * present settings and offers them through three callbacks: one describes the filters, one reports
 * their current records, one takes in loaded settings. ProfileTest bundles these with its own
 * hooks, and start() builds the manager and runs its start-up. The callbacks point back into the
 * fixture, so the manager has to go first.
 */
#pragma once

// A profile list over a handful of stand-in filters, with its own program folder,
// temporary folder and settings file, and the message box and dialog hooks captured.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "edit/profiles.h"
#include "platform/settings.h"
#include "resources/dialog.h"
#include "resources/message_box.h"
#include "sdk/zenfir_filter.h"
#include "support/temp_dir.h"

namespace zenfir::test {

// shape is what the filter declares; now is the part that a profile stores and brings back.
struct FakeFilter {
  FilterConfigShape shape;
  FilterConfigSettings now;
};

class FakeFilters {
 public:
  // Tests address the filters by index, so this order must stay: 1 is シャープフィルタ, 2 and 3 are the
  // two Foo entries, 4 is the one with FF_CHAIN_LAST.
  FakeFilters() {
    add("ノイズ除去フィルタ", 0, 3, 2);
    add("シャープフィルタ", 0, 2, 1);
    add("<abc>Foo", FF_EXTRA_DATA, 1, 0, 4);
    add("Foo", 0, 1, 0);  // the same name from the plug-in folder itself
    add("色調補正", FF_CHAIN_LAST, 2, 0);
    reset();
  }

  // Fills in the shape only; now stays empty until reset() runs.
  void add(std::string key, uint32_t flags, int tracks, int checks, std::size_t extra = 0) {
    FakeFilter f;
    f.shape.key = std::move(key);
    f.shape.flags = flags;
    f.shape.chainable = true;
    // Each track gets a default of its own: three tracks give 10, 20, 30. Checks alternate, so two
    // give 0, 1.
    for (int i = 0; i < tracks; ++i) f.shape.track_defaults.push_back(10 * (i + 1));
    for (int i = 0; i < checks; ++i) f.shape.check_defaults.push_back(i % 2);
    if (flags & FF_EXTRA_DATA) {
      f.shape.extra_size = extra;
      f.shape.extra_defaults = std::vector<std::byte>(extra, std::byte{0});
    }
    filters.push_back(std::move(f));
  }

  // Every filter to its defaults, as an empty configuration gives them.
  void reset() {
    std::vector<FilterConfigShape> shapes;
    for (auto& f : filters) shapes.push_back(f.shape);
    // Uses the program's own resolver, so its rules for defaults are not repeated here. The loop
    // below needs one result for each shape, in the same order.
    const auto settings = resolve_all_filter_settings(FilterConfigView::parse({}), shapes);
    for (std::size_t i = 0; i < filters.size(); ++i) filters[i].now = settings[i];
  }

  ProfileFilterAccess access() {
    ProfileFilterAccess a;
    a.shapes = [this] {
      std::vector<FilterConfigShape> shapes;
      for (auto& f : filters) shapes.push_back(f.shape);
      return shapes;
    };
    a.current = [this] {
      std::vector<FilterConfigRecord> records;
      for (auto& f : filters) {
        FilterConfigRecord r;
        r.key = f.shape.key;
        // The active state is kept in now, not in the shape, and joins the flags only in the
        // record.
        r.flags = f.shape.flags | (f.now.active ? static_cast<uint32_t>(FF_ACTIVE) : 0u);
        r.chain_position = f.now.chain_position;
        r.tracks = f.now.tracks;
        r.checks = f.now.checks;
        // A filter with this flag gets a block even when none was set: zeros of the declared size.
        if (f.shape.flags & FF_EXTRA_DATA) r.extra = f.now.extra.value_or(std::vector<std::byte>(f.shape.extra_size));
        records.push_back(std::move(r));
      }
      return records;
    };
    // Counting the calls lets a test tell a real load from one that was skipped.
    a.apply = [this](std::span<const FilterConfigSettings> settings) {
      ++applies;
      for (std::size_t i = 0; i < filters.size() && i < settings.size(); ++i) {
        // Taken before the assignment overwrites it: settings that bring no extra block leave the
        // filter's present one in place.
        auto extra = filters[i].now.extra;
        filters[i].now = settings[i];
        if (!settings[i].extra) filters[i].now.extra = extra;
      }
    };
    return a;
  }

  FakeFilter& operator[](std::size_t i) { return filters[i]; }

  std::vector<FakeFilter> filters;
  int applies = 0;
};

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<IniFile>(home_.path() / "zenfir.ini");
    // Answers OK at once, so no test waits on a box, and keeps the text but not the title.
    set_message_box_hook([this](std::string_view text, std::string_view, MessageStyle) {
      messages_.emplace_back(text);
      return kIdOk;
    });
    set_dialog_runner({});
  }
  void TearDown() override {
    // The manager goes while the settings and filters it points to still exist; then the two hooks
    // that may capture this fixture are cleared.
    profiles_.reset();
    set_message_box_hook({});
    set_dialog_runner({});
  }

  ProfileHooks hooks() {
    ProfileHooks h;
    h.filters = filters_.access();
    // A borrowed pointer: settings_ keeps ownership.
    h.settings = settings_.get();
    h.list_changed = [this] { ++list_changes_; };
    h.shift_held = [this] { return shift_; };
    h.output_config_bytes = [this](const EditSession&) { return output_config_; };
    h.apply_output_config = [this](EditSession&, std::span<const std::byte> file) {
      applied_output_config_ = std::vector<std::byte>(file.begin(), file.end());
    };
    h.messages = boxed_user_messages();  // as the Engine hands them
    return h;
  }

  // A second call acts as a restart on the same folders, settings and filters. It destroys the
  // earlier manager, so references from the call before are no longer valid.
  ProfileManager& start(bool user_interface = true) {
    ProfileHooks h = hooks();
    h.user_interface = user_interface;
    profiles_ = std::make_unique<ProfileManager>(home_.path(), std::move(h), tmp_.path());
    profiles_->start_up();
    return *profiles_;
  }

  // The dialog answers with `text` (OK), or cancels when nullopt.
  void answer_dialog(std::optional<std::string> text) {
    // text is captured by value because the runner is called after answer_dialog() has returned.
    set_dialog_runner([this, text](const DialogTemplate& tmpl, DialogSlots& slots, std::string_view title,
                                   const DialogCommandHook&) {
      dialog_name_ = tmpl.name;
      // The title shown: the template's own unless the caller replaces it.
      dialog_title_ = title.empty() ? tmpl.title : std::string(title);
      // Read before set_text() replaces what the caller proposed in the slot.
      dialog_proposal_ = slots.text[0];
      if (!text) return kDialogCancel;
      slots.set_text(0, *text);
      return kDialogOk;
    });
  }

  std::filesystem::path cfg(std::string_view name) { return home_.path() / (std::string(name) + ".cfg"); }

  // Every file below a folder, relative to it.
  static std::set<std::string> files_below(const std::filesystem::path& root) {
    std::set<std::string> out;
    std::error_code ec;
    // With the error code, a missing root gives an empty set instead of an exception. Folders are
    // entries too, so a comparison also notices a new folder.
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      out.insert(std::filesystem::relative(it->path(), root).string());
    }
    return out;
  }

  TempDir home_;
  TempDir tmp_;
  std::unique_ptr<IniFile> settings_;
  FakeFilters filters_;
  std::unique_ptr<ProfileManager> profiles_;
  std::vector<std::string> messages_;
  int list_changes_ = 0;
  // Read by the hook at the moment of the call, so a test can change it after start().
  bool shift_ = false;
  std::vector<std::byte> output_config_;
  // Without a value the hook was not called; with an empty vector it was called with no bytes.
  std::optional<std::vector<std::byte>> applied_output_config_;
  std::string dialog_name_, dialog_title_, dialog_proposal_;
};

}  // namespace zenfir::test

/*
 * Connects the engine's subsystems to start-up, menus and commands. install() fills the start-up
 * and shutdown hooks with callbacks that set up readers, colour, codecs, filters and profiles from
 * the system settings. Files reach the edit through load(), whose context carries hooks leading
 * back here for cache discarding, history and the redraw. The filter and profile steps share
 * filters_loaded_ and profiles_: profiles started without loaded filters get no access to them,
 * and profiles have to end before the filters do. The edit is asked for at each use and the window
 * is checked, because either may be null.
 */
#include "app/engine_wiring.h"

#include <cstdio>
#include <filesystem>

#include "app/menu_binding.h"
#include "color/color_plugins.h"
#include "color/color_services.h"
#include "color/source_frame_cache.h"
#include "core/edit_settings.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/history.h"
#include "edit/profile_filter_table.h"
#include "edit/profile_name.h"
#include "edit/profiles.h"
#include "filters/builtin_list.h"
#include "filters/resize_list.h"
#include "filter/chain.h"
#include "filter/chain_order.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filter/host_services.h"
#include "filters/deinterlace_filter.h"
#include "filters/resize_filter.h"
#include "input/avi_reader.h"
#include "input/input_priority_dialog.h"
#include "input/lavf_reader.h"
#include "input/reader_table.h"
#include "input/source_reader.h"
#include "output/codec_table.h"
#include "output/compression_dialogs.h"
#include "output/output_config_file.h"
#include "output/video_encoder.h"
#include "output/video_encoder_lavc.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"
#include "platform/guard.h"
#include "platform/path.h"
#include "platform/program_folder.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"

namespace zenfir {
namespace {

constexpr int kCommandOpen = 5097;
constexpr int kCommandAppend = 5100;
constexpr int kCommandAudioLoad = 5168;
constexpr int kCommandCodecOptions = 109;
constexpr int kCommandInputPriority = 1086;
constexpr std::string_view kProjectExtension = ".zfp";
constexpr std::string_view kWaveExtension = ".wav";

// Goes by the extension alone and does not open the file, so a project saved under another
// extension is passed on without kLoadProject.
bool is_project(std::string_view path) { return extension_equal(path_extension(path), kProjectExtension); }

// Builds a fresh list from the stored settings at each call. Changes to the returned copy are lost
// unless the caller writes its entries back, as add_to_history() and clear_history() do.
RecentFiles stored_history() {
  RecentFiles history(system_settings().loadhistory);
  history.assign(edit_settings().history);
  return history;
}

// Returns nothing both when the user cancels and when the run is unattended, so the caller cannot
// tell the two apart.
std::optional<std::string> run_open_dialog(LoadDialogRequest& request) {
  // Unattended runs have nobody to answer a dialog.
  if (message_box_unattended()) return std::nullopt;
  gui::FileDialogOptions options;
  options.title = request.title;
  options.filters = input_build_open_filter(request.filter_kind);
  options.initial_path = request.proposal;
  options.extra = dialog_template(kLoadOptionTemplate);
  // Points at the caller's own options, not at a copy, so the request has to stay alive while the
  // dialog is open.
  options.extra_slots = &request.options;
  // The proposal's extension preselects the file type that lists it.
  const std::string extension = path_extension(request.proposal);
  const auto filters = gui::parse_filter_list(options.filters);
  for (std::size_t i = 0; i < filters.size() && !extension.empty(); ++i) {
    bool listed = false;
    for (const std::string& pattern : filters[i].patterns)
      listed = listed || extension_equal(path_extension(pattern), extension);
    // A type listing several patterns is passed over, so that "clip.avi" selects a plain "*.avi"
    // entry and not a combined one in front of it. filter_index counts from 1: a match at i = 1
    // gives 2.
    if (listed && filters[i].patterns.size() == 1) {
      options.filter_index = static_cast<int>(i) + 1;
      break;
    }
  }
  const auto chosen = gui::open_file_dialog(options);
  if (!chosen) return std::nullopt;
  return chosen->path;
}

// A negative index from profile_index_of_command() means that the id is no entry of the profile
// list.
bool is_profile_command(int id) {
  return id == kCommandProfileReset || id == kCommandProfileNew || id == kCommandProfileDelete ||
         profile_index_of_command(id) >= 0;
}

// The range is half open: the placeholder's own id does not count as a settings command.
bool is_reader_settings_command(int id) {
  return id >= kReaderSettingsCommandBase && id < kReaderSettingsPlaceholder;
}

ProfileFilterTableHooks profile_filter_hooks() {
  ProfileFilterTableHooks hooks;
  hooks.active_changed = [](FilterRecord& record, bool on) {
    // The loaded flag is in the record already, and the chain keeps its caches and tells
    // the filter only about a change it makes itself: hand it the change to make.
    FilterTable::set_active_flag(record, !on);
    // With on = true the record arrives already true, is put back to false above, and the chain
    // then makes the step from false to true itself. Without the step back the chain would see no
    // change and leave its caches as they were.
    filter_chain().set_filter_active(record, on);
  };
  hooks.rebuild_order = [] { filter_chain().rebuild_order(); };
  return hooks;
}

}  // namespace

EngineWiring::EngineWiring(std::function<EditSession*()> edit) : edit_(std::move(edit)) {}

// Does nothing if end_filters has ended the profiles already. Otherwise it asks for the edit once
// more, so the callback in edit_ must still be usable here.
EngineWiring::~EngineWiring() { end_profiles(); }

// May be called with null, after which redraws and menu updates are skipped. The profile menu is
// filled here if the profiles exist already; if they start later, their list_changed hook does it.
void EngineWiring::set_main_window(gui::MainWindow* window) {
  window_ = window;
  if (!window_ || !window_->menu()) return;
  apply_reader_settings_menu(*window_->menu(), input_settings_menu_items());
  refresh_profile_menu();
}

// Many of these callbacks keep a pointer to this object, so it has to outlive the last start-up or
// shutdown step that is run through the hooks.
void EngineWiring::install(StartupHooks& h) {
  h.parse_resizelist = [](const std::string& text) { set_resize_list(parse_resize_list(text)); };
  h.parse_fpslist = [](const std::string& text) { build_frame_rate_list(text); };
  h.load_color_plugins = [] {
    ColorStartupOptions options;
    const SystemSettings& s = system_settings();
    options.yuy2_mode = s.yuy2mode != 0;
    options.sse = s.sse != 0;
    options.sse2 = s.sse2 != 0;
    options.yuy2_limit = s.yuy2limit != 0;
    color_startup(options);
    return true;
  };
  h.end_color_plugins = [] {
    color_shutdown();
    return true;
  };
  h.load_input_readers = [] {
    // The reader's own AVI parser first, then the catch-all for every other container.
    input_set_builtin_readers({&avi_file_reader(), &lavf_file_reader()});
    input_startup();
    return true;
  };
  h.end_input_readers = [] {
    input_shutdown();
    return true;
  };
  h.list_video_codecs = [] {
    codec_enumerate();
    install_lavc_encoder_factory();
    set_decompress_yuy2_query(codec_decompress_as_yuy2);
    return true;
  };
  // The query and the factory set by list_video_codecs are taken out first; the step then succeeds
  // or fails with the saving of the codec options.
  h.end_codec_lists = [] {
    set_decompress_yuy2_query({});
    set_video_encoder_factory({});
    return codec_save_options();
  };
  h.load_output_config = [this] {
    EditSession* session = edit();
    return session && output_config_read(*session, program_output_config_path());
  };
  // Having no session counts as success here, since there is nothing to write, whereas
  // load_output_config reports failure for the same case.
  h.write_output_config = [this] {
    EditSession* session = edit();
    return !session || output_config_write(*session, program_output_config_path());
  };
  h.load_filters = [this] { return load_filters(); };
  h.build_profile_menu = [this] { return start_profiles(); };
  // Only shuts the manager down and keeps the object, so that current_profile_name can still ask
  // it afterwards. end_profiles() destroys it later.
  h.write_current_profile = [this] {
    if (!profiles_) return true;
    // The menu is not rebuilt any more while the program ends.
    profiles_->hooks().list_changed = nullptr;
    profiles_->shut_down();
    return true;
  };
  h.current_profile_name = [this] { return profile_to_remember(); };
  h.end_filters = [this] {
    // The profiles reach into the filters: they go first.
    end_profiles();
    // The flag makes the step repeatable: a second call, or one after filters that were not
    // loaded, succeeds without touching the chain.
    if (!filters_loaded_) return true;
    set_deinterlace_edit(nullptr);
    // The chain was configured with the filter table, so it lets go of its state before the
    // filters behind that table are shut down.
    filter_chain().reset();
    shutdown_filters();
    filters_loaded_ = false;
    return true;
  };
  h.confirm_discard = [this] { return confirm_discard(); };
}

// The host services are configured and completed with the colour functions before
// register_filters() receives them. The chain is configured only after that, because it works on
// the table of registered filters. A false result means that the chain or the source frame cache
// could not be configured.
bool EngineWiring::load_filters() {
  const SystemSettings& s = system_settings();
  HostServiceOptions services;
  services.with_ui = true;
  services.sse = s.sse != 0;
  services.sse2 = s.sse2 != 0;
  services.max_frames = s.frame;
  configure_host_services(services);
  install_color_host_services(host_services_for_update());

  RegistryOptions options;
  options.yuy2_mode = s.yuy2mode != 0;
  // Filter windows and menus are not part of this build's user interface yet.
  options.with_ui = false;
  options.program_folder = program_folder();
  options.extra_plugin_folders.push_back(settings_folder() / "plugins");
  options.services = host_services();
  register_filters(options);
  // Set before the steps below that can fail, so that end_filters still shuts the registered
  // filters down when this function returns false.
  filters_loaded_ = true;

  ChainGeometry geometry;
  geometry.max_width = s.width;
  geometry.max_height = s.height;
  // The chain and the source frame cache are given the same geometry, so the pixel size chosen
  // here applies to both.
  geometry.pixel_size = s.yuy2mode ? kYuy2PixelBytes : kYc48PixelBytes;
  FilterChain& chain = filter_chain();
  if (!chain.configure(geometry, filter_table())) return false;
  ChainHooks hooks;
  install_source_frame_hooks(hooks);
  // The manager is looked up at each call instead of being captured, so these hooks work before
  // the profiles start and after they end: the actions do nothing and the name is empty.
  hooks.make_profile_current = [](EditSession& edit, int frame) {
    if (ProfileManager* profiles = program_profiles()) profiles->make_frame_profile_current(edit, frame);
  };
  hooks.current_profile_name = [] {
    const ProfileManager* profiles = program_profiles();
    return profiles ? profiles->current() : std::string();
  };
  hooks.restore_profile = [](EditSession&, const std::string& name) {
    if (ProfileManager* profiles = program_profiles()) profiles->make_profile_current(name);
  };
  hooks.refresh_view = [this] {
    if (window_) window_->window().invalidate();
  };
  chain.set_hooks(std::move(hooks));
  // Positions are given out before the order is built from them.
  chain.assign_default_positions();
  chain.rebuild_order();
  if (!source_frame_cache().configure(s.cache, geometry)) return false;
  // Hands over the session pointer as it is now. end_filters clears it again, so that the
  // deinterlacer does not keep a session that may go away.
  set_deinterlace_edit(edit());
  // Plug-in libraries loaded so far may have put fault handlers of their own in place:
  // ours go in front of them (theirs are still called for faults outside a guard).
  guard_install_handlers();
  return true;
}

// Reports success in all cases, also without a session or filters; the manager then has fewer
// hooks to work with.
bool EngineWiring::start_profiles() {
  ProfileHooks hooks;
  // Left unset when no filters are loaded, so the manager is not given a table that was never
  // filled.
  if (filters_loaded_) hooks.filters = profile_filter_access(filter_table(), profile_filter_hooks());
  hooks.output_config_bytes = [](const EditSession& session) { return output_config_bytes(session.image()); };
  hooks.apply_output_config = [](EditSession& session, std::span<const std::byte> file) {
    output_config_apply(session.image(), file);
  };
  hooks.list_changed = [this] { refresh_profile_menu(); };
  hooks.shift_held = [] { return gui::key_is_down(gui::kVkShift); };
  profiles_ = std::make_unique<ProfileManager>(settings_folder(), std::move(hooks));
  // Published before start_up(), so that code reached from there which asks program_profiles()
  // finds the new manager.
  set_program_profiles(profiles_.get());
  if (EditSession* session = edit()) {
    // The callback captures nothing and looks the manager up when called, so it does not hold a
    // pointer that end_profiles() would leave dangling.
    session->hooks().delete_temporary_profile = [](std::string_view name) {
      if (ProfileManager* profiles = program_profiles()) profiles->delete_files(name);
    };
  }
  profiles_->start_up();
  return true;
}

// Takes away the session's hook and the shared pointer before destroying the manager, so neither
// can lead to a dead object. A second call returns at once, which lets both end_filters and the
// destructor use it.
void EngineWiring::end_profiles() {
  if (!profiles_) return;
  if (EditSession* session = edit()) session->hooks().delete_temporary_profile = nullptr;
  set_program_profiles(nullptr);
  profiles_.reset();
}

// Without a manager the name already stored is kept. With a temporary profile made from "main" the
// result is "main"; if no previous profile is known, the temporary name itself is returned.
std::string EngineWiring::profile_to_remember() const {
  if (!profiles_) return edit_settings().config;
  const std::string& current = profiles_->current();
  if (is_temporary_profile(current) && !profiles_->previous().empty()) return profiles_->previous();
  return current;
}

bool EngineWiring::set_profile(const std::string& name) {
  if (!profiles_) return false;
  if (!profile_name_valid(name)) {
    std::fprintf(stderr, "zenfir: \"%s\" cannot be a profile name\n", name.c_str());
    const std::string forbidden(kProfileForbiddenList);
    message_box(kMsgProfileNameRefused, MessageStyle::ok | MessageStyle::icon_warning, forbidden.c_str());
    return false;
  }
  // Naming the profile that is current already skips the saving and the switch but still redraws
  // and returns true.
  if (!same_profile_name(name, profiles_->current())) {
    // Saved before the switch, because switch_to() makes another profile current and the edits to
    // this one would otherwise be left out. If the switch then fails, the saved state remains and
    // nothing is redrawn.
    profiles_->save_current();
    if (!profiles_->switch_to(name)) return false;
  }
  after_profile_change();
  return true;
}

// Rendering needs loaded filters and an open edit, but the window is repainted in any case.
void EngineWiring::after_profile_change() {
  EditSession* session = edit();
  if (filters_loaded_ && session && session->is_open()) filter_chain().render_current_frame(*session);
  if (window_) window_->window().invalidate();
}

ZF_HWND EngineWiring::owner() const {
  return window_ ? reinterpret_cast<ZF_HWND>(window_->window().handle()) : nullptr;
}

// The settings are copied at the time of the call, so a changed setting takes effect with the next
// load. Several hooks refer to this object and must not be used after it is gone.
LoadContext EngineWiring::load_context() {
  const SystemSettings& s = system_settings();
  LoadContext context;
  context.settings.fpsnoconvert = s.fpsnoconvert != 0;
  context.settings.load30fps = s.load30fps != 0;
  context.settings.loadfpsadjust = s.loadfpsadjust != 0;
  context.settings.tempconfig = s.tempconfig != 0;
  context.settings.openprojectzfp = s.openprojectzfp != 0;
  context.settings.compprofile = s.compprofile != 0;
  LoadHooks& hooks = context.hooks;
  hooks.choose_file = run_open_dialog;
  hooks.load_project = [this](const std::string& path, uint32_t flags) {
    // Without a project opener, opening a project counts as failed.
    return project_opener_ && project_opener_(path, flags);
  };
  hooks.field_order = [] {
    const FilterRecord* order = filter_table().field_order_filter();
    // Falls back to item 0 when the table has no field order filter.
    return order ? FilterTable::selected_item(*order) : 0;
  };
  hooks.audio_extension = [] { return edit_settings().audioext; };
  hooks.remember_audio_extension = [](const std::string& extension) { edit_settings().audioext = extension; };
  hooks.discard_caches = [this] {
    // The source cache is cleared even without filters; the chain's caches are touched only once
    // it has been set up.
    source_cache_clear();
    if (filters_loaded_) filter_chain().discard_all_caches();
  };
  hooks.loaded = [this](EditSession& edit, LoadKind kind) { after_load(edit, kind); };
  hooks.add_to_history = [this](const std::string& path) { add_to_history(path); };
  hooks.current_profile = [] {
    const ProfileManager* profiles = program_profiles();
    return profiles ? profiles->current() : std::string();
  };
  hooks.load_compression_settings = [](EditSession& session) {
    if (ProfileManager* profiles = program_profiles()) profiles->load_compression(session);
  };
  hooks.create_temporary_profile = [](const std::string& name) {
    ProfileManager* profiles = program_profiles();
    return profiles && profiles->create(name);
  };
  return context;
}

// Called through the loaded hook of load_context(). Without filters it returns before the repaint
// too.
void EngineWiring::after_load(EditSession& edit, LoadKind kind) {
  if (!filters_loaded_) return;
  // Opening a file sends two messages, the opened file first and the changed edit second. Other
  // kinds of load alter the existing edit and send a single message.
  if (kind == LoadKind::open) {
    broadcast_filter_message(kFilterMessageFileOpened, 0, 0, &edit);
    broadcast_filter_message(kFilterMessageEditChanged, 0, 0, &edit);
  } else {
    broadcast_filter_message(kFilterMessageEditAltered, 0, 0, &edit);
  }
  // The current frame is shown at once, through every active filter. An unattended run
  // shows nothing: its frames are rendered when an output or a service asks for them.
  if (!message_box_unattended()) filter_chain().render_current_frame(edit);
  if (window_) window_->window().invalidate();
}

// Without a session it returns 0 before any dialog or hook can run. The commands pass an empty
// name, drops and history items a real path.
int EngineWiring::load(std::string_view name, uint32_t flags) {
  EditSession* session = edit();
  if (!session) return 0;
  return load_file(*session, name, flags, load_context());
}

bool EngineWiring::confirm_discard() {
  EditSession* session = edit();
  // The box appears only for an open edit that is not busy, with closedialog set. In the other
  // cases the caller may go on without a question.
  if (!system_settings().closedialog || !session || !session->is_open() || session->is_busy()) return true;
  return message_box(kMsgDiscardEdit, MessageStyle::ok_cancel | MessageStyle::icon_question) == kIdOk;
}

// True says that the id belongs to this layer, not that the action worked: a cancelled question or
// a failed load also returns true, and the caller stops looking for another handler.
bool EngineWiring::handle_command(int id) {
  if (is_profile_command(id)) {
    if (profiles_ && profiles_->handle_command(id)) after_profile_change();
    return true;
  }
  if (id == kCommandCodecOptions) {
    codec_options_dialog();
    return true;
  }
  if (id == kCommandInputPriority) {
    run_input_priority_dialog(owner());
    return true;
  }
  // The order of the video and of the audio filter chain.
  if (id == 5139 || id == 5181) {
    if (filters_loaded_ &&
        run_chain_order_dialog(id == 5139 ? ChainKind::video : ChainKind::audio, filter_chain()))
      after_profile_change();  // renders the current frame again and repaints
    return true;
  }
  // If the readers do not take the id, the tests below still get to see it.
  if (is_reader_settings_command(id) && input_run_settings_command(id, owner())) return true;
  if (id == kCommandOpen) {
    if (confirm_discard()) load("", 0);
    return true;
  }
  // Asks no discard question, since appending adds to the edit instead of replacing it.
  if (id == kCommandAppend) {
    load("", kLoadAppend);
    return true;
  }
  if (id == kCommandAudioLoad) {
    load("", kLoadAudio);
    return true;
  }
  if (id == kCommandClearHistory) {
    clear_history();
    return true;
  }
  if (id >= kHistoryCommandBase && id < kHistoryCommandBase + kMaxHistoryEntries) {
    // An id inside the range may have no stored entry behind it; the command is then consumed
    // without effect.
    const auto path = stored_history().entry_for_command(id);
    if (path && confirm_discard()) load(*path, is_project(*path) ? kLoadProject : 0);
    return true;
  }
  return false;
}

// The kind of load is chosen in a fixed order: project, audio for an open edit, append with Ctrl,
// and otherwise a plain open. Project and plain open replace the edit and so ask first; a refusal
// leaves it as it is.
void EngineWiring::drop_files(const gui::FileList& files) {
  if (files.empty()) return;
  if (window_) window_->window().show(true);
  const std::string& path = files.front();
  EditSession* session = edit();
  uint32_t flags = system_settings().dragdropdialog ? kLoadShowDialog : 0;
  if (is_project(path)) {
    flags |= kLoadProject;
    if (!confirm_discard()) return;
  } else if (session && session->is_open() && extension_equal(path_extension(path), kWaveExtension)) {
    // A .wav file becomes the audio of the open edit, even with Ctrl held. Dropped while no edit
    // is open, the same file takes one of the branches below.
    flags |= kLoadAudio;
  } else if (gui::key_is_down(gui::kVkControl)) {
    flags |= kLoadAppend;
  } else if (!confirm_discard()) {
    return;
  }
  load(path, flags);
}

void EngineWiring::add_to_history(const std::string& path) {
  RecentFiles history = stored_history();
  history.add(path);
  edit_settings().history = history.entries();
  refresh_history_menu();
}

// Clears both copies of the list: the one in the edit settings and the keys in the settings file.
void EngineWiring::clear_history() {
  RecentFiles history = stored_history();
  history.clear();
  edit_settings().history = history.entries();
  IniFile& ini = program_settings();
  // Goes over all possible slots, not just those in use, so that no old entry is left in the file
  // to come back.
  for (int i = 0; i < kMaxHistoryEntries; ++i) ini.remove_key(kEditSection, history_key(i));
  refresh_history_menu();
}

void EngineWiring::refresh_profile_menu() {
  if (!window_ || !window_->menu() || !profiles_) return;
  gui::Menu* popup = profile_popup(*window_->menu());
  if (!popup) return;
  const std::vector<ProfileMenuEntry> entries = profiles_->menu_entries();
  apply_profile_menu(*popup, entries);
}

// The popup is found through the clear-history command that it holds, so that item must be in the
// menu for the history to show.
void EngineWiring::refresh_history_menu() {
  if (!window_ || !window_->menu()) return;
  gui::Menu* popup = window_->menu()->popup_holding(kCommandClearHistory);
  if (!popup) return;
  // The old items go first; otherwise each refresh would add the list once more.
  for (int i = 0; i < kMaxHistoryEntries; ++i) popup->remove_item(kHistoryCommandBase + i);
  int position = 0;
  for (const HistoryMenuItem& item : history_menu_items(stored_history())) {
    // Inserting at 0, 1, 2 and so on keeps the stored order and puts the entries in front of the
    // popup's other items.
    popup->insert_item_at(position++, item.command_id, item.text);
    popup->enable_item(item.command_id, item.enabled);
  }
}

}  // namespace zenfir

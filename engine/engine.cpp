/*
 * Connects the program's subsystems to a Startup object, which brings them up and takes them down.
 * Engine::create takes the claim to be the only engine, the constructor fills a StartupHooks with
 * functions that work on this engine, and start and stop go through startup_. The steps share
 * edit_, profiles_ and filters_loaded_ besides program-wide tables, and several check these first
 * because an earlier step may have failed or not run. Whatever is placed in a program-wide table
 * and points back at the engine has to be removed before the engine goes.
 */
#include "engine/engine.h"

#include "audio/source_audio_conversion.h"
#include "color/color_plugins.h"
#include "color/color_services.h"
#include "color/host_media_services.h"
#include "core/edit_settings.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/fps_list.h"
#include "edit/profile_name.h"
#include "edit/profiles.h"
#include "edit/session_ops.h"
#include "filter/builtin_filters.h"
#include "filters/builtin_list.h"
#include "filters/resize_list.h"
#include "filter/filter_registry.h"
#include "filter/host_services.h"
#include "filter/profile_filter_table.h"
#include "filters/deinterlace_filter.h"
#include "filters/host_image_services.h"
#include "filters/source_frame_resizer.h"
#include "input/avi_reader.h"
#include "input/avi_series_reader.h"
#include "input/image_series_reader.h"
#include "input/lavf_reader.h"
#include "input/wave_reader.h"
#include "input/source_reader.h"
#include "output/output_config_file.h"
#include "output/save_output.h"
#include "output/video_encoder.h"
#include "output/video_encoder_lavc.h"
#include "platform/guard.h"
#include "platform/memory_release.h"
#include "platform/program_folder.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {


// The hooks through which a profile load reaches the filter chain and the user interface. They
// hold their own copy of `changed`, which may be empty, since they live longer than this call.
ProfileFilterTableHooks profile_filter_hooks(const std::function<void(FilterRecord&)>& changed) {
  ProfileFilterTableHooks hooks;
  hooks.values_loaded = [changed](FilterRecord& record) {
    if (changed) changed(record);
  };
  hooks.active_changed = [](FilterRecord& record, bool on) {
    // The loaded flag is in the record already, and the chain keeps its caches and tells
    // the filter only about a change it makes itself: hand it the change to make.
    FilterTable::set_active_flag(record, !on);
    // When a profile turns a filter on, the record arrives with its flag on; the flag is put back
    // to off, and this call then sees a real change from off to on.
    filter_chain().set_filter_active(record, on);
  };
  hooks.rebuild_order = [] { filter_chain().rebuild_order(); };
  return hooks;
}

WorkerPoolOptions worker_options(int threads, bool separate) {
  WorkerPoolOptions options;
  options.threads = threads;
  options.bind_to_cpus = separate;
  options.guarded = system_settings().multithreadexcept != 0;
  return options;
}

}  // namespace

// The claim is taken before anything is built and then moves into the engine, which holds it from
// then on. `refusal` may be null and is written only when the claim fails.
std::unique_ptr<Engine> Engine::create(EngineOptions options, EngineRefusal* refusal) {
  std::optional<SingleEngineClaim> claim = SingleEngineClaim::take();
  if (!claim) {
    if (refusal) *refusal = EngineRefusal::another_engine;
    return nullptr;
  }
  return std::unique_ptr<Engine>(new Engine(std::move(options), std::move(*claim)));
}

Engine::Engine(EngineOptions options, SingleEngineClaim claim)
    : options_(std::move(options)), claim_(std::move(claim)), messages_(boxed_user_messages()) {
  // Startup gets the same answer about the user interface as the engine's own options, whatever
  // its options said before.
  options_.startup.user_interface = options_.user_interface;
  StartupHooks hooks;
  install_startup_steps(hooks);
  IniFile& settings = options_.settings ? *options_.settings : program_settings();
  // Kept so that the language step, which runs later, reads the same settings object as Startup.
  settings_file_ = &settings;
  startup_ = std::make_unique<Startup>(settings, std::move(hooks), options_.startup);
}

// stop may have been called before, as run_batch_command does, so the shutdown has to stand a
// second call and also one on an engine that never started. end_profiles covers a shutdown that
// did not reach the profiles, and does nothing when they are gone.
Engine::~Engine() {
  stop();
  end_profiles();
}

bool Engine::start() {
  // Before the frame buffers: an unattended run of any length stays in bounded memory.
  keep_large_blocks_returnable();
  keep_thread_stacks_small();
  started_ = startup_->initialise();
  return started_;
}

void Engine::stop() {
  startup_->shutdown();
  started_ = false;
}

// Setting a hook runs nothing yet; Startup calls them later, so the order here is not the order of
// the steps. Many capture `this`, which ties them to this one engine object.
void Engine::install_startup_steps(StartupHooks& h) {
  h.register_frame_server = [this](bool on) { register_frame_server(on); };
  h.parse_resizelist = [](const std::string& text) { set_resize_list(parse_resize_list(text)); };
  h.parse_fpslist = [](const std::string& text) { build_frame_rate_list(text); };
  h.start_workers = [](int threads, bool separate) {
    worker_pool().start(worker_options(threads, separate));
    return true;
  };
  h.stop_workers = [] {
    worker_pool().stop();
    return true;
  };
  h.load_language = [this] {
    LanguageOptions options;
    options.settings = settings_file_;
    options.plugin_cache = system_settings().plugincache != 0;
    options.folders = options_.language_folders;
    options.messages = messages_;
    return language_.load(options);
  };
  h.release_language = [this] {
    language_.release();
    return true;
  };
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
    // The reader's own AVI parser first, the readers of single formats, then the
    // catch-all for every other container.
    input_set_builtin_readers({&avi_file_reader(), &wave_file_reader(), &bmp_file_reader(), &still_image_file_reader(),
                               &lavf_file_reader(), &avi_series_file_reader()});
    input_reader_table().set_audio_converter_maker(source_audio_converter_maker());
    input_startup();
    return true;
  };
  h.end_input_readers = [] {
    input_shutdown();
    return true;
  };
  h.list_video_codecs = [this] {
    codec_table().set_messages(messages_);
    codec_enumerate();
    install_lavc_encoder_factory();
    set_decompress_yuy2_query(codec_decompress_as_yuy2);
    return true;
  };
  // Takes back the query and the encoder factory that list_video_codecs installed. The step's
  // result is that of saving the codec options.
  h.end_codec_lists = [] {
    set_decompress_yuy2_query({});
    set_video_encoder_factory({});
    return codec_save_options();
  };
  h.create_edit_state = [this](const SystemSettings& s) {
    SessionGeometry geometry;
    geometry.max_width = s.width;
    geometry.max_height = s.height;
    geometry.max_frames = s.frame;
    geometry.yuy2_mode = s.yuy2mode != 0;
    edit_ = EditSession::create(geometry);
    // A session that cannot be made is reported as lack of memory, and the step fails.
    if (!edit_) message_box(kStrOutOfMemory, MessageStyle::ok | MessageStyle::icon_stop);
    return edit_ != nullptr;
  };
  h.load_output_config = [this] { return edit_ && output_config_read(*edit_, program_output_config_path()); };
  // Reading the configuration without an edit is a failure, but writing it is not: there is simply
  // nothing to store.
  h.write_output_config = [this] { return !edit_ || output_config_write(*edit_, program_output_config_path()); };
  h.load_filters = [this] { return load_filters(); };
  h.build_profile_menu = [this] { return start_profiles(); };
  h.load_output_plugins = [this] { return load_output_plugins(); };
  h.end_output_plugins = [] {
    output_plugin_table().unload_all();
    return true;
  };
  h.write_current_profile = [this] {
    if (!profiles_) return true;
    // The menu is not rebuilt any more while the program ends.
    profiles_->hooks().list_changed = nullptr;
    profiles_->shut_down();
    return true;
  };
  h.current_profile_name = [this] { return profile_to_remember(); };
  // The profiles end even when the filters were never loaded; the rest is skipped then.
  h.end_filters = [this] {
    // The profiles reach into the filters: they go first.
    end_profiles();
    if (!filters_loaded_) return true;
    // These three program-wide settings lead to this engine or its edit. They are cleared before
    // the chain and the filters go, so that nothing called during the unloading can come back
    // through them.
    set_host_load({});
    set_deinterlace_edit(nullptr);
    program_save_services().register_batch = {};
    filter_chain().reset();
    shutdown_filters();
    // Files the plug-ins opened for themselves close before the readers go.
    close_all_media_handles();
    // Makes a second call end early instead of unloading twice.
    filters_loaded_ = false;
    return true;
  };
  h.edit_is_open = [this] { return edit_ && edit_->is_open(); };
  h.close_edit = [this] {
    if (edit_) zenfir::close_edit(*edit_);
    return true;
  };
  h.capture_edit_settings = [this](EditSettings& settings) {
    // Without an edit the settings keep the file and project they already hold.
    if (!edit_) return;
    settings.file = std::string(edit_->file_path());
    settings.project = std::string(edit_->project_path());
  };
  h.free_edit_session = [this] {
    edit_.reset();
    return true;
  };
  h.output_running = [this] { return edit_ && edit_->is_busy(); };
  h.confirm_discard = [this] { return confirm_discard(); };
  h.load_resume_project = [this](const std::filesystem::path& path) {
    return edit_ && load_project(*edit_, path.string(), kProjectResume, project_context(true)) == 1;
  };
  h.save_resume_project = [this](const std::filesystem::path& path) {
    return edit_ && zenfir::save_project(*edit_, path.string(), project_context()) == 1;
  };
}

// Loads the filters, then sets up the chain and the frame cache. The host services are configured
// and filled first, because register_filters receives them in its options. A false result comes
// from a chain or cache that could not be configured.
bool Engine::load_filters() {
  const SystemSettings& s = system_settings();
  HostServiceOptions services;
  services.with_ui = options_.user_interface;
  services.sse = s.sse != 0;
  services.sse2 = s.sse2 != 0;
  services.max_frames = s.frame;
  configure_host_services(services);
  // A load asked for by a filter works only on this engine's own edit; any other session is
  // refused without trying.
  set_host_load([this](EditSession& edit, std::string_view path, uint32_t flags) {
    return &edit == edit_.get() && load(path, flags) == 1;
  });
  install_color_host_services(host_services_for_update());
  install_media_host_services(host_services_for_update());
  install_image_host_services(host_services_for_update());
  install_save_pipeline();
  program_save_services().messages = messages_;
  program_save_services().register_batch = [this](EditSession&) { return add_edit_to_batch(); };

  RegistryOptions options;
  options.yuy2_mode = s.yuy2mode != 0;
  // The windows exist only when the program's user interface builds them.
  options.with_ui = options_.user_interface && static_cast<bool>(ui_.filter_windows.create);
  options.ui = ui_.filter_windows;
  if (ui_.owner) options.main_window = ui_.owner();
  options.program_folder = program_folder();
  // An installed layout adds its own plug-in folder and the user's; the folder beside the settings
  // is added in either case.
  if (const auto& installed = installed_layout()) {
    options.extra_plugin_folders.push_back(installed->plugin_folder);
    options.extra_plugin_folders.push_back(user_plugin_folder());
  }
  options.extra_plugin_folders.push_back(settings_folder() / "plugins");
  options.services = host_services();
  register_filters(options);
  // Set right after the registration and before the returns below that report failure, so that
  // end_filters still unloads the filters when the chain or the cache cannot be configured.
  filters_loaded_ = true;

  ChainGeometry geometry;
  geometry.max_width = s.width;
  geometry.max_height = s.height;
  // The chain and the source frame cache get the same geometry, so they agree on the frame size
  // and on the bytes per pixel.
  geometry.pixel_size = s.yuy2mode ? kYuy2PixelBytes : kYc48PixelBytes;
  FilterChain& chain = filter_chain();
  if (!chain.configure(geometry, filter_table())) return false;
  ChainHooks hooks;
  install_source_frame_hooks(hooks);
  // The profile manager does not exist yet when the filters load before it, and end_filters
  // removes it before the chain is reset. The hooks therefore look at profiles_ at each call
  // instead of holding the manager.
  hooks.make_profile_current = [this](EditSession& edit, int frame) {
    if (profiles_) profiles_->make_frame_profile_current(edit, frame);
  };
  hooks.current_profile_name = [this] { return profiles_ ? profiles_->current() : std::string(); };
  hooks.restore_profile = [this](EditSession&, const std::string& name) {
    if (profiles_) profiles_->make_profile_current(name);
  };
  hooks.refresh_view = [this] {
    if (ui_.refresh_view) ui_.refresh_view();
  };
  hooks.active_changed = [this](FilterRecord& record) {
    if (ui_.filter_changed) ui_.filter_changed(record);
  };
  chain.set_hooks(std::move(hooks));
  chain.assign_default_positions();
  chain.rebuild_order();
  if (!source_frame_cache().configure(s.cache, geometry)) return false;
  source_frame_cache().set_resizer(source_frame_resizer());
  // A plain pointer to the edit, valid until the edit is freed; end_filters sets it back to null.
  set_deinterlace_edit(edit_.get());
  // Plug-in libraries loaded so far may have put fault handlers of their own in place:
  // ours go in front of them (theirs are still called for faults outside a guard).
  guard_install_handlers();
  return true;
}

bool Engine::start_profiles() {
  ProfileHooks hooks;
  // Without loaded filters the profiles get no access to the filter table, but the rest of the
  // manager is still set up.
  if (filters_loaded_) hooks.filters = profile_filter_access(filter_table(), profile_filter_hooks(ui_.filter_changed));
  hooks.output_config_bytes = [](const EditSession& session) { return output_config_bytes(session.image()); };
  hooks.apply_output_config = [](EditSession& session, std::span<const std::byte> file) {
    output_config_apply(session.image(), file);
  };
  hooks.list_changed = [this] {
    if (ui_.profiles_changed) ui_.profiles_changed();
  };
  hooks.shift_held = [this] { return ui_.shift_held && ui_.shift_held(); };
  hooks.messages = messages_;
  profiles_ = std::make_unique<ProfileManager>(settings_folder(), std::move(hooks));
  // The program-wide pointer and the edit's hook are in place before start_up runs, so work done
  // in there can already use them.
  set_program_profiles(profiles_.get());
  if (edit_) {
    edit_->hooks().delete_temporary_profile = [this](std::string_view name) {
      if (profiles_) profiles_->delete_files(name);
    };
  }
  profiles_->start_up();
  return true;
}

// Removes both ways to the manager, the edit's hook and the program-wide pointer, before
// destroying it. Called from end_filters and from the destructor; the second call finds nothing to
// do.
void Engine::end_profiles() {
  if (!profiles_) return;
  if (edit_) edit_->hooks().delete_temporary_profile = nullptr;
  set_program_profiles(nullptr);
  profiles_.reset();
}

std::string Engine::profile_to_remember() const {
  // Without a manager the name remembered so far is returned, so that a start that failed early
  // does not lose it.
  if (!profiles_) return edit_settings().config;
  const std::string& current = profiles_->current();
  // A temporary profile is passed over for the one used before it. If there was none, the
  // temporary name itself is returned.
  if (is_temporary_profile(current) && !profiles_->previous().empty()) return profiles_->previous();
  return current;
}

}  // namespace zenfir

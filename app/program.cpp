/*
 * Runs the interactive program: it builds the main window with its view, editor and display
 * windows, routes messages to them and ends the process in order. The constructor only fills the
 * engine's hooks; run() starts the engine, which creates the window through them, and then enters
 * the event loop that feeds procedure(). Messages go to view_message() first, and commands pass
 * from on_command() to the outputs, filter windows, engine and editor in turn. close_request()
 * ends the program when the user asks, end_without_questions() after signals and in unattended
 * runs. Hooks that may run without a window test their members for null.
 */
#include "app/program.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <filesystem>

#include "core/about_box.h"
#include "core/system_dialog.h"
#include "edit/edit_session.h"
#include "edit/profiles.h"
#include "edit/session_ops.h"
#include "edit/frame_moves.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/worker_pool.h"
#include "audio/audio_format_chooser.h"
#include "edit/audio_converter_image.h"
#include "output/compression_dialogs.h"
#include "output/decimation.h"
#include "output/output_progress.h"
#include "output/save_output.h"
#include "resources/strings.h"
#include "sdk/zenfir_filter.h"
#include "ui/title_facts.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/menu.h"
#include "platform/program_folder.h"
#include "platform/interrupt.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "ui/batch_window.h"

namespace zenfir {

namespace {

// Two timers keep the two ways of ending apart: the first posts another close message, which may
// ask questions again, and the second goes back to end_without_questions().
constexpr uintptr_t kCloseRetryTimer = 1;
constexpr uintptr_t kEndRunTimer = 2;
// Both timers use this delay, so a waiting program tries again about ten times a second.
constexpr unsigned kCloseRetryMs = 100;

}  // namespace

// Only parses and carries nothing out, so it can be asked before an engine or a window exists.
bool arguments_ask_to_quit(const std::vector<std::string>& arguments) {
  return parse_command_line(arguments).quit;
}

// The hooks capture this object, so the engine must not call them once the members are gone; the
// destructor stops the engine first for that reason.
Program::Program(std::unique_ptr<Engine> engine, std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), engine_(std::move(engine)) {
  engine_->startup_hooks().create_main_window = [this] { return create_main_window(); };
  // A language may name the face its script needs (its string 2); else the toolkit's own.
  engine_->startup_hooks().create_ui_font = [this] {
    gui::GuiApplication* application = gui::GuiApplication::instance();
    if (const auto font = engine_->interface_font(); font && application) application->set_ui_font(*font, 12);
    return true;
  };
  engine_->startup_hooks().load_shortcut_keys = [this] {
    // The table is loaded first and then lent to the plug-in interface by address, which is why
    // the destructor withdraws it before keys_ goes.
    if (keys_) keys_->load();
    // Keys that filter plug-ins gave their menu items join the table's defaults.
    if (keys_) binding_.plugin_ui().set_shortcut_table(&keys_->table());
    return true;
  };
  // Without display windows nothing can be playing, so the answer is false.
  engine_->startup_hooks().playback_running = [this] { return display_ && display_->playback().controller().playing(); };
  engine_->startup_hooks().stop_playback = [this] {
    if (display_) display_->playback().stop();
    return true;
  };
  FilterUiHooks& filters = engine_->ui_hooks().filter_windows;
  filters.create = [this] {
    if (filter_windows_) filter_windows_->create_all();
  };
  filters.invalidated = [this](FilterRecord& record) {
    if (filter_windows_) filter_windows_->invalidated(record);
  };
  filters.finish = [this] {
    if (filter_windows_) filter_windows_->finish_menus();
  };
  filters.closing = [this](FilterRecord& record) {
    if (filter_windows_) filter_windows_->closing(record);
  };
  engine_->ui_hooks().filter_changed = [this](FilterRecord& record) {
    if (filter_windows_) filter_windows_->refresh(record);
  };
  engine_->startup_hooks().refresh_display = [this] {
    engine_->render_current_frame();
    return true;
  };
}

// The order matters. The batch windows go first, as their hooks use the engine. The engine stops
// while the other windows still exist, since its shutdown steps reach them through hooks. The
// shortcut table is withdrawn before keys_, which owns it, and the editor goes before the view it
// refers to. After a normal close some of these are null already, and resetting them again has no
// effect.
Program::~Program() {
  batch_window_.reset();
  closed_batch_window_.reset();
  engine_->stop();
  binding_.plugin_ui().set_shortcut_table(nullptr);
  keys_.reset();
  editor_.reset();
  view_.reset();
  filter_windows_.reset();
  display_.reset();
  main_window_.reset();
}

// Run by the engine as a start-up step. It returns false only if the window itself cannot be made.
// The parts are built in order of need: display windows, filter windows, then the view, with the
// window shown last.
bool Program::create_main_window() {
  gui::WindowOptions options;
  options.title = std::string(kProgramName);
  options.accept_files = true;
  // Messages that come before create_view() find view_ and editor_ null, so view_message() leaves
  // them to the rest of procedure().
  main_window_ = gui::MainWindow::create(options, menu_resource(kMenuZenfir),
                                         [this](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
                                           return procedure(w, msg, wp, lp);
                                         });
  if (!main_window_) return false;
  snap_.set_main_window(&main_window_->window());
  binding_.set_main_window(main_window_.get());
  outputs_.set_main_window(main_window_.get());
  snap_.install();
  create_display_windows();
  FilterWindowsOptions filter_options;
  filter_options.owner = &main_window_->window();
  filter_options.menu = main_window_->menu();
  filter_options.edit = [this] { return engine_->edit(); };
  filter_options.render = [this] { engine_->render_current_frame(); };
  // Reads display_ without a check, so the display windows are created above and dropped after the
  // filter windows.
  filter_options.own_window = [this](FilterRecord& record) { return display_->window_for(record); };
  filter_windows_ = std::make_unique<FilterWindows>(std::move(filter_options));
  display_->bind(filter_windows_.get());
  // An output greys the setting windows as it does the menus.
  auto lock_menus = output_ui_hooks().lock_ui;
  output_ui_hooks().lock_ui = [this, lock_menus](bool locked) {
    if (lock_menus) lock_menus(locked);
    if (filter_windows_) filter_windows_->set_output_running(locked);
  };
  create_view();
  main_window_->window().show();
  return true;
}

// Works on tokens from this process's start or on those a message brings later. A failure is
// remembered in exit_code_ and does not close the window by itself.
void Program::process_command_line(const std::vector<std::string>& tokens) {
  CommandLineActions actions = engine_->command_line_actions();
  // Nobody reads a window's boxes in an unattended run: a mistyped option stops it.
  actions.problems_are_errors = unattended();
  const CommandLineResult result =
      zenfir::process_command_line(parse_command_line(tokens), actions, system_settings().startframe);
  if (!result.ok) exit_code_ = 1;
  if (!main_window_) return;
  if (result.quit) {
    // The edit goes first, so that closing does not ask about discarding it.
    if (EditSession* edit = engine_->edit()) zenfir::close_edit(*edit);
    // Posted instead of sent, so the command being handled returns before the window starts to
    // close.
    gui::post_message(main_window_->window(), gui::kWmClose);
  } else if (gui::GuiApplication::instance()->unattended()) {
    // Nobody can close a window that no display shows.
    end_later();
  }
}

bool Program::unattended() const {
  return gui::GuiApplication::instance()->unattended() || arguments_ask_to_quit(arguments_);
}

// Covers the outputs started from the window and also any other work that marks the edit as busy.
bool Program::output_running() const {
  const EditSession* edit = engine_->edit();
  return outputs_.running() || (edit && edit->is_busy());
}

// Starts a timer instead of looping here, so that control returns to the event loop, where the
// thing being waited for can finish. Without a window it does nothing.
void Program::end_later() {
  if (main_window_) main_window_->window().set_timer(kEndRunTimer, kCloseRetryMs);
}

// Each attempt either ends the program or removes one obstacle and arms the timer for the next.
// With a dialog open during an output, the first attempt closes the dialog, later ones wait for
// the output, and the last one stops the engine.
void Program::end_without_questions(gui::Window& window) {
  // A dialog or box that is open runs a loop of its own: it is closed (as with Esc) and the
  // program ends once control is back in the main loop.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->close();
    end_later();
    return;
  }
  // A running output stops at its next frame (its abort check sees the signal); the
  // program ends once it has closed its file.
  if (output_running()) {
    end_later();
    return;
  }
  switch (engine_->request_close(CloseQuestions::none)) {
    case CloseDecision::close:
      // The engine stops while the window still exists; destroying it afterwards sends kWmDestroy,
      // which quits the loop.
      engine_->stop();
      window.destroy();
      break;
    case CloseDecision::retry_later:
    case CloseDecision::output_aborted:
    case CloseDecision::keep_running:
      // All answers other than close lead to another attempt. close_request() differs here: it
      // gives up on keep_running.
      end_later();
      break;
  }
}

// Handles kWmClose, where the engine may ask the user. On retry_later the timer posts kWmClose
// again and comes back here; after keep_running or an aborted output the window just stays open.
void Program::close_request(gui::Window& window) {
  switch (engine_->request_close()) {
    case CloseDecision::close:
      engine_->stop();
      window.destroy();
      break;
    case CloseDecision::retry_later:
      window.set_timer(kCloseRetryTimer, kCloseRetryMs);
      break;
    case CloseDecision::output_aborted:
    case CloseDecision::keep_running:
      break;
  }
}

// The first handler that takes the id ends the search. An id that matches nothing down to the last
// test is ignored.
void Program::on_command(gui::Window& window, int id) {
  // The batch window's command shows it again, also while its list runs; it does not open
  // one beside another output.
  if (id == kCmdBatchOutput && (batch_window_ || !outputs_.running())) {
    open_batch_window(window);
    return;
  }
  // Asked before the check for a running output, because the command that aborts the output has to
  // get through.
  if (outputs_.handle_command(id)) return;
  // While an output runs only its abort is taken (shortcut keys still post commands); while
  // the batch window is open nothing that would change the edit or start an output.
  if (outputs_.running() || outputs_.locked_for_batch()) return;
  if (filter_windows_ && filter_windows_->handle_command(id)) return;
  if (engine_->handle_command(id)) return;
  if (editor_ && editor_->handle_command(id)) return;
  if (id == kCmdClose) {
    EditSession* edit = engine_->edit();
    // The conditions run from left to right: the edit is closed only after the user agrees, and
    // the empty picture is rendered only if the closing worked.
    if (edit && engine_->confirm_discard() && zenfir::close_edit(*edit)) engine_->render_current_frame();
  } else if (id == kCmdPlayFromCurrent) {
    // Plays from the current frame, or stops a running playback.
    EditSession* edit = engine_->edit();
    if (display_ && edit && edit->is_open())
      post_play_request(display_->playback().window().handle(), edit->image().current_frame, edit->frame_count());
  } else if (id == kCmdFileInfo) {
    EditSession* edit = engine_->edit();
    if (edit && edit->is_open()) message_box_text(file_information_text(*edit), string_text(kStrFileInfo), MessageStyle::ok);
  } else if (id == kCmdOverlayInfo) {
    // There is no display overlay on this platform.
    message_box_titled(kStrNotInUse, string_text(kStrOverlayInfo), MessageStyle::ok);
  } else if (id == kCmdAllFiltersOff) {
    if (engine_->filters_loaded()) filter_chain().all_filters_off();
    engine_->render_current_frame();
  } else if (id == kCmdVideoCompression || id == kCmdAudioCompression) {
    if (EditSession* edit = engine_->edit()) compression_command(*edit, id);
  } else if (id == kCmdKeySettings) {
    if (keys_) keys_->run_dialog();
  } else if (id == kCmdResetWindowPositions) {
    const gui::Rect area = gui::work_area(window);
    // Moves the window to the top left corner of the work area and leaves its size alone.
    window.set_position(area.left, area.top);
    if (filter_windows_) filter_windows_->reset_positions();
  } else if (id == kCmdExit) {
    // Goes the same way as closing the window, so the questions of close_request() apply to this
    // command too.
    gui::post_message(window, gui::kWmClose);
  } else if (id == kCmdSystemSettings) {
    show_system_settings(window);
  } else if (id >= kCmdPriorityLowest && id <= kCmdPriorityRealtime) {
    // The item's distance from Normal is the level: Normal gives 0, the id just above it 1, and
    // the ids below it negative values.
    engine_->startup().apply_priority(id - kCmdPriorityNormal);
  } else if (info_title_string(id)) {
    show_info_box(id, InfoLists{});
  }
}

// Keeps one batch window at most: while it exists the command only shows it again, and the set-up
// is done anew after it has closed.
void Program::open_batch_window(gui::Window& window) {
  if (!batch_window_) {
    BatchWindowSetup setup;
    setup.folder = batch_jobs_folder();
    setup.order_text = batch_order_setting();
    setup.delete_finished = batch_delete_finished();
    setup.run_hooks = window_batch_hooks(*engine_);
    setup.hooks = program_batch_window_hooks(window, power_after_quit_);
    setup.hooks.running = [this](bool on) { outputs_.batch_running(on); };
    setup.closed = [this] {
      // The settings are read from the window's logic, so they are stored before the window is
      // handed over below.
      if (batch_window_) store_batch_window_settings(batch_window_->logic());
      outputs_.lock_for_batch(false);
      // The window is ended from its own button: it goes once control is back in the loop,
      // and the command opens a new one meanwhile.
      closed_batch_window_ = std::move(batch_window_);
      QTimer::singleShot(0, [this] { closed_batch_window_.reset(); });
    };
    batch_window_ = std::make_unique<BatchWindowHost>(std::move(setup));
    // From here until the closed hook, on_command() refuses commands that change the edit, and
    // dropped files are ignored.
    outputs_.lock_for_batch(true);
    engine_->ui_hooks().batch_changed = [this] {
      // The hook stays installed after the window has closed, so it checks for one at each call.
      if (batch_window_) batch_window_->reload();
    };
  }
  batch_window_->show();
}

void Program::show_system_settings(gui::Window& window) {
  {
    SystemDialogHooks hooks;
    hooks.register_frame_server = [this](bool on) { engine_->register_frame_server(on); };
    // The dialog supplies the thread count and the binding, while fault guarding is read from the
    // system settings at the time of the restart.
    hooks.restart_workers = [](int threads, bool separate) {
      WorkerPoolOptions options;
      options.threads = threads;
      options.bind_to_cpus = separate;
      options.guarded = system_settings().multithreadexcept != 0;
      // The pool is stopped before it starts with the new options, so old and new workers do not
      // run side by side.
      worker_pool().stop();
      worker_pool().start(options);
    };
    hooks.browse_output_file = [](const std::string& current) -> std::optional<std::string> {
      gui::FileDialogOptions options;
      options.initial_path = current;
      // The length is given because the list contains null characters; without it the string would
      // end after the first 16. The 44 characters are the 43 written ones and the literal's own
      // terminator, so the list ends with two nulls.
      options.filters = std::string("AVI File (*.avi)\0*.avi\0All Files (*.*)\0*.*\0", 44);
      // Only a name is chosen here and nothing is written yet, so an existing file raises no
      // question.
      options.confirm_overwrite = false;
      const auto chosen = gui::save_file_dialog(options);
      // Cancelling gives back nothing, which is distinct from choosing an empty name.
      if (!chosen) return std::nullopt;
      return chosen->path;
    };
    hooks.browse_finish_sound = [](const std::string& current) -> std::optional<std::string> {
      gui::FileDialogOptions options;
      options.initial_path = current;
      // Built like the list above, again with 44 characters including the final null.
      options.filters = std::string("WAV File (*.wav)\0*.wav\0All Files (*.*)\0*.*\0", 44);
      const auto chosen = gui::open_file_dialog(options);
      if (!chosen) return std::nullopt;
      return chosen->path;
    };
    hooks.refresh_display = [this] { engine_->render_current_frame(); };
    hooks.parse_fpslist = [](const std::string& text) { build_frame_rate_list(text); };
    run_system_dialog(program_settings(), system_settings(), engine_->startup().cpu(),
                      engine_->startup().processor_count(), hooks);
  }
}

// Both dialogs work directly on the settings stored inside the edit's image, seen through the
// structure of each kind, so what they change there belongs to the edit.
void Program::compression_command(EditSession& edit, int id) {
  EditSessionImage& image = edit.image();
  if (id == kCmdVideoCompression) {
    compressor_dialog(*reinterpret_cast<VideoCompressorImage*>(image.video_compression));
    return;
  }
  // Describes the edit's own audio as plain PCM, the source format from which the chooser starts.
  WaveFormat pcm;
  pcm.tag = 1;
  pcm.channels = image.media.wave.nChannels;
  pcm.rate = image.media.wave.nSamplesPerSec;
  pcm.avg_bytes = image.media.wave.nAvgBytesPerSec;
  pcm.block_align = image.media.wave.nBlockAlign;
  pcm.bits = image.media.wave.wBitsPerSample;
  audio_format_choose(*reinterpret_cast<AudioConverterImage*>(image.audio_compression), pcm);
}

// Mouse messages on the picture go to the filters that take main-window events first, with
// the position in image pixels; a filter that takes one has the frame shown again.
bool Program::offer_mouse_to_filters(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  uint32_t event = 0;
  switch (msg) {
    case gui::kWmLButtonDown: event = FM_MAIN_LBUTTON_DOWN; break;
    case gui::kWmLButtonUp: event = FM_MAIN_LBUTTON_UP; break;
    case gui::kWmMouseMove: event = FM_MAIN_MOUSE_MOVE; break;
    case gui::kWmLButtonDblClk: event = FM_MAIN_LBUTTON_DBLCLK; break;
    case gui::kWmRButtonDown: event = FM_MAIN_RBUTTON_DOWN; break;
    case gui::kWmRButtonUp: event = FM_MAIN_RBUTTON_UP; break;
    case gui::kWmMouseWheel: event = FM_MAIN_WHEEL; break;
    case gui::kWmContextMenu: event = FM_MAIN_CONTEXT_MENU; break;
    default: return false;
  }
  // Returning false tells view_message() that nobody took the event, so the wheel and the context
  // menu keep their usual effect.
  if (!engine_->filters_loaded()) return false;
  EditSession* edit = engine_->edit();
  // Stays 0 when no edit is open, when the pointer is outside the picture, and for the wheel and
  // the context menu, whose coordinates are not converted.
  intptr_t position = 0;
  if (edit && edit->is_open() && msg != gui::kWmMouseWheel && msg != gui::kWmContextMenu) {
    gui::Point image;
    if (view_->client_to_image({gui::x_from_lparam(lparam), gui::y_from_lparam(lparam)}, image))
      position = gui::make_lparam(image.x, image.y);
  }
  if (!send_main_event(event, static_cast<ZF_WPARAM>(wparam), static_cast<ZF_LPARAM>(position), edit)) return false;
  engine_->render_current_frame();
  return true;
}

// Needs the main window and runs before it is shown. The editor and the hooks refer to the view,
// so the view has to be made first and must outlive the editor.
void Program::create_view() {
  MainViewHooks hooks;
  hooks.title_facts = [](EditSession&, TitleFacts& facts) { add_filter_title_facts(facts); };
  hooks.filter_title = [](EditSession& edit, std::string title) {
    return modify_title(std::move(title), &edit, edit.image().current_frame);
  };
  hooks.frame_is_written = [](EditSession& edit, int frame) {
    Decimation decimation(edit, program_decimation_settings(edit));
    // The first argument counts from the start of the selection and the second is the frame
    // itself: with a selection starting at 100, frame 104 is asked about as 4 and 104.
    return decimation.keep_frame(frame - edit.image().select_start, frame);
  };
  // "Filter only while saving" leaves the strip without the audio filters too.
  hooks.frame_audio = [this](EditSession& edit, int frame) {
    return frame_audio_samples(edit, frame, view_->flag(VIEW_FILTER_ONLY_DURING_SAVE));
  };
  hooks.flags_changed = [this] {
    filter_chain().set_render_options({view_->flag(VIEW_FILTER_ONLY_DURING_SAVE)});
  };
  gui::Window& window = main_window_->window();
  view_ = std::make_unique<MainView>(window, engine_->edit(), std::move(hooks));
  editor_ = std::make_unique<EditorCommands>(*engine_, *view_, window);
  keys_ = std::make_unique<ShortcutKeys>(window, settings_folder() / "zenfir.key");
  view_->read_settings(program_settings());
  // Hands the chain the flag just read from the settings, so the first refresh below uses it.
  // Later changes arrive through flags_changed.
  filter_chain().set_render_options({view_->flag(VIEW_FILTER_ONLY_DURING_SAVE)});
  EngineUiHooks& ui = engine_->ui_hooks();
  // Runs when the shown frame may have changed and brings the view, menus, playback and setting
  // windows up to date, as far as they exist.
  ui.refresh_view = [this] {
    if (view_) view_->refresh();
    if (editor_) editor_->update_menus();
    if (display_) display_->playback().edit_refreshed();
    if (filter_windows_) filter_windows_->frame_shown();
  };
  ui.edit_loaded = [this] {
    if (editor_) editor_->edit_loaded();
  };
  view_->refresh();
  editor_->update_menus();
}

void Program::create_display_windows() {
  DisplayWindowsSetup setup;
  setup.main_window = &main_window_->window();
  // The session pointer is taken once here, whereas the callbacks below ask the engine for it each
  // time.
  setup.edit = engine_->edit();
  setup.playback.output_running = [this] { return output_running(); };
  setup.playback.go_to_frame = [this](int frame) {
    EditSession* edit = engine_->edit();
    // editor_ is tested because create_view() makes it only after these windows exist.
    if (!edit || !edit->is_open() || !editor_) return;
    set_current_frame(*edit, frame, editor_->move_context());
    engine_->render_current_frame();
  };
  setup.output_running = [this] { return output_running(); };
  setup.profile_name = [this] { return engine_->profiles() ? engine_->profiles()->current() : std::string(); };
  setup.render = [this] { engine_->render_current_frame(); };
  display_ = std::make_unique<DisplayWindows>(std::move(setup));
  display_->playback().read_settings(program_settings());
}

// True means that the message is finished and procedure() returns 0; false sends it on to
// procedure()'s own cases and the default handling.
bool Program::view_message(gui::Window& window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (!view_ || !editor_) return false;
  switch (msg) {
    case gui::kWmSize:
    case gui::kWmMove:
      if (!outputs_.running() && engine_->filters_loaded())
        send_main_event(FM_MAIN_MOVE_SIZE, 0, static_cast<ZF_LPARAM>(window.handle()), engine_->edit());
      // The move is only reported to the filters; the view does not need it, so it goes on to the
      // default handling.
      if (msg == gui::kWmMove) return false;
      return view_->handle_message(msg, wparam, lparam);
    case gui::kWmPaint:
      return view_->handle_message(msg, wparam, lparam);
    case gui::kWmHScroll:
      // Swallowed during an output, so that the slider cannot change the current frame under it.
      if (outputs_.running()) return true;
      // Scroll messages carry the handle of their control; those of other controls are consumed
      // without moving the frame.
      if (view_->slider() && static_cast<gui::WindowHandle>(lparam) == view_->slider()->handle())
        editor_->slider_moved(view_->slider()->slider_position());
      return true;
    case gui::kWmLButtonDown:
    case gui::kWmLButtonUp:
    case gui::kWmMouseMove:
    case gui::kWmLButtonDblClk:
    case gui::kWmRButtonDown:
    case gui::kWmRButtonUp:
      // The result does not matter for buttons and moves, because nothing else here uses them.
      if (!outputs_.running()) offer_mouse_to_filters(msg, wparam, lparam);
      return true;
    case gui::kWmMouseWheel:
      // The editor gets the wheel only if no filter took it. During an output neither is asked,
      // yet the message still counts as handled.
      if (!outputs_.running() && !offer_mouse_to_filters(msg, wparam, lparam))
        editor_->wheel(gui::wheel_delta_from_wparam(wparam));
      return true;
    case gui::kWmContextMenu:
      if (!outputs_.running() && !offer_mouse_to_filters(msg, wparam, lparam)) {
        gui::Point at{gui::x_from_lparam(lparam), gui::y_from_lparam(lparam)};
        // A position of -1, -1 stands for a menu opened from the keyboard; it is shown at the top
        // left of the client area instead.
        if (at.x == -1 && at.y == -1) at = window.client_to_screen({0, 0});
        editor_->context_menu(at);
      }
      return true;
    case gui::kWmDestroy:
      // The settings are written while the view and the display windows still exist. False is
      // returned so that procedure() goes on to its own kWmDestroy case, which drops the display.
      view_->write_settings(program_settings());
      if (display_) {
        display_->playback().write_settings(program_settings());
        display_->playback().close_windows();
      }
      return false;
    default:
      return false;
  }
}

// Returns 0 for messages that are finished here; those that leave the switch get the toolkit's
// default handling.
intptr_t Program::procedure(gui::Window& window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (view_message(window, msg, wparam, lparam) && msg != gui::kWmDestroy) return 0;
  switch (msg) {
    case gui::kWmCommand: {
      const int id = gui::loword(wparam);
      if (keys_) keys_->command_arrived(wparam, lparam);
      if (id == kCommandProcessCommandLine) {
        // The payload is either a list of ready tokens, used as it is, or one string that still
        // has to be split. With neither, the message has no effect.
        if (const auto* tokens = window.payload_as<gui::FileList>()) {
          process_command_line(*tokens);
        } else if (const auto* text = window.payload_as<std::string>()) {
          process_command_line(tokenize_command_line(*text));
        }
        return 0;
      }
      on_command(window, id);
      return 0;
    }
    case gui::kWmTimer:
      if (wparam == kCloseRetryTimer) {
        // Killed before acting, so each timer fires once per request; a further attempt needs a
        // new timer.
        window.kill_timer(kCloseRetryTimer);
        gui::post_message(window, gui::kWmClose);
        return 0;
      }
      if (wparam == kEndRunTimer) {
        window.kill_timer(kEndRunTimer);
        end_without_questions(window);
        return 0;
      }
      break;
    case gui::kWmKeyDown:
    case gui::kWmSysKeyDown:
      // A running output sees plain keys before the shortcuts do. System keys, those with Alt, go
      // to the shortcuts only.
      if (msg == gui::kWmKeyDown && outputs_.key_down(static_cast<int>(wparam))) return 0;
      if (keys_ && keys_->key_down(msg, static_cast<int>(wparam), lparam, engine_->edit(), outputs_.running())) return 0;
      break;
    case gui::kWmKeyUp:
      // The filters are merely told; the key still reaches the default handling.
      if (!outputs_.running()) send_main_event(FM_MAIN_KEY_UP, static_cast<ZF_WPARAM>(wparam), 0, engine_->edit());
      break;
    case gui::kWmDropFiles:
      if (outputs_.running() || outputs_.locked_for_batch()) return 0;
      if (const auto* files = window.payload_as<gui::FileList>()) binding_.drop_files(*files);
      return 0;
    case gui::kWmClose:
      close_request(window);
      return 0;
    case gui::kWmDestroy:
      // The setting windows go with the main window that owns them, before the toolkit
      // takes their widgets away with its own.
      filter_windows_.reset();
      display_.reset();
      // The code given here becomes the loop's result in run().
      gui::GuiApplication::quit(exit_code_);
      return 0;
    default:
      break;
  }
  return window.default_procedure(msg, wparam, lparam);
}

// Starts the engine, runs the event loop and shuts down again. If the start fails it returns 1
// without entering the loop.
int Program::run() {
  if (!engine_->start()) return 1;
  // FM_ACTIVE_CHANGED and FM_UPDATED wait in the queue of the filter's window, and the tool
  // window follows the chain's order, which exists only now.
  if (display_) display_->chain_ready(filter_chain());
  // Also a signal that came during start-up is taken once the loop runs.
  interrupts_ = std::make_unique<InterruptWatch>([this](int) {
    if (main_window_) end_without_questions(main_window_->window());
  });
  if (interrupt_signal() != 0) end_later();
  if (!arguments_.empty()) {
    // The loop runs the command line, so that boxes and the window behave as for any command.
    gui::post_command(main_window_->window(), kCommandProcessCommandLine, gui::FileList(arguments_));
  } else if (gui::GuiApplication::instance()->unattended()) {
    end_later();
  }
  const int loop_result = gui::GuiApplication::instance()->run();
  // Dropped before the shutdown, so that a late signal no longer calls into the window.
  interrupts_.reset();
  // Closing the window stops the engine too, and the destructor does so again, so stop() has to
  // put up with repeated calls.
  engine_->stop();
  // After a signal its own status is returned, ahead of exit_code_, and the power action below is
  // skipped.
  if (const int signal_number = interrupt_signal()) return interrupt_exit_status(signal_number);
  // The batch window's "quit and hibernate / suspend" comes after the shutdown sequence.
  if (power_after_quit_) system_power_action(*power_after_quit_);
  // A failure noted earlier wins over the loop's result: with exit_code_ at 1 the process returns
  // 1 even if the loop ended with 0.
  return exit_code_ != 0 ? exit_code_ : loop_result;
}

}  // namespace zenfir

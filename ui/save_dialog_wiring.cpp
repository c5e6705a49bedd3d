/*
 * Runs the save dialog with its extra option area and connects the output commands to the main
 * window. run_save_dialog turns a SaveDialogState into dialog slots, lets SaveOptionHandler answer
 * the buttons while the dialog is open and reads the slots back after OK; codec and sound choices
 * go straight into the edit's writer image. OutputCommands starts an output and serves it through
 * hooks. The output calls pump, whose events can reach handle_command or key_down and set
 * abort_asked_. running_ and locked_for_batch_ keep another output from starting meanwhile.
 */
#include "ui/save_dialog_wiring.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audio/audio_codec.h"
#include "edit/audio_converter_image.h"
#include "audio/audio_format_chooser.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "filter/chain.h"
#include "output/output_plugins.h"
#include "output/codec_table.h"
#include "output/compression_dialogs.h"
#include "output/output_progress.h"
#include "edit/video_compressor_image.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "platform/path.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {
namespace {

constexpr uint32_t kFourccDib = 0x20424944u;     // "DIB "
constexpr uint32_t kFourccDibNul = 0x00424944u;  // "DIB\0"

int check_index(int id) { return id - kDialogCheckBase; }

bool contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Upper-cased code; "DIB " and "DIB\0" are uncompressed.
uint32_t handler_code(uint32_t code) {
  uint32_t out = 0;
  // Works byte by byte, lowest first, as the code stores its first character in the low byte.
  // Example: "dib " is 0x20626964, becomes 0x20424944 and so returns 0.
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>((code >> (8 * i)) & 0xFF);
    out |= static_cast<uint32_t>(std::toupper(c)) << (8 * i);
  }
  return out == kFourccDib || out == kFourccDibNul ? 0 : out;
}

// The codec the edit's first file was stored with.
uint32_t source_video_codec(const SourceReaderImage& media) {
  // The stored format is used only if it holds a whole header and is no larger than the limit;
  // otherwise the stream's handler code decides.
  if (media.source_video_format_size >= sizeof(BITMAPINFOHEADER) &&
      media.source_video_format_size <= kMaxSourceFormatSize) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, media.source_video_format, sizeof header);
    return handler_code(header.biCompression);
  }
  return handler_code(media.video_stream.fccHandler);
}

bool edit_has_video(const EditSession& edit) { return (edit.image().media.state & kReaderVideo) != 0; }
bool edit_has_audio(const EditSession& edit) {
  const auto& m = edit.image().media;
  return (m.state & kReaderAudio) && m.wave.nChannels > 0 && m.wave.nSamplesPerSec > 0;
}

WaveFormat edit_pcm_format(const EditSession& edit) {
  const WAVEFORMATEX& w = edit.image().media.wave;
  // Bit depths other than 8, 24 and 32 become 16, so a compressed source that reports 0 bits is
  // still described as 16-bit PCM.
  const uint16_t bits = w.wBitsPerSample == 8 || w.wBitsPerSample == 24 || w.wBitsPerSample == 32 ? w.wBitsPerSample : 16;
  return pcm_format(w.nChannels, w.nSamplesPerSec, bits, w.wFormatTag == kWaveFormatIeeeFloat);
}

// Decodes the record from the raw bytes kept in the writer image. The result is a separate value:
// changes take effect only through set_writer_compressor.
VideoCompressorImage writer_compressor(const EditSession& edit) {
  const auto& d = edit.image().writer.decoder;
  return compressor_image_from_bytes({d, sizeof d});
}
void set_writer_compressor(EditSession& edit, const VideoCompressorImage& record) {
  compressor_image_to_bytes(record, std::span<uint8_t, kVideoCompressorImageSize>(edit.image().writer.decoder,
                                                                                kVideoCompressorImageSize));
}
AudioConverterImage writer_converter(const EditSession& edit) {
  const auto& c = edit.image().writer.converter;
  return converter_image_from_bytes({reinterpret_cast<const std::byte*>(c), kAudioConverterImageSize});
}
void set_writer_converter(EditSession& edit, const AudioConverterImage& record) {
  const std::vector<std::byte> bytes = converter_image_to_bytes(record);
  // The copy is limited to the field's size, so a longer byte form cannot run past it.
  std::memcpy(edit.image().writer.converter, bytes.data(), std::min(bytes.size(), kAudioConverterImageSize));
}

std::string codec_display_name(uint32_t fourcc) {
  return fourcc == 0 ? string_text(kStrUncompressed) : codec_name(fourcc);
}

// The video line; with the stream copied, the writer follows the source's codec when it
// is installed, so that recompressed frames come out in the same format.
std::string video_line(EditSession& edit, const SaveDialogState& state) {
  if (state.kind == kOutputPlugin) return state.caption;
  if (state.video_copy) {
    // A code of 0 means uncompressed. Three outcomes follow: an installed codec is shown by name,
    // an uncompressed source as such, and a codec that cannot compress gets the "cannot
    // recompress" note.
    const uint32_t code = source_video_codec(edit.image().media);
    if (code != 0 && codec_can_compress(code)) {
      VideoCompressorImage record = writer_compressor(edit);
      // This changes the edit while building a label. The record is replaced only when its codec
      // differs, which keeps the settings of a codec already chosen, and it is stored only if
      // select succeeds.
      if (handler_code(record.fourcc) != code && codec_table().select(record, code)) set_writer_compressor(edit, record);
      return video_description(codec_name(code), false, false);
    }
    return video_description(code == 0 ? std::string() : codec_name(code), code == 0, code != 0);
  }
  const uint32_t fourcc = writer_compressor(edit).fourcc;
  return video_description(codec_display_name(fourcc), fourcc == 0, false);
}

std::string audio_line(const EditSession& edit, const SaveDialogState& state) {
  if (!edit_has_audio(edit)) return {};
  const SourceReaderImage& media = edit.image().media;
  std::optional<WaveFormat> format;
  // A copied stream is described by the source's own format, a converted one by the chosen target.
  // If neither can be read, the edit's PCM format is shown.
  if (state.audio_copy && media.source_audio_format_size >= kWaveFormatFixedSize &&
      media.source_audio_format_size <= kMaxSourceFormatSize) {
    format = parse_wave_format(
        {reinterpret_cast<const std::byte*>(media.source_audio_format), media.source_audio_format_size});
  } else if (!state.audio_copy) {
    const AudioConverterImage converter = writer_converter(edit);
    if (converter.flags & kConverterCompressionChosen) format = parse_wave_format(converter_target_bytes(converter));
  }
  return audio_description(format ? *format : edit_pcm_format(edit));
}

// Call this after each change to the state or the writer image that the labels show. It can also
// update the writer's codec, through video_line.
void refresh_lines(EditSession& edit, const SaveDialogState& state, DialogSlots& slots) {
  slots.set_text(kSaveVideoLabelSlot, video_line(edit, state));
  slots.set_text(kSaveAudioLabelSlot, audio_line(edit, state));
  slots.set_text(kSaveInfoLabelSlot, state.info_line);
}

// The filter whose single pattern lists the proposal's extension, 1-based; 1 when none.
int filter_index_for(const std::string& filters, const std::string& path) {
  const std::string extension = path_extension(path);
  const auto list = gui::parse_filter_list(filters);
  // The first match wins. If the path ends in .mp4 and the second filter lists *.mp4, i is 1 and
  // the result is 2. A path without an extension skips the search.
  for (std::size_t i = 0; i < list.size() && !extension.empty(); ++i)
    for (const std::string& pattern : list[i].patterns)
      if (extension_equal(path_extension(pattern), extension)) return static_cast<int>(i) + 1;
  return 1;
}

std::string default_extension_of(const std::string& filters) {
  const auto list = gui::parse_filter_list(filters);
  if (list.empty() || list.front().patterns.empty()) return {};
  const std::string extension = path_extension(list.front().patterns.front());
  // A bare dot or a wildcard is no usable extension: "*.avi" gives "avi", while "*.*" gives an
  // empty string.
  if (extension.size() < 2 || extension.find('*') != std::string::npos) return {};
  return extension.substr(1);
}

// "バッチ登録" ends the file dialog as its OK button does (a name is still needed, and an
// existing file is still confirmed).
void accept_file_dialog() {
  // The call goes through QDialog because accept is protected in QFileDialog. It is virtual, so
  // the file dialog's own checks still run.
  if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) static_cast<QDialog*>(dialog)->accept();
}

// The dialog's buttons while it is open.
class SaveOptionHandler {
 public:
  SaveOptionHandler(EditSession& edit, SaveDialogState& state, const SaveOptionContext& context)
      : edit_(edit), state_(state), context_(context) {
    // Seeds the remembered value from the state, as the copy box is already disabled when the
    // dialog opens with no_audio set.
    remembered_audio_copy_ = state.audio_copy ? 1 : 0;
  }

  // Returns true after the labels were refreshed in the slots, and false where the slots were left
  // unchanged.
  bool command(int id, DialogSlots& slots) {
    // The state must take in the clicked boxes first, since the cases below and the labels work
    // from state_, not from the slots.
    read_save_option_slots(slots, state_);
    switch (id) {
      case kCtlSaveOptionVideoCopy:
      case kCtlSaveOptionAudioCopy:
        if (id == kCtlSaveOptionAudioCopy) {
          // Copying the source sound makes a chosen conversion meaningless.
          AudioConverterImage cleared{};
          // The interleave setting is not part of the conversion, so it survives while the other
          // fields return to their defaults.
          cleared.interleave_frames = writer_converter(edit_).interleave_frames;
          set_writer_converter(edit_, cleared);
        }
        break;
      case kCtlSaveOptionNoAudio:
        follow_no_audio(slots);
        break;
      case kCtlSaveOptionVideo:
        if (state_.kind == kOutputAvi) {
          VideoCompressorImage record = writer_compressor(edit_);
          // The choice is stored in the edit at once, so cancelling the file dialog afterwards
          // does not undo it. Any result but 1 leaves the record alone.
          if (compressor_dialog(record) == 1) set_writer_compressor(edit_, record);
        } else if (state_.kind == kOutputPlugin) {
          output_plugin_table().configure(PluginOutputBlock(edit_.image()), nullptr, true);
        }
        break;
      case kCtlSaveOptionAudio:
        if (!state_.no_audio && context_.has_audio) {
          AudioConverterImage record = writer_converter(edit_);
          // The edit's PCM format is passed as the input side; as with the video codec, only a
          // result of 1 is stored.
          if (audio_format_choose(record, edit_pcm_format(edit_)) == 1) set_writer_converter(edit_, record);
        }
        break;
      case kCtlSaveOptionBatch:
        state_.batch_add = true;
        accept_file_dialog();
        return false;
      case kCtlSaveOptionExinfo:
        edit_exinfo();
        return false;
      default:
        return false;
    }
    refresh_lines(edit_, state_, slots);
    return true;
  }

 private:
  // Without sound there is nothing to copy: the audio copy box follows "音声無し".
  void follow_no_audio(DialogSlots& slots) {
    if (!context_.has_audio || state_.kind == kOutputWav) return;
    int& box = slots.check[check_index(kCtlSaveOptionAudioCopy)];
    if (state_.no_audio) {
      // Example: with the copy box at 1, ticking no_audio remembers 1 and sets the box to -1;
      // clearing it brings back 1 and sets audio_copy to true. The test for box >= 0 keeps a
      // second call from remembering -1.
      if (box >= 0) remembered_audio_copy_ = box;
      box = -1;
    } else if (box < 0) {
      box = remembered_audio_copy_;
      state_.audio_copy = box > 0;
    }
  }

  void edit_exinfo() {
    DialogSlots slots;
    constexpr int kTitle = kCtlSaveExinfoTitle - kDialogTextBase;
    constexpr int kComment = kCtlSaveExinfoComment - kDialogTextBase;
    constexpr int kCopyright = kCtlSaveExinfoCopyright - kDialogTextBase;
    slots.set_text(kTitle, state_.title);
    slots.set_text(kComment, state_.comment);
    slots.set_text(kCopyright, state_.rights);
    // Cancelling leaves the three texts as they were, because the edits live in this function's
    // own slots.
    if (run_dialog(kDlgSaveExinfo, slots) != kDialogOk) return;
    state_.title = slots.text[kTitle];
    state_.comment = slots.text[kComment];
    state_.rights = slots.text[kCopyright];
  }

  EditSession& edit_;
  SaveDialogState& state_;
  SaveOptionContext context_;
  int remembered_audio_copy_ = 0;
};

// Every item of a menu tree with its state, popups walked into.
void collect_items(gui::Menu& menu, std::vector<std::pair<int, bool>>& out) {
  for (int i = 0; i < menu.count(); ++i) {
    const int id = menu.id_at(i);
    // Positive ids are commands and -1 marks a popup; other ids, which have no state to save, are
    // passed over.
    if (id > 0) out.emplace_back(id, menu.is_enabled(id));
    else if (id == -1)
      if (gui::Menu* popup = menu.popup_at(i)) collect_items(*popup, out);
  }
}

}  // namespace

std::vector<int> save_option_disabled_controls(const SaveOptionContext& context) {
  std::vector<int> ids;
  // Conditions overlap, such as a WAV output without video, so ids already listed are not added
  // again.
  auto add = [&ids](std::initializer_list<int> list) {
    for (int id : list)
      if (!contains(ids, id)) ids.push_back(id);
  };
  if (!context.has_video) add({kCtlSaveOptionVideo, kCtlSaveOptionVideoCopy});
  if (!context.has_audio)
    add({kCtlSaveOptionAudio, kCtlSaveOptionNoAudio, kCtlSaveOptionAudioCopy, kCtlSaveOptionAudioWav});
  if (context.kind == kOutputWav)
    add({kCtlSaveOptionVideo, kCtlSaveOptionVideoCopy, kCtlSaveOptionNoAudio, kCtlSaveOptionAudioWav,
         kCtlSaveOptionVideoLabel, kCtlSaveOptionExinfo, kCtlSaveOptionInfoLabel, kCtlSaveOptionInterleave});
  if (context.kind == kOutputPlugin) add({kCtlSaveOptionLog, kCtlSaveOptionExinfo, kCtlSaveOptionInterleave});
  return ids;
}

DialogTemplate save_option_template(const DialogTemplate& base, const SaveOptionContext& context) {
  DialogTemplate out = base;
  const std::vector<int> disabled = save_option_disabled_controls(context);
  for (DialogControl& control : out.controls) {
    // The disabled test must use the original id. Renumbering the labels first would hide the
    // video and info labels from the list.
    if (contains(disabled, control.id)) control.style |= control_style::disabled;
    // The three labels get ids in the text slot range, so that refresh_lines can fill them through
    // the slots.
    if (control.id == kCtlSaveOptionVideoLabel) control.id = kDialogTextBase + kSaveVideoLabelSlot;
    else if (control.id == kCtlSaveOptionAudioLabel) control.id = kDialogTextBase + kSaveAudioLabelSlot;
    else if (control.id == kCtlSaveOptionInfoLabel) control.id = kDialogTextBase + kSaveInfoLabelSlot;
  }
  return out;
}

void fill_save_option_slots(const SaveDialogState& state, const SaveOptionContext& context, DialogSlots& slots) {
  const std::vector<int> disabled = save_option_disabled_controls(context);
  // A check slot holds -1 for a disabled box, 0 for a clear one and 1 for a ticked one.
  auto set = [&](int id, bool on) { slots.check[check_index(id)] = contains(disabled, id) ? -1 : (on ? 1 : 0); };
  set(kCtlSaveOptionVideoCopy, state.video_copy);
  set(kCtlSaveOptionNoAudio, state.no_audio);
  set(kCtlSaveOptionLog, state.log_output);
  set(kCtlSaveOptionAudioCopy, state.audio_copy);
  set(kCtlSaveOptionAudioWav, state.audio_wav);
  // Nothing to copy when no sound is written.
  if (state.no_audio) slots.check[check_index(kCtlSaveOptionAudioCopy)] = -1;
  // An interleave below 1 is raised to 1, both here and when the slots are read back.
  slots.edit[kCtlSaveOptionInterleave - kDialogEditBase] = std::max(1, state.interleave);
}

void read_save_option_slots(const DialogSlots& slots, SaveDialogState& state) {
  auto get = [&](int id, bool& option) {
    // A disabled box (-1) leaves its option untouched, so a choice that does not apply to this
    // output is not lost.
    const int v = slots.check[check_index(id)];
    if (v >= 0) option = v > 0;
  };
  get(kCtlSaveOptionVideoCopy, state.video_copy);
  get(kCtlSaveOptionNoAudio, state.no_audio);
  get(kCtlSaveOptionLog, state.log_output);
  get(kCtlSaveOptionAudioCopy, state.audio_copy);
  get(kCtlSaveOptionAudioWav, state.audio_wav);
  state.interleave = std::max(1, slots.edit[kCtlSaveOptionInterleave - kDialogEditBase]);
}

std::string audio_description(const WaveFormat& format) {
  // The coding tag is preferred when it is not 0; a tag without a known name is shown as four hex
  // digits.
  std::string name = audio_tag_name(format.coding_tag() ? format.coding_tag() : format.tag);
  if (name.empty()) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "0x%04X", format.tag);
    name = tag;
  }
  char text[160];
  // The rate is split with integers and padded to three decimals: 44100 gives "44.100kHz" and
  // 11025 gives "11.025kHz".
  std::snprintf(text, sizeof text, "%s %u.%03ukHz %uch", name.c_str(), format.rate / 1000, format.rate % 1000,
                static_cast<unsigned>(format.channels));
  return text;
}

std::string video_description(const std::string& codec_name, bool uncompressed, bool copy_not_possible) {
  const std::string name = uncompressed ? string_text(kStrUncompressed) : codec_name;
  if (!copy_not_possible) return name;
  return name + " (" + string_text(kStrCannotRecompress) + ")";
}

bool run_save_dialog(EditSession& edit, SaveDialogState& state) {
  // Unattended runs have nobody to answer a dialog.
  if (message_box_unattended()) return false;
  const DialogTemplate* base = dialog_template(kDlgSaveOption);
  SaveOptionContext context;
  context.kind = state.kind;
  context.has_video = edit_has_video(edit);
  context.has_audio = edit_has_audio(edit);

  DialogSlots slots;
  // Slots are filled before the labels are set, and both before the dialog opens, since it shows
  // them from the start.
  fill_save_option_slots(state, context, slots);
  refresh_lines(edit, state, slots);
  const DialogTemplate area = base ? save_option_template(*base, context) : DialogTemplate{};
  // The handler keeps references to the edit and the state, and the dialog options point at area,
  // slots and handler, so these locals must stay in scope until save_file_dialog returns.
  SaveOptionHandler handler(edit, state, context);

  gui::FileDialogOptions options;
  options.title = state.caption;
  options.filters = state.filter;
  options.initial_path = state.path;
  options.filter_index = filter_index_for(state.filter, state.path);
  options.default_extension = default_extension_of(state.filter);
  // Inverted setting: 0 asks before an existing file is overwritten.
  options.confirm_overwrite = system_settings().overwritecheck == 0;
  // Without the template the plain file dialog is shown. The slots then still hold the values
  // filled in above.
  if (base) {
    options.extra = &area;
    options.extra_slots = &slots;
    options.extra_hook = [&handler](int id, DialogSlots& s) { return handler.command(id, s); };
  }
  const auto chosen = gui::save_file_dialog(options);
  if (!chosen) {
    // The pipeline stores the options also after a cancel: the boxes clicked reached the
    // state through the handler already.
    state.batch_add = false;
    return false;
  }
  // Reads once more to catch what changed without a handled command, such as a typed interleave.
  read_save_option_slots(slots, state);
  state.path = chosen->path;
  return true;
}

OutputCommands::OutputCommands(std::function<EditSession*()> edit) : edit_(std::move(edit)) {}

OutputCommands::~OutputCommands() {
  // The installed hooks capture this, so they must be gone before the object is. With no window
  // set, no hooks of this object are installed.
  if (window_) {
    set_output_ui_hooks({});
    set_save_dialog_hook({});
  }
}

void OutputCommands::set_main_window(gui::MainWindow* window) {
  window_ = window;
  if (!window_) {
    set_output_ui_hooks({});
    set_save_dialog_hook({});
    return;
  }
  // From here on the hooks can call back at any time during an output; those that use the window
  // test window_ first.
  set_save_dialog_hook(run_save_dialog);
  OutputUiHooks hooks;
  hooks.pump_messages = [this] { return pump(); };
  hooks.set_title = [this](const std::string& title) {
    if (window_) window_->window().set_title(title);
  };
  hooks.show_progress = [this](int done, int total) {
    if (window_) window_->show_progress(done, total);
  };
  hooks.lock_ui = [this](bool locked) { lock(locked); };
  hooks.messages = boxed_user_messages();
  hooks.flash_window = [this] {
    if (window_ && window_->window().top_widget()) QApplication::alert(window_->window().top_widget());
  };
  hooks.redisplay = [this] {
    EditSession* session = edit_ ? edit_() : nullptr;
    // The current frame is rendered again before the window is invalidated, so that the repaint
    // has an up-to-date picture.
    if (session && session->is_open()) filter_chain().render_current_frame(*session);
    if (window_) window_->window().invalidate();
  };
  set_output_ui_hooks(std::move(hooks));
}

// Returns true for each id that belongs to the output commands, even when nothing starts, and
// false for ids that others should handle.
bool OutputCommands::handle_command(int id) {
  if (id == kCmdAbortOutput) {
    // Taken by the pump of the running output; without one there is nothing to stop.
    if (running_) abort_asked_ = true;
    return true;
  }
  // Ids below the base give a negative number and fail the range test, as do those from
  // kMaxOutputPlugins upwards.
  const int plugin = id - kOutputPluginCommandBase;
  const bool plugin_command = plugin >= 0 && plugin < kMaxOutputPlugins;
  if (id != kCmdAviOutput && id != kCmdWavOutput && !plugin_command) return false;
  // A second output cannot start inside the first one's message pump, nor one beside the
  // batch window's.
  if (running_ || locked_for_batch_) return true;
  if (plugin_command) {
    EditSession* session = edit_ ? edit_() : nullptr;
    if (!session || !output_plugin_table().entry(plugin)) return true;
    // The plug-in has to be chosen before the run, because SAVE_PLUGIN itself does not say which
    // one.
    choose_output_plugin(session->image(), plugin);
    run(SAVE_PLUGIN);
    return true;
  }
  run(id == kCmdWavOutput ? SAVE_WAV : 0);
  return true;
}

bool OutputCommands::key_down(int virtual_key) {
  // Escape is taken only during an output, so at other times it stays free for other uses.
  if (!running_ || virtual_key != gui::kVkEscape) return false;
  abort_asked_ = true;
  return true;
}

void OutputCommands::run(uint32_t mode) {
  EditSession* session = edit_ ? edit_() : nullptr;
  if (!session || !session->is_open()) return;
  // Must be set before save_output: the output pumps messages, and a command arriving there is
  // refused only because of this flag.
  running_ = true;
  // Starts clean, so that an earlier request cannot stop this output at its first pump.
  abort_asked_ = false;
  install_save_pipeline();
  save_output(*session, mode, program_save_services());
  running_ = false;
  abort_asked_ = false;
}

void OutputCommands::lock_for_batch(bool locked) {
  // A repeated lock is ignored; it would otherwise save the already disabled items as the states
  // to restore.
  if (locked == locked_for_batch_ || !window_) return;
  locked_for_batch_ = locked;
  gui::Menu* menu = window_->menu();
  if (locked) {
    batch_saved_items_.clear();
    if (menu) {
      collect_items(*menu, batch_saved_items_);
      // The list is saved in full before the first item changes, as it is the only record of the
      // earlier states.
      for (const auto& [id, enabled] : batch_saved_items_)
        menu->enable_item(id, id == kCmdBatchOutput || id == kCmdAbortOutput);
    }
    window_->window().set_accept_files(false);
    return;
  }
  if (menu)
    for (const auto& [id, enabled] : batch_saved_items_) menu->enable_item(id, enabled);
  batch_saved_items_.clear();
  window_->window().set_accept_files(true);
}

// Lets a batch count as a running output, which makes the abort command and Escape work and
// refuses new outputs.
void OutputCommands::batch_running(bool on) {
  running_ = on;
  abort_asked_ = false;
}

bool OutputCommands::pump() {
  gui::GuiApplication::process_pending_events();
  // Handling the events above may set the flag. It is read and cleared in one step, so one request
  // is reported once.
  return std::exchange(abort_asked_, false);
}

// Calls must come in pairs, lock then unlock: a second lock would save the disabled items and the
// output's title as the states to restore.
void OutputCommands::lock(bool locked) {
  if (!window_) return;
  gui::Window& window = window_->window();
  gui::Menu* menu = window_->menu();
  if (locked) {
    // Saved before the output changes the title through the set_title hook.
    saved_title_ = window.title();
    saved_items_.clear();
    if (menu) {
      collect_items(*menu, saved_items_);
      // Only the abort stays usable; the popups still open so that it can be reached.
      for (const auto& [id, enabled] : saved_items_) menu->enable_item(id, id == kCmdAbortOutput);
    }
    window.set_accept_files(false);
    return;
  }
  if (menu)
    for (const auto& [id, enabled] : saved_items_) menu->enable_item(id, enabled);
  saved_items_.clear();
  // Inside a batch this lock is nested in lock_for_batch: the items return to their batch states,
  // and file dropping stays off until the batch lock ends.
  window.set_accept_files(!locked_for_batch_);
  window.set_title(saved_title_);
}

}  // namespace zenfir

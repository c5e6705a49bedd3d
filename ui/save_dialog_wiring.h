#pragma once

// The save dialog of the running program (the common save-file dialog with the
// "SAVE_OPTION" area under its file list) and the File-menu output commands: AVI output,
// WAV output and the abort, with the title, the progress bar and the menu lock while an
// output runs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/wave_format.h"
#include "output/save_output.h"
#include "resources/dialog.h"
#include "resources/resource_types.h"

namespace zenfir {

class EditSession;

namespace gui {
class MainWindow;
}

// The three labels of the option area are not in a slot range of their own: the area shows them through
// these text slots (ids 32120..32122), which no control of the template uses.
inline constexpr int kSaveVideoLabelSlot = 20;
inline constexpr int kSaveAudioLabelSlot = 21;
inline constexpr int kSaveInfoLabelSlot = 22;

// What decides which controls can be used.
struct SaveOptionContext {
  int32_t kind = 0;  // output type (0 AVI, 1 WAV, 2 plug-in)
  bool has_video = true;
  bool has_audio = true;
};

// Controls unusable from the start (no picture, no sound, the output type).
std::vector<int> save_option_disabled_controls(const SaveOptionContext& context);

// The option area as shown: the template's controls with the unusable ones disabled and
// the three labels moved to their text slots.
DialogTemplate save_option_template(const DialogTemplate& base, const SaveOptionContext& context);

// The dialog state into the slots (disabled check boxes get -1) and back: a disabled box
// leaves its option as it was, and the interleave interval is at least 1.
void fill_save_option_slots(const SaveDialogState& state, const SaveOptionContext& context, DialogSlots& slots);
void read_save_option_slots(const DialogSlots& slots, SaveDialogState& state);

// "name 44.100kHz 2ch".
std::string audio_description(const WaveFormat& format);
// The video line for a codec: its name, "未圧縮" for none; `copy_not_possible` adds
// " (再圧縮不可)" for a source codec that is not installed.
std::string video_description(const std::string& codec_name, bool uncompressed, bool copy_not_possible);

// The save dialog hook: runs the file dialog with the option area. False when cancelled or
// when nobody can answer a dialog.
bool run_save_dialog(EditSession& edit, SaveDialogState& state);

// The File-menu output commands and the user-interface side of a running output.
class OutputCommands {
 public:
  explicit OutputCommands(std::function<EditSession*()> edit);
  ~OutputCommands();
  OutputCommands(const OutputCommands&) = delete;
  OutputCommands& operator=(const OutputCommands&) = delete;

  // Installs the dialog hook and the output's user-interface hooks on this window.
  void set_main_window(gui::MainWindow* window);
  // 1003, 1062, 1009 and the output plug-ins' 5296 + i; false for other commands.
  bool handle_command(int command_id);
  // A key pressed in the main window; true when it was taken (Esc during an output).
  bool key_down(int virtual_key);
  bool running() const { return running_; }
  // The batch window is open: the main window is locked as during an output, with the
  // batch command left usable, and no output starts from it.
  void lock_for_batch(bool locked);
  bool locked_for_batch() const { return locked_for_batch_; }
  // The batch window writes its list: its outputs run as this window's (their abort
  // included).
  void batch_running(bool on);

 private:
  void run(uint32_t mode);
  void lock(bool locked);
  bool pump();

  std::function<EditSession*()> edit_;
  gui::MainWindow* window_ = nullptr;
  bool running_ = false;
  bool abort_asked_ = false;
  std::string saved_title_;
  std::vector<std::pair<int, bool>> saved_items_;
  bool locked_for_batch_ = false;
  std::vector<std::pair<int, bool>> batch_saved_items_;
};

}  // namespace zenfir

#pragma once

// The save pipeline: turns the selected range of the edit into an AVI or WAV file (or hands
// it to an output plug-in). The filter chain and every plug-in call run on the main thread;
// encoding and writing run on a thread of their own behind a bounded queue, so that
// rendering the next frame overlaps compressing the previous one, while frames, key flags
// and audio reach the file in their order.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "color/color_convert.h"
#include "output/avi_writer.h"
#include "output/decimation.h"
#include "resources/user_messages.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

class EditSession;

// frame_copy_check results.
inline constexpr int kCopyOk = 1;
inline constexpr int kCopyOtherHandler = -1;
inline constexpr int kCopyOtherSize = -2;
inline constexpr int kCopyNotFromKey = -3;
inline constexpr int kCopyDoubleRate = -4;

// The rendered output frame (YC48) of an edit frame; nullopt when it cannot be rendered.
using FrameRenderer = std::function<std::optional<ConstYc48Image>(EditSession&, int frame)>;

// What the save dialog works on and gives back.
struct SaveDialogState {
  int32_t kind = 0;          // output type (0 AVI, 1 WAV, 2 plug-in)
  std::string path;          // proposed, then chosen
  bool video_copy = false;   // video "再圧縮無し"
  bool audio_copy = false;   // audio "再圧縮無し"
  bool no_audio = false;     // "音声無し"
  bool log_output = false;   // "ログ出力"
  bool audio_wav = false;    // "音声をWAV出力"
  int interleave = 1;
  std::string title, comment, rights;
  bool batch_add = false;    // "バッチ登録" was pressed
  std::string info_line;     // " %dx%d  %sfps  %s  -  %s : %s"
  std::string filter;        // file type list ("AviFile (*.avi)\0*.avi\0")
  std::string caption;       // dialog title
};
// Shows the dialog; true for OK. Empty: no user interface (cancel).
using SaveDialogHook = std::function<bool(EditSession&, SaveDialogState&)>;

struct SaveServices {
  FrameRenderer render;                  // empty: the program's filter chain
  // The unfiltered source frame at the edit's size (recompressed frames of a stream copy).
  FrameRenderer source_frame;            // empty: the chain's source hook
  std::function<void(EditSession&, int first, int last, bool video, bool audio)> save_start;
  std::function<void(EditSession&, bool video, bool audio)> save_end;
  std::function<DecimationSettings(EditSession&)> decimation;  // empty: the program's filters
  SaveDialogHook dialog;
  // Registers the job in the batch list; its result is the output's.
  std::function<int(EditSession&)> register_batch;
  // Runs an output plug-in over the range (save mode, writer open mode): 1 success, 0
  // failure. Empty: the plug-in the edit chose (plugin_output_run).
  std::function<int(EditSession&, uint32_t mode, uint32_t open_mode)> run_plugin;
  AviWriterOptions writer_options;
  // Kernels, pool and YUY2 limit of the output conversion; its form follows the output
  // colour selection.
  ColorContext color;
  bool skip_dialog = false;       // command-line output: the stored settings, the name as given
  bool batch_job = false;         // a job of the batch list: an output plug-in is told so (0x4)
  bool console_progress = false;  // progress lines on standard error (unattended runs)
  bool show_data_rate = false;    // "セーブ中にデータレートを表示"
  int display_base = -1;          // frame-number base of messages; -1: the setting "startframe"
  int queue_depth = 4;            // frames between rendering and writing
  // With the program's chain (render empty): frames the chain leaves unchanged are made from
  // the source's decoded bitmap directly (the same bytes, without the YC48 round trip).
  bool source_pass_through = true;
  // The recompress question and the failures (not told with SAVE_SILENT); empty: nothing
  // is shown and the question takes Cancel.
  UserMessages messages;
};

// The program's services (the chain, its filters, the dialog hook set by the user interface).
SaveServices& program_save_services();
void set_save_dialog_hook(SaveDialogHook hook);

enum class OutputFailure {
  none,
  nothing_to_write,   // no open edit, no frames, or no stream left to write
  cancelled,          // the save dialog or the recompress question was cancelled
  no_file_name,
  codec_missing,      // the chosen codec is not available (told by the codec table)
  replaces_source,    // the output, its log or its WAV would replace a file being edited
  not_registered,     // the batch list refused the job
  not_created,        // the file cannot be created (1002)
  video_compression,  // the video encoder failed
  audio_compression,  // the audio converter failed
  write_failed,
  plugin_failed,
  aborted,            // stopped by the user
};

struct OutputResult {
  OutputFailure failure = OutputFailure::none;
  // The failure as it was told (also kept with SAVE_SILENT, when nothing is told).
  std::optional<UserMessage> message;
  int code = 1;  // what save_output returns
  bool done() const { return failure == OutputFailure::none; }
};

// mode: SAVE_* bits. The failures are told through the services' reporter at the moment
// they happen, before the progress display ends and the window is unlocked.
OutputResult run_output(EditSession& edit, uint32_t mode, const SaveServices& services = program_save_services());
// 1 when the output (and the audio WAV after it) completed, else 0; a batch registration
// gives the batch list's result.
int save_output(EditSession& edit, uint32_t mode, const SaveServices& services = program_save_services());

// Whether edit frame `frame` can be stream-copied (kCopyOk) or why not.
int frame_copy_check(EditSession& edit, int frame, int range_start);

// True when `candidate` names the same file as `existing` (device and inode), or, when
// either does not exist yet, the same absolute path.
bool same_file(const std::filesystem::path& candidate, const std::filesystem::path& existing);
// The source slot whose file the output would replace, or -1.
int source_file_conflict(const EditSession& edit, const std::filesystem::path& output);

// The interleave step in frames: min(max(1, interval), rate × 10 / scale), at least 1.
int audio_step_frames(int interleave, uint32_t scale, uint32_t rate);

// The text of the file information box (command 1006); empty without an open edit.
std::string file_information_text(const EditSession& edit);

// Wires the volume-maximize scan to the output's progress and abort check and the frame
// audio and output services to the plug-in table, and gives the program's services the
// current "yuy2limit" setting.
void install_save_pipeline();

}  // namespace zenfir

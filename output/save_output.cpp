/*
 * Carries out one output of the edit, from the command's mode flags to a closed AVI or WAV file or
 * a finished plug-in run. run_output() fixes the output type and the range, fills the session's
 * writer record, lets the dialog change the settings, and has the plan_ functions reduce them to a
 * StreamPlan that the writing code follows. The order matters, because the dialog and the planning
 * both read the writer record that start_writer_format() fills. FrameLoop then feeds audio and
 * video to the write stage, while scope objects pair the filters' save start and end and lock the
 * window. The rest compares output paths with the source files, describes the open file as text
 * and connects the pipeline to the program.
 */
#include "output/save_output.h"
#include "platform/program_instance.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "edit/audio_converter_image.h"
#include "audio/audio_filters.h"
#include "audio/frame_audio.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/frame_flags.h"
#include "edit/frame_ref.h"
#include "filter/chain.h"
#include "input/source_reader.h"
#include "output/awake_inhibitor.h"
#include "output/save_output_codecs.h"
#include "output/file_name_template.h"
#include "output/finish_sound.h"
#include "output/info_chunk.h"
#include "output/output_frame.h"
#include "output/output_plugins.h"
#include "output/output_service.h"
#include "output/output_progress.h"
#include "output/save_output_stage.h"
#include "color/color_selection.h"
#include "output/source_pass_through.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

constexpr uint32_t kFourccYuy2Code = 0x32595559;  // "YUY2"
// The most audio one interleave step may hold: ten seconds of 192 kHz, 32 channels with
// room to spare. A larger step comes from timing fields a damaged file made up.
constexpr int64_t kMaxAudioStepBytes = int64_t{1} << 28;
// A loop result beside the writer's own (1, 0, -1 .. -3): memory ran out.
constexpr int kResultOutOfMemory = -100;

// The settings records of the session, read and written as their stored bytes.
void store_video_settings(EditSessionImage& s, const VideoCompressorImage& c) {
  compressor_image_to_bytes(c, std::span<uint8_t, kVideoCompressorImageSize>(s.video_compression, kVideoCompressorImageSize));
}
AudioConverterImage audio_settings(const EditSessionImage& s) {
  return converter_image_from_bytes({reinterpret_cast<const std::byte*>(s.audio_compression), kAudioConverterImageSize});
}
void store_audio_settings(EditSessionImage& s, const AudioConverterImage& a) {
  const std::vector<std::byte> bytes = converter_image_to_bytes(a);
  std::memcpy(s.audio_compression, bytes.data(), std::min(bytes.size(), kAudioConverterImageSize));
}
VideoCompressorImage writer_compressor(const AVI_WRITER& w) {
  return compressor_image_from_bytes({w.decoder, sizeof w.decoder});
}
void set_writer_compressor(AVI_WRITER& w, const VideoCompressorImage& c) {
  compressor_image_to_bytes(c, std::span<uint8_t, kVideoCompressorImageSize>(w.decoder, kVideoCompressorImageSize));
}
VideoCompressorImage slot_settings(const EditSessionImage& s, int index) {
  return compressor_image_from_bytes({s.compression_slots[index], kVideoCompressorImageSize});
}

// A negative base in the services defers to the startframe setting. The result is added to
// zero-based positions shown to the user or written to the log.
int display_base(const SaveServices& services) {
  return services.display_base >= 0 ? services.display_base : system_settings().startframe;
}


// The stored video codec of a reader: the compression of its source format, else the
// stream's handler.
uint32_t stored_video_codec(const SourceReaderImage& r) {
  // The header is copied out only when the stored size covers a whole BITMAPINFOHEADER and stays
  // within the format limit; a size outside that range comes from no usable format, so the stream
  // header decides.
  if (r.source_video_format_size >= sizeof(BITMAPINFOHEADER) && r.source_video_format_size <= kMaxSourceFormatSize) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, r.source_video_format, sizeof h);
    return handler_code(h.biCompression);
  }
  return handler_code(r.video_stream.fccHandler);
}

// The state bit alone is not enough: a format with zero channels or a zero sampling rate counts as
// no audio, which keeps such a stream out of the plan.
bool has_audio(const EditSession& edit) {
  const auto& m = edit.image().media;
  return (m.state & kReaderAudio) && m.wave.nChannels > 0 && m.wave.nSamplesPerSec > 0;
}
bool has_video(const EditSession& edit) { return (edit.image().media.state & kReaderVideo) != 0; }

// Takes the loop's codes as well as the writer's. Anything not named here, such as 0 for a frame
// that could not be made, gets the general write message.
int message_for_write_result(int result) {
  if (result == kResultOutOfMemory) return kStrOutOfMemory;
  if (result == -3) return kStrVideoCompressionFailed;
  if (result == -2) return kStrAudioCompressionFailed;
  return kStrWriteFailed;
}

std::optional<ConstYc48Image> chain_render(EditSession& edit, int frame) {
  // A chain that reports success without an image counts as a failure too, so callers have one
  // case to test.
  FILTER_FRAME_INFO record{};
  if (!filter_chain().run_chain(edit, frame, record) || !record.image) return std::nullopt;
  return ConstYc48Image(record.image, record.line_bytes, record.width, record.height);
}

std::optional<ConstYc48Image> chain_source(EditSession& edit, int frame) {
  FilterChain& chain = filter_chain();
  // Takes the picture from the chain's source hook without running the filters. FrameLoop uses it
  // to recompress frames of a stream copy, where filtered pictures would not match the copied ones
  // around them.
  if (!chain.hooks().source_image) return std::nullopt;
  const void* image = chain.hooks().source_image(edit, frame, 0);
  if (!image) return std::nullopt;
  return ConstYc48Image(static_cast<const YC48_PIXEL*>(image), chain.geometry().line_bytes(), edit.image().width,
                        edit.image().height);
}


struct LogFile {
  std::FILE* file = nullptr;
  ~LogFile() {
    if (file) std::fclose(file);
  }
};

// Filters' save start / end always pair, whatever way the output ends.
struct SaveBracket {
  const SaveServices& services;
  EditSession& edit;
  bool video, audio;
  bool started = false;
  void start(int first, int last) {
    // A hook in the services replaces the chain's own call. The mark is set after the call
    // returns, so a start that throws gets no matching end.
    if (services.save_start) services.save_start(edit, first, last, video, audio);
    else filter_chain().save_start(edit, first, last, video, audio);
    started = true;
  }
  ~SaveBracket() {
    if (!started) return;
    if (services.save_end) services.save_end(edit, video, audio);
    else filter_chain().save_end(edit, video, audio);
  }
};

struct UiLock {
  UiLock() {
    if (output_ui_hooks().lock_ui) output_ui_hooks().lock_ui(true);
  }
  ~UiLock() {
    // The order is hide the bar, unlock, then redisplay. Being a destructor, it also runs when the
    // output returns early or an exception passes through.
    OutputUiHooks& h = output_ui_hooks();
    if (h.show_progress) h.show_progress(0, 0);
    if (h.lock_ui) h.lock_ui(false);
    if (h.redisplay) h.redisplay();
  }
};

std::string rate_text(uint32_t rate, uint32_t scale) {
  if (scale == 0) return "0.000";
  char text[32];
  // Three decimals, cut and not rounded: 30000/1001 leaves a remainder of 971, which gives 29.970.
  // The product is 64 bits wide because a large remainder times 1000 would overflow 32.
  std::snprintf(text, sizeof text, "%u.%03u", rate / scale, static_cast<unsigned>(uint64_t{rate % scale} * 1000 / scale));
  return text;
}

std::string duration_text(int64_t seconds) {
  char text[48];
  // 75 seconds read "1:15" and 3725 seconds "1:02:05".
  if (seconds < 3600)
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

int deinterlace_name_id(int mode) {
  static constexpr int ids[] = {12, 17, 18, 19, 22, 21};
  // 0 tells info_line() that the mode has no fixed string, so its name has to come from the filter
  // table.
  return mode >= 0 && mode < 6 ? ids[mode] : 0;
}

std::string info_line(EditSession& edit, const SaveDialogState& state, int width, int height, int decimation_mode) {
  const auto& m = edit.image().media;
  uint32_t scale = m.video_stream.dwScale, rate = m.video_stream.dwRate;
  int w = width, h = height;
  int mode_id = 12;
  std::string mode_name;
  // A stream copy keeps the stored size and rate and runs no filters, so the decimated rate and
  // the selected deinterlacing are looked up just for encoded video.
  if (state.video_copy) {
    w = m.width;
    h = m.height;
  } else {
    adjust_output_rate(decimation_mode, scale, rate);
    int selected = 0;
    if (const FilterRecord* d = filter_table().deinterlace_filter()) selected = FilterTable::selected_item(*d);
    mode_id = deinterlace_name_id(selected);
    if (mode_id == 0) {
      if (FilterRecord* mode = filter_table().deinterlace_mode(selected)) mode_name = FilterTable::name(*mode);
    }
  }
  if (mode_id) mode_name = string_text(mode_id);
  const int frames = edit.image().select_end - edit.image().select_start + 1;
  // Both the frame count and the rate are those before any decimation, so the length holds for
  // either case: 300 frames at 30000/1001 are 10.01 seconds, shown as 10.
  const int64_t seconds = m.video_stream.dwRate ? int64_t{frames} * m.video_stream.dwScale / m.video_stream.dwRate : 0;
  char text[512];
  std::snprintf(text, sizeof text, " %dx%d  %sfps  %s  -  %s : %s", w, h, rate_text(rate, scale).c_str(),
                duration_text(seconds).c_str(), string_text(kStrDeinterlace).c_str(), mode_name.c_str());
  return text;
}

std::vector<uint8_t> build_info(const EditSession& edit) {
  // Empty texts add nothing, so the result stays empty when none is set and the writer is then
  // opened with a null pointer.
  std::vector<uint8_t> info;
  if (!edit.info_title().empty()) info_append(info, kInfoTitle, edit.info_title());
  if (!edit.info_comment().empty()) info_append(info, kInfoComment, edit.info_comment());
  if (!edit.info_rights().empty()) info_append(info, kInfoCopyright, edit.info_rights());
  return info;
}

// The output, its log and its audio sibling must not replace a file being edited.
bool output_replaces_source(const EditSession& edit, const std::string& path, bool log, bool wav) {
  // source_file_conflict() returns the index of the file it hit, so 0 is a conflict as well and
  // the test has to be >= 0.
  if (source_file_conflict(edit, path) >= 0) return true;
  if (log && source_file_conflict(edit, path_replace_extension(path, ".txt")) >= 0) return true;
  if (wav && source_file_conflict(edit, path_replace_extension(path, ".wav")) >= 0) return true;
  return false;
}

}  // namespace

// --- identity of files ---

bool same_file(const std::filesystem::path& candidate, const std::filesystem::path& existing) {
  // When both files exist, device and inode decide, which also finds the same file behind a link
  // or another spelling of its path. An output that does not exist yet is compared by its resolved
  // path instead.
  struct stat a {}, b {};
  if (::stat(candidate.c_str(), &a) == 0 && ::stat(existing.c_str(), &b) == 0)
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  std::error_code ec;
  const auto x = std::filesystem::weakly_canonical(candidate, ec);
  const auto y = std::filesystem::weakly_canonical(existing, ec);
  return !x.empty() && x == y;
}

int source_file_conflict(const EditSession& edit, const std::filesystem::path& output) {
  // An empty output name matches nothing, and unused source slots, which have empty paths, are
  // skipped.
  if (output.empty()) return -1;
  for (int i = 0; i < kMaxSourceFiles; ++i) {
    const std::string_view path = edit.source_path(i);
    if (!path.empty() && same_file(output, std::filesystem::path(std::string(path)))) return i;
  }
  return -1;
}

int audio_step_frames(int interleave, uint32_t scale, uint32_t rate) {
  // Limits a step to ten seconds of frames, so that a huge interleave value cannot demand a huge
  // audio buffer. At 30000/1001 the limit is 299 frames: an interleave of 500 becomes 299, one of
  // 0 becomes 1. A scale or rate of zero also ends at 1.
  const int64_t ten_seconds = scale ? int64_t{rate} * 10 / scale : 1;
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(std::max(1, interleave), ten_seconds)));
}

// The tests run from the whole stream to the single frame, and the first that fails gives the
// reason shown to the user. Codec, size and double rate come before the key frame search, as that
// search walks back through the range.
int frame_copy_check(EditSession& edit, int frame, int range_start) {
  const auto ref = frame >= 0 && frame < edit.frame_count() ? decode_frame_ref(edit.columns().video_ref[frame])
                                                            : std::nullopt;
  if (!ref) return kCopyOtherHandler;
  SourceReaderHandle* reader = edit.source_reader(ref->file_index);
  if (!reader) return kCopyOtherHandler;
  const SourceReaderImage& image = reader->image();
  const SourceReaderImage& media = edit.image().media;
  if (stored_video_codec(image) != stored_video_codec(media)) return kCopyOtherHandler;
  if (image.width != media.width || image.height != media.height) return kCopyOtherSize;
  if (image.state & kReaderDoubleRate) return kCopyDoubleRate;
  if (ref->source_frame < 0) return kCopyNotFromKey;
  if (source_is_keyframe(*reader, ref->source_frame)) return kCopyOk;
  // Consecutive source frames of the same file, back to a key frame, inside the range.
  int expected = ref->source_frame - 1;
  // A delta frame can be copied when its chain back to a key frame is copied with it. With key
  // frame 100, source frame 105 passes if the range holds 100 to 105 in sequence; if the range
  // begins at 103, the walk ends there without a key frame. A cut, a repeated frame or a change of
  // file breaks the chain too.
  for (int g = frame - 1; g >= range_start && g >= 0 && expected >= 0; --g, --expected) {
    const auto before = decode_frame_ref(edit.columns().video_ref[g]);
    if (!before || before->file_index != ref->file_index || before->source_frame != expected) return kCopyNotFromKey;
    if (source_is_keyframe(*reader, expected)) return kCopyOk;
  }
  return kCopyNotFromKey;
}

namespace {

int recompress_reason(int check) {
  switch (check) {
    case kCopyOtherHandler: return kStrReasonFormat;
    case kCopyOtherSize: return kStrReasonSize;
    case kCopyDoubleRate: return kStrReasonDoubleRate;
    default: return kStrReasonNotFromKey;
  }
}

// Title and console progress while writing.
struct ProgressShow {
  const SaveServices& services;
  std::unique_ptr<ConsoleProgress> console;
  explicit ProgressShow(const SaveServices& s) : services(s) {
    if (s.console_progress) console = std::make_unique<ConsoleProgress>(ConsoleProgress::stderr_is_terminal());
  }
  // Console and title keep separate one-second limits, so the console is served before the title's
  // test can return. force passes both limits, for the first and the last state.
  void update(bool force = false) {
    OutputProgress& p = output_progress();
    const OutputUiHooks& h = output_ui_hooks();
    if (console) console->update(p, force);
    if (!force && !p.title_due()) return;
    if (h.set_title) h.set_title(p.text());
    if (h.show_progress) h.show_progress(std::max(0, p.done() + 1), p.total());
  }
  void finish(bool completed) {
    if (console) console->finish(output_progress(), completed);
  }
  // Closes the console line when the loop is left without a finish, for example by an exception.
  // After a normal finish this call does nothing.
  ~ProgressShow() { finish(false); }
};

int run_dialog_step(EditSession& edit, uint32_t& mode, const SaveServices& services, int width, int height,
                    int decimation_mode) {
  EditSessionImage& s = edit.image();
  const SystemSettings& settings = system_settings();
  const int base = display_base(services);
  const TemplateFields fields = template_fields(edit, width, height, base);
  // The name made from the template is stored before the dialog opens, so it stays in the edit
  // even if the dialog is cancelled.
  if (auto name = default_output_name(settings.defaultsavefile, edit.output_path(), fields)) edit.set_output_path(*name);

  VideoCompressorImage video = writer_compressor(s.writer);
  AudioConverterImage audio = audio_settings(s);
  SaveDialogState state;
  state.kind = s.output_kind;
  state.video_copy = (video.flags & kCompressorNoRecompression) != 0;
  state.audio_copy = (audio.flags & kConverterNoRecompression) != 0;
  state.no_audio = (audio.flags & kConverterNoAudio) != 0;
  state.log_output = (s.session_flags & kSessionLogOutput) != 0;
  state.audio_wav = (s.session_flags & kSessionAudioAsWav) != 0;
  state.interleave = audio.interleave_frames;
  state.title = std::string(edit.info_title());
  state.comment = std::string(edit.info_comment());
  state.rights = std::string(edit.info_rights());
  std::string path(edit.output_path());
  if (s.output_kind == kOutputWav) {
    // A WAV file has nothing but audio, so both choices are cleared for the dialog. They go
    // through the write-back below like the user's own.
    state.no_audio = false;
    state.audio_wav = false;
    if (!path_filename(path).empty()) path = path_replace_extension(path, ".wav");
    // The length is given because the text contains NULs; without it the string would end after
    // the description. 16 + 1 + 5 + 1 makes 23.
    state.filter = std::string("WaveFile (*.wav)\0*.wav\0", 23);
    state.caption = string_text(kStrWavOutput);
  } else if (s.output_kind == kOutputPlugin) {
    state.video_copy = false;
    state.audio_copy = false;
    const std::string chosen = PluginOutputBlock(s).name();
    state.filter = output_plugin_table().file_filter(chosen);
    const std::string extension = first_filter_extension(state.filter);
    // The extension follows the first pattern of the chosen plug-in's list; a list without a
    // usable extension leaves the path alone.
    if (!path_filename(path).empty() && !extension.empty()) path = path_replace_extension(path, extension);
    state.caption = chosen;
  } else {
    if (!path_filename(path).empty()) path = path_replace_extension(path, ".avi");
    state.filter = std::string("AviFile (*.avi)\0*.avi\0", 22);
    state.caption = string_text(kStrAviOutput);
  }
  state.path = path;
  state.info_line = info_line(edit, state, width, height, decimation_mode);

  // Without a dialog hook the step counts as cancelled, so an unattended caller has to set
  // skip_dialog or a silent mode.
  const bool ok = services.dialog && services.dialog(edit, state);
  // Written back whether or not the dialog was cancelled.
  video = writer_compressor(s.writer);
  video.flags = state.video_copy ? video.flags | kCompressorNoRecompression : video.flags & ~kCompressorNoRecompression;
  set_writer_compressor(s.writer, video);
  store_video_settings(s, video);
  // Read again from the writer record, not from the copy made before the dialog: the dialog is
  // handed the session and can change the codec there, and the old copy would undo that.
  audio = converter_image_from_bytes({reinterpret_cast<const std::byte*>(s.writer.converter), kAudioConverterImageSize});
  auto set_bit = [](uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; };
  set_bit(audio.flags, kConverterNoRecompression, state.audio_copy);
  set_bit(audio.flags, kConverterNoAudio, state.no_audio);
  audio.interleave_frames = state.interleave;
  store_audio_settings(s, audio);
  // plan_streams() reads the writer's converter, so it has to receive the same settings as the
  // session.
  std::memcpy(s.writer.converter, s.audio_compression, kAudioConverterImageSize);
  set_bit(s.session_flags, kSessionLogOutput, state.log_output);
  set_bit(s.session_flags, kSessionAudioAsWav, state.audio_wav);
  edit.set_info_title(state.title);
  edit.set_info_comment(state.comment);
  edit.set_info_rights(state.rights);
  // The caller's mode is changed through the reference; run_output() then registers the job
  // instead of writing the file.
  if (state.batch_add) mode |= SAVE_BATCH_ADD;
  if (!ok) return 0;
  edit.set_output_path(state.path);
  return 1;
}

}  // namespace

namespace {

// A failure told at once (unless the run is silent): the progress display and the
// window's unlock that follow it must come after the box, as the user has always seen.
OutputResult failed(uint32_t mode, const SaveServices& services, OutputFailure failure, int id,
                    MessageStyle style = MessageStyle::ok | MessageStyle::icon_stop) {
  OutputResult result{failure, user_message(id, style), 0};
  // The message is told here and also returned, so a caller that gets a result from a run that was
  // not silent must not show it a second time.
  if (!(mode & SAVE_SILENT)) services.messages.tell(*result.message);
  return result;
}
// Ends the output without a message of its own: for cancels and aborts, and for cases the caller
// tells from the failure value.
OutputResult given_up(OutputFailure failure) { return {failure, std::nullopt, 0}; }
// The planning steps return this as well, where it means that they may go on to the next step.
OutputResult written() { return {}; }

OutputFailure failure_for_write_result(int result) {
  // Running out of memory has its own message but no failure value of its own here; it counts as a
  // failed write.
  if (result == -3) return OutputFailure::video_compression;
  if (result == -2) return OutputFailure::audio_compression;
  return OutputFailure::write_failed;
}

struct FrameRange {
  int first = 0;
  int last = 0;
};

// How the streams of one output are written, as its settings and the edit decide.
struct StreamPlan {
  // Begins with video and gains or loses bits as the planning goes on; plan_file_type() takes
  // video away again for a WAV file or an edit without a picture.
  uint32_t open_mode = OPEN_VIDEO;
  int width = 0, height = 0;
  bool video_copy = false;
  bool audio_copy = false;
  bool log_wanted = false;  // the frame log beside the file
  bool wav_after = false;   // the audio as a WAV file after the AVI
  // True for video that is not a stream copy. It decides whether the frame rate is adjusted and
  // what the filters' save start and end are told.
  bool video_encoded = false;
  bool filter_audio = false;
};

// The output type the command asks for; a silent run and the audio sibling keep the
// edit's.
void choose_output_kind(EditSessionImage& s, uint32_t mode) {
  // The WAV flag wins over the plug-in flag. Both also apply to a silent run; what such a run
  // leaves alone is the type when neither flag is given.
  if (mode & SAVE_WAV) s.output_kind = kOutputWav;
  else if (mode & SAVE_PLUGIN) s.output_kind = kOutputPlugin;
  else if (!(mode & (SAVE_SILENT | SAVE_AUDIO_WAV))) s.output_kind = kOutputAvi;
}

// The selection inside the frame table, stored back.
FrameRange clamp_selection(EditSession& edit) {
  EditSessionImage& s = edit.image();
  // With 100 frames, 50 to 200 becomes 50 to 99 and 80 to 20 becomes 80 to 80. There must be at
  // least one frame, or the bounds given to std::clamp would be reversed; run_output() checks that
  // first.
  const int first = std::clamp(s.select_start, 0, edit.frame_count() - 1);
  const int last = std::clamp(s.select_end, first, edit.frame_count() - 1);
  s.select_start = first;
  s.select_end = last;
  return {first, last};
}

// The writer starts as the edit's format with the filtered frame's size.
void start_writer_format(EditSession& edit, const SaveServices& services, const FrameRenderer& render, int first,
                         StreamPlan& plan) {
  EditSessionImage& s = edit.image();
  // Copies the whole record, including stream rates, wave format and sizes. The compressor and
  // converter settings have to be laid over it afterwards, since this assignment would replace
  // them.
  s.writer = s.media;
  plan.width = s.media.width;
  plan.height = s.media.height;
  // A chain that leaves the first frame alone hands it on at the edit's size: no need to
  // render it just to learn that.
  const bool first_unchanged =
      services.source_pass_through && !services.render && filter_chain().leaves_source_unchanged(edit, first);
  if (first_unchanged && has_video(edit)) {
    plan.width = s.width;
    plan.height = s.height;
  } else if (has_video(edit)) {
    // Filters may resize the picture, so the first frame is rendered to learn its size. If that
    // fails, the size of the edit's format stays.
    if (auto frame = render(edit, first)) {
      plan.width = frame->width;
      plan.height = frame->height;
    }
  }
  s.writer.width = plan.width;
  s.writer.height = plan.height;
  std::memcpy(s.writer.decoder, s.video_compression, kVideoCompressorSize);
  std::memcpy(s.writer.converter, s.audio_compression, kAudioConverterSize);
}

// The first frame of the range that cannot be stream-copied, with the reason.
std::optional<std::pair<int, int>> first_uncopyable_frame(EditSession& edit, FrameRange range) {
  for (int f = range.first; f <= range.last; ++f) {
    const int check = frame_copy_check(edit, f, range.first);
    if (check != kCopyOk) return std::pair{f, check};
  }
  return std::nullopt;
}

// A stream copy at the edit's size. Frames that cannot be copied are recompressed with the
// source's codec once the user agreed.
OutputResult plan_video_copy(EditSession& edit, uint32_t mode, const SaveServices& services, FrameRange range,
                             VideoCompressorImage& compressor, StreamPlan& plan) {
  EditSessionImage& s = edit.image();
  // Stored chunks have the size of the edit's format, so the filtered size found by
  // start_writer_format() is taken back.
  s.writer.width = s.media.width;
  s.writer.height = s.media.height;
  plan.width = s.media.width;
  plan.height = s.media.height;
  plan.open_mode |= OPEN_COPY_VIDEO;
  const auto uncopyable = first_uncopyable_frame(edit, range);
  if (!uncopyable) return written();
  // A silent run asks nothing and takes the recompression as agreed.
  if (!(mode & SAVE_SILENT)) {
    const auto [frame, reason] = *uncopyable;
    const std::string why = string_text(recompress_reason(reason));
    const UserMessage question = user_message(kStrRecompress, MessageStyle::ok_cancel | MessageStyle::icon_question,
                                              frame + display_base(services), why.c_str());
    if (services.messages.ask(question) != kIdOk) return given_up(OutputFailure::cancelled);
  }
  const uint32_t codec = stored_video_codec(s.media);
  // With OPEN_RECOMPRESS set, copy_video() checks each frame again and encodes those that fail.
  // Their codec has to be the source's, because copied and recompressed chunks share one stream.
  if (codec == 0 || save_codecs::can_compress(codec)) {
    if (!save_codecs::same_codec(compressor.fourcc, codec)) save_codecs::select(compressor, codec);
    compressor.flags |= kCompressorNoRecompression;
    set_writer_compressor(s.writer, compressor);
    plan.open_mode |= OPEN_RECOMPRESS;
  }
  return written();
}

// The video stream: copied or encoded, and the bitmap the encoder is handed.
OutputResult plan_video(EditSession& edit, uint32_t mode, const SaveServices& services, FrameRange range,
                        VideoCompressorImage& compressor, StreamPlan& plan) {
  EditSessionImage& s = edit.image();
  // A plug-in output does not take the stream copy path, whatever the stored flag says.
  plan.video_copy = (compressor.flags & kCompressorNoRecompression) && s.output_kind != kOutputPlugin;
  if (plan.video_copy) {
    const OutputResult copy = plan_video_copy(edit, mode, services, range, compressor, plan);
    if (!copy.done()) return copy;
  } else {
    // A code of 0 means that no codec is chosen; the file is then opened without OPEN_COMPRESS.
    if (compressor.fourcc != 0) {
      // A code that names no usable codec warns (through the codec table's reporter)
      // instead of writing raw frames silently.
      if (!save_codecs::available(compressor)) return given_up(OutputFailure::codec_missing);
      plan.open_mode |= OPEN_COMPRESS;
    }
    // Slot 0 takes the settings of this output, since FrameLoop starts at index 0 and reads the
    // slot again when a later frame returns to it.
    compressor_image_to_bytes(compressor, std::span<uint8_t, kVideoCompressorImageSize>(s.compression_slots[0], kVideoCompressorImageSize));
  }
  // A pure stream copy hands no picture to an encoder, so its writer keeps the bitmap of the
  // edit's format.
  if (!plan.video_copy || (plan.open_mode & OPEN_RECOMPRESS))
    save_codecs::output_bitmap(compressor.fourcc, s.writer.bitmap, plan.width, plan.height);
  return written();
}

// The audio stream: none, copied or converted; the audio sibling of an AVI takes the
// edit's audio as it is, with the copy choice of the edit's settings.
void plan_audio(EditSession& edit, uint32_t mode, AudioConverterImage& converter, StreamPlan& plan) {
  EditSessionImage& s = edit.image();
  // This comes before the audio sibling's test on purpose: an AVI written without audio can still
  // have its audio in the WAV file, because the sibling sets the bit again.
  if (converter.flags & kConverterNoAudio) plan.open_mode &= ~OPEN_AUDIO;
  if (mode & SAVE_AUDIO_WAV) {
    if (has_audio(edit)) plan.open_mode |= OPEN_AUDIO;
    // The audio compression chosen for the AVI must not carry over to the WAV file, so the
    // converter is emptied and just the copy choice is brought back.
    std::memset(s.writer.converter, 0, kAudioConverterSize);
    converter = AudioConverterImage{};
    converter.flags = converter_image_from_bytes({reinterpret_cast<const std::byte*>(s.audio_compression), kAudioConverterImageSize}).flags &
                      kConverterNoRecompression;
  }
  plan.audio_copy = (converter.flags & kConverterNoRecompression) != 0;
  // Copying wins over a chosen conversion; the two bits are not set together.
  if (plan.audio_copy) plan.open_mode |= OPEN_COPY_AUDIO;
  else if (converter.flags & kConverterCompressionChosen) plan.open_mode |= OPEN_CONVERT_AUDIO;
}

// The file type's streams and what is left of them without video.
void plan_file_type(const EditSession& edit, StreamPlan& plan) {
  if (edit.image().output_kind == kOutputWav) {
    plan.open_mode |= OPEN_WAV;
    plan.open_mode &= ~OPEN_VIDEO;
  }
  // The codec bits go along with the video bit, so that no encoder is asked for where there is no
  // picture.
  if (!has_video(edit)) plan.open_mode &= ~(OPEN_VIDEO | OPEN_COMPRESS | OPEN_COPY_VIDEO | OPEN_RECOMPRESS);
}

// The streams of the output as the edit's settings (and the mode) have them.
OutputResult plan_streams(EditSession& edit, uint32_t mode, const SaveServices& services, FrameRange range,
                          StreamPlan& plan) {
  EditSessionImage& s = edit.image();
  VideoCompressorImage compressor = writer_compressor(s.writer);
  AudioConverterImage converter =
      converter_image_from_bytes({reinterpret_cast<const std::byte*>(s.writer.converter), kAudioConverterImageSize});
  // Set before plan_audio(), which may take it away again.
  if (has_audio(edit)) plan.open_mode |= OPEN_AUDIO;
  const OutputResult video = plan_video(edit, mode, services, range, compressor, plan);
  if (!video.done()) return video;
  plan_audio(edit, mode, converter, plan);
  plan_file_type(edit, plan);
  // Reached for example by a WAV output of an edit without audio, which has lost its video bit and
  // gained no audio bit.
  if (!(plan.open_mode & (OPEN_VIDEO | OPEN_AUDIO))) return given_up(OutputFailure::nothing_to_write);
  plan.log_wanted = (s.session_flags & kSessionLogOutput) && (plan.open_mode & OPEN_VIDEO);
  // The sibling run carries SAVE_AUDIO_WAV, so it cannot plan another sibling.
  plan.wav_after = (s.session_flags & kSessionAudioAsWav) && !(mode & SAVE_AUDIO_WAV) && s.output_kind == kOutputAvi;
  plan.video_encoded = (plan.open_mode & OPEN_VIDEO) && !(plan.open_mode & OPEN_COPY_VIDEO);
  plan.filter_audio = (plan.open_mode & OPEN_AUDIO) && !(plan.open_mode & OPEN_COPY_AUDIO);
  return written();
}

// An output plug-in writes the range itself.
OutputResult run_plugin_output(EditSession& edit, uint32_t mode, const SaveServices& services, FrameRange range,
                               const StreamPlan& plan) {
  EditSessionImage& s = edit.image();
  AwakeInhibitor awake;
  UiLock lock;
  int result = 0;
  {
    // The inner scope ends the filters' save before the window is unlocked and redisplayed.
    SaveBracket bracket{services, edit, plan.video_encoded, plan.filter_audio};
    bracket.start(range.first, range.last);
    progress_begin(0, 0, string_text(kStrSaving));
    s.session_flags |= kSessionBusy;
    if (services.run_plugin) {
      result = services.run_plugin(edit, mode, plan.open_mode);
    } else {
      PluginRunOptions options;
      options.open_mode = plan.open_mode;
      options.batch = services.batch_job;
      options.services = &services;
      result = plugin_output_run(edit, options);
    }
    s.session_flags &= ~kSessionBusy;
  }
  // A zero result is told as a plug-in failure only if the user did not abort; after an abort no
  // box follows.
  if (!result) {
    if (!output_aborted()) return failed(mode, services, OutputFailure::plugin_failed, kStrPluginOutputFailed);
    return given_up(OutputFailure::aborted);
  }
  // A plug-in may report success although the abort was confirmed; the run still counts as
  // aborted.
  return output_aborted() ? given_up(OutputFailure::aborted) : written();
}

// The frames of the range into the open writer, each step of the loop in its order:
// the abort check, the audio piece, the video frame, the progress.
class FrameLoop {
 public:
  // Services, renderer, plan and writer are kept as references and have to outlive the loop.
  // Uncompressed audio goes to the stage in pieces of one second, 192000 bytes for 48 kHz 16-bit
  // stereo, but at least one block. The read buffer for stored chunks holds a whole bitmap or 1
  // MiB, whichever is larger.
  FrameLoop(EditSession& edit, const SaveServices& services, const FrameRenderer& render,
            const DecimationSettings& decimation_settings, FrameRange range, const StreamPlan& plan, AviWriter& writer,
            std::FILE* log)
      : edit_(edit),
        s_(edit.image()),
        services_(services),
        render_(render),
        range_(range),
        plan_(plan),
        decimation_(edit, decimation_settings),
        stage_(writer, s_.writer, static_cast<std::size_t>(std::max(1, services.queue_depth)), log),
        log_(log),
        step_(audio_step_frames(audio_settings(s_).interleave_frames, s_.media.video_stream.dwScale,
                                s_.media.video_stream.dwRate)),
        pcm_piece_(std::max<uint32_t>(s_.media.wave.nAvgBytesPerSec, s_.media.wave.nBlockAlign)),
        base_(display_base(services)),
        frame_bytes_(s_.writer.bitmap.biSizeImage),
        source_frame_(services.source_frame ? services.source_frame : FrameRenderer(chain_source)),
        running_(writer_compressor(s_.writer)),
        current_settings_(running_),
        raw_(std::max<std::size_t>(frame_bytes_, 1 << 20)),
        // Only the program's chain can say that it leaves a frame alone.
        pass_through_(services.source_pass_through && !services.render) {}

  // The last frame reached (past the range when every frame was written) and the
  // failure code: 1 none, 0 a frame that could not be made, else the write stage's.
  struct Outcome {
    int reached = 0;
    int failure = 1;
  };

  Outcome run(ProgressShow& show_progress) {
    Outcome outcome;
    int f = range_.first;
    // An allocation that fails mid-run ends the output like a failed write: the file
    // written so far is closed by the caller and stays readable.
    try {
      for (; f <= range_.last; ++f) {
        const int n = f - range_.first;
        // An abort leaves the failure code at 1. The caller recognises it by the frame reached,
        // which is then still inside the range.
        if (output_abort_check(kStrAbortOutput)) break;
        if (stage_.failure() != 1) break;
        s_.current_frame = f;
        progress_frame(f);
        // The audio of a step goes in before the first video frame of that step.
        if ((plan_.open_mode & OPEN_AUDIO) && !write_audio(f, n)) {
          // write_audio() refuses a step above the size limit, and this is reported like a failed
          // allocation.
          outcome.failure = kResultOutOfMemory;
          break;
        }
        if ((plan_.open_mode & OPEN_VIDEO) && !write_video(f, n)) {
          outcome.failure = 0;
          break;
        }
        output_progress().set_data_rate(services_.show_data_rate ? stage_.bitrate() : 0);
        show_progress.update();
      }
    } catch (const std::bad_alloc&) {
      outcome.failure = kResultOutOfMemory;
    }
    s_.session_flags &= ~kSessionBusy;
    if (plan_.open_mode & OPEN_AUDIO) stage_.drain_audio();
    // Work handed over earlier can still fail while the stage finishes, so its code is taken even
    // after the last frame. A failure found by the loop itself is kept, as it came first.
    const int staged = stage_.finish();
    if (outcome.failure == 1) outcome.failure = staged;
    outcome.reached = f;
    return outcome;
  }

 private:
  // The audio of the interleave step that begins at this frame; false when it would be
  // larger than any real file's step.
  bool write_audio(int f, int n) {
    // With a step of 30, audio is read at positions 0, 30 and 60, and the frames between them add
    // nothing. Positions count from the start of the range, not of the edit.
    if (n % step_ != 0) return true;
    FrameAudioRequest request;
    request.frame = f;
    request.has_range = true;
    request.range_start = range_.first;
    request.range_end = range_.last;
    request.step = step_;
    request.mode = plan_.audio_copy ? FrameAudioMode::raw : FrameAudioMode::filtered;
    int64_t bytes = frame_audio_bytes(edit_, request);
    // Stored audio may be larger than its timing says; leave room rather than cut.
    if (plan_.audio_copy) bytes = bytes * 2 + 65536;
    if (bytes > kMaxAudioStepBytes) return false;
    if (bytes <= 0) return true;
    std::vector<std::byte> pcm(static_cast<std::size_t>(bytes) + 16);
    const int64_t got = frame_audio_read(edit_, request, pcm);
    // Cuts the buffer to what was really read; a negative result leaves it empty, and then nothing
    // is handed to the stage.
    pcm.resize(static_cast<std::size_t>(std::max<int64_t>(got, 0)));
    if (!pcm.empty()) stage_.audio(std::move(pcm), plan_.audio_copy ? 0 : pcm_piece_);
    return true;
  }

  // False when the frame could not be made.
  bool write_video(int f, int n) {
    // A stream copy ignores the decimation rule, because dropping a stored chunk would break the
    // delta frames after it.
    if (plan_.open_mode & OPEN_COPY_VIDEO) return copy_video(f);
    // A frame dropped by the decimation is a success, not a failure: the loop goes on and writes
    // nothing for it.
    if (!decimation_.keep_frame(n, f)) return true;
    return encode_video(f, n);
  }

  // A stream copy: the stored chunk, or the source frame recompressed where it cannot be
  // copied.
  bool copy_video(int f) {
    if ((plan_.open_mode & OPEN_RECOMPRESS) && frame_copy_check(edit_, f, range_.first) != kCopyOk) {
      // Uses the unfiltered source picture, at the size the copied chunks have.
      auto image = source_frame_(edit_, f);
      std::vector<std::byte> frame = stage_.buffer(frame_bytes_);
      if (!image || !convert_rendered_frame(*image, s_.writer.bitmap, frame, services_.color)) return false;
      stage_.video(std::move(frame), -1);
      return true;
    }
    const auto ref = decode_frame_ref(edit_.columns().video_ref[f]);
    SourceReaderHandle* reader = ref ? edit_.source_reader(ref->file_index) : nullptr;
    uint32_t key = 0;
    // A frame without a reader or with no bytes read still yields an empty chunk without the key
    // flag, so the chunks of the stream stay in step with the frames.
    const int got = reader && ref->source_frame >= 0 ? source_read_compressed(*reader, ref->source_frame, raw_, &key) : 0;
    std::vector<std::byte> chunk = stage_.buffer(static_cast<std::size_t>(std::max(got, 0)));
    if (got > 0) std::memcpy(chunk.data(), raw_.data(), static_cast<std::size_t>(got));
    stage_.video_chunk(std::move(chunk), key ? kChunkKeyFrame : 0);
    return true;
  }

  // The rendered (or passed-through) frame, as a repeat of the previous one, or encoded
  // with the compression setting of its frame.
  bool encode_video(int f, int n) {
    std::vector<std::byte> frame = stage_.buffer(frame_bytes_);
    // The renderer runs only when the pass-through declined; either way the buffer ends up in the
    // writer's bitmap format.
    if (!pass_through_frame(f, frame)) {
      auto image = render_(edit_, f);
      if (!image || !convert_rendered_frame(*image, s_.writer.bitmap, frame, services_.color)) return false;
    }
    const uint8_t flags = edit_.columns().flags[f];
    // An empty chunk stands for a repeat. The first frame of the output has no picture before it
    // to repeat, so it is encoded in full even when it carries the flag.
    if ((flags & FRAME_COPY) && n > 0) {
      stage_.video_chunk({}, 0);
      return true;
    }
    if (plan_.open_mode & OPEN_COMPRESS) follow_compression_setting(f, flags);
    int log_number = -1;
    // Logged are frames whose source reference differs from that of the frame before. The first
    // frame is left out, and -1 tells the stage not to log. The number is the position in the
    // selection plus the display base, so position 12 with base 1 is logged as 13.
    if (log_ && n > 0 && f > 0 && edit_.columns().video_ref[f] != edit_.columns().video_ref[f - 1])
      log_number = n + base_;
    stage_.video(std::move(frame), log_number);
    return true;
  }

  // A frame of another compression setting of the same codec switches the encoder to it;
  // a forced key frame restarts it.
  void follow_compression_setting(int f, uint8_t flags) {
    // The remainder keeps a stored index inside the table of compression slots.
    const int index = edit_.columns().compression_index[f] % kCompressionSettingCount;
    if (index != current_index_) {
      // Remembered even if the codec turns out to differ, so a run of such frames does not compare
      // again and the encoder goes on with its present settings. The stream was opened with one
      // codec, which is why the test is against running_ and not against the last settings.
      current_index_ = index;
      const VideoCompressorImage wanted = slot_settings(s_, index);
      if (save_codecs::same_codec(wanted.fourcc, running_.fourcc)) {
        current_settings_ = wanted;
        stage_.replace_compressor(current_settings_);
      }
    }
    if (flags & FRAME_KEYFRAME) stage_.replace_compressor(current_settings_);
  }

  bool pass_through_frame(int frame_number, std::vector<std::byte>& out) {
    if (!pass_through_) return false;
    return pass_through_output(edit_, frame_number, s_.writer.bitmap, out, services_.color);
  }

  // Members are initialised in the order declared here, not in that of the constructor's list. s_
  // has to stand before stage_, step_ and running_, frame_bytes_ before raw_, and running_ before
  // current_settings_, since each is used to set up the later ones.
  EditSession& edit_;
  EditSessionImage& s_;
  const SaveServices& services_;
  const FrameRenderer& render_;
  const FrameRange range_;
  const StreamPlan& plan_;
  Decimation decimation_;
  WriteStage stage_;
  std::FILE* log_;
  const int step_;
  const std::size_t pcm_piece_;
  const int base_;
  const uint32_t frame_bytes_;
  const FrameRenderer source_frame_;
  const VideoCompressorImage running_;
  int current_index_ = 0;
  VideoCompressorImage current_settings_;
  std::vector<std::byte> raw_;
  const bool pass_through_;
};

// Opens the file, writes the range into it and closes it.
OutputResult write_output_file(EditSession& edit, uint32_t mode, const SaveServices& services,
                               const FrameRenderer& render, const DecimationSettings& decimation_settings,
                               FrameRange range, const StreamPlan& plan, const std::string& path) {
  EditSessionImage& s = edit.image();
  AviWriter writer(services.writer_options);
  const std::vector<uint8_t> info = build_info(edit);
  const int opened = writer_open(writer, s.writer, path, plan.open_mode, info.empty() ? nullptr : info.data(),
                                 static_cast<int32_t>(info.size()));
  // Scripts read the numbered message's text, then the path and the system's reason.
  const auto tell_reason = [&] {
    if (services.console_progress && !writer.last_error_text().empty())
      std::fprintf(stderr, "zenfir: %s\n", writer.last_error_text().c_str());
  };
  // Nothing is locked or started yet, so a file that cannot be opened leaves without any save
  // start, progress or close.
  if (opened != 1) {
    tell_reason();
    if (opened == -3) return failed(mode, services, OutputFailure::video_compression, kStrVideoCompressionFailed);
    if (opened == -2) return failed(mode, services, OutputFailure::audio_compression, kStrAudioCompressionFailed);
    return failed(mode, services, OutputFailure::not_created, kStrCreateFailed);
  }
  LogFile log;
  // Opened after the output itself, so a failed open does not replace an earlier log. If the log
  // cannot be created, the pointer stays null and the output goes on without one.
  if (plan.log_wanted) log.file = std::fopen(path_replace_extension(path, ".txt").c_str(), "wb");

  AwakeInhibitor awake;
  UiLock lock;
  // Stands unless the loop reports a failure or passes the last frame, which makes an early end
  // without a failure code an abort.
  OutputResult result = given_up(OutputFailure::aborted);
  {
    SaveBracket bracket{services, edit, plan.video_encoded, plan.filter_audio};
    bracket.start(range.first, range.last);
    // The reset goes out before the first step is read and delivers no samples, hence the empty
    // buffer.
    FrameAudioRequest reset;
    reset.frame = range.first;
    reset.mode = FrameAudioMode::reset;
    frame_audio_read(edit, reset, {});
    progress_begin(range.first, range.last, string_text(kStrSaving));
    s.session_flags |= kSessionBusy;
    ProgressShow show_progress(services);
    show_progress.update(true);

    // Declared last, so the loop and its write stage are destroyed first, then the progress, then
    // the save bracket, all before the writer is closed below.
    FrameLoop loop(edit, services, render, decimation_settings, range, plan, writer, log.file);
    const FrameLoop::Outcome outcome = loop.run(show_progress);
    // The box is shown before the final progress update and the unlock, which follow when this
    // scope ends.
    if (outcome.failure != 1) {
      result = failed(mode, services, failure_for_write_result(outcome.failure), message_for_write_result(outcome.failure));
      tell_reason();
    } else if (outcome.reached > range.last)
      result = written();
    show_progress.update(true);
    show_progress.finish(result.done());
  }
  // The writer is closed after an abort or a failure too. An error from closing counts only if all
  // went well before, so that an earlier reason is not replaced and told twice.
  const int closed = writer_close(writer, s.writer);
  if (result.done() && closed != 1) {
    result = failed(mode, services, OutputFailure::write_failed, kStrWriteFailed);
    tell_reason();
  }
  if (output_ui_hooks().set_title) output_ui_hooks().set_title(progress_text());
  return result;
}

// The audio of an AVI as a WAV file beside it.
OutputResult save_audio_sibling(EditSession& edit, uint32_t mode, const SaveServices& services) {
  EditSessionImage& s = edit.image();
  // A copy is needed because the edit's path is changed for the sibling and put back afterwards.
  const std::string avi_path(edit.output_path());
  SaveServices wav_services = services;
  // The console has already shown the main file's finished line; the sibling adds no second
  // progress there.
  wav_services.console_progress = false;
  const int32_t kind = s.output_kind;
  edit.set_output_path(path_replace_extension(avi_path, ".wav"));
  s.output_kind = kOutputWav;
  s.session_flags &= ~kSessionAudioAsWav;
  // SAVE_AUDIO_WAV keeps the type set above and suppresses the dialog and the finish sound. The
  // silent flag is passed on so that errors are told as in the main run.
  OutputResult result = run_output(edit, SAVE_AUDIO_WAV | (mode & SAVE_SILENT), wav_services);
  s.session_flags |= kSessionAudioAsWav;
  s.output_kind = kind;
  edit.set_output_path(avi_path);
  return result;
}

// The end of an output the user started: the window flashes and the sound plays.
void announce_finish() {
  if (output_ui_hooks().flash_window) output_ui_hooks().flash_window();
  if (!system_settings().finishsound.empty()) play_finish_sound(system_settings().finishsound);
}

}  // namespace

OutputResult run_output(EditSession& edit, uint32_t mode, const SaveServices& services) {
  // The clamping and the look at the first frame below need at least one frame.
  if (!edit.is_open() || edit.frame_count() <= 0) return given_up(OutputFailure::nothing_to_write);
  EditSessionImage& s = edit.image();
  choose_output_kind(s, mode);
  const bool interactive = !(mode & (SAVE_SILENT | SAVE_AUDIO_WAV));
  const bool with_dialog = interactive && !services.skip_dialog;
  const FrameRange range = clamp_selection(edit);

  const FrameRenderer render = services.render ? services.render : FrameRenderer(chain_render);
  const DecimationSettings decimation_settings =
      services.decimation ? services.decimation(edit) : program_decimation_settings(edit);
  StreamPlan plan;
  start_writer_format(edit, services, render, range.first, plan);
  // The dialog gets the frame size found just above and may add the batch flag to mode, so the
  // later tests of mode have to follow it.
  if (with_dialog && !run_dialog_step(edit, mode, services, plan.width, plan.height, decimation_settings.mode))
    return given_up(OutputFailure::cancelled);

  // Read after the dialog, which can change the path, and kept as a copy for the rest of the run.
  const std::string path(edit.output_path());
  if (path.empty() || path_filename(path).empty()) return given_up(OutputFailure::no_file_name);
  if (OutputResult planned = plan_streams(edit, mode, services, range, plan); !planned.done()) return planned;

  // The output, its log and its audio sibling must not replace a file being edited.
  if (output_replaces_source(edit, path, plan.log_wanted, plan.wav_after))
    return failed(mode, services, OutputFailure::replaces_source, kStrOverwriteSource);
  // A job is registered after the same name, stream and overwrite checks as a direct output, so it
  // is not queued if they already fail. Nothing is written here; the result's code is what
  // register_batch returned, or 0 without the hook.
  if (mode & SAVE_BATCH_ADD) {
    const int registered = services.register_batch ? services.register_batch(edit) : 0;
    return {registered == 1 ? OutputFailure::none : OutputFailure::not_registered, std::nullopt, registered};
  }

  if (plan.video_encoded)
    adjust_output_rate(decimation_settings.mode, s.writer.video_stream.dwScale, s.writer.video_stream.dwRate);
  // Clears an abort left by an earlier output, which would otherwise count against this one. A
  // received signal is not cleared by it and is tested separately.
  clear_output_abort();
  // A program told to stop (SIGINT, SIGTERM) starts no further output, a batch's next job
  // among them.
  if (interrupt_signal() != 0) return given_up(OutputFailure::aborted);
  if (s.output_kind == kOutputPlugin) return run_plugin_output(edit, mode, services, range, plan);

  const OutputResult file = write_output_file(edit, mode, services, render, decimation_settings, range, plan, path);
  if (!file.done()) return file;
  // Runs after the AVI has been closed. If the sibling fails, its result is returned, although the
  // AVI itself is complete.
  if (plan.wav_after) {
    OutputResult sibling = save_audio_sibling(edit, mode, services);
    if (!sibling.done()) return sibling;
  }
  // The sibling's own run is not interactive, so a pair of files is announced once.
  if (interactive) announce_finish();
  return written();
}

int save_output(EditSession& edit, uint32_t mode, const SaveServices& services) {
  // Reduces the result to its number, so the failure value and the message are lost; a caller that
  // needs the reason uses run_output().
  return run_output(edit, mode, services).code;
}

// --- file information ---

std::string file_information_text(const EditSession& edit) {
  if (!edit.is_open()) return {};
  const SourceReaderImage& m = edit.image().media;
  std::string out;
  char line[512];
  if (m.state & kReaderVideo) {
    std::snprintf(line, sizeof line, "%s : %d x %d\n", string_text(kStrImageSize).c_str(), m.width, m.height);
    out += line;
    const uint32_t scale = m.video_stream.dwScale, rate = m.video_stream.dwRate;
    // 1800 frames at 30000/1001 make 60.06 seconds, cut to 60 and shown as 1 minute 0 seconds. A
    // rate of zero gives 0 and no division.
    const int64_t d = rate ? int64_t{edit.frame_count()} * scale / rate : 0;
    out += string_text(kStrDuration) + " : ";
    if (d >= 60) out += std::to_string(d / 60) + string_text(kStrMinutes) + " ";
    out += std::to_string(d % 60) + string_text(kStrSeconds) + "\n";
    // A whole rate such as 30/1 reads "30.000fps"; 30000/1001 reads "29.970fps (30000/1001)", with
    // the exact fraction because the decimals are cut.
    if (scale && rate % scale == 0)
      std::snprintf(line, sizeof line, "%s : %u.%03dfps\n", string_text(kStrFrameRate).c_str(), rate / scale, 0);
    else if (scale)
      std::snprintf(line, sizeof line, "%s : %u.%03ufps (%u/%u)\n", string_text(kStrFrameRate).c_str(), rate / scale,
                    static_cast<unsigned>(uint64_t{rate % scale} * 1000 / scale), rate, scale);
    else
      std::snprintf(line, sizeof line, "%s : 0.000fps\n", string_text(kStrFrameRate).c_str());
    out += line;
    std::snprintf(line, sizeof line, "%s : %d\n", string_text(kStrFrameCount).c_str(), edit.frame_count());
    out += line;
    out += string_text(kStrVideoCompression) + " : " + save_codecs::name(stored_video_codec(m)) + "\n";
  }
  if (m.state & kReaderAudio) {
    out += "\n";
    std::snprintf(line, sizeof line, "%s : %u.%03ukHz\n", string_text(kStrSamplingRate).c_str(),
                  m.wave.nSamplesPerSec / 1000, m.wave.nSamplesPerSec % 1000);
    out += line;
    std::snprintf(line, sizeof line, "%s : %dch\n", string_text(kStrChannels).c_str(), m.wave.nChannels);
    out += line;
    std::span<const std::byte> format;
    // A stored size above the limit leaves the span empty, so the name is not looked up beyond the
    // format buffer.
    if (m.source_audio_format_size <= kMaxSourceFormatSize)
      format = {reinterpret_cast<const std::byte*>(m.source_audio_format), m.source_audio_format_size};
    out += string_text(kStrAudioFormat) + " : " + audio_format_name(format) + "\n";
  }
  out += "\n";
  // Tells the format the reader delivers, not the stored codec above; whatever is neither YUY2 nor
  // YC48 is shown as RGB.
  const uint32_t delivered = handler_code(m.bitmap.biCompression);
  out += string_text(kStrDecodeFormat) + " : " +
         (delivered == kFourccYuy2Code ? "YUY2" : delivered == kFourccYc48 ? "YC48" : "RGB") + "\n";
  return out;
}

// --- program wiring ---

SaveServices& program_save_services() { return ProgramInstance<SaveServices>::get(); }

void set_save_dialog_hook(SaveDialogHook hook) { program_save_services().dialog = std::move(hook); }

// The YUY2 setting is read at the time of this call, so a later change does not reach these
// services until it is called again.
void install_save_pipeline() {
  // "yuy2limit" applies to every YUY2 picture made from YC48, the written frames included.
  program_save_services().color.yuy2_limit = system_settings().yuy2limit != 0;
  MaximizeScanHooks hooks;
  // The volume scan uses the same progress record and abort flags as an output, so the two must
  // not run at the same time; the abort question alone differs.
  hooks.progress_begin = [](int first, int last, const std::string& caption) { progress_begin(first, last, caption); };
  hooks.progress_frame = [](int frame) { progress_frame(frame); };
  hooks.abort_requested = [] { return output_abort_check(kStrAbortSearch) != 0; };
  hooks.refresh_title = [] {
    if (output_ui_hooks().set_title && output_progress().title_due()) output_ui_hooks().set_title(progress_text());
  };
  set_maximize_scan_hooks(std::move(hooks));
  install_frame_audio_services();
  install_output_service();
}

}  // namespace zenfir

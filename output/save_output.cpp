#include "output/save_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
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
#include "output/output_progress.h"
#include "output/save_output_stage.h"
#include "color/color_selection.h"
#include "output/source_pass_through.h"
#include "platform/path.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

constexpr uint32_t kFourccYuy2Code = 0x32595559;  // "YUY2"
constexpr uint32_t kFourccDib = 0x20424944u;
constexpr uint32_t kFourccDibNul = 0x00424944u;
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

int display_base(const SaveServices& services) {
  return services.display_base >= 0 ? services.display_base : system_settings().startframe;
}

// Upper-cased code with "DIB " and "DIB\0" counting as uncompressed.
uint32_t handler_code(uint32_t code) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>((code >> (8 * i)) & 0xFF);
    out |= static_cast<uint32_t>(std::toupper(c)) << (8 * i);
  }
  if (out == kFourccDib || out == kFourccDibNul) return 0;
  return out;
}

// The stored video codec of a reader: the compression of its source format, else the
// stream's handler.
uint32_t stored_video_codec(const SourceReaderImage& r) {
  if (r.source_video_format_size >= sizeof(BITMAPINFOHEADER) && r.source_video_format_size <= kMaxSourceFormatSize) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, r.source_video_format, sizeof h);
    return handler_code(h.biCompression);
  }
  return handler_code(r.video_stream.fccHandler);
}

bool has_audio(const EditSession& edit) {
  const auto& m = edit.image().media;
  return (m.state & kReaderAudio) && m.wave.nChannels > 0 && m.wave.nSamplesPerSec > 0;
}
bool has_video(const EditSession& edit) { return (edit.image().media.state & kReaderVideo) != 0; }

void show(uint32_t mode, int id, MessageStyle style = MessageStyle::ok | MessageStyle::icon_stop) {
  if (!(mode & SAVE_SILENT)) message_box(id, style);
}

int message_for_write_result(int result) {
  if (result == kResultOutOfMemory) return kStrOutOfMemory;
  if (result == -3) return kStrVideoCompressionFailed;
  if (result == -2) return kStrAudioCompressionFailed;
  return kStrWriteFailed;
}

std::optional<ConstYc48Image> chain_render(EditSession& edit, int frame) {
  FILTER_FRAME_INFO record{};
  if (!filter_chain().run_chain(edit, frame, record) || !record.image) return std::nullopt;
  return ConstYc48Image(record.image, record.line_bytes, record.width, record.height);
}

std::optional<ConstYc48Image> chain_source(EditSession& edit, int frame) {
  FilterChain& chain = filter_chain();
  if (!chain.hooks().source_image) return std::nullopt;
  const void* image = chain.hooks().source_image(edit, frame, 0);
  if (!image) return std::nullopt;
  return ConstYc48Image(static_cast<const YC48_PIXEL*>(image), chain.geometry().line_bytes(), edit.image().width,
                        edit.image().height);
}

// Converts a rendered frame into the writer's pixel format: the output conversion, as the
// output colour selection has it.
bool convert_frame(const ConstYc48Image& image, const BITMAPINFOHEADER& format, std::vector<std::byte>& out,
                   const SaveServices& services) {
  if (image.width != format.biWidth || image.height != std::abs(format.biHeight)) return false;
  auto* bits = reinterpret_cast<uint8_t*>(out.data());
  const uint32_t code = handler_code(format.biCompression);
  const bool rgb = code == 0 && format.biBitCount == 24;
  if (!rgb && code != kFourccYuy2Code && code != kFourccYc48) return false;
  const auto form = builtin_output_form(code, image.height);
  if (!form) {
    // A colour plug-in's own conversion, with the default where it declines.
    ColorFrame frame;
    frame.image = const_cast<YC48_PIXEL*>(image.pixels);
    frame.line_bytes = image.line_bytes;
    frame.pixels = out.data();
    frame.pixel_bytes = out.size();
    frame.width = image.width;
    frame.height = image.height;
    frame.format = code;
    return color_from_yc48(frame) != ColorPath::refused;
  }
  if (rgb) {
    yc48_to_rgb24(image, bits, services.color);
  } else if (code == kFourccYuy2Code) {
    yc48_to_yuy2(image, bits, *form, services.color);
  } else {
    yc48_to_yc48_file(image, bits, *form, services.color);
  }
  return true;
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
    OutputUiHooks& h = output_ui_hooks();
    if (h.show_progress) h.show_progress(0, 0);
    if (h.lock_ui) h.lock_ui(false);
    if (h.redisplay) h.redisplay();
  }
};

std::string rate_text(uint32_t rate, uint32_t scale) {
  if (scale == 0) return "0.000";
  char text[32];
  std::snprintf(text, sizeof text, "%u.%03u", rate / scale, static_cast<unsigned>(uint64_t{rate % scale} * 1000 / scale));
  return text;
}

std::string duration_text(int64_t seconds) {
  char text[48];
  if (seconds < 3600)
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

int deinterlace_name_id(int mode) {
  static constexpr int ids[] = {12, 17, 18, 19, 22, 21};
  return mode >= 0 && mode < 6 ? ids[mode] : 0;
}

std::string info_line(EditSession& edit, const SaveDialogState& state, int width, int height, int decimation_mode) {
  const auto& m = edit.image().media;
  uint32_t scale = m.video_stream.dwScale, rate = m.video_stream.dwRate;
  int w = width, h = height;
  int mode_id = 12;
  std::string mode_name;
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
  const int64_t seconds = m.video_stream.dwRate ? int64_t{frames} * m.video_stream.dwScale / m.video_stream.dwRate : 0;
  char text[512];
  std::snprintf(text, sizeof text, " %dx%d  %sfps  %s  -  %s : %s", w, h, rate_text(rate, scale).c_str(),
                duration_text(seconds).c_str(), string_text(kStrDeinterlace).c_str(), mode_name.c_str());
  return text;
}

std::vector<uint8_t> build_info(const EditSession& edit) {
  std::vector<uint8_t> info;
  if (!edit.info_title().empty()) info_append(info, kInfoTitle, edit.info_title());
  if (!edit.info_comment().empty()) info_append(info, kInfoComment, edit.info_comment());
  if (!edit.info_rights().empty()) info_append(info, kInfoCopyright, edit.info_rights());
  return info;
}

// The output, its log and its audio sibling must not replace a file being edited.
bool output_replaces_source(const EditSession& edit, const std::string& path, bool log, bool wav) {
  if (source_file_conflict(edit, path) >= 0) return true;
  if (log && source_file_conflict(edit, path_replace_extension(path, ".txt")) >= 0) return true;
  if (wav && source_file_conflict(edit, path_replace_extension(path, ".wav")) >= 0) return true;
  return false;
}

}  // namespace

// --- identity of files ---

bool same_file(const std::filesystem::path& candidate, const std::filesystem::path& existing) {
  struct stat a {}, b {};
  if (::stat(candidate.c_str(), &a) == 0 && ::stat(existing.c_str(), &b) == 0)
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  std::error_code ec;
  const auto x = std::filesystem::weakly_canonical(candidate, ec);
  const auto y = std::filesystem::weakly_canonical(existing, ec);
  return !x.empty() && x == y;
}

int source_file_conflict(const EditSession& edit, const std::filesystem::path& output) {
  if (output.empty()) return -1;
  for (int i = 0; i < kMaxSourceFiles; ++i) {
    const std::string_view path = edit.source_path(i);
    if (!path.empty() && same_file(output, std::filesystem::path(std::string(path)))) return i;
  }
  return -1;
}

int audio_step_frames(int interleave, uint32_t scale, uint32_t rate) {
  const int64_t ten_seconds = scale ? int64_t{rate} * 10 / scale : 1;
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(std::max(1, interleave), ten_seconds)));
}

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
  void update(bool force = false) {
    OutputProgress& p = output_progress();
    const OutputUiHooks& h = output_ui_hooks();
    if (console) console->update(p, force);
    if (!force && !p.title_due()) return;
    if (h.set_title) h.set_title(p.text());
    if (h.show_progress) h.show_progress(std::max(0, p.done() + 1), p.total());
  }
  ~ProgressShow() {
    if (console) {
      console->update(output_progress(), true);
      console->finish();
    }
  }
};

int run_dialog_step(EditSession& edit, uint32_t& mode, const SaveServices& services, int width, int height,
                    int decimation_mode) {
  EditSessionImage& s = edit.image();
  const SystemSettings& settings = system_settings();
  const int base = display_base(services);
  const TemplateFields fields = template_fields(edit, width, height, base);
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
    state.no_audio = false;
    state.audio_wav = false;
    if (!path_filename(path).empty()) path = path_replace_extension(path, ".wav");
    state.filter = std::string("WaveFile (*.wav)\0*.wav\0", 23);
    state.caption = string_text(kStrWavOutput);
  } else if (s.output_kind == kOutputPlugin) {
    state.video_copy = false;
    state.audio_copy = false;
  } else {
    if (!path_filename(path).empty()) path = path_replace_extension(path, ".avi");
    state.filter = std::string("AviFile (*.avi)\0*.avi\0", 22);
    state.caption = string_text(kStrAviOutput);
  }
  state.path = path;
  state.info_line = info_line(edit, state, width, height, decimation_mode);

  const bool ok = services.dialog && services.dialog(edit, state);
  // Written back whether or not the dialog was cancelled.
  video = writer_compressor(s.writer);
  video.flags = state.video_copy ? video.flags | kCompressorNoRecompression : video.flags & ~kCompressorNoRecompression;
  set_writer_compressor(s.writer, video);
  store_video_settings(s, video);
  audio = converter_image_from_bytes({reinterpret_cast<const std::byte*>(s.writer.converter), kAudioConverterImageSize});
  auto set_bit = [](uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; };
  set_bit(audio.flags, kConverterNoRecompression, state.audio_copy);
  set_bit(audio.flags, kConverterNoAudio, state.no_audio);
  audio.interleave_frames = state.interleave;
  store_audio_settings(s, audio);
  std::memcpy(s.writer.converter, s.audio_compression, kAudioConverterImageSize);
  set_bit(s.session_flags, kSessionLogOutput, state.log_output);
  set_bit(s.session_flags, kSessionAudioAsWav, state.audio_wav);
  edit.set_info_title(state.title);
  edit.set_info_comment(state.comment);
  edit.set_info_rights(state.rights);
  if (state.batch_add) mode |= SAVE_BATCH_ADD;
  if (!ok) return 0;
  edit.set_output_path(state.path);
  return 1;
}

}  // namespace

int save_output(EditSession& edit, uint32_t mode, const SaveServices& services) {
  if (!edit.is_open() || edit.frame_count() <= 0) return 0;
  EditSessionImage& s = edit.image();
  if (mode & SAVE_WAV) s.output_kind = kOutputWav;
  else if (mode & SAVE_PLUGIN) s.output_kind = kOutputPlugin;
  else if (!(mode & (SAVE_SILENT | SAVE_AUDIO_WAV))) s.output_kind = kOutputAvi;
  const bool interactive = !(mode & (SAVE_SILENT | SAVE_AUDIO_WAV));
  const bool with_dialog = interactive && !services.skip_dialog;

  const int first = std::clamp(s.select_start, 0, edit.frame_count() - 1);
  const int last = std::clamp(s.select_end, first, edit.frame_count() - 1);
  s.select_start = first;
  s.select_end = last;

  const FrameRenderer render = services.render ? services.render : FrameRenderer(chain_render);
  const DecimationSettings decimation_settings =
      services.decimation ? services.decimation(edit) : program_decimation_settings(edit);

  // The writer starts as the edit's format with the filtered frame's size.
  s.writer = s.media;
  int width = s.media.width, height = s.media.height;
  // A chain that leaves the first frame alone hands it on at the edit's size: no need to
  // render it just to learn that.
  const bool first_unchanged =
      services.source_pass_through && !services.render && filter_chain().leaves_source_unchanged(edit, first);
  if (first_unchanged && has_video(edit)) {
    width = s.width;
    height = s.height;
  } else if (has_video(edit)) {
    if (auto frame = render(edit, first)) {
      width = frame->width;
      height = frame->height;
    }
  }
  s.writer.width = width;
  s.writer.height = height;
  std::memcpy(s.writer.decoder, s.video_compression, kVideoCompressorSize);
  std::memcpy(s.writer.converter, s.audio_compression, kAudioConverterSize);

  if (with_dialog) {
    if (!run_dialog_step(edit, mode, services, width, height, decimation_settings.mode)) return 0;
  }

  const std::string path(edit.output_path());
  if (path.empty() || path_filename(path).empty()) return 0;
  VideoCompressorImage compressor = writer_compressor(s.writer);
  AudioConverterImage converter =
      converter_image_from_bytes({reinterpret_cast<const std::byte*>(s.writer.converter), kAudioConverterImageSize});

  // --- how the streams are written ---
  uint32_t open_mode = OPEN_VIDEO;
  if (has_audio(edit)) open_mode |= OPEN_AUDIO;
  const bool video_copy = (compressor.flags & kCompressorNoRecompression) && s.output_kind != kOutputPlugin;
  if (video_copy) {
    s.writer.width = s.media.width;
    s.writer.height = s.media.height;
    width = s.media.width;
    height = s.media.height;
    open_mode |= OPEN_COPY_VIDEO;
    int failing = -1, reason = 0;
    for (int f = first; f <= last; ++f) {
      const int check = frame_copy_check(edit, f, first);
      if (check != kCopyOk) {
        failing = f;
        reason = check;
        break;
      }
    }
    if (failing >= 0) {
      if (!(mode & SAVE_SILENT)) {
        const std::string why = string_text(recompress_reason(reason));
        if (message_box(kStrRecompress, MessageStyle::ok_cancel | MessageStyle::icon_question,
                        failing + display_base(services), why.c_str()) != kIdOk)
          return 0;
      }
      const uint32_t codec = stored_video_codec(s.media);
      if (codec == 0 || save_codecs::can_compress(codec)) {
        if (!save_codecs::same_codec(compressor.fourcc, codec)) save_codecs::select(compressor, codec);
        compressor.flags |= kCompressorNoRecompression;
        set_writer_compressor(s.writer, compressor);
        open_mode |= OPEN_RECOMPRESS;
      }
    }
  } else {
    if (compressor.fourcc != 0) {
      // A code that names no usable codec warns instead of writing raw frames silently.
      if (!save_codecs::available(compressor)) return 0;
      open_mode |= OPEN_COMPRESS;
    }
    compressor_image_to_bytes(compressor, std::span<uint8_t, kVideoCompressorImageSize>(s.compression_slots[0], kVideoCompressorImageSize));
  }
  if (!video_copy || (open_mode & OPEN_RECOMPRESS))
    save_codecs::output_bitmap(compressor.fourcc, s.writer.bitmap, width, height);
  if (converter.flags & kConverterNoAudio) open_mode &= ~OPEN_AUDIO;
  if (mode & SAVE_AUDIO_WAV) {
    if (has_audio(edit)) open_mode |= OPEN_AUDIO;
    std::memset(s.writer.converter, 0, kAudioConverterSize);
    converter = AudioConverterImage{};
    converter.flags = converter_image_from_bytes({reinterpret_cast<const std::byte*>(s.audio_compression), kAudioConverterImageSize}).flags &
                      kConverterNoRecompression;
  }
  const bool audio_copy = (converter.flags & kConverterNoRecompression) != 0;
  if (audio_copy) open_mode |= OPEN_COPY_AUDIO;
  else if (converter.flags & kConverterCompressionChosen) open_mode |= OPEN_CONVERT_AUDIO;
  if (s.output_kind == kOutputWav) {
    open_mode |= OPEN_WAV;
    open_mode &= ~OPEN_VIDEO;
  }
  if (!has_video(edit)) open_mode &= ~(OPEN_VIDEO | OPEN_COMPRESS | OPEN_COPY_VIDEO | OPEN_RECOMPRESS);
  if (!(open_mode & (OPEN_VIDEO | OPEN_AUDIO))) return 0;

  // --- guards ---
  const bool log_wanted = (s.session_flags & kSessionLogOutput) && (open_mode & OPEN_VIDEO);
  const bool wav_after = (s.session_flags & kSessionAudioAsWav) && !(mode & SAVE_AUDIO_WAV) && s.output_kind == kOutputAvi;
  if (output_replaces_source(edit, path, log_wanted, wav_after)) {
    show(mode, kStrOverwriteSource);
    return 0;
  }
  if (mode & SAVE_BATCH_ADD) return services.register_batch ? services.register_batch(edit) : 0;

  const bool video_encoded = (open_mode & OPEN_VIDEO) && !(open_mode & OPEN_COPY_VIDEO);
  if (video_encoded) adjust_output_rate(decimation_settings.mode, s.writer.video_stream.dwScale, s.writer.video_stream.dwRate);
  const bool filter_audio = (open_mode & OPEN_AUDIO) && !(open_mode & OPEN_COPY_AUDIO);
  clear_output_abort();

  // --- plug-in output ---
  if (s.output_kind == kOutputPlugin) {
    AwakeInhibitor awake;
    UiLock lock;
    int result = 0;
    {
      SaveBracket bracket{services, edit, video_encoded, filter_audio};
      bracket.start(first, last);
      progress_begin(0, 0, string_text(kStrSaving));
      s.session_flags |= kSessionBusy;
      result = services.run_plugin ? services.run_plugin(edit, mode) : 0;
      s.session_flags &= ~kSessionBusy;
    }
    if (!result) {
      if (!output_aborted()) show(mode, kStrPluginOutputFailed);
      return 0;
    }
    return output_aborted() ? 0 : 1;
  }

  // --- opening the file ---
  AviWriter writer(services.writer_options);
  const std::vector<uint8_t> info = build_info(edit);
  const int opened = writer_open(writer, s.writer, path, open_mode, info.empty() ? nullptr : info.data(),
                                 static_cast<int32_t>(info.size()));
  if (opened != 1) {
    show(mode, opened == -3   ? kStrVideoCompressionFailed
               : opened == -2 ? kStrAudioCompressionFailed
                              : kStrCreateFailed);
    return 0;
  }
  LogFile log;
  if (log_wanted) log.file = std::fopen(path_replace_extension(path, ".txt").c_str(), "wb");

  AwakeInhibitor awake;
  UiLock lock;
  bool completed = false;
  int failure = 1;
  {
    SaveBracket bracket{services, edit, video_encoded, filter_audio};
    bracket.start(first, last);
    FrameAudioRequest reset;
    reset.frame = first;
    reset.mode = FrameAudioMode::reset;
    frame_audio_read(edit, reset, {});
    progress_begin(first, last, string_text(kStrSaving));
    s.session_flags |= kSessionBusy;
    ProgressShow show_progress(services);
    show_progress.update(true);

    Decimation decimation(edit, decimation_settings);
    WriteStage stage(writer, s.writer, static_cast<std::size_t>(std::max(1, services.queue_depth)), log.file);
    const int step = audio_step_frames(audio_settings(s).interleave_frames, s.media.video_stream.dwScale,
                                       s.media.video_stream.dwRate);
    const std::size_t pcm_piece = std::max<uint32_t>(s.media.wave.nAvgBytesPerSec, s.media.wave.nBlockAlign);
    const int base = display_base(services);
    const uint32_t frame_bytes = s.writer.bitmap.biSizeImage;
    const FrameRenderer source_frame = services.source_frame ? services.source_frame : FrameRenderer(chain_source);
    const VideoCompressorImage running = writer_compressor(s.writer);
    int current_index = 0;
    VideoCompressorImage current_settings = running;
    std::vector<std::byte> raw(std::max<std::size_t>(frame_bytes, 1 << 20));
    // Only the program's chain can say that it leaves a frame alone.
    const bool pass_through = services.source_pass_through && !services.render;
    const auto pass_through_frame = [&](EditSession& e, int frame_number, const BITMAPINFOHEADER& format,
                                        std::vector<std::byte>& out) {
      if (!pass_through) return false;
      FilterChain& chain = filter_chain();
      if (!chain.leaves_source_unchanged(e, frame_number)) return false;
      const auto source = pass_through_source(e, frame_number, chain.geometry());
      if (!source) return false;
      // A colour plug-in on the way out has to see the frame in YC48.
      const auto form = builtin_output_form(handler_code(format.biCompression), std::abs(format.biHeight));
      return form && pass_through_convert(*source, format, out, *form, services.color);
    };
    int f = first;
    // An allocation that fails mid-run ends the output like a failed write: the file
    // written so far is closed below and stays readable.
    try {
      for (; f <= last; ++f) {
        const int n = f - first;
        if (output_abort_check(kStrAbortOutput)) break;
        if (stage.failure() != 1) break;
        s.current_frame = f;
        progress_frame(f);
        if (open_mode & OPEN_AUDIO) {
          FrameAudioRequest request;
          request.frame = f;
          request.has_range = true;
          request.range_start = first;
          request.range_end = last;
          request.step = step;
          request.mode = audio_copy ? FrameAudioMode::raw : FrameAudioMode::filtered;
          if (n % step == 0) {
            int64_t bytes = frame_audio_bytes(edit, request);
            // Stored audio may be larger than its timing says; leave room rather than cut.
            if (audio_copy) bytes = bytes * 2 + 65536;
            if (bytes > kMaxAudioStepBytes) {
              failure = kResultOutOfMemory;
              break;
            }
            if (bytes > 0) {
              std::vector<std::byte> pcm(static_cast<std::size_t>(bytes) + 16);
              const int64_t got = frame_audio_read(edit, request, pcm);
              pcm.resize(static_cast<std::size_t>(std::max<int64_t>(got, 0)));
              if (!pcm.empty()) stage.audio(std::move(pcm), audio_copy ? 0 : pcm_piece);
            }
          }
        }
        if (open_mode & OPEN_VIDEO) {
          if (open_mode & OPEN_COPY_VIDEO) {
            if ((open_mode & OPEN_RECOMPRESS) && frame_copy_check(edit, f, first) != kCopyOk) {
              auto image = source_frame(edit, f);
              std::vector<std::byte> frame = stage.buffer(frame_bytes);
              if (!image || !convert_frame(*image, s.writer.bitmap, frame, services)) {
                failure = 0;
                break;
              }
              stage.video(std::move(frame), -1);
            } else {
              const auto ref = decode_frame_ref(edit.columns().video_ref[f]);
              SourceReaderHandle* reader = ref ? edit.source_reader(ref->file_index) : nullptr;
              uint32_t key = 0;
              const int got = reader && ref->source_frame >= 0
                                  ? source_read_compressed(*reader, ref->source_frame, raw, &key)
                                  : 0;
              std::vector<std::byte> chunk = stage.buffer(static_cast<std::size_t>(std::max(got, 0)));
              if (got > 0) std::memcpy(chunk.data(), raw.data(), static_cast<std::size_t>(got));
              stage.video_chunk(std::move(chunk), key ? kChunkKeyFrame : 0);
            }
          } else if (decimation.keep_frame(n, f)) {
            std::vector<std::byte> frame = stage.buffer(frame_bytes);
            if (!pass_through_frame(edit, f, s.writer.bitmap, frame)) {
              auto image = render(edit, f);
              if (!image || !convert_frame(*image, s.writer.bitmap, frame, services)) {
                failure = 0;
                break;
              }
            }
            const uint8_t flags = edit.columns().flags[f];
            if ((flags & FRAME_COPY) && n > 0) {
              stage.video_chunk({}, 0);
            } else {
              if (open_mode & OPEN_COMPRESS) {
                const int index = edit.columns().compression_index[f] % kCompressionSettingCount;
                if (index != current_index) {
                  current_index = index;
                  const VideoCompressorImage wanted = slot_settings(s, index);
                  if (save_codecs::same_codec(wanted.fourcc, running.fourcc)) {
                    current_settings = wanted;
                    stage.replace_compressor(current_settings);
                  }
                }
                if (flags & FRAME_KEYFRAME) stage.replace_compressor(current_settings);
              }
              int log_number = -1;
              if (log.file && n > 0 && f > 0 && edit.columns().video_ref[f] != edit.columns().video_ref[f - 1])
                log_number = n + base;
              stage.video(std::move(frame), log_number);
            }
          }
        }
        output_progress().set_data_rate(services.show_data_rate ? stage.bitrate() : 0);
        show_progress.update();
      }
    } catch (const std::bad_alloc&) {
      failure = kResultOutOfMemory;
    }
    s.session_flags &= ~kSessionBusy;
    if (open_mode & OPEN_AUDIO) stage.drain_audio();
    const int staged = stage.finish();
    if (failure == 1) failure = staged;
    completed = f > last && failure == 1;
    if (failure != 1) show(mode, message_for_write_result(failure));
    show_progress.update(true);
  }
  const int closed = writer_close(writer, s.writer);
  if (completed && closed != 1) {
    show(mode, kStrWriteFailed);
    completed = false;
  }
  if (output_ui_hooks().set_title) output_ui_hooks().set_title(progress_text());
  if (!completed) return 0;

  if (wav_after) {
    const std::string avi_path(edit.output_path());
    SaveServices wav_services = services;
    wav_services.console_progress = false;
    const int32_t kind = s.output_kind;
    edit.set_output_path(path_replace_extension(avi_path, ".wav"));
    s.output_kind = kOutputWav;
    s.session_flags &= ~kSessionAudioAsWav;
    const int result = save_output(edit, SAVE_AUDIO_WAV | (mode & SAVE_SILENT), wav_services);
    s.session_flags |= kSessionAudioAsWav;
    s.output_kind = kind;
    edit.set_output_path(avi_path);
    if (result != 1) return result;
  }
  if (interactive) {
    if (output_ui_hooks().flash_window) output_ui_hooks().flash_window();
    if (!system_settings().finishsound.empty()) play_finish_sound(system_settings().finishsound);
  }
  return 1;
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
    const int64_t d = rate ? int64_t{edit.frame_count()} * scale / rate : 0;
    out += string_text(kStrDuration) + " : ";
    if (d >= 60) out += std::to_string(d / 60) + string_text(kStrMinutes) + " ";
    out += std::to_string(d % 60) + string_text(kStrSeconds) + "\n";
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
    if (m.source_audio_format_size <= kMaxSourceFormatSize)
      format = {reinterpret_cast<const std::byte*>(m.source_audio_format), m.source_audio_format_size};
    out += string_text(kStrAudioFormat) + " : " + audio_format_name(format) + "\n";
  }
  out += "\n";
  const uint32_t delivered = handler_code(m.bitmap.biCompression);
  out += string_text(kStrDecodeFormat) + " : " +
         (delivered == kFourccYuy2Code ? "YUY2" : delivered == kFourccYc48 ? "YC48" : "RGB") + "\n";
  return out;
}

// --- program wiring ---

SaveServices& program_save_services() {
  static SaveServices services;
  return services;
}

void set_save_dialog_hook(SaveDialogHook hook) { program_save_services().dialog = std::move(hook); }

void install_save_pipeline() {
  // "yuy2limit" applies to every YUY2 picture made from YC48, the written frames included.
  program_save_services().color.yuy2_limit = system_settings().yuy2limit != 0;
  MaximizeScanHooks hooks;
  hooks.progress_begin = [](int first, int last, const std::string& caption) { progress_begin(first, last, caption); };
  hooks.progress_frame = [](int frame) { progress_frame(frame); };
  hooks.abort_requested = [] { return output_abort_check(kStrAbortSearch) != 0; };
  hooks.refresh_title = [] {
    if (output_ui_hooks().set_title && output_progress().title_due()) output_ui_hooks().set_title(progress_text());
  };
  set_maximize_scan_hooks(std::move(hooks));
  install_frame_audio_services();
}

}  // namespace zenfir

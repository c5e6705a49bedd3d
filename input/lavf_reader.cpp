// Entry points of the built-in "AVI File Reader ( Video For Windows )" on top of LavfFile.

#include "input/lavf_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "input/black_video.h"
#include "input/lavf_file.h"
#include "input/still_image_decoder.h"
#include "platform/file.h"
#include "platform/settings.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"

namespace zenfir {

namespace {

constexpr const char* kAudioTrackKey = "audiotrack";

// The audio track to read (0-based), from the settings; read by reader threads.
std::atomic<int> chosen_audio_track{0};

struct LavfHandle {
  std::unique_ptr<LavfFile> file;
  // Audio without pictures gets the black picture of the Wave reader's size and rate.
  bool black_video = false;
  BITMAPINFOHEADER black_format{};
};

bool is_still_picture_file(const char* path) {
  std::array<std::byte, 8> head{};
  File file(path, File::Mode::read);
  if (!file || !file.read_exact_at(0, head)) return false;
  return still_format_of(head).has_value() || (head[0] == std::byte{'B'} && head[1] == std::byte{'M'});
}

LavfHandle* handle_of(void* handle) { return static_cast<LavfHandle*>(handle); }
LavfFile* file_of(void* handle) { return handle ? handle_of(handle)->file.get() : nullptr; }

ZF_BOOL ZF_API lavf_init() {
  set_lavf_audio_track(program_settings().get_int(kLavfReaderName, kAudioTrackKey, 1));
  return ZF_TRUE;
}

ZF_BOOL ZF_API lavf_nothing() { return ZF_TRUE; }

INPUT_FILE_HANDLE ZF_API lavf_open(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  auto file = LavfFile::open(path, nullptr, chosen_audio_track.load());
  if (!file) return nullptr;
  if (file->has_video() && file->frame_count() == 1) {
    // BMP, JPEG and PNG pictures belong to the still-image readers, which check them
    // strictly; one they refused is damaged, and libavcodec would show it half grey.
    if (is_still_picture_file(path)) return nullptr;
    // Any other picture that does not decode would open as one black frame.
    std::vector<std::byte> picture(file->decoded_frame_size());
    if (file->read_video(INPUT_READ_DECODED, picture) == 0) return nullptr;
  }
  auto handle = std::make_unique<LavfHandle>();
  handle->black_video = !file->has_video();
  if (handle->black_video) handle->black_format = black_video_format(black_video_size());
  handle->file = std::move(file);
  return handle.release();
}

ZF_BOOL ZF_API lavf_close(INPUT_FILE_HANDLE handle) {
  std::unique_ptr<LavfHandle> owned(handle_of(handle));
  return ZF_TRUE;
}

ZF_BOOL ZF_API lavf_info_get(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO* info) {
  LavfHandle* h = handle_of(handle);
  if (h == nullptr || info == nullptr) return ZF_FALSE;
  const LavfFile* file = h->file.get();
  *info = INPUT_FILE_INFO{};
  // The host copies the formats at once; the record's pointer types are not const.
  if (file->has_video()) {
    info->stream_flags |= INPUT_INFO_VIDEO | INPUT_INFO_DECODES_RGB24;
    info->video_rate = static_cast<int32_t>(file->video_rate().num);
    info->video_scale = static_cast<int32_t>(file->video_rate().den);
    info->frame_count = file->frame_count();
    info->video_format = reinterpret_cast<BITMAPINFOHEADER*>(const_cast<std::byte*>(file->video_format().data()));
    info->video_format_size = static_cast<int32_t>(file->video_format().size());
    info->video_handler = file->video_handler();
  }
  if (file->has_audio()) {
    info->stream_flags |= INPUT_INFO_AUDIO;
    info->audio_sample_count = file->audio_sample_count();
    info->audio_format = reinterpret_cast<WAVEFORMATEX*>(const_cast<std::byte*>(file->audio_format().data()));
    info->audio_format_size = static_cast<int32_t>(file->audio_format().size());
  }
  if (h->black_video) {
    WAVEFORMATEX wave{};
    std::memcpy(&wave, file->audio_format().data(), sizeof wave);
    info->stream_flags |= INPUT_INFO_VIDEO | INPUT_INFO_ALL_KEYFRAMES;
    info->video_rate = kBlackVideoRate;
    info->video_scale = kBlackVideoScale;
    // At least one frame, so that even a very short sound can be edited.
    info->frame_count = std::max(1, black_video_frames(file->audio_sample_count(), wave.nSamplesPerSec));
    info->video_format = &h->black_format;
    info->video_format_size = sizeof(BITMAPINFOHEADER);
    info->video_handler = h->black_format.biCompression;
  }
  return ZF_TRUE;
}

int read_video_capped(void* handle, int32_t frame, void* buffer, std::size_t capacity) {
  LavfHandle* h = handle_of(handle);
  if (h == nullptr || buffer == nullptr) return 0;
  if (h->black_video) return static_cast<int>(fill_black_frame(h->black_format, {static_cast<std::byte*>(buffer), capacity}));
  return static_cast<int>(h->file->read_video(frame, {static_cast<std::byte*>(buffer), capacity}));
}

int read_audio_capped(void* handle, int32_t start, int32_t count, void* buffer, std::size_t capacity) {
  LavfFile* file = file_of(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return file->read_audio(start, count, {static_cast<std::byte*>(buffer), capacity});
}

// Without a capacity the buffer is taken to hold what the format promises: the decoded
// image, or the largest stored packet.
int32_t ZF_API lavf_read_video(INPUT_FILE_HANDLE handle, int32_t frame, void* buffer) {
  LavfHandle* h = handle_of(handle);
  if (h == nullptr) return 0;
  const std::size_t capacity = h->black_video                  ? h->black_format.biSizeImage
                               : (frame & INPUT_READ_DECODED) ? h->file->decoded_frame_size()
                                                              : h->file->max_packet_size();
  return read_video_capped(handle, frame, buffer, capacity);
}

int32_t ZF_API lavf_read_audio(INPUT_FILE_HANDLE handle, int32_t start, int32_t count, void* buffer) {
  const LavfFile* file = file_of(handle);
  // A negative count would become a huge size in the cast below, so it is turned away first.
  if (file == nullptr || count <= 0) return 0;
  // Widened before multiplying, so the product is not limited to 32 bits: 48000 sample frames of 4
  // bytes give 192000.
  const auto capacity = static_cast<std::size_t>(count) * static_cast<std::size_t>(file->audio_block_align());
  return read_audio_capped(handle, start, count, buffer, capacity);
}

ZF_BOOL ZF_API lavf_is_keyframe(INPUT_FILE_HANDLE handle, int32_t frame) {
  LavfHandle* h = handle_of(handle);
  return h == nullptr || h->black_video || h->file->is_keyframe(frame) ? ZF_TRUE : ZF_FALSE;
}

ZF_BOOL ZF_API lavf_config(ZF_HWND, ZF_HINSTANCE) {
  DialogSlots slots;
  slots.edit[0] = lavf_audio_track();
  if (run_dialog(kDlgLavfOption, slots) != kDialogOk) return ZF_TRUE;
  set_lavf_audio_track(slots.edit[0]);
  program_settings().set_int(kLavfReaderName, kAudioTrackKey, lavf_audio_track());
  return ZF_TRUE;
}

BuiltinReader make_reader() {
  BuiltinReader reader{};
  reader.table.flag = INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO;
  reader.table.name = kLavfReaderName;
  // Every container the catch-all opens, so that the open dialog's first entry shows them.
  // (The reader table keeps 256 bytes of a built-in reader's list.)
  reader.table.filefilter =
      "MediaFile\0*.avi;*.mp4;*.m4v;*.mkv;*.webm;*.mov;*.mpg;*.mpeg;*.ts;*.m2ts;*.mts;*.vob;*.flv;*.wmv;*.asf;"
      "*.3gp;*.ogv;*.dv;*.wav;*.mp3;*.m4a;*.aac;*.ac3;*.flac;*.ogg;*.opus;*.wma\0AllFile (*.*)\0*.*\0";
  reader.table.information = kLavfReaderName;
  reader.table.func_init = lavf_init;
  reader.table.func_exit = lavf_nothing;
  reader.table.func_open = lavf_open;
  reader.table.func_close = lavf_close;
  reader.table.func_info_get = lavf_info_get;
  reader.table.func_read_video = lavf_read_video;
  reader.table.func_read_audio = lavf_read_audio;
  reader.table.func_is_keyframe = lavf_is_keyframe;
  reader.table.func_config = lavf_config;
  reader.read_video_capped = read_video_capped;
  reader.read_audio_capped = read_audio_capped;
  return reader;
}

}  // namespace

int lavf_audio_track() { return chosen_audio_track.load() + 1; }

void set_lavf_audio_track(int track) { chosen_audio_track = std::clamp(track, 1, kLavfMaxAudioTrack) - 1; }

const BuiltinReader& lavf_file_reader() {
  // Built on the first call, once even if threads race for it, and alive until the program ends,
  // so callers may keep the reference.
  static const BuiltinReader reader = make_reader();
  return reader;
}

}  // namespace zenfir

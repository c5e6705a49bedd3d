// Entry points of the built-in "Wave File Reader" on top of WaveFile.

#include "input/wave_reader.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "input/black_video.h"
#include "input/wave_file.h"
#include "platform/settings.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"

namespace zenfir {

namespace {

constexpr const char* kWidthKey = "w";
constexpr const char* kHeightKey = "h";

// One open file. wave_info_get hands out pointers into this object, so they are valid only until
// wave_close. The picture format is fixed at opening; a size chosen later in wave_config affects
// only files opened afterwards.
struct WaveHandle {
  WaveFile file;
  BITMAPINFOHEADER video_format;
};

WaveHandle* handle_of(void* handle) { return static_cast<WaveHandle*>(handle); }

// Loads the stored picture size into the setting that wave_open reads, so it has to run before the
// first file is opened for that size to apply.
ZF_BOOL ZF_API wave_init() {
  const IniFile& ini = program_settings();
  set_black_video_size(ini.get_int(kWaveReaderName, kWidthKey, kBlackVideoDefaultWidth),
                       ini.get_int(kWaveReaderName, kHeightKey, kBlackVideoDefaultHeight));
  return ZF_TRUE;
}

INPUT_FILE_HANDLE ZF_API wave_open(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  auto file = WaveFile::open(path, nullptr);
  if (!file) return nullptr;
  // The caller owns this allocation through the opaque handle and gives it back with wave_close.
  return new WaveHandle{std::move(*file), black_video_format(black_video_size())};
}

ZF_BOOL ZF_API wave_close(INPUT_FILE_HANDLE handle) {
  // The unique_ptr deletes the handle on return; a null handle does nothing.
  std::unique_ptr<WaveHandle> owned(handle_of(handle));
  return ZF_TRUE;
}

ZF_BOOL ZF_API wave_info_get(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO* info) {
  WaveHandle* h = handle_of(handle);
  if (h == nullptr || info == nullptr) return ZF_FALSE;
  *info = INPUT_FILE_INFO{};
  const std::int64_t samples = h->file.sample_count();
  info->stream_flags = INPUT_INFO_VIDEO | INPUT_INFO_AUDIO;
  info->video_rate = kBlackVideoRate;
  info->video_scale = kBlackVideoScale;
  // The picture's length follows from the audio's length and sample rate.
  info->frame_count = black_video_frames(samples, h->file.samples_per_second());
  info->video_format = &h->video_format;
  info->video_format_size = sizeof(BITMAPINFOHEADER);
  info->video_handler = h->video_format.biCompression;
  // The record's count is 32-bit, so 3,000,000,000 sample frames are reported as 2,147,483,647.
  info->audio_sample_count =
      static_cast<std::int32_t>(std::min<std::int64_t>(samples, std::numeric_limits<std::int32_t>::max()));
  // The host copies the format at once; the record's pointer type is not const.
  info->audio_format = reinterpret_cast<WAVEFORMATEX*>(const_cast<std::byte*>(h->file.format().data()));
  info->audio_format_size = static_cast<std::int32_t>(h->file.format().size());
  return ZF_TRUE;
}

// The frame number is unnamed because every frame gets the same fill, made from the format alone.
int read_video_capped(void* handle, std::int32_t, void* buffer, std::size_t capacity) {
  WaveHandle* h = handle_of(handle);
  if (h == nullptr || buffer == nullptr) return 0;
  return static_cast<int>(fill_black_frame(h->video_format, {static_cast<std::byte*>(buffer), capacity}));
}

int read_audio_capped(void* handle, std::int32_t start, std::int32_t count, void* buffer, std::size_t capacity) {
  WaveHandle* h = handle_of(handle);
  if (h == nullptr || buffer == nullptr) return 0;
  // The result never exceeds count, itself 32-bit, so the narrowing loses nothing.
  return static_cast<int>(h->file.read_audio(start, count, {static_cast<std::byte*>(buffer), capacity}));
}

// This entry point receives no buffer size, so the caller must provide biSizeImage bytes. The
// handle is checked here because the size is read from it before the capped version runs.
std::int32_t ZF_API wave_read_video(INPUT_FILE_HANDLE handle, std::int32_t frame, void* buffer) {
  WaveHandle* h = handle_of(handle);
  if (h == nullptr) return 0;
  return read_video_capped(handle, frame, buffer, h->video_format.biSizeImage);
}

std::int32_t ZF_API wave_read_audio(INPUT_FILE_HANDLE handle, std::int32_t start, std::int32_t count, void* buffer) {
  WaveHandle* h = handle_of(handle);
  // A negative count has to be turned away before the cast below, which would make it an enormous
  // capacity.
  if (h == nullptr || count <= 0) return 0;
  // The buffer is taken to hold exactly what was asked for: 100 sample frames at block align 4
  // mean 400 bytes.
  return read_audio_capped(handle, start, count, buffer, static_cast<std::size_t>(count) * h->file.block_align());
}

ZF_BOOL ZF_API wave_config(ZF_HWND, ZF_HINSTANCE) {
  const BlackVideoSize now = black_video_size();
  DialogSlots slots;
  slots.edit[0] = now.width;
  slots.edit[1] = now.height;
  // Leaving the dialog without OK changes nothing and still counts as success.
  if (run_dialog(kDlgWavOption, slots) != kDialogOk) return ZF_TRUE;
  set_black_video_size(slots.edit[0], slots.edit[1]);
  // The size is read back after being set, so the settings store the values actually in effect
  // rather than the raw dialog input.
  const BlackVideoSize chosen = black_video_size();
  IniFile& ini = program_settings();
  ini.set_int(kWaveReaderName, kWidthKey, chosen.width);
  ini.set_int(kWaveReaderName, kHeightKey, chosen.height);
  return ZF_TRUE;
}

BuiltinReader make_reader() {
  // Value initialisation leaves the table entries not assigned below null or zero.
  BuiltinReader reader{};
  reader.table.flag = INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO;
  reader.table.name = kWaveReaderName;
  // Description and pattern are each ended by a null character; the literal's own terminator adds
  // the empty string that closes the list.
  reader.table.filefilter = "WaveFile (*.wav)\0*.wav\0";
  reader.table.information = kWaveReaderName;
  reader.table.func_init = wave_init;
  reader.table.func_open = wave_open;
  reader.table.func_close = wave_close;
  reader.table.func_info_get = wave_info_get;
  reader.table.func_read_video = wave_read_video;
  reader.table.func_read_audio = wave_read_audio;
  reader.table.func_config = wave_config;
  reader.read_video_capped = read_video_capped;
  reader.read_audio_capped = read_audio_capped;
  return reader;
}

}  // namespace

const BuiltinReader& wave_file_reader() {
  // Built on the first call, which the language makes safe across threads, and kept until the
  // program ends, so callers may hold the reference.
  static const BuiltinReader reader = make_reader();
  return reader;
}

}  // namespace zenfir

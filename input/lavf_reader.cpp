// Entry points of the built-in "AVI File Reader ( Video For Windows )" on top of LavfFile.

#include "input/lavf_reader.h"

#include <memory>
#include <string>

#include "input/lavf_file.h"

namespace zenfir {

namespace {

LavfFile* file_of(void* handle) { return static_cast<LavfFile*>(handle); }

ZF_BOOL ZF_API lavf_nothing() { return ZF_TRUE; }

INPUT_FILE_HANDLE ZF_API lavf_open(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  return LavfFile::open(path).release();
}

ZF_BOOL ZF_API lavf_close(INPUT_FILE_HANDLE handle) {
  std::unique_ptr<LavfFile> owned(file_of(handle));
  return ZF_TRUE;
}

ZF_BOOL ZF_API lavf_info_get(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO* info) {
  const LavfFile* file = file_of(handle);
  if (file == nullptr || info == nullptr) return ZF_FALSE;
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
  return ZF_TRUE;
}

int read_video_capped(void* handle, int32_t frame, void* buffer, std::size_t capacity) {
  LavfFile* file = file_of(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return static_cast<int>(file->read_video(frame, {static_cast<std::byte*>(buffer), capacity}));
}

int read_audio_capped(void* handle, int32_t start, int32_t count, void* buffer, std::size_t capacity) {
  LavfFile* file = file_of(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return file->read_audio(start, count, {static_cast<std::byte*>(buffer), capacity});
}

// Without a capacity the buffer is taken to hold what the format promises: the decoded
// image, or the largest stored packet.
int32_t ZF_API lavf_read_video(INPUT_FILE_HANDLE handle, int32_t frame, void* buffer) {
  const LavfFile* file = file_of(handle);
  if (file == nullptr) return 0;
  const std::size_t capacity =
      (frame & INPUT_READ_DECODED) ? file->decoded_frame_size() : file->max_packet_size();
  return read_video_capped(handle, frame, buffer, capacity);
}

int32_t ZF_API lavf_read_audio(INPUT_FILE_HANDLE handle, int32_t start, int32_t count, void* buffer) {
  const LavfFile* file = file_of(handle);
  if (file == nullptr || count <= 0) return 0;
  const auto capacity = static_cast<std::size_t>(count) * static_cast<std::size_t>(file->audio_block_align());
  return read_audio_capped(handle, start, count, buffer, capacity);
}

ZF_BOOL ZF_API lavf_is_keyframe(INPUT_FILE_HANDLE handle, int32_t frame) {
  const LavfFile* file = file_of(handle);
  return file == nullptr || file->is_keyframe(frame) ? ZF_TRUE : ZF_FALSE;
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
  reader.table.func_init = lavf_nothing;
  reader.table.func_exit = lavf_nothing;
  reader.table.func_open = lavf_open;
  reader.table.func_close = lavf_close;
  reader.table.func_info_get = lavf_info_get;
  reader.table.func_read_video = lavf_read_video;
  reader.table.func_read_audio = lavf_read_audio;
  reader.table.func_is_keyframe = lavf_is_keyframe;
  reader.read_video_capped = read_video_capped;
  reader.read_audio_capped = read_audio_capped;
  return reader;
}

}  // namespace

const BuiltinReader& lavf_file_reader() {
  static const BuiltinReader reader = make_reader();
  return reader;
}

}  // namespace zenfir

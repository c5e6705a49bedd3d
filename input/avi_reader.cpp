// Entry points of the built-in "AVI/AVI2 File Reader" on top of AviFile.

#include "input/avi_reader.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "input/avi_file.h"

namespace zenfir {

namespace {

// Adapts a table of plain callbacks to AviFile objects. avi_open moves a parsed file to the heap
// and hands out its raw pointer as the handle; the other callbacks cast it back, and avi_close
// deletes it, so a handle must not be used after that. Reads that come without a buffer size work
// one out and go through the capped functions. The open error and the cut frame are kept per
// thread, so they have to be queried on the thread that called avi_open, before its next open.
const AviFile* file_of(void* handle) { return static_cast<const AviFile*>(handle); }

// Fits 64-bit counts into the table's 32-bit fields: -5 becomes 0 and 3,000,000,000 becomes
// 2,147,483,647, where a bare cast would turn the latter negative.
std::int32_t clamp_to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max()));
}

thread_local std::string last_open_error;
// The path and cut frame of this thread's last open of a cut file.
thread_local std::string last_cut_path;
thread_local std::int64_t last_cut_frame = -1;

INPUT_FILE_HANDLE ZF_API avi_open(const char* path) {
  // Reset before anything can fail, so that a refused file does not report the cut frame of an
  // earlier one.
  last_open_error.clear();
  last_cut_path.clear();
  last_cut_frame = -1;
  if (path == nullptr) {
    last_open_error = "no file name";
    return nullptr;
  }
  auto file = AviFile::open(path, &last_open_error);
  if (!file) return nullptr;
  // A success has to leave the error empty, whatever the parser wrote into it.
  last_open_error.clear();
  // What was readable opens; the loader tells where the file ends.
  if (file->cut_frame() >= 0) {
    last_cut_path = path;
    // Taken before the move below, which leaves *file moved-from.
    last_cut_frame = file->cut_frame();
  }
  // Ownership passes to the caller as a raw pointer; avi_close takes it back.
  return std::make_unique<AviFile>(std::move(*file)).release();
}

ZF_BOOL ZF_API avi_close(INPUT_FILE_HANDLE handle) {
  // The destructor deletes the file on return. A null handle deletes nothing and still reports
  // success.
  std::unique_ptr<const AviFile> owned(file_of(handle));
  return ZF_TRUE;
}

ZF_BOOL ZF_API avi_info_get(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO* info) {
  const AviFile* file = file_of(handle);
  if (file == nullptr || info == nullptr) return ZF_FALSE;
  *info = INPUT_FILE_INFO{};
  // The host copies the formats at once; the table's pointer types are not const.
  if (file->has_video()) {
    info->stream_flags |= INPUT_INFO_VIDEO;
    info->video_rate = static_cast<std::int32_t>(file->video_rate());
    info->video_scale = static_cast<std::int32_t>(file->video_scale());
    info->frame_count = clamp_to_int32(file->frame_count());
    // No copy is made here, so the pointer must not be used once avi_close has deleted the file.
    info->video_format = reinterpret_cast<BITMAPINFOHEADER*>(const_cast<std::byte*>(file->video_format().data()));
    info->video_format_size = static_cast<std::int32_t>(file->video_format().size());
    info->video_handler = file->video_handler();
  }
  if (file->has_audio()) {
    info->stream_flags |= INPUT_INFO_AUDIO;
    if (file->flags() & kAviVbrAudio) info->stream_flags |= INPUT_INFO_AUDIO_POSITION;
    info->audio_sample_count = clamp_to_int32(file->audio_length());
    info->audio_format = reinterpret_cast<WAVEFORMATEX*>(const_cast<std::byte*>(file->audio_format().data()));
    info->audio_format_size = static_cast<std::int32_t>(file->audio_format().size());
  }
  return ZF_TRUE;
}

int read_video_capped(void* handle, std::int32_t frame, void* buffer, std::size_t capacity) {
  const AviFile* file = file_of(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return static_cast<int>(file->read_video(frame, {static_cast<std::byte*>(buffer), capacity}));
}

int read_audio_capped(void* handle, std::int32_t start, std::int32_t count, void* buffer, std::size_t capacity) {
  const AviFile* file = file_of(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return static_cast<int>(file->read_audio(start, count, {static_cast<std::byte*>(buffer), capacity}));
}

// Without a capacity the caller's buffer is taken to hold the largest chunk of the file
// (what a plug-in host provides); the host itself uses the capped entry points.
std::int32_t ZF_API avi_read_video(INPUT_FILE_HANDLE handle, std::int32_t frame, void* buffer) {
  const AviFile* file = file_of(handle);
  if (file == nullptr) return 0;
  return read_video_capped(handle, frame, buffer, file->max_video_chunk());
}

std::int32_t ZF_API avi_read_audio(INPUT_FILE_HANDLE handle, std::int32_t start, std::int32_t count, void* buffer) {
  const AviFile* file = file_of(handle);
  // Checked before the cast below, which would turn a negative count into a huge capacity. With a
  // block of 4 bytes, 1024 samples give a capacity of 4096.
  if (file == nullptr || count <= 0) return 0;
  const auto bytes = static_cast<std::size_t>(count) * file->audio_block();
  return read_audio_capped(handle, start, count, buffer, bytes);
}

ZF_BOOL ZF_API avi_is_keyframe(INPUT_FILE_HANDLE handle, std::int32_t frame) {
  const AviFile* file = file_of(handle);
  // The || binds tighter than ?:, so a null handle answers ZF_TRUE.
  return file == nullptr || file->is_keyframe(frame) ? ZF_TRUE : ZF_FALSE;
}

std::int32_t ZF_API avi_get_audio_position(INPUT_FILE_HANDLE handle, std::int32_t position) {
  const AviFile* file = file_of(handle);
  if (file == nullptr) return 0;
  return clamp_to_int32(file->audio_position(position));
}

BuiltinReader make_reader() {
  BuiltinReader reader{};
  reader.table.flag = INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO;
  reader.table.name = "AVI/AVI2 File Reader";
  reader.table.filefilter = "AviFile (*.avi)\0*.avi\0";
  reader.table.information = "AVI/AVI2 File Reader";
  reader.table.func_open = avi_open;
  reader.table.func_close = avi_close;
  reader.table.func_info_get = avi_info_get;
  reader.table.func_read_video = avi_read_video;
  reader.table.func_read_audio = avi_read_audio;
  reader.table.func_is_keyframe = avi_is_keyframe;
  reader.table.func_get_audio_position = avi_get_audio_position;
  reader.read_video_capped = read_video_capped;
  reader.read_audio_capped = read_audio_capped;
  return reader;
}

}  // namespace

const std::string& avi_last_open_error() { return last_open_error; }

// The path must match the string given to avi_open exactly; another spelling of the same file
// yields -1. Asking does not clear the stored frame.
std::int64_t avi_cut_frame_of_last_open(std::string_view path) {
  return last_cut_frame >= 0 && last_cut_path == path ? last_cut_frame : -1;
}

const BuiltinReader& avi_file_reader() {
  static const BuiltinReader reader = make_reader();
  return reader;
}

}  // namespace zenfir

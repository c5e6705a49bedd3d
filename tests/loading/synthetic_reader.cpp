/*
 * Implements a reader plug-in whose files are descriptions in a map instead of data on disk.
 * Opening looks up the path and copies the description into a handle; info, video and audio calls
 * then answer from that copy. The plain table functions pass on to the capped ones, so both routes
 * give the same data. SyntheticTable starts a reader table with this reader as its one built-in.
 */
#include "loading/synthetic_reader.h"

#include <algorithm>
#include <cstring>

#include "sdk/zenfir_bitmap.h"

namespace zenfir::test {
namespace {

// Holds a copy of the description, so clearing or replacing a map entry does not affect a file
// that is open. The two headers live here because info hands out pointers to them, valid until
// close.
struct OpenFile {
  SyntheticMedia media;
  BITMAPINFOHEADER format{};
  WAVEFORMATEX wave{};
};

std::size_t frame_bytes(const SyntheticMedia& m) {
  // Rows of 24-bit pixels are padded to a multiple of 4 bytes: width 30 needs 90 bytes and takes
  // 92.
  return static_cast<std::size_t>((m.width * 3 + 3) / 4 * 4) * static_cast<std::size_t>(m.height);
}

INPUT_FILE_HANDLE ZF_API synthetic_open(const char* path) {
  const auto found = synthetic_files().find(path);
  if (found == synthetic_files().end()) return nullptr;
  auto* file = new OpenFile{found->second};
  return file;
}

ZF_BOOL ZF_API synthetic_close(INPUT_FILE_HANDLE handle) {
  delete static_cast<OpenFile*>(handle);
  return ZF_TRUE;
}

ZF_BOOL ZF_API synthetic_info(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO* info) {
  auto* file = static_cast<OpenFile*>(handle);
  const SyntheticMedia& m = file->media;
  *info = INPUT_FILE_INFO{};
  // Further flags are added below for the streams that exist; a missing stream keeps its zeroed
  // fields.
  info->stream_flags = INPUT_INFO_ALL_KEYFRAMES;
  if (m.video) {
    file->format = BITMAPINFOHEADER{};
    file->format.biSize = 40;
    file->format.biWidth = m.width;
    file->format.biHeight = m.height;
    file->format.biPlanes = 1;
    file->format.biBitCount = 24;
    file->format.biSizeImage = static_cast<uint32_t>(frame_bytes(m));
    info->stream_flags |= INPUT_INFO_VIDEO;
    info->video_rate = m.rate;
    info->video_scale = m.scale;
    info->frame_count = m.frames;
    info->video_format = &file->format;
    info->video_format_size = sizeof file->format;
  }
  if (m.channels > 0) {
    file->wave = WAVEFORMATEX{};
    file->wave.wFormatTag = ZF_WAVE_FORMAT_PCM;
    file->wave.nChannels = m.channels;
    file->wave.nSamplesPerSec = m.sample_rate;
    file->wave.nBlockAlign = static_cast<uint16_t>(m.channels * 2);
    // Uses nBlockAlign, so that has to be set first: stereo gives 4 bytes per sample, and 44100 Hz
    // gives 176400 bytes per second.
    file->wave.nAvgBytesPerSec = m.sample_rate * file->wave.nBlockAlign;
    file->wave.wBitsPerSample = 16;
    info->stream_flags |= INPUT_INFO_AUDIO;
    info->audio_format = &file->wave;
    info->audio_format_size = sizeof file->wave;
    info->audio_sample_count = m.samples;
  }
  return ZF_TRUE;
}

int synthetic_video(void* handle, int32_t frame, void* buffer, size_t capacity) {
  const SyntheticMedia& m = static_cast<OpenFile*>(handle)->media;
  const std::size_t size = frame_bytes(m);
  if (frame < 0 || frame >= m.frames || size > capacity) return 0;
  // Each byte is the low 8 bits of the frame number, so neighbouring frames differ but frame 256
  // looks like frame 0.
  std::memset(buffer, frame & 0xFF, size);
  return static_cast<int>(size);
}

int synthetic_audio(void* handle, int32_t start, int32_t count, void* buffer, size_t capacity) {
  const SyntheticMedia& m = static_cast<OpenFile*>(handle)->media;
  // Cut to what is left: with 88200 samples, a request for 1470 at 88000 yields 200. At or past
  // the end n is not positive and the result is 0.
  const int32_t n = std::min(count, m.samples - start);
  const std::size_t block = static_cast<std::size_t>(m.channels) * 2;
  if (n <= 0 || block == 0 || static_cast<std::size_t>(n) * block > capacity) return 0;
  std::memset(buffer, 0, static_cast<std::size_t>(n) * block);
  // Counts samples per channel, not bytes.
  return n;
}

int32_t ZF_API synthetic_read_video(INPUT_FILE_HANDLE h, int32_t frame, void* buffer) {
  // The plain interface passes no buffer size, so the capacity check is switched off and the
  // caller must provide room for a whole frame.
  return synthetic_video(h, frame, buffer, SIZE_MAX);
}
int32_t ZF_API synthetic_read_audio(INPUT_FILE_HANDLE h, int32_t start, int32_t count, void* buffer) {
  return synthetic_audio(h, start, count, buffer, SIZE_MAX);
}
ZF_BOOL ZF_API synthetic_is_keyframe(INPUT_FILE_HANDLE, int32_t) { return ZF_TRUE; }

BuiltinReader make_reader() {
  BuiltinReader reader{};
  reader.table.flag = INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO;
  reader.table.name = "Synthetic Reader";
  // Label and pattern are each ended by a zero; the literal's own terminator closes the list.
  reader.table.filefilter = "Any (*.*)\0*.*\0";
  reader.table.information = "synthetic media for tests";
  reader.table.func_open = synthetic_open;
  reader.table.func_close = synthetic_close;
  reader.table.func_info_get = synthetic_info;
  reader.table.func_read_video = synthetic_read_video;
  reader.table.func_read_audio = synthetic_read_audio;
  reader.table.func_is_keyframe = synthetic_is_keyframe;
  reader.read_video_capped = synthetic_video;
  reader.read_audio_capped = synthetic_audio;
  return reader;
}

const BuiltinReader& synthetic_reader() {
  // Static because the reader table is given its address, not a copy.
  static const BuiltinReader reader = make_reader();
  return reader;
}

}  // namespace

std::map<std::string, SyntheticMedia>& synthetic_files() {
  // Created on first use and shared by tests and reader; entries stay until someone clears them.
  static std::map<std::string, SyntheticMedia> files;
  return files;
}

SyntheticTable::SyntheticTable() {
  ReaderTableConfig config;
  config.builtins = {&synthetic_reader()};
  config.use_cache = false;
  table_.startup(std::move(config));
}

SyntheticTable::~SyntheticTable() { table_.shutdown(); }

}  // namespace zenfir::test

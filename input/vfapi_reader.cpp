/*
 * Lets the program use a VFAPI plug-in library as a file reader, translating between the plug-in's
 * records and the host's INPUT_FILE_INFO, bitmap and wave formats. A library is first described
 * and its function table bound; with that table a file is opened, queried, read by frame or by
 * sample, and closed. Nothing is stored here: the caller keeps the table, the file handle and the
 * VfapiFormats. Calls into the plug-in run guarded, so a fault inside it comes back as an ordinary
 * failure.
 */
#include "input/vfapi_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "core/plugin_loader.h"
#include "input/input_plugin.h"
#include "input/reader_entry.h"
#include "platform/guard.h"

namespace zenfir {

namespace {

constexpr std::string_view kOpenFileLabel = "VF_PluginFunc::OpenFile()";
constexpr std::string_view kCloseFileLabel = "VF_PluginFunc::CloseFile()";
constexpr std::string_view kGetFileInfoLabel = "VF_PluginFunc::GetFileInfo()";
constexpr std::string_view kGetStreamInfoLabel = "VF_PluginFunc::GetStreamInfo()";
constexpr std::string_view kReadDataLabel = "VF_PluginFunc::ReadData()";

// Largest picture side a VFAPI stream may describe; beyond it sizes stop being pictures.
constexpr uint32_t kMaxSide = 32768;

// Runs a VFAPI function under the guard; a fault counts as its failure.
template <class F>
bool vfapi_call(std::string_view label, std::string_view reader_name, F&& call) {
  // Starts as an error, so success needs both a call that ran to its end and an explicit VFAPI_OK.
  int32_t result = VFAPI_ERROR;
  if (!guarded_call(label, reader_name, [&] { result = call(); })) return false;
  return result == VFAPI_OK;
}

// The plug-in gives counts as two 32-bit halves, while the host keeps them in an int32_t. A count
// of 5,000,000,000 becomes 2,147,483,647 and a negative one becomes 0.
int32_t clamp_count(uint32_t low, uint32_t high) {
  const int64_t count = VFAPI_JOIN64(low, high);
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
}

// Makes every check before the first write, so a refused stream leaves info without the video flag
// and without a format pointer. On success info points into formats, which must therefore stay in
// place as long as info is used.
bool fill_video(const VFAPI_VIDEO_INFO& video, VfapiFormats& formats, INPUT_FILE_INFO& info) {
  if (video.width == 0 || video.height == 0 || video.width > kMaxSide || video.height > kMaxSide) return false;
  if (video.bit_count != 16 && video.bit_count != 24 && video.bit_count != 32) return false;
  // The host's rate and scale are signed 32-bit fields, so larger values would turn negative
  // there.
  if (video.rate == 0 || video.scale == 0 || video.rate > INT32_MAX || video.scale > INT32_MAX) return false;
  formats.video = BITMAPINFOHEADER{};
  formats.video.biSize = sizeof(BITMAPINFOHEADER);
  formats.video.biWidth = static_cast<int32_t>(video.width);
  // A positive height means a bottom-up bitmap, the row order that vfapi_read_video produces.
  formats.video.biHeight = static_cast<int32_t>(video.height);
  formats.video.biPlanes = 1;
  formats.video.biBitCount = static_cast<uint16_t>(video.bit_count);
  formats.video.biCompression = ZF_BI_RGB;
  info.stream_flags |= INPUT_INFO_VIDEO;
  info.video_rate = static_cast<int32_t>(video.rate);
  info.video_scale = static_cast<int32_t>(video.scale);
  info.frame_count = clamp_count(video.frame_count_low, video.frame_count_high);
  info.video_format = &formats.video;
  info.video_format_size = sizeof(BITMAPINFOHEADER);
  return true;
}

// Follows the same pattern as fill_video: refuse first, then write, and leave info pointing into
// formats.
bool fill_audio(const VFAPI_AUDIO_INFO& audio, VfapiFormats& formats, INPUT_FILE_INFO& info) {
  // A zero scale would divide by zero, a zero block align make every read size zero.
  if (audio.scale == 0 || audio.block_align == 0 || audio.channels == 0 || audio.bits_per_sample == 0) return false;
  // These three values go into 16-bit fields of WAVEFORMATEX, where larger ones would be cut off
  // silently.
  if (audio.block_align > UINT16_MAX || audio.channels > UINT16_MAX || audio.bits_per_sample > UINT16_MAX) return false;
  // Whole samples per second, with the remainder dropped: 441000 / 10 gives 44100. A rate below
  // its scale gives 0 and is refused below.
  const uint32_t samples_per_second = audio.rate / audio.scale;
  // Multiplied in 64 bits so that the range check sees the true product. A block align of 4 at
  // 44100 gives 176,400 bytes per second.
  const uint64_t bytes_per_second = uint64_t{audio.block_align} * samples_per_second;
  if (samples_per_second == 0 || bytes_per_second > UINT32_MAX) return false;
  formats.audio = WAVEFORMATEX{};
  formats.audio.wFormatTag = ZF_WAVE_FORMAT_PCM;
  formats.audio.nChannels = static_cast<uint16_t>(audio.channels);
  formats.audio.nSamplesPerSec = samples_per_second;
  formats.audio.nAvgBytesPerSec = static_cast<uint32_t>(bytes_per_second);
  formats.audio.nBlockAlign = static_cast<uint16_t>(audio.block_align);
  formats.audio.wBitsPerSample = static_cast<uint16_t>(audio.bits_per_sample);
  formats.audio.cbSize = 0;
  info.stream_flags |= INPUT_INFO_AUDIO;
  info.audio_sample_count = clamp_count(audio.sample_count_low, audio.sample_count_high);
  info.audio_format = &formats.audio;
  info.audio_format_size = 18;  // the record's documented size, cbSize included
  return true;
}

}  // namespace

// Asks the library what it is, without opening a file. A library lacking the export, a fault or an
// error answer all give nullopt.
std::optional<VfapiDescription> describe_vfapi_library(Library& library) {
  VFAPI_PLUGIN_INFO plugin{};
  plugin.size = sizeof plugin;
  int32_t result = VFAPI_ERROR;
  const ExportCall call = call_plugin_export<int32_t(VFAPI_PLUGIN_INFO*)>(
      library, ZF_EXPORT_VF_GET_PLUGIN_INFO, "vfGetPluginInfo()", [&](auto* get_info) { result = get_info(&plugin); });
  if (call != ExportCall::done || result != VFAPI_OK) return std::nullopt;
  // The texts are the reader's to fill: end them ourselves.
  plugin.description[sizeof plugin.description - 1] = '\0';
  plugin.file_type[sizeof plugin.file_type - 1] = '\0';
  VfapiDescription description;
  if (plugin.stream_types & VFAPI_STREAM_VIDEO) description.flag |= INPUT_FLAG_VIDEO;
  if (plugin.stream_types & VFAPI_STREAM_AUDIO) description.flag |= INPUT_FLAG_AUDIO;
  description.name = copy_plugin_text(plugin.description, kReaderNameMax);
  // "description|pattern": every "|" ends a string; two more NULs end the list.
  std::array<char, sizeof plugin.file_type + 2> list{};
  // For example "Clips|*.abc" becomes the strings "Clips" and "*.abc". The two extra zero bytes
  // close the list even when the text fills the whole field.
  std::memcpy(list.data(), plugin.file_type, sizeof plugin.file_type);
  std::replace(list.begin(), list.end(), '|', '\0');
  description.filter = copy_plugin_filter(list.data(), list.size());
  return description;
}

// Empties functions first and fills it only when all five entry points are present. After false
// the table holds no pointers, and after true the other functions here can call through it without
// testing for null.
bool bind_vfapi_library(Library& library, std::string_view reader_name, VF_PluginFunc& functions) {
  functions = VF_PluginFunc{};
  VF_PluginFunc answer{};
  answer.size = sizeof answer;
  int32_t result = VFAPI_ERROR;
  const ExportCall call = call_plugin_export<int32_t(VF_PluginFunc*)>(
      library, ZF_EXPORT_VF_GET_PLUGIN_FUNC, "vfGetPluginFunc()",
      [&](auto* get_functions) { result = get_functions(&answer); }, reader_name);
  if (call != ExportCall::done || result != VFAPI_OK) return false;
  if (!answer.OpenFile || !answer.CloseFile || !answer.GetFileInfo || !answer.GetStreamInfo || !answer.ReadData)
    return false;
  functions = answer;
  // The plug-in had the whole record to write to, so the size is set again rather than taken from
  // its answer.
  functions.size = sizeof functions;
  return true;
}

bool vfapi_open(const VF_PluginFunc& functions, std::string_view reader_name, const std::string& path,
                VFAPI_FILE_HANDLE* handle) {
  *handle = nullptr;
  // Received in a local, so a handle written by a call that then fails or faults never reaches the
  // caller, who sees null.
  VFAPI_FILE_HANDLE opened = nullptr;
  if (!vfapi_call(kOpenFileLabel, reader_name, [&] { return functions.OpenFile(path.c_str(), &opened); }))
    return false;
  // A null handle marks a free slot: an "open" that gives none cannot be used.
  *handle = opened;
  return opened != nullptr;
}

// The outcome is dropped: a failing close is not reported to the caller.
void vfapi_close(const VF_PluginFunc& functions, std::string_view reader_name, VFAPI_FILE_HANDLE handle) {
  vfapi_call(kCloseFileLabel, reader_name, [&] { return functions.CloseFile(handle); });
}

// True means only that the file itself answered. A stream whose query fails or whose values are
// refused is left out without an error, so the caller must look at info.stream_flags: a file with
// 8-bit video and usable audio yields audio alone. Since info points into formats, formats must
// outlive it.
bool vfapi_file_info(const VF_PluginFunc& functions, std::string_view reader_name, VFAPI_FILE_HANDLE handle,
                     VfapiFormats& formats, INPUT_FILE_INFO& info) {
  info = INPUT_FILE_INFO{};
  VFAPI_FILE_INFO file{};
  file.size = sizeof file;
  if (!vfapi_call(kGetFileInfoLabel, reader_name, [&] { return functions.GetFileInfo(handle, &file); }))
    return false;
  if (file.stream_types & VFAPI_STREAM_VIDEO) {
    VFAPI_VIDEO_INFO video{};
    video.size = sizeof video;
    if (vfapi_call(kGetStreamInfoLabel, reader_name,
                   [&] { return functions.GetStreamInfo(handle, VFAPI_STREAM_VIDEO, &video); }))
      fill_video(video, formats, info);
  }
  if (file.stream_types & VFAPI_STREAM_AUDIO) {
    VFAPI_AUDIO_INFO audio{};
    audio.size = sizeof audio;
    if (vfapi_call(kGetStreamInfoLabel, reader_name,
                   [&] { return functions.GetStreamInfo(handle, VFAPI_STREAM_AUDIO, &audio); }))
      fill_audio(audio, formats, info);
  }
  return true;
}

// Bytes of one bitmap row, rounded up to whole bytes and then to a multiple of four. Five pixels
// of 24 bits are 15 bytes and take 16. The limits on both arguments keep the result at 262,144 or
// less, so it fits the signed pitch of a read request.
std::optional<std::size_t> vfapi_row_bytes(int width, int bits_per_pixel) {
  if (width <= 0 || width > static_cast<int>(kMaxSide) || bits_per_pixel <= 0 || bits_per_pixel > 64)
    return std::nullopt;
  const uint64_t bits = uint64_t(width) * uint64_t(bits_per_pixel);
  return static_cast<std::size_t>(((bits + 7) / 8 + 3) / 4 * 4);
}

// Reads one frame into buffer and returns its full size in bytes, or 0 on failure. The size is
// computed from the caller's width, height and depth, which must match the format the plug-in
// described, since that is the layout it writes.
int vfapi_read_video(const VF_PluginFunc& functions, std::string_view reader_name, VFAPI_FILE_HANDLE handle,
                     int32_t frame, void* buffer, std::size_t capacity, int width, int height, int bits_per_pixel) {
  const auto row = vfapi_row_bytes(width, bits_per_pixel);
  if (!row || !buffer || height <= 0 || height > static_cast<int>(kMaxSide)) return 0;
  const uint64_t total = uint64_t{*row} * uint64_t(height);
  // Checked before the plug-in gets the pointer, because the request carries no buffer size that
  // would stop it. The second limit keeps the int result from overflowing.
  if (total > capacity || total > INT32_MAX) return 0;
  VFAPI_VIDEO_READ request{};
  request.size = sizeof request;
  request.frame_low = VFAPI_LOW32(int64_t{frame});
  request.frame_high = VFAPI_HIGH32(int64_t{frame});
  // The reader writes top line first; starting at our last row with a negative pitch
  // turns that into the bottom-up bitmap the host keeps.
  request.data = static_cast<std::byte*>(buffer) + (std::size_t(height) - 1) * *row;
  // At 5 × 3 pixels and 24 bits a row takes 16 bytes, so data points at byte 32 and the lines from
  // top to bottom land at 32, 16 and 0.
  request.pitch = -static_cast<int32_t>(*row);
  if (!vfapi_call(kReadDataLabel, reader_name, [&] { return functions.ReadData(handle, VFAPI_STREAM_VIDEO, &request); }))
    return 0;
  return static_cast<int>(total);
}

// Returns sample frames, not bytes as vfapi_read_video does. The result may be less than count
// when the buffer is small or the plug-in delivers less.
int vfapi_read_audio(const VF_PluginFunc& functions, std::string_view reader_name, VFAPI_FILE_HANDLE handle,
                     int32_t start, int32_t count, void* buffer, std::size_t capacity, uint32_t block_align) {
  if (!buffer || count <= 0 || block_align == 0) return 0;
  // The request says how many bytes the buffer takes: count sample frames of block_align
  // bytes, never more than the buffer holds nor than the size word can say.
  const uint64_t fits = std::min<uint64_t>(capacity, INT32_MAX) / block_align;
  const int32_t wanted = static_cast<int32_t>(std::min<uint64_t>(uint64_t(count), fits));
  // The buffer cannot hold even one sample frame, so the plug-in is not called.
  if (wanted == 0) return 0;
  VFAPI_AUDIO_READ request{};
  request.size = sizeof request;
  request.start_low = VFAPI_LOW32(int64_t{start});
  request.start_high = VFAPI_HIGH32(int64_t{start});
  request.count = wanted;
  request.delivered = 0;
  request.buffer_size = static_cast<int32_t>(uint64_t(wanted) * block_align);
  request.buffer = buffer;
  if (!vfapi_call(kReadDataLabel, reader_name, [&] { return functions.ReadData(handle, VFAPI_STREAM_AUDIO, &request); }))
    return 0;
  // The delivered count is the plug-in's own claim. Clamping keeps the caller from taking more
  // than was asked for, or a negative count, as valid audio.
  return std::clamp(request.delivered, 0, wanted);
}

}  // namespace zenfir

/*
 * Turns three fixed-size records of an edit session into one byte image and back. Writing copies
 * the records into a zeroed buffer at fixed offsets; reading clears them in the session first,
 * checks length and header, then fills them from the bytes. The path overloads wrap these two
 * conversions in file access, and the EditSession overloads hand on the session's image. Both
 * directions send the video record through clear_compressor_runtime, so a running encoder's handle
 * and counters neither reach the file nor come back from it.
 */
#include "output/output_config_file.h"

#include <algorithm>
#include <cstring>

#include "edit/audio_converter_image.h"
#include "edit/edit_session.h"
#include "edit/session_image.h"
#include "edit/video_compressor_image.h"
#include "platform/file.h"
#include "platform/program_folder.h"

namespace zenfir {
namespace {

// These asserts tie the offsets together, so a record that changes size stops the build instead of
// shifting what follows it. The header text has 35 characters, 36 with its NUL; the video record
// then ends at 36 + 24704 = 24740, where the audio record starts.
static_assert(kOutputConfigFileHeader.size() + 1 == kOutputConfigHeaderBytes);
static_assert(kOutputConfigVideoOffset + kVideoCompressorImageSize == kOutputConfigAudioOffset);
static_assert(kOutputConfigAudioOffset + kAudioConverterImageSize == kOutputConfigPluginOffset);
static_assert(kOutputConfigPluginOffset + kOutputConfigPluginBytes == kOutputConfigBytes);
static_assert(kPluginSettingsLengthOffset + 4 + 32 == kOutputConfigPluginBytes);
static_assert(sizeof(EditSessionImage::video_compression) == kVideoCompressorImageSize);
// The session's audio and plug-in fields may be larger than the stored records, so copies must go
// by the record sizes and not by the size of the field.
static_assert(sizeof(EditSessionImage::audio_compression) >= kAudioConverterImageSize);
static_assert(sizeof(EditSessionImage::plugin_output) >= kOutputConfigPluginBytes);

VideoCompressorImage video_record(const EditSessionImage& session) {
  return compressor_image_from_bytes(std::span<const uint8_t>(session.video_compression));
}

void clear_records(EditSessionImage& session) {
  std::memset(session.video_compression, 0, sizeof session.video_compression);
  std::memset(session.audio_compression, 0, sizeof session.audio_compression);
  // Zeroes the stored part of the plug-in field only; bytes behind it, if the field is larger,
  // keep their values.
  std::memset(session.plugin_output, 0, kOutputConfigPluginBytes);
}

// A plug-in block read from a file: the name ends inside its field, a length beyond the
// settings area means the block is damaged (no settings then).
void sanitise_plugin_block(uint8_t* block) {
  // Ends a name that fills all 256 bytes, at the cost of its last character.
  block[kPluginNameBytes - 1] = 0;
  uint32_t length;
  std::memcpy(&length, block + kPluginSettingsLengthOffset, 4);
  if (length > kPluginSettingsCapacity) {
    length = 0;
    std::memcpy(block + kPluginSettingsLengthOffset, &length, 4);
  }
}

}  // namespace

void clear_compressor_runtime(VideoCompressorImage& r) {
  r.handle = 0;
  r.frame_number = 0;
  r.input = BITMAPINFOHEADER{};
  r.keyframe_countdown = 0;
  r.budget_per_frame = 0;
  r.budget = 0;
  r.output_buffer = 0;
  r.previous_buffer = 0;
  // From here on the values are settings and not runtime state: they are kept when in range. A
  // quality of 12000 becomes 10000, a negative keyframe interval or data rate becomes 0.
  r.quality = std::clamp(r.quality, 0, 10000);
  if (r.keyframe < 0) r.keyframe = 0;
  if (r.datarate < 0) r.datarate = 0;
  // A size beyond its capacity drops to 0 rather than to the capacity, so that a partial block is
  // not taken for a whole one.
  if (r.output_format_size > kCompressorFormatCapacity) r.output_format_size = 0;
  if (r.state_size < 0 || r.state_size > static_cast<int32_t>(kCompressorStateCapacity)) r.state_size = 0;
}

std::vector<std::byte> output_config_bytes(const EditSessionImage& session) {
  std::vector<std::byte> file(kOutputConfigBytes);
  std::memcpy(file.data(), kOutputConfigFileHeader.data(), kOutputConfigFileHeader.size());

  VideoCompressorImage video = video_record(session);
  // Works on the local copy, so saving leaves the session's own runtime words alone.
  clear_compressor_runtime(video);
  std::memcpy(file.data() + kOutputConfigVideoOffset, &video, sizeof video);

  const AudioConverterImage audio = converter_image_from_bytes(
      std::as_bytes(std::span(session.audio_compression).first(kAudioConverterImageSize)));
  const std::vector<std::byte> audio_bytes = converter_image_to_bytes(audio);
  std::memcpy(file.data() + kOutputConfigAudioOffset, audio_bytes.data(),
              std::min(audio_bytes.size(), kAudioConverterImageSize));

  std::memcpy(file.data() + kOutputConfigPluginOffset, session.plugin_output, kOutputConfigPluginBytes);
  return file;
}

bool output_config_apply(EditSessionImage& session, std::span<const std::byte> file, std::string* error) {
  // Comes before the checks, so each failing return leaves zeros and not the previous settings.
  clear_records(session);
  // The length test has to stand first: it keeps the comparison and the look at byte 35, the NUL,
  // inside the data.
  if (file.size() < kOutputConfigHeaderBytes ||
      std::memcmp(file.data(), kOutputConfigFileHeader.data(), kOutputConfigFileHeader.size()) != 0 ||
      file[kOutputConfigFileHeader.size()] != std::byte{0}) {
    if (error) *error = "not an output configuration file";
    return false;
  }
  // A file cut short cannot be trusted for any of its records.
  if (file.size() < kOutputConfigBytes) {
    if (error) *error = "output configuration file is truncated";
    return false;
  }
  VideoCompressorImage video = compressor_image_from_bytes(
      std::span(reinterpret_cast<const uint8_t*>(file.data()) + kOutputConfigVideoOffset, kVideoCompressorImageSize));
  clear_compressor_runtime(video);
  std::memcpy(session.video_compression, &video, sizeof video);

  const AudioConverterImage audio =
      converter_image_from_bytes(file.subspan(kOutputConfigAudioOffset, kAudioConverterImageSize));
  std::memcpy(session.audio_compression, &audio, sizeof audio);

  std::memcpy(session.plugin_output, file.data() + kOutputConfigPluginOffset, kOutputConfigPluginBytes);
  sanitise_plugin_block(session.plugin_output);
  return true;
}

bool output_config_read(EditSessionImage& session, const std::filesystem::path& path) {
  clear_records(session);
  // Only the first bytes matter; a longer file is read no further than the records.
  File file(path, File::Mode::read);
  if (!file) return true;
  std::vector<std::byte> bytes(kOutputConfigBytes);
  // Shrinks the buffer to the bytes really read, so that a short file fails the size checks of
  // output_config_apply instead of passing with zeros at its end.
  bytes.resize(file.read(bytes));
  // The result is dropped on purpose: a refused file has already left the records zero, which is
  // the outcome promised to the caller.
  output_config_apply(session, bytes);
  return true;
}

bool output_config_read(EditSession& session, const std::filesystem::path& path) {
  return output_config_read(session.image(), path);
}

bool output_config_write(const EditSessionImage& session, const std::filesystem::path& path) {
  return write_file_atomically(path, output_config_bytes(session));
}

bool output_config_write(const EditSession& session, const std::filesystem::path& path) {
  return output_config_write(session.image(), path);
}

std::filesystem::path program_output_config_path() { return settings_folder() / "zenfir.sav"; }

}  // namespace zenfir

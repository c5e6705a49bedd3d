/*
 * Changes the edit's stored video and audio compression records for one run, and words the reasons
 * why an input or output cannot be used. Both records take the same path: the stored bytes become
 * a struct, the struct is changed, and it is written back only after its checks have passed. Video
 * is applied before audio, so a refused audio choice can leave the video record changed. An
 * OutputChoicesScope made before apply_output_choices takes care of that, as it restores both
 * records. Functions that return an optional text give the reason for a refusal, or nullopt when
 * there is none.
 */
#include "engine/command_line_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/audio_codec.h"
#include "edit/audio_converter_image.h"
#include "edit/edit_session.h"
#include "edit/video_compressor_image.h"
#include "output/codec_fourcc.h"
#include "output/codec_table.h"

namespace zenfir {

namespace {

// The size is passed along, so zero bytes inside a record are copied like any other.
std::string bytes_of(const uint8_t* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// The cast to unsigned char is needed because std::tolower is undefined for negative char values
// other than EOF.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The result has at least one part, even for empty text, so callers may read parts[0]. "a,,2"
// gives "a", "" and "2".
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    // Without a further comma, npos - start is a very large count, which substr cuts to the end of
    // the text.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The whole text must be a number from 0 up: "128k" fails because parsing ends at the k, and "-1",
// "+5", an empty text and a value too large for long fail too.
std::optional<long> number_of(const std::string& text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Whether a list of choices has the value; an empty list takes any.
template <typename List>
bool offered(const List& choices, long value) {
  return choices.empty() ||
         std::any_of(choices.begin(), choices.end(), [value](auto v) { return static_cast<long>(v) == value; });
}

std::string known_audio_formats() {
  std::string names;
  for (const AudioEncoderEntry& entry : audio_encoder_list()) {
    if (!names.empty()) names += ", ";
    names += "\"" + entry.name + "\"";
  }
  return names;
}

std::optional<std::string> apply_video(EditSession& edit, const OutputChoices& c) {
  // Without a video choice the stored bytes stay untouched; a mere round trip through the struct
  // would already clear its slots.
  if (!c.video_codec && !c.quality && !c.keyframe && !c.data_rate) return std::nullopt;
  auto& stored = edit.image().video_compression;
  VideoCompressorImage record = compressor_image_from_bytes({stored, kVideoCompressorImageSize});
  if (c.video_codec) {
    // "none" becomes code 0, uncompressed, and needs no codec that can compress.
    const uint32_t fourcc = same_text(*c.video_codec, "none") ? 0 : fourcc_from_text(*c.video_codec);
    if (fourcc != 0 && !codec_can_compress(fourcc))
      return "--video-codec: no codec \"" + *c.video_codec + "\" can compress here";
    compressor_select(record, fourcc);
    // A codec state saved for another codec means nothing to this one.
    if (!codec_same(record.fourcc, fourcc)) record.state_size = 0;
    record.fourcc = fourcc;
    // While this bit is set the video is copied as is, which would leave the chosen codec without
    // effect.
    record.flags &= ~kCompressorNoRecompression;
  }
  // The choice is in percent and the record in hundredths of that: 75 becomes 7500, and 150 is
  // held at 10000.
  if (c.quality) record.quality = std::clamp(*c.quality * 100, 0, 10000);
  if (c.keyframe) record.keyframe = *c.keyframe;
  if (c.data_rate) record.datarate = *c.data_rate;
  compressor_image_to_bytes(record, std::span<uint8_t, kVideoCompressorImageSize>(stored, kVideoCompressorImageSize));
  return std::nullopt;
}

// The text is a name, then optionally rate, channel count and variant, as in "NAME,44100,2,192".
// Values left out come from the edit or from the format's defaults.
std::optional<std::string> apply_audio(EditSession& edit, const std::string& text) {
  const std::vector<std::string> parts = split_commas(text);
  const AudioEncoderEntry* entry = nullptr;
  for (const AudioEncoderEntry& candidate : audio_encoder_list()) {
    // The first match wins. The test for an empty encoder keeps an empty name in the text from
    // matching an entry that has none.
    if (same_text(candidate.name, parts[0]) || (!candidate.encoder.empty() && same_text(candidate.encoder, parts[0])))
      entry = &candidate;
    if (entry) break;
  }
  if (!entry) return "--audio-format: no format \"" + parts[0] + "\"; there are " + known_audio_formats();
  const WAVEFORMATEX& wave = edit.image().media.wave;
  long rate = wave.nSamplesPerSec, channels = wave.nChannels;
  // The default index is held inside the list: with five variants, 9 picks the last one and -1 the
  // first.
  long variant = entry->variants.empty()
                     ? 0
                     : entry->variants[std::min<std::size_t>(std::max(entry->default_variant, 0), entry->variants.size() - 1)];
  // Where the edit's own rate or channel count is not offered, the format's first is taken.
  if (!offered(entry->rates, rate)) rate = entry->rates.front();
  // offered() accepts any value when the list is empty, so front() is called only on a list with
  // an element.
  if (!offered(entry->channels, channels)) channels = entry->channels.front();
  const char* names[] = {"rate", "channel count", "kbit/s or bits value"};
  long* values[] = {&rate, &channels, &variant};
  // Part i goes to values[i - 1]. A part that is missing at the end keeps its default, but an
  // empty one, as in "NAME,,2", is refused by number_of.
  for (std::size_t i = 1; i < parts.size() && i <= 3; ++i) {
    const auto value = number_of(parts[i]);
    if (!value) return "--audio-format: \"" + parts[i] + "\" is no " + names[i - 1];
    *values[i - 1] = *value;
  }
  // Values from the text have not been compared with the format's lists yet; the defaults pass
  // here by construction.
  if (!offered(entry->rates, rate)) return "--audio-format: " + entry->name + " has no rate " + std::to_string(rate);
  if (!offered(entry->channels, channels))
    return "--audio-format: " + entry->name + " has no " + std::to_string(channels) + " channels";
  if (entry->variant_kind != EncoderVariantKind::none && !offered(entry->variants, variant))
    return "--audio-format: " + entry->name + " has no " + std::to_string(variant) +
           (entry->variant_kind == EncoderVariantKind::bits ? " bits" : " kbit/s");
  std::string error;
  const auto format = make_encoder_format(*entry, static_cast<uint32_t>(rate), static_cast<uint16_t>(channels),
                                          static_cast<int>(variant), &error);
  if (!format) return "--audio-format: " + entry->name + " cannot be written" + (error.empty() ? "" : ": " + error);
  auto* stored = reinterpret_cast<std::byte*>(edit.image().audio_compression);
  AudioConverterImage record = converter_image_from_bytes({stored, kAudioConverterImageSize});
  // Only the local record has been changed so far, so this refusal leaves the stored audio
  // settings alone.
  if (!set_converter_target(record, format->bytes())) return "--audio-format: the format does not fit";
  record.flags |= kConverterCompressionChosen;
  record.flags &= ~(kConverterNoRecompression | kConverterNoAudio);
  const std::vector<std::byte> bytes = converter_image_to_bytes(record);
  std::memcpy(stored, bytes.data(), std::min(bytes.size(), kAudioConverterImageSize));
  return std::nullopt;
}

std::string size_text(std::uintmax_t bytes) {
  char text[32];
  // Units are powers of 1024: 1023 gives "1023 bytes" and 1536 gives "1.5 KB".
  if (bytes >= (1u << 30)) std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (1u << 30));
  else if (bytes >= (1u << 20)) std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1u << 20));
  else if (bytes >= 1024) std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  else std::snprintf(text, sizeof text, "%ju bytes", bytes);
  return text;
}

}  // namespace

OutputChoicesScope::OutputChoicesScope(EditSession& edit)
    : edit_(edit),
      video_(bytes_of(edit.image().video_compression, sizeof edit.image().video_compression)),
      audio_(bytes_of(edit.image().audio_compression, sizeof edit.image().audio_compression)) {}

// Runs on early returns as well. The edit is held by reference, so it must outlive the scope.
OutputChoicesScope::~OutputChoicesScope() {
  std::memcpy(edit_.image().video_compression, video_.data(), video_.size());
  std::memcpy(edit_.image().audio_compression, audio_.data(), audio_.size());
}

std::optional<std::string> apply_output_choices(EditSession& edit, const OutputChoices& choices) {
  if (auto problem = apply_video(edit, choices)) return problem;
  if (choices.audio_format) {
    // Only the bare word is taken here; "pcm,44100" goes on to apply_audio and is looked up as a
    // format name. The record's other fields are kept and only flags are cleared.
    if (same_text(*choices.audio_format, "pcm")) {
      auto* stored = reinterpret_cast<std::byte*>(edit.image().audio_compression);
      AudioConverterImage record = converter_image_from_bytes({stored, kAudioConverterImageSize});
      record.flags &= ~(kConverterCompressionChosen | kConverterNoRecompression | kConverterNoAudio);
      const std::vector<std::byte> bytes = converter_image_to_bytes(record);
      std::memcpy(stored, bytes.data(), std::min(bytes.size(), kAudioConverterImageSize));
    } else if (auto problem = apply_audio(edit, *choices.audio_format)) {
      return problem;
    }
  }
  // The output plug-in and its settings are chosen by the engine, which knows the plug-ins.
  return std::nullopt;
}

std::optional<std::string> output_start_problem(const EditSession* edit, OutputKind kind, const std::string& path) {
  if (!edit || !edit->is_open()) return "no file is open, so nothing can be written to \"" + path + "\"";
  if (kind == OutputKind::wav) {
    const auto& m = edit->image().media;
    if (!(m.state & kReaderAudio) || m.wave.nChannels == 0)
      return "cannot write \"" + path + "\": the edit has no audio";
  }
  // Returns before the file is tried, so no file is created for a plug-in output.
  if (kind == OutputKind::plugin) return std::nullopt;
  // Made here, as the writer would make it, to learn the system's reason; an existing file is
  // left as it is (the writer replaces it).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot create " + path + ": " + std::strerror(errno);
  ::close(fd);
  return std::nullopt;
}

std::optional<std::string> input_problem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
  ::close(fd);
  return std::nullopt;
}

std::string output_summary(const std::string& path, int frames, long long elapsed_ms) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  const long long seconds = elapsed_ms / 1000;
  char time[32];
  // The time is cut, not rounded, to tenths: 3725460 ms gives "1:02:05.4". A file size that cannot
  // be read shows as "?" in the text below.
  std::snprintf(time, sizeof time, "%lld:%02lld:%02lld.%lld", seconds / 3600, seconds / 60 % 60, seconds % 60,
                elapsed_ms % 1000 / 100);
  return std::to_string(frames) + " frames in " + time + ", " + (ec ? std::string("?") : size_text(bytes)) +
         " written to " + path;
}

}  // namespace zenfir

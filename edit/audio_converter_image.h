#pragma once

// The audio converter's record as it is stored: inside the edit session (the audio
// compression settings), inside every source reader and output writer image, and in
// the output configuration file. 8,548 bytes, little-endian, fixed offsets.
//
// Only the flags 0x4/0x8/0x20, the target format with its length and the interleave
// interval are settings. The stage words (handles, stream headers, resampler states) and
// the flags 0x1/0x2 describe a live conversion, which lives in an AudioConverter object
// beside the record: they are written as 0 and ignored when read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zenfir {

inline constexpr std::size_t kAudioConverterImageSize = 8548;
inline constexpr std::size_t kStreamHeaderImageSize = 84;
inline constexpr std::size_t kConverterFormatCapacity = 8192;

// Flags word.
inline constexpr uint32_t kConverterLiveFlags = 0x1 | 0x2;         // stages open (live only)
inline constexpr uint32_t kConverterCompressionChosen = 0x4;       // a compression format was chosen
inline constexpr uint32_t kConverterNoRecompression = 0x8;         // output option: audio copied as is
inline constexpr uint32_t kConverterNoAudio = 0x20;                // output option: no audio

// The own PCM converter's state as the record lays it out (14 words).
struct PcmConverterState {
  int32_t source_rate;
  int32_t target_rate;
  int32_t source_channels;
  int32_t target_channels;
  int32_t source_bits;
  int32_t target_bits;
  int32_t reduced_source_rate;   // S: what one output frame spans in resampler units
  int32_t reduced_target_rate;   // T: what one source frame spans
  int32_t phase;                 // 0 <= phase < T: position inside the current source frame
  int32_t octave_steps;          // > 0: rate doublings before, < 0: halvings after
  int32_t resampler_carry;       // frames (0 or 1) carried into the next block
  int32_t downsample_carry;      // frames carried by the halving steps (all steps' counts)
  int32_t resampler_frame;       // carried frame, left | right << 16
  int32_t upsample_previous;     // last input frame of the previous block, left | right << 16
};
static_assert(sizeof(PcmConverterState) == 56);

struct ConverterStageImage {
  uint32_t driver;                      // codec driver slot (always 0 when stored)
  uint32_t stream;                      // stream slot; 0 = the own PCM converter
  uint8_t header[kStreamHeaderImageSize];  // stream header: buffer slots and lengths
};
static_assert(sizeof(ConverterStageImage) == 92);

struct AudioConverterImage {
  uint32_t flags;                       // 0
  ConverterStageImage final_stage;      // 4
  ConverterStageImage first_stage;      // 96
  uint8_t intermediate_format[20];      // 188: 16-bit PCM WAVEFORMATEX (18 bytes used)
  PcmConverterState final_pcm;          // 208
  PcmConverterState first_pcm;          // 264
  uint8_t target_format[kConverterFormatCapacity];  // 320: WAVEFORMATEX with extra bytes
  uint32_t target_format_size;          // 8512
  int32_t interleave_frames;            // 8516: output setting kept here
  uint8_t unused[28];                   // 8520
};

static_assert(sizeof(AudioConverterImage) == kAudioConverterImageSize);
static_assert(offsetof(AudioConverterImage, flags) == 0);
static_assert(offsetof(AudioConverterImage, final_stage) == 4);
static_assert(offsetof(AudioConverterImage, final_stage) + offsetof(ConverterStageImage, stream) == 8);
static_assert(offsetof(AudioConverterImage, final_stage) + offsetof(ConverterStageImage, header) == 12);
static_assert(offsetof(AudioConverterImage, first_stage) == 96);
static_assert(offsetof(AudioConverterImage, first_stage) + offsetof(ConverterStageImage, stream) == 100);
static_assert(offsetof(AudioConverterImage, first_stage) + offsetof(ConverterStageImage, header) == 104);
static_assert(offsetof(AudioConverterImage, intermediate_format) == 188);
static_assert(offsetof(AudioConverterImage, final_pcm) == 208);
static_assert(offsetof(AudioConverterImage, first_pcm) == 264);
static_assert(offsetof(AudioConverterImage, target_format) == 320);
static_assert(offsetof(AudioConverterImage, target_format_size) == 8512);
static_assert(offsetof(AudioConverterImage, interleave_frames) == 8516);
static_assert(offsetof(AudioConverterImage, unused) == 8520);

// Reads a stored record: run-time words and live flags come back as 0. Fewer bytes
// than the record leave the rest 0; a target length beyond the format area is cut to it.
AudioConverterImage converter_image_from_bytes(std::span<const std::byte> stored);

// The record as it is to be stored: the same settings, run-time words 0.
std::vector<std::byte> converter_image_to_bytes(const AudioConverterImage& image);

// Clears everything that only a live conversion means (in place).
void clear_converter_runtime(AudioConverterImage& image);

// The chosen target format, `target_format_size` bytes (at most the area), or empty.
std::span<const std::byte> converter_target_bytes(const AudioConverterImage& image);

// Stores a target format (and its length); false when it does not fit the area.
bool set_converter_target(AudioConverterImage& image, std::span<const std::byte> format);

}  // namespace zenfir

#pragma once

// The byte image of one opened source file's reader state. The edit session embeds
// it for every source file, once more as the edit's own format (`media`) and once as
// the output writer's working state, and project files store all of them in place,
// so every offset below is a file format. Fields that hold a pointer or a handle in
// a running reader are 32-bit slots here: we always write them as 0 and never trust
// what a loaded file holds in them; the live objects are kept outside the image.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sdk/zenfir_bitmap.h"

namespace zenfir {

inline constexpr std::size_t kSourceReaderImageSize = 50104;
inline constexpr std::size_t kStreamDescriptionSize = 140;
inline constexpr std::size_t kInputFileInfoImageSize = 68;
inline constexpr std::size_t kMaxSourceFormatSize = 8192;
// Records embedded whole; their inner layout belongs to the encoder / audio converter.
inline constexpr std::size_t kVideoCompressorSize = 24704;
inline constexpr std::size_t kAudioConverterSize = 8548;

// `state` bits.
inline constexpr uint32_t kReaderOpen = 0x1;            // a reader handle is open
inline constexpr uint32_t kReaderVideo = 0x2;           // video present
inline constexpr uint32_t kReaderAudio = 0x4;           // audio present
inline constexpr uint32_t kReaderDecoder = 0x8;         // frames pass through the decompressor
inline constexpr uint32_t kReaderConverter = 0x40;      // audio passes through the converter
inline constexpr uint32_t kReaderDoubleRate = 0x100;    // every source frame presented twice
inline constexpr uint32_t kReaderSequence = 0x2000;     // opened with the sequence reader
inline constexpr uint32_t kReaderRateFitted = 0x4000;   // video rate fitted to the audio length
inline constexpr uint32_t kReaderDecodesRgb24 = 0x8000; // the reader decodes to RGB24 itself
inline constexpr uint32_t kReaderAudioPosition = 0x10000;  // the reader places audio itself
inline constexpr uint32_t kReaderAllKeyframes = 0x20000;   // every frame is a keyframe

// A stream description in the 140-byte layout of the classic AVI stream info record.
struct StreamDescription {
  uint32_t fccType;      // "vids" or "auds"
  uint32_t fccHandler;   // codec four-character code (0 = uncompressed)
  uint32_t dwFlags;
  uint32_t dwCaps;
  uint16_t wPriority;
  uint16_t wLanguage;
  uint32_t dwScale;      // video: frame-rate denominator; audio: block align
  uint32_t dwRate;       // video: frame-rate numerator; audio: average bytes per second
  uint32_t dwStart;
  uint32_t dwLength;     // video: frames; audio: sample frames
  uint32_t dwInitialFrames;
  uint32_t dwSuggestedBufferSize;
  uint32_t dwQuality;
  uint32_t dwSampleSize; // audio: block align
  ZF_RECT rcFrame;
  uint32_t dwEditCount;
  uint32_t dwFormatChangeCount;
  char szName[64];
};

// The reader's file information as stored (68 bytes, 17 words): the two format
// pointers are slots, the formats themselves are copied into the reader image.
struct InputFileInfoImage {
  uint32_t stream_flags;
  int32_t video_rate;
  int32_t video_scale;
  int32_t frame_count;
  uint32_t video_format;       // pointer slot, always 0 here
  int32_t video_format_size;
  int32_t audio_sample_count;
  uint32_t audio_format;       // pointer slot, always 0 here
  int32_t audio_format_size;
  uint32_t video_handler;
  uint32_t reserved[7];
};

struct SourceReaderImage {
  uint32_t state;                   // 0: bits above
  int32_t width;                    // 4: delivered frame width
  int32_t height;                   // 8: delivered frame height (always positive)
  int32_t frame_count;              // 12: frames as presented
  BITMAPINFOHEADER bitmap;          // 16: header of the delivered frames
  WAVEFORMATEX wave;                // 56: format of the delivered audio
  uint8_t reserved_74[2];           // 74
  uint32_t slot;                    // 76: open-file slot (handle slot)
  InputFileInfoImage info;          // 80: copy of the reader's file information
  StreamDescription video_stream;   // 148: scale at 168, rate at 172
  StreamDescription audio_stream;   // 288
  uint32_t source_video_format_size;                     // 428
  uint8_t source_video_format[kMaxSourceFormatSize];     // 432
  uint32_t source_audio_format_size;                     // 8624
  uint8_t source_audio_format[kMaxSourceFormatSize];     // 8628
  alignas(4) uint8_t decoder[kVideoCompressorSize];      // 16820: encoder record layout
  alignas(4) uint8_t converter[kAudioConverterSize];     // 41524: audio converter record
  int32_t last_frame;               // 50072: frame now in the frame buffer, -1 after open
  uint32_t frame_buffer;            // 50076: pointer slot
  uint32_t frame_buffer_size;       // 50080: bytes of the live frame buffer (informational)
  uint8_t reserved_50084[20];       // 50084
};

static_assert(sizeof(StreamDescription) == kStreamDescriptionSize);
static_assert(offsetof(StreamDescription, dwScale) == 20);
static_assert(offsetof(StreamDescription, dwRate) == 24);
static_assert(offsetof(StreamDescription, dwLength) == 32);
static_assert(offsetof(StreamDescription, dwSampleSize) == 48);
static_assert(offsetof(StreamDescription, rcFrame) == 52);
static_assert(offsetof(StreamDescription, szName) == 76);

static_assert(sizeof(InputFileInfoImage) == kInputFileInfoImageSize);
static_assert(offsetof(InputFileInfoImage, video_format) == 16);
static_assert(offsetof(InputFileInfoImage, audio_format) == 28);
static_assert(offsetof(InputFileInfoImage, video_handler) == 36);

static_assert(sizeof(SourceReaderImage) == kSourceReaderImageSize);
static_assert(offsetof(SourceReaderImage, state) == 0);
static_assert(offsetof(SourceReaderImage, width) == 4);
static_assert(offsetof(SourceReaderImage, height) == 8);
static_assert(offsetof(SourceReaderImage, frame_count) == 12);
static_assert(offsetof(SourceReaderImage, bitmap) == 16);
static_assert(offsetof(SourceReaderImage, bitmap) + offsetof(BITMAPINFOHEADER, biBitCount) == 30);
static_assert(offsetof(SourceReaderImage, bitmap) + offsetof(BITMAPINFOHEADER, biCompression) == 32);
static_assert(offsetof(SourceReaderImage, wave) == 56);
static_assert(offsetof(SourceReaderImage, wave) + offsetof(WAVEFORMATEX, nChannels) == 58);
static_assert(offsetof(SourceReaderImage, wave) + offsetof(WAVEFORMATEX, nSamplesPerSec) == 60);
static_assert(offsetof(SourceReaderImage, wave) + offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 64);
static_assert(offsetof(SourceReaderImage, wave) + offsetof(WAVEFORMATEX, nBlockAlign) == 68);
static_assert(offsetof(SourceReaderImage, slot) == 76);
static_assert(offsetof(SourceReaderImage, info) == 80);
static_assert(offsetof(SourceReaderImage, video_stream) == 148);
static_assert(offsetof(SourceReaderImage, video_stream) + offsetof(StreamDescription, dwScale) == 168);
static_assert(offsetof(SourceReaderImage, video_stream) + offsetof(StreamDescription, dwRate) == 172);
static_assert(offsetof(SourceReaderImage, audio_stream) == 288);
static_assert(offsetof(SourceReaderImage, source_video_format_size) == 428);
static_assert(offsetof(SourceReaderImage, source_video_format) == 432);
static_assert(offsetof(SourceReaderImage, source_audio_format_size) == 8624);
static_assert(offsetof(SourceReaderImage, source_audio_format) == 8628);
static_assert(offsetof(SourceReaderImage, decoder) == 16820);
static_assert(offsetof(SourceReaderImage, converter) == 41524);
static_assert(offsetof(SourceReaderImage, last_frame) == 50072);
static_assert(offsetof(SourceReaderImage, frame_buffer) == 50076);
static_assert(offsetof(SourceReaderImage, frame_buffer_size) == 50080);

// Run-time words of the embedded encoder record (handle, output and previous-frame
// buffers) and audio converter record (driver and stream handles of both stages, and
// the two stream headers, which hold buffer addresses): meaningless once stored.
inline constexpr std::size_t kCompressorHandleSlots[] = {4, 80, 84};
inline constexpr std::size_t kConverterHandleSlots[] = {4, 8, 96, 100};
inline constexpr std::size_t kConverterStreamHeaders[] = {12, 104};
inline constexpr std::size_t kConverterStreamHeaderSize = 84;
// Converter flags telling that a stage is open (live state, not a setting).
inline constexpr uint32_t kConverterStagesOpen = 0x1 | 0x2;

inline void zero_word_at(uint8_t* record, std::size_t offset) {
  std::memset(record + offset, 0, 4);
}

// Clears the run-time words of an encoder record taken from a stored file.
inline void clear_compressor_live_slots(uint8_t (&record)[kVideoCompressorSize]) {
  for (std::size_t offset : kCompressorHandleSlots) zero_word_at(record, offset);
}

// Clears the run-time words of an audio converter record taken from a stored file;
// no stage is open behind a stored record.
inline void clear_converter_live_slots(uint8_t* record) {
  for (std::size_t offset : kConverterHandleSlots) zero_word_at(record, offset);
  for (std::size_t offset : kConverterStreamHeaders)
    std::memset(record + offset, 0, kConverterStreamHeaderSize);
  uint32_t flags;
  std::memcpy(&flags, record, 4);
  flags &= ~kConverterStagesOpen;
  std::memcpy(record, &flags, 4);
}

// Clears every pointer and handle slot of a reader image taken from a stored file.
inline void clear_reader_live_slots(SourceReaderImage& reader) {
  reader.slot = 0;
  reader.info.video_format = 0;
  reader.info.audio_format = 0;
  reader.frame_buffer = 0;
  clear_compressor_live_slots(reader.decoder);
  clear_converter_live_slots(reader.converter);
}

}  // namespace zenfir

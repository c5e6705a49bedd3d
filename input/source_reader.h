#pragma once

// The host's object for one opened media file: it sits on the reader table and turns
// what a reader delivers into one uncompressed frame at a time in a known bitmap format
// (decompressing and walking forward from the last keyframe when needed) and audio as
// 16-bit PCM addressed by video frame.
//
// The record that project files store is the SourceReaderImage (input/source_reader_image.h);
// it holds no pointer. Everything live (the open slot, the decoder, the audio converter,
// the frame buffer) is a SourceReaderHandle beside it that works on the image.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/fourcc.h"
#include "input/live_source_reader.h"
#include "input/source_reader_image.h"
#include "sdk/zenfir_bitmap.h"
#include "sdk/zenfir_input.h"

namespace zenfir {

class ReaderTable;

// source_open flags.
inline constexpr uint32_t kOpenDoubleRate = 0x1;
inline constexpr uint32_t kOpenCompressedOnly = 0x4;   // no decoder and no frame buffer
inline constexpr uint32_t kOpenKeepAudioFormat = 0x8;  // no conversion to 16-bit PCM
inline constexpr uint32_t kOpenIgnoreAudio = 0x10;
inline constexpr uint32_t kOpenIgnoreVideo = 0x20;
inline constexpr uint32_t kOpenSequenceReader = 0x40;  // the reader "AVIs File Reader"
inline constexpr uint32_t kOpenFitRateToAudio = 0x80;
inline constexpr uint32_t kOpenFitRateIfApart = 0x100;  // only if they differ by > 0.1 s
inline constexpr uint32_t kOpenYuy2Only = 0x10000;
inline constexpr uint32_t kOpenRgb24Only = 0x20000;
inline constexpr uint32_t kOpenRgb32Only = 0x40000;

// source_read_compressed keyframe flag.
inline constexpr uint32_t kCompressedKeyframe = 0x10;


// The codec setting "decompress as YUY2" for a four-character code; set by the codec
// table once it exists. Without it no codec decompresses to YUY2.
void set_decompress_yuy2_query(std::function<bool(uint32_t fourcc)> query);

// The live side of one source reader. It works on an image it does not own (the edit's
// SOURCE_FILE entry, or the image of an OwnedSourceReader); the image must outlive it.
class SourceReaderHandle {
 public:
  // table: the reader table to open files with; nullptr = the program's table.
  explicit SourceReaderHandle(SourceReaderImage& image, ReaderTable* table = nullptr);
  ~SourceReaderHandle();
  SourceReaderHandle(const SourceReaderHandle&) = delete;
  SourceReaderHandle& operator=(const SourceReaderHandle&) = delete;

  SourceReaderImage& image() { return *image_; }
  const SourceReaderImage& image() const { return *image_; }
  // Bytes of the frame buffer that hold a frame (stride × height); 0 without one.
  std::size_t frame_bytes() const;
  // The formats copied from the reader.
  std::span<const std::byte> source_video_format() const;
  std::span<const std::byte> source_audio_format() const;

  struct Live;
  Live& live() { return *live_; }

 private:
  SourceReaderImage* image_;
  std::unique_ptr<Live> live_;
};
using SourceReaderLive = SourceReaderHandle;

// An image with its live side, for readers that are not part of the edit (filter
// plug-ins, joining and mixing files, tests).
class OwnedSourceReader {
 public:
  explicit OwnedSourceReader(ReaderTable* table = nullptr);
  ~OwnedSourceReader();
  SourceReaderHandle& operator*() { return *handle_; }
  SourceReaderHandle* operator->() { return handle_.get(); }
  SourceReaderHandle& get() { return *handle_; }

 private:
  std::unique_ptr<SourceReaderImage> image_;
  std::unique_ptr<SourceReaderHandle> handle_;
};

// A live reader for an edit's SOURCE_FILE entry; closing happens when the edit drops it.
LiveSourceReader make_live_source_reader(SourceReaderImage& image, ReaderTable* table = nullptr);

// A frame rate a file may state: rate / scale from 1/1000 to 10,000 frames a second. Every
// size of a frame's audio and every position is computed from it, so a damaged header's rate
// (a scale of 2^31, say) is refused instead of sizing gigabytes.
constexpr bool source_frame_rate_usable(uint32_t rate, uint32_t scale) {
  return rate > 0 && scale > 0 && uint64_t{rate} * 1000 >= scale && uint64_t{rate} <= uint64_t{scale} * 10000;
}
// Delivered audio beyond these is taken for a damaged header: a frame's share of it would
// be sized in gigabytes.
inline constexpr uint32_t kMaxSourceSampleRate = 1'000'000;
inline constexpr uint16_t kMaxSourceChannels = 64;
// The timing of a stored reader record (a project's) that the program can work with: a
// usable frame rate with video, a sane sample format with audio.
bool source_timing_usable(const SourceReaderImage& image);

// 1 on success, −1 when no reader could open the file (or every one was rejected).
int source_open(SourceReaderHandle& reader, std::string_view path, uint32_t open_flags);
// Closes everything; state = 0.
void source_close(SourceReaderHandle& reader);

// The frame buffer holding `frame` (frame_bytes() bytes in the format of image().bitmap),
// or nullptr when there is no video or no frame buffer (compressed access only).
const std::byte* source_get_frame(SourceReaderHandle& reader, int32_t frame);

// The frame as the reader stores it into buffer; bytes written (0 on failure or when the
// frame does not fit). *keyframe_flag (when given) becomes kCompressedKeyframe or 0.
int source_read_compressed(SourceReaderHandle& reader, int32_t frame, std::span<std::byte> buffer,
                           uint32_t* keyframe_flag);

// 1 when there is no video; 0 for a frame out of range.
int source_is_keyframe(SourceReaderHandle& reader, int32_t frame);

// Audio of frames first .. first + count − 1 (count < 1: up to the end of the audio) in
// the delivered format. buffer empty (data() == nullptr): resets the converter (after a
// seek) and returns 0. Bytes written, never more than buffer.size(); what does not fit
// is dropped. timing: the reader whose video timing places the audio (nullptr = this one).
int source_read_audio(SourceReaderHandle& reader, int32_t first, int32_t count, std::span<std::byte> buffer,
                      const SourceReaderImage* timing = nullptr);
// The same in the source's own format, without conversion.
int source_read_audio_raw(SourceReaderHandle& reader, int32_t first, int32_t count, std::span<std::byte> buffer,
                          const SourceReaderImage* timing = nullptr);

// The sample frame where video frame `frame` starts.
int64_t source_audio_position(SourceReaderHandle& reader, int32_t frame, const SourceReaderImage* timing = nullptr);
// The sample frame, at the delivered rate, where a video frame starts by the nominal timing
// alone (no reader mapping): what converted audio of a reader that places its own audio yields.
int64_t source_audio_nominal_position(const SourceReaderImage& image, int32_t frame,
                                      const SourceReaderImage* timing = nullptr);

// The frame of `reader` at the time of `frame` of `other`, clamped to 0 .. frame_count − 1.
int32_t source_map_frame(const SourceReaderImage& reader, int32_t frame, const SourceReaderImage& other);

// Changes the delivered audio format (false: the file has no audio from then on).
bool source_set_audio_format(SourceReaderHandle& reader, const WAVEFORMATEX& target);
// Plays the audio at a changed speed: converts to `target` at the rate of `reference`,
// then labels it with the target's rate.
bool source_set_audio_rate(SourceReaderHandle& reader, const WAVEFORMATEX& target, const WAVEFORMATEX& reference);

}  // namespace zenfir

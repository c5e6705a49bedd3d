#pragma once

// The AVI (with the OpenDML extension once a file outgrows one RIFF segment) and WAV
// writer. The caller fills an AVI_WRITER record (the source reader layout: frame size,
// formats, stream descriptions, the encoder and audio converter settings), opens a file,
// appends video and audio, and closes it; close writes the indexes and patches the headers.
//
// One AviWriter writes one file at a time; it keeps its bookkeeping itself, the record
// only carries the caller's settings and the state bits. Results follow the program's
// convention (1 success, 0 or negative failure); last_error() says what went wrong, and
// writer_error_message() gives the message the caller shows for it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_converter.h"
#include "input/source_reader_image.h"
#include "edit/video_compressor_image.h"
#include "output/video_encoder.h"
#include "output/write_ring.h"

namespace zenfir {

using AVI_WRITER = SourceReaderImage;

// Open mode bits.
inline constexpr uint32_t OPEN_VIDEO = 0x1;
inline constexpr uint32_t OPEN_AUDIO = 0x2;
inline constexpr uint32_t OPEN_COMPRESS = 0x4;
inline constexpr uint32_t OPEN_CONVERT_AUDIO = 0x8;
inline constexpr uint32_t OPEN_WAV = 0x10;
inline constexpr uint32_t OPEN_COPY_VIDEO = 0x20;
inline constexpr uint32_t OPEN_COPY_AUDIO = 0x40;
inline constexpr uint32_t OPEN_RECOMPRESS = 0x80;

// State bits of the record.
inline constexpr uint32_t ST_AVI = 0x1;
inline constexpr uint32_t ST_VIDEO = 0x2;
inline constexpr uint32_t ST_AUDIO = 0x4;
inline constexpr uint32_t ST_COMPRESSOR = 0x10;
inline constexpr uint32_t ST_CONVERTER = 0x20;
inline constexpr uint32_t ST_WAV = 0x80;

// Flag of writer_write_video_chunk: the chunk is a key frame.
inline constexpr uint32_t kChunkKeyFrame = 0x10;

// The written size write_video reports for a frame the encoder holds back (look-ahead):
// its chunk comes with a later frame or at close. It is not a dropped frame (those report
// 0), and no chunk can be this large, so a caller that logs empty frames passes it by.
inline constexpr uint32_t kHeldFrameSize = 0xFFFFFFFF;

// Where a segment is closed and the next `RIFF AVIX` begins: no segment grows beyond it.
inline constexpr uint32_t kDefaultSegmentLimit = 0x7E000000;
// A WAV file's RIFF size is a 32-bit field.
inline constexpr std::uint64_t kDefaultWavLimit = 0xFFFFFFFFull + 8;
// Entries of each stream's super index placeholder: at most this many segments.
inline constexpr uint32_t kSuperIndexEntries = 126;
// Chunk sizes are kept in 28 bits of an index entry.
inline constexpr uint32_t kMaxChunkSize = (1u << 28) - 1;
// The caller's INFO data kept for close.
inline constexpr std::size_t kMaxInfoSize = 4096;

enum class WriterError {
  none,
  create_failed,     // the file could not be created (message 1002)
  write_failed,      // a write was short: disk full or file size limit (1001)
  super_index_full,  // the file would need more segments than the index holds (1001)
  file_size_limit,   // a WAV file cannot grow past 4 GiB (1001)
  chunk_too_large,   // a chunk of 256 MiB or more cannot be indexed (1001)
  encoder_failed,    // the encoder did not start or refused a frame (1016)
  converter_failed,  // the audio converter did not start or failed (1017)
  bad_format,        // the record's formats are damaged (1001)
};

// The string number of the message for an error (0 for none).
int writer_error_message(WriterError error);

struct AviWriterOptions {
  // Write unit in bytes; nullopt: the setting "saveunitsize" (KB, default 4096).
  std::optional<std::size_t> unit_bytes;
  uint32_t segment_limit = kDefaultSegmentLimit;
  std::uint64_t wav_limit = kDefaultWavLimit;
  // Encoders for OPEN_COMPRESS / OPEN_RECOMPRESS; empty: the registered factory.
  VideoEncoderFactory encoder_factory;
  // Named in the alignment chunk of the first segment.
  std::string application_name = "Zenfir";
  std::string application_version;  // empty: the program's version
  // Pause before the one retry when the file cannot be created.
  std::chrono::milliseconds create_retry_delay{1000};
};

class AviWriter {
 public:
  explicit AviWriter(AviWriterOptions options = {});
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // 1; -1 creating the file failed; -2 the audio converter did not start; -3 the encoder
  // did not start (after -2 and -3 the file is already closed again).
  int open(AVI_WRITER& writer, const std::filesystem::path& path, uint32_t mode,
           std::span<const uint8_t> info = {});
  // One uncompressed frame of writer.bitmap.biSizeImage bytes. 1 (also without a video
  // stream); 0 write failure; -3 the encoder refused the frame. written_size: the frame's
  // chunk size (0: the encoder dropped it), or kHeldFrameSize while the encoder holds it.
  //
  // Chunks keep the order of the frames, each frame its own chunk with its own key flag,
  // also when an encoder hands out a frame's data some calls later. Audio is written when
  // it is given, so while frames are held the audio runs ahead of the video in the file
  // by the encoder's delay (a bounded number of frames); readers find both through the
  // indexes.
  int write_video(AVI_WRITER& writer, const void* frame, uint32_t* written_size = nullptr);
  // Already encoded data; size 0 with flags 0 is a dropped frame. While the encoder holds
  // frames a dropped frame waits behind them; a chunk with data first takes every held
  // frame out of the encoder and starts it again (so that the next encoded frame is a key
  // frame): -3 when the encoder failed to hand them out or did not start again.
  int write_video_chunk(AVI_WRITER& writer, const void* data, uint32_t size, uint32_t flags);
  // 1 (also without an audio stream); 0 write failure; -2 conversion failure. A null
  // pointer with count 0 while the converter runs drains the converter.
  int write_audio(AVI_WRITER& writer, const void* data, uint32_t bytes);
  int write_audio_chunk(AVI_WRITER& writer, const void* data, uint32_t bytes);
  // Writes the frames the encoder still holds, ends it and starts it again with new
  // settings: 1; 0 a held frame could not be written; -3 the encoder failed to hand out
  // its held frames or did not start (later video writes then fail with -3 rather than
  // store raw frames).
  int replace_compressor(AVI_WRITER& writer, const VideoCompressorImage& settings);
  // Writes the frames the encoder still holds and finishes the file. 1; 0 when the file
  // could not be finished completely (it is then cut back to the last whole chunk and
  // closed as consistently as the space allows); -3 when the encoder failed to hand out
  // the frames it held (the file is finished, those frames stored as dropped frames).
  int close(AVI_WRITER& writer);
  // Average bits per second so far (0 for WAV or before the first video chunk).
  std::int64_t bitrate(const AVI_WRITER& writer) const;

  WriterError last_error() const { return error_; }
  const std::string& last_error_text() const { return error_text_; }
  bool is_open() const { return ring_.is_open(); }

  // Bookkeeping visible for callers that report progress (and for tests).
  uint32_t segment_count() const { return segment_ + 1; }
  std::uint64_t bytes_written() const { return ring_.appended(); }
  uint32_t total_video_frames() const { return total_video_ + segment_video_; }

 private:
  struct Header {
    uint32_t fourcc = 0;
    std::uint64_t position = 0;  // within its segment
  };
  enum class Mode { closed, avi, wav };

  void reset_bookkeeping();
  bool fail(WriterError error, std::string text = {});
  bool append(std::span<const std::byte> data);
  bool append_chunk(uint32_t fourcc, std::span<const std::byte> data);
  bool append_zero_chunk(uint32_t fourcc, std::size_t size);
  bool open_list(Header& slot, uint32_t fourcc, uint32_t type);
  bool close_list(const Header& slot);
  bool patch_chunk(std::uint64_t offset, uint32_t fourcc, std::span<const std::byte> data);
  bool append_alignment_junk(bool with_text);

  int open_avi(AVI_WRITER& writer, uint32_t mode, std::span<const uint8_t> info);
  void abandon(AVI_WRITER& writer);
  int open_wav(AVI_WRITER& writer, uint32_t mode);
  int start_encoder(AVI_WRITER& writer);
  int start_converter(AVI_WRITER& writer);
  int write_video_strl(AVI_WRITER& writer, uint32_t mode);
  int write_audio_strl(AVI_WRITER& writer, uint32_t mode);

  int video_chunk(std::span<const std::byte> data, bool key);
  int audio_chunk(std::span<const std::byte> data);
  int wav_data(std::span<const std::byte> data);
  int audio_out(std::span<const std::byte> data, const std::vector<std::size_t>* packets);
  int audio_out_now(std::span<const std::byte> data, const std::vector<std::size_t>* packets);
  // Writes the deferred audio whose frames are all written (all of it with `everything`).
  int write_deferred_audio(bool everything);
  bool make_room(uint32_t size, bool video);
  std::uint64_t closing_bytes(bool add_video, bool add_audio) const;
  bool roll_over();
  bool close_segment(bool with_indexes);
  bool write_standard_index(bool video);
  bool write_idx1();
  bool patch_headers(bool has_index);
  bool recover_avi();
  bool recover_wav();
  std::uint64_t keep_whole_chunks(std::uint64_t committed);
  std::uint64_t movi_data_start() const { return segment_base_ + index_base_; }
  void end_codecs(AVI_WRITER& writer);
  int deliver_frame(std::span<const std::byte> data, bool key);
  int release_dropped_frames();
  int drain_encoder();
  int restart_encoder(AVI_WRITER& writer);
  uint32_t audio_samples(std::size_t bytes) const;

  AviWriterOptions options_;
  WriteRing ring_;
  Mode mode_ = Mode::closed;
  WriterError error_ = WriterError::none;
  std::string error_text_;

  uint32_t segment_ = 0;
  std::uint64_t segment_base_ = 0;
  std::uint64_t position_ = 0;  // bytes of the current segment appended so far
  Header riff_;
  Header hdrl_;
  Header current_;  // the open strl list, the movi list or the WAV data chunk

  std::uint64_t avih_pos_ = 0;
  std::uint64_t strh_video_pos_ = 0;
  std::uint64_t strh_audio_pos_ = 0;
  std::uint64_t indx_video_pos_ = 0;
  std::uint64_t indx_audio_pos_ = 0;
  std::uint64_t odml_pos_ = 0;  // 0: no OpenDML header will be written
  std::uint64_t index_base_ = 0;
  uint32_t stream_count_ = 0;
  bool has_video_ = false;
  bool has_audio_ = false;

  std::vector<uint32_t> entries_;  // the current segment's chunks in write order
  uint32_t segment_video_ = 0;
  std::uint64_t segment_audio_ = 0;
  uint32_t total_video_ = 0;
  std::uint64_t total_audio_ = 0;
  uint32_t max_video_chunk_ = 0;
  uint32_t max_audio_chunk_ = 0;
  uint32_t ix_count_[2] = {0, 0};

  std::vector<uint8_t> info_;
  std::vector<std::byte> avih_;
  std::vector<std::byte> strh_video_;
  std::vector<std::byte> strh_audio_;
  uint32_t audio_sample_size_ = 0;  // 0: variable-rate audio, one chunk per block
  std::uint64_t wav_data_pos_ = 0;  // absolute offset of the WAV data chunk's payload

  std::unique_ptr<VideoEncoder> encoder_;
  bool encoder_required_ = false;
  // Frames given to the encoder whose chunks are not written yet, oldest first: true for
  // a frame waiting for its data, false for a dropped frame whose empty chunk waits for
  // the frames before it. The oldest entry is always one waiting for data.
  std::deque<bool> pending_;
  std::size_t awaiting_ = 0;  // entries of pending_ waiting for data
  // Audio that arrives while frames given before it are still in the encoder waits until
  // their chunks are written, so that the interleave follows the frames and not the
  // encoder's timing (frame threads hand data out early or late from run to run).
  struct DeferredAudio {
    std::uint64_t after_frames = 0;  // video frames given before this audio
    std::vector<std::byte> data;
    std::vector<std::size_t> packets;
    bool has_packets = false;
  };
  std::deque<DeferredAudio> deferred_audio_;
  std::uint64_t video_given_ = 0;    // frames and chunks handed to the writer
  std::uint64_t video_written_ = 0;  // video chunks written
  uint32_t video_rate_ = 0;
  uint32_t video_scale_ = 0;
  std::unique_ptr<AudioConverter> converter_;
  std::vector<std::byte> encoded_;
  std::vector<std::byte> converted_;
  std::vector<std::byte> converted_format_;
};

// The operations under the names the save pipeline uses.
int writer_open(AviWriter& w, AVI_WRITER& writer, const std::filesystem::path& path, uint32_t mode,
                const void* info, int32_t info_length);
int writer_write_video(AviWriter& w, AVI_WRITER& writer, const void* frame, uint32_t* written_size);
int writer_write_video_chunk(AviWriter& w, AVI_WRITER& writer, const void* data, uint32_t size, uint32_t flags);
int writer_write_audio(AviWriter& w, AVI_WRITER& writer, const void* data, uint32_t bytes);
int writer_write_audio_chunk(AviWriter& w, AVI_WRITER& writer, const void* data, uint32_t bytes);
int writer_replace_compressor(AviWriter& w, AVI_WRITER& writer, const VideoCompressorImage& settings);
int writer_close(AviWriter& w, AVI_WRITER& writer);
std::int64_t writer_bitrate(const AviWriter& w, const AVI_WRITER& writer);
WriterError writer_last_error(const AviWriter& w);

}  // namespace zenfir

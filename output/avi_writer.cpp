/*
 * Writes AVI and WAV files piece by piece through ring_ and patches list sizes into earlier
 * headers once they are known. open() clears the state of the previous file, creates the new one
 * and writes the headers, starting an encoder or audio converter when the mode asks for it. The
 * chunk functions then append the data, with audio held back while video frames given earlier are
 * still unwritten. position_ counts from segment_base_, so a file offset is the sum of both. A
 * failing step records its reason through fail(), and the result travels up as 0 or a negative
 * code.
 */
#include "output/avi_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "edit/audio_converter_image.h"
#include "core/command_line.h"
#include "output/avi_writer_layout.h"
#include "output/info_chunk.h"
#include "output/riff_builder.h"
#include "platform/settings.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

constexpr uint32_t kAvihHasIndex = 0x10;
constexpr uint32_t kAvihTrustChunkType = 0x800;
constexpr uint32_t kLargestUnit = 64u * 1024 * 1024;

// A null pointer gives an empty span whatever the size says. Both overloads return a view, not a
// copy, so the data must outlive it.
std::span<const std::byte> bytes_of(const void* data, std::size_t size) {
  return {static_cast<const std::byte*>(data), data ? size : 0};
}

template <typename T>
std::span<const std::byte> bytes_of(const T& record) {
  return std::as_bytes(std::span(&record, 1));
}

std::size_t unit_from_settings() {
  // The setting is in KiB: the default 4096 means 4 MiB, 100000 is cut to 64 MiB, and zero or less
  // gives a unit of 0. Widening before the multiplication avoids an int overflow.
  int kb = settings_int("system", "saveunitsize", 4096);
  if (kb <= 0) return 0;
  return std::min<std::size_t>(std::size_t(kb) * 1024, kLargestUnit);
}

// The fields of a WAVEFORMATEX the stream header is made of; nullopt when too short.
struct WaveFields {
  uint16_t tag, channels, block_align, bits;
  uint32_t rate, avg_bytes;
};

std::optional<WaveFields> wave_fields(std::span<const std::byte> format) {
  if (format.size() < 16) return std::nullopt;
  return WaveFields{load_u16(format, 0), load_u16(format, 2), load_u16(format, 12), load_u16(format, 14),
                    load_u32(format, 4), load_u32(format, 8)};
}

std::span<const std::byte> stored_format(const uint8_t* data, uint32_t size) {
  return {reinterpret_cast<const std::byte*>(data), std::min<std::size_t>(size, kMaxSourceFormatSize)};
}

}  // namespace

int writer_error_message(WriterError error) {
  // There is no default label, so a compiler can warn when a new WriterError is not listed; the
  // return after the switch answers a value outside the enumeration.
  switch (error) {
    case WriterError::none: return 0;
    case WriterError::create_failed:
    case WriterError::bad_format: return kStrCreateFailed;
    case WriterError::encoder_failed: return kStrVideoCompressionFailed;
    case WriterError::converter_failed: return kStrAudioCompressionFailed;
    case WriterError::write_failed:
    case WriterError::super_index_full:
    case WriterError::file_size_limit:
    case WriterError::chunk_too_large: return kStrWriteFailed;
  }
  return kStrWriteFailed;
}

AviWriter::AviWriter(AviWriterOptions options) : options_(std::move(options)) {
  if (options_.application_version.empty()) options_.application_version = std::string(kProgramVersion);
}

AviWriter::~AviWriter() {
  if (mode_ != Mode::closed) {
    // Without the caller's record the headers can still be finished.
    AVI_WRITER scratch{};
    close(scratch);
  }
  if (encoder_) encoder_->end();
}

void AviWriter::reset_bookkeeping() {
  // Resets what describes a single file, so that one AviWriter can write several in turn; a new
  // per-file member has to be added here. options_ and ring_ are left alone. The encoder is
  // dropped without end(), so open() calls that first.
  mode_ = Mode::closed;
  error_ = WriterError::none;
  error_text_.clear();
  segment_ = 0;
  segment_base_ = 0;
  position_ = 0;
  riff_ = hdrl_ = current_ = Header{};
  avih_pos_ = strh_video_pos_ = strh_audio_pos_ = 0;
  indx_video_pos_ = indx_audio_pos_ = odml_pos_ = 0;
  index_base_ = 0;
  stream_count_ = 0;
  has_video_ = has_audio_ = false;
  entries_.clear();
  segment_video_ = 0;
  segment_audio_ = 0;
  total_video_ = 0;
  total_audio_ = 0;
  max_video_chunk_ = max_audio_chunk_ = 0;
  ix_count_[0] = ix_count_[1] = 0;
  info_.clear();
  avih_.clear();
  strh_video_.clear();
  strh_audio_.clear();
  audio_sample_size_ = 0;
  wav_data_pos_ = 0;
  encoder_.reset();
  encoder_required_ = false;
  pending_.clear();
  awaiting_ = 0;
  deferred_audio_.clear();
  video_given_ = video_written_ = 0;
  video_rate_ = video_scale_ = 0;
  converter_.reset();
}

bool AviWriter::fail(WriterError error, std::string text) {
  // The first error is kept, since later ones are often just its consequences. Returning false
  // lets the bool helpers finish with `return fail(...)`; the int functions use the comma operator
  // and add their own code. Without a text the ring's own message is taken.
  if (error_ == WriterError::none) {
    error_ = error;
    error_text_ = text.empty() ? ring_.error() : std::move(text);
  }
  return false;
}

// ---- chunk primitives ---------------------------------------------------------------

bool AviWriter::append(std::span<const std::byte> data) {
  position_ += data.size();
  if (!ring_.append(data)) return fail(WriterError::write_failed);
  return true;
}

// The size field holds the data length without the pad byte: 5 bytes of data make a chunk of 13
// bytes, the pad brings it to 14 and the field still says 5. The pad is decided by the parity of
// position_, which assumes that the chunk started at an even position.
bool AviWriter::append_chunk(uint32_t code, std::span<const std::byte> data) {
  RiffBuilder header(8);
  header.u32(code).u32(static_cast<uint32_t>(data.size()));
  if (!append(header.bytes()) || !append(data)) return false;
  if (position_ & 1) {
    static constexpr std::byte pad[1] = {};
    return append(pad);
  }
  return true;
}

bool AviWriter::append_zero_chunk(uint32_t code, std::size_t size) {
  RiffBuilder chunk(8 + size);
  chunk.u32(code).u32(static_cast<uint32_t>(size)).zeros(size + (size & 1));
  return append(chunk.bytes());
}

bool AviWriter::open_list(Header& slot, uint32_t code, uint32_t type) {
  slot = Header{code, position_};
  RiffBuilder header(12);
  // Until the list is closed its size field holds its own position.
  header.u32(code).u32(static_cast<uint32_t>(position_));
  // Type 0 leaves the type field out, which makes a plain chunk header of 8 bytes; the data chunk
  // of a WAV file is opened this way.
  if (type != 0) header.u32(type);
  return append(header.bytes());
}

bool AviWriter::close_list(const Header& slot) {
  RiffBuilder header(8);
  // The size covers what follows the first 8 bytes, type field included: a list opened at 100 with
  // a 12-byte header and 60 bytes inside ends at 172 and gets 64. The pad comes after this, as it
  // does not count towards the size.
  header.u32(slot.fourcc).u32(static_cast<uint32_t>(position_ - slot.position - 8));
  if (!ring_.patch(segment_base_ + slot.position, header.bytes())) return fail(WriterError::write_failed);
  if (position_ & 1) {
    static constexpr std::byte pad[1] = {};
    return append(pad);
  }
  return true;
}

// Takes an offset from the start of the file, unlike Header::position, and leaves position_ alone.
// The new chunk overwrites 8 + data.size() bytes, so the caller must make sure that the room
// reserved there is large enough.
bool AviWriter::patch_chunk(std::uint64_t offset, uint32_t code, std::span<const std::byte> data) {
  RiffBuilder chunk(8 + data.size());
  chunk.u32(code).u32(static_cast<uint32_t>(data.size())).raw(data);
  if (!ring_.patch(offset, chunk.bytes())) return fail(WriterError::write_failed);
  return true;
}

bool AviWriter::append_alignment_junk(bool with_text) {
  std::string text;
  if (with_text)
    text = "This file was made by " + options_.application_name + " " + options_.application_version + ".";
  // The alignment concerns the place in the file, hence the absolute offset, and the text length
  // is passed along so that the zeros make up what the text leaves over.
  std::size_t zeros = alignment_padding(segment_base_ + position_, text.size());
  RiffBuilder chunk(8 + text.size() + zeros);
  chunk.code("JUNK").u32(static_cast<uint32_t>(text.size() + zeros));
  chunk.raw(std::as_bytes(std::span(text.data(), text.size()))).zeros(zeros);
  return append(chunk.bytes());
}

// ---- opening ------------------------------------------------------------------------

int AviWriter::open(AVI_WRITER& writer, const std::filesystem::path& path, uint32_t mode,
                    std::span<const uint8_t> info) {
  // A file still open is closed first, with the caller's record; the state is set to 0 only after
  // that. The encoder is ended before reset_bookkeeping() drops it.
  if (mode_ != Mode::closed) close(writer);
  if (encoder_) encoder_->end();
  reset_bookkeeping();
  writer.state = 0;

  std::size_t unit = options_.unit_bytes ? std::min<std::size_t>(*options_.unit_bytes, kLargestUnit)
                                         : unit_from_settings();
  if (!ring_.open(path, unit)) {
    // A file still held by another program may be released a moment later.
    std::this_thread::sleep_for(options_.create_retry_delay);
    if (!ring_.open(path, unit)) {
      fail(WriterError::create_failed, ring_.error());
      return -1;
    }
  }
  return (mode & OPEN_WAV) ? open_wav(writer, mode) : open_avi(writer, mode, info);
}

// The way out of a failed open: it releases the codecs and the file but keeps the recorded error,
// so the reason can still be asked for. Callers write `return abandon(writer), code`.
void AviWriter::abandon(AVI_WRITER& writer) {
  end_codecs(writer);
  ring_.close();
  mode_ = Mode::closed;
  writer.state = 0;
}

int AviWriter::start_encoder(AVI_WRITER& writer) {
  VideoCompressorImage settings = compressor_image_from_bytes(writer.decoder);
  encoder_ = options_.encoder_factory ? options_.encoder_factory(settings) : make_video_encoder(settings);
  encoder_required_ = true;
  // The output format is checked after start(), and an empty one or one beyond the capacity counts
  // as a failed start. The settings are then written back into the record, where
  // write_video_strl() reads the format for the stream header.
  if (!encoder_ || !encoder_->start(writer.bitmap, video_rate_, video_scale_, settings) ||
      settings.output_format_size == 0 || settings.output_format_size > kCompressorFormatCapacity) {
    if (encoder_) encoder_->end();
    encoder_.reset();
    fail(WriterError::encoder_failed, "the video encoder did not start");
    return -3;
  }
  compressor_image_to_bytes(settings, writer.decoder);
  writer.state |= ST_COMPRESSOR;
  return 1;
}

int AviWriter::start_converter(AVI_WRITER& writer) {
  AudioConverterImage image = converter_image_from_bytes(std::as_bytes(std::span(writer.converter)));
  std::span<const std::byte> target = converter_target_bytes(image);
  converter_ = std::make_unique<AudioConverter>();
  std::string why;
  if (target.empty() || !converter_->open(bytes_of(writer.wave), target, &why)) {
    converter_.reset();
    fail(WriterError::converter_failed, why.empty() ? "no audio format was chosen" : why);
    return -2;
  }
  // `target` comes from the local `image`, so the format is copied before this function returns.
  converted_format_.assign(target.begin(), target.end());
  writer.state |= ST_CONVERTER;
  return 1;
}

// The order of the calls is the layout of the file: RIFF, hdrl with avih and one strl per stream,
// reserved room, junk up to the alignment, then the movi list, which is left open for the data.
// Each failure on the way goes through abandon().
int AviWriter::open_avi(AVI_WRITER& writer, uint32_t mode, std::span<const uint8_t> info) {
  mode_ = Mode::avi;
  video_rate_ = writer.video_stream.dwRate;
  video_scale_ = writer.video_stream.dwScale;
  std::span<const uint8_t> kept_info = info_whole_prefix(info, kMaxInfoSize);
  info_.assign(kept_info.begin(), kept_info.end());

  if (!open_list(riff_, fourcc("RIFF"), fourcc("AVI ")) || !open_list(hdrl_, fourcc("LIST"), fourcc("hdrl")))
    return abandon(writer), -1;

  uint32_t micro_sec = 0;
  // A rate of 1000000 means that the scale already is the frame time in microseconds. Otherwise
  // 30000/1001 gives 1001 * 1000000 / 30000 = 33366, with the fraction dropped; a rate of 0 leaves
  // 0.
  if (video_rate_ == 1000000) micro_sec = video_scale_;
  else if (video_rate_ != 0) micro_sec = static_cast<uint32_t>(video_scale_ * 1000000.0 / video_rate_);
  RiffBuilder avih(56);
  avih.u32(micro_sec).u32(0).u32(0).u32(kAvihHasIndex | kAvihTrustChunkType).u32(0).u32(0).u32(0).u32(0);
  avih.u32(static_cast<uint32_t>(writer.width)).u32(static_cast<uint32_t>(writer.height)).zeros(16);
  // Kept together with its offset, because the frame count, stream count and buffer size in it are
  // still 0 at this point.
  avih_ = avih.vector();
  avih_pos_ = segment_base_ + position_;
  if (!append_chunk(fourcc("avih"), avih_)) return abandon(writer), -1;

  if (mode & OPEN_VIDEO) {
    int result = write_video_strl(writer, mode);
    if (result != 1) return abandon(writer), result;
  }
  if (mode & OPEN_AUDIO) {
    int result = write_audio_strl(writer, mode);
    if (result != 1) return abandon(writer), result;
  }
  odml_pos_ = segment_base_ + position_;
  if (!append_zero_chunk(fourcc("JUNK"), kOdmlPlaceholderSize) || !close_list(hdrl_) ||
      !append_alignment_junk(true))
    return abandon(writer), -1;
  // Must be taken before the list is opened: 12 is the length of its header, so this is the
  // position of the first chunk inside movi.
  index_base_ = position_ + 12;
  if (!open_list(current_, fourcc("LIST"), fourcc("movi"))) return abandon(writer), -1;
  writer.state |= ST_AVI;
  return 1;
}

int AviWriter::write_video_strl(AVI_WRITER& writer, uint32_t mode) {
  bool compress = (mode & OPEN_COMPRESS) != 0;
  bool copy = !compress && (mode & OPEN_COPY_VIDEO) != 0;
  // Compression wins when both bits are set. A copy with OPEN_RECOMPRESS starts the encoder too,
  // yet its stream header is made from the source format below.
  if (compress || (copy && (mode & OPEN_RECOMPRESS))) {
    int result = start_encoder(writer);
    if (result != 1) return result;
  }
  VideoCompressorImage settings = compressor_image_from_bytes(writer.decoder);

  std::vector<std::byte> format;
  uint32_t handler = writer.bitmap.biCompression;
  if (compress) {
    std::span<const uint8_t> out = compressor_output_format(settings);
    format.assign(reinterpret_cast<const std::byte*>(out.data()), reinterpret_cast<const std::byte*>(out.data()) + out.size());
    handler = settings.fourcc;
  } else if (copy) {
    std::span<const std::byte> source = stored_format(writer.source_video_format, writer.source_video_format_size);
    if (source.size() < sizeof(BITMAPINFOHEADER)) {
      fail(WriterError::bad_format, "the copied video stream has no format");
      return -1;
    }
    format.assign(source.begin(), source.end());
    handler = writer.video_stream.fccHandler;
  } else {
    std::span<const std::byte> bitmap = bytes_of(writer.bitmap);
    format.assign(bitmap.begin(), bitmap.end());
  }

  if (!open_list(current_, fourcc("LIST"), fourcc("strl"))) return -1;
  RiffBuilder strh(56);
  strh.code("vids").u32(handler).u32(0).u16(0).u16(0).u32(0);
  strh.u32(video_scale_).u32(video_rate_).u32(0).u32(0).u32(0);
  strh.u32(compress ? static_cast<uint32_t>(settings.quality) : 0).u32(0);
  strh.u16(0).u16(0).u16(static_cast<uint16_t>(writer.width)).u16(static_cast<uint16_t>(writer.height));
  strh_video_ = strh.vector();
  strh_video_pos_ = segment_base_ + position_;
  if (!append_chunk(fourcc("strh"), strh_video_) || !append_chunk(fourcc("strf"), format)) return -1;
  indx_video_pos_ = segment_base_ + position_;
  if (!append_zero_chunk(fourcc("JUNK"), kSuperIndexPlaceholderSize) || !close_list(current_)) return -1;
  ++stream_count_;
  has_video_ = true;
  writer.state |= ST_VIDEO;
  return 1;
}

int AviWriter::write_audio_strl(AVI_WRITER& writer, uint32_t mode) {
  std::vector<std::byte> format;
  uint32_t handler = 0, scale = 0, rate = 0, sample_size = 0;
  if (mode & OPEN_CONVERT_AUDIO) {
    int result = start_converter(writer);
    if (result != 1) return result;
    format = converted_format_;
    std::optional<WaveFields> out = wave_fields(format);
    if (!out) {
      fail(WriterError::bad_format, "the converted audio format is damaged");
      return -1;
    }
    handler = out->tag;
    scale = out->block_align;
    // When the byte rate is 0 it is worked out: 16 bits, 2 channels and 44100 Hz give 16 * 2 *
    // 44100 / 8 = 176400.
    rate = out->avg_bytes ? out->avg_bytes
                          : static_cast<uint32_t>(std::uint64_t(out->bits) * out->channels * out->rate / 8);
    sample_size = out->block_align;
  } else if (mode & OPEN_COPY_AUDIO) {
    std::span<const std::byte> source = stored_format(writer.source_audio_format, writer.source_audio_format_size);
    if (source.size() < 2) {
      fail(WriterError::bad_format, "the copied audio stream has no format");
      return -1;
    }
    format.assign(source.begin(), source.end());
    handler = load_u16(source, 0);
    scale = writer.audio_stream.dwScale;
    rate = writer.audio_stream.dwRate;
    sample_size = writer.audio_stream.dwSampleSize;
  } else {
    if (writer.wave.nBlockAlign == 0) {
      fail(WriterError::bad_format, "the audio format has no block size");
      return -1;
    }
    std::span<const std::byte> wave = bytes_of(writer.wave);
    format.assign(wave.begin(), wave.end());
    handler = 1;
    scale = writer.wave.nBlockAlign;
    rate = writer.wave.nSamplesPerSec * writer.wave.nBlockAlign;
    sample_size = writer.wave.nBlockAlign;
  }
  // A scale of 0 would make every reader divide by zero; variable-rate streams count
  // one block per chunk.
  if (scale == 0) scale = 1;
  // A value of 0 marks a variable-rate stream: audio_samples() then counts chunks instead of
  // bytes, and audio_out_now() splits the data by packets.
  audio_sample_size_ = sample_size;

  if (!open_list(current_, fourcc("LIST"), fourcc("strl"))) return -1;
  RiffBuilder strh(56);
  strh.code("auds").u32(handler).u32(0).u16(0).u16(0).u32(0);
  strh.u32(scale).u32(rate).u32(0).u32(0).u32(0).u32(0).u32(sample_size).zeros(8);
  strh_audio_ = strh.vector();
  strh_audio_pos_ = segment_base_ + position_;
  if (!append_chunk(fourcc("strh"), strh_audio_) || !append_chunk(fourcc("strf"), format)) return -1;
  indx_audio_pos_ = segment_base_ + position_;
  if (!append_zero_chunk(fourcc("JUNK"), kSuperIndexPlaceholderSize) || !close_list(current_)) return -1;
  ++stream_count_;
  has_audio_ = true;
  writer.state |= ST_AUDIO;
  return 1;
}

int AviWriter::open_wav(AVI_WRITER& writer, uint32_t mode) {
  mode_ = Mode::wav;
  std::vector<std::byte> format;
  if (mode & OPEN_CONVERT_AUDIO) {
    int result = start_converter(writer);
    if (result != 1) return abandon(writer), result;
    format = converted_format_;
  } else if (mode & OPEN_COPY_AUDIO) {
    std::span<const std::byte> source = stored_format(writer.source_audio_format, writer.source_audio_format_size);
    format.assign(source.begin(), source.end());
  } else {
    std::span<const std::byte> wave = bytes_of(writer.wave);
    format.assign(wave.begin(), wave.end());
  }
  std::optional<WaveFields> fields = wave_fields(format);
  if (!fields) {
    fail(WriterError::bad_format, "the audio format is damaged");
    return abandon(writer), -1;
  }
  // wav_data() divides by this value, so it must not be 0.
  audio_sample_size_ = fields->block_align ? fields->block_align : 1;
  if (!open_list(riff_, fourcc("RIFF"), fourcc("WAVE")) || !append_chunk(fourcc("fmt "), format) ||
      !open_list(current_, fourcc("data"), 0))
    return abandon(writer), -1;
  wav_data_pos_ = segment_base_ + position_;
  writer.state |= ST_WAV | ST_AUDIO;
  return 1;
}

// ---- appending ----------------------------------------------------------------------

int AviWriter::video_chunk(std::span<const std::byte> data, bool key) {
  // The chunk is counted and entered once make_room() has succeeded, so a refused one is not
  // counted. After a frame is out, audio that waited for it follows; the return value can
  // therefore report a failed audio write.
  if (data.size() > kMaxChunkSize) return fail(WriterError::chunk_too_large, "a video frame is 256 MiB or larger"), 0;
  uint32_t size = static_cast<uint32_t>(data.size());
  if (!make_room(size, true)) return 0;
  max_video_chunk_ = std::max(max_video_chunk_, size);
  ++segment_video_;
  entries_.push_back(size | (key ? 0 : kEntryNotKey));
  if (!append_chunk(fourcc(key ? "00db" : "00dc"), data)) return 0;
  ++video_written_;
  return deferred_audio_.empty() ? 1 : write_deferred_audio(false);
}

int AviWriter::write_audio(AVI_WRITER& writer, const void* data, uint32_t bytes) {
  if (!(writer.state & ST_AUDIO) || mode_ == Mode::closed) return 1;
  if (converter_) {
    // Null data with 0 bytes is the end signal, which makes the converter finish. Empty output is
    // no error, as a codec may wait for more input before it makes a packet.
    bool ok = (!data && bytes == 0) ? converter_->finish(converted_)
                                    : converter_->convert(bytes_of(data, bytes), converted_);
    if (!ok) return fail(WriterError::converter_failed, "the audio conversion failed"), -2;
    if (converted_.empty()) return 1;
    return audio_out(converted_, &converter_->last_packet_sizes());
  }
  if (!data || bytes == 0) return 1;
  return audio_out(bytes_of(data, bytes), nullptr);
}

int AviWriter::write_audio_chunk(AVI_WRITER& writer, const void* data, uint32_t bytes) {
  // For data already in the stored format: it goes round the converter, and as no packet sizes are
  // passed, a call makes one chunk in an AVI file.
  if (!(writer.state & ST_AUDIO) || mode_ == Mode::closed || !data || bytes == 0) return 1;
  return audio_out(bytes_of(data, bytes), nullptr);
}

int AviWriter::audio_out(std::span<const std::byte> data, const std::vector<std::size_t>* packets) {
  // Sound would otherwise overtake frames that were handed in but are not yet written. With 10
  // frames given and 7 written, the block waits until the tenth is out; while anything waits,
  // later audio queues behind it to keep the order. The data is copied because the caller may
  // reuse its buffer, and the 1 returned means that it was queued.
  if (mode_ == Mode::avi && (video_written_ < video_given_ || !deferred_audio_.empty())) {
    DeferredAudio audio;
    audio.after_frames = video_given_;
    audio.data.assign(data.begin(), data.end());
    if (packets) audio.packets = *packets;
    audio.has_packets = packets != nullptr;
    deferred_audio_.push_back(std::move(audio));
    return 1;
  }
  return audio_out_now(data, packets);
}

int AviWriter::write_deferred_audio(bool everything) {
  int result = 1;
  while (!deferred_audio_.empty() && (everything || deferred_audio_.front().after_frames <= video_written_)) {
    // Taken off the queue first: writing it must not find it waiting again.
    DeferredAudio audio = std::move(deferred_audio_.front());
    deferred_audio_.pop_front();
    const int written = audio_out_now(audio.data, audio.has_packets ? &audio.packets : nullptr);
    // The first failure is remembered while the rest of the queue is still tried.
    if (result == 1) result = written;
  }
  return result;
}

int AviWriter::audio_out_now(std::span<const std::byte> data, const std::vector<std::size_t>* packets) {
  if (mode_ == Mode::wav) return wav_data(data);
  if (audio_sample_size_ == 0 && packets && packets->size() > 1) {
    // Variable-rate audio: one chunk per codec packet, so that a chunk is one block.
    std::size_t total = 0;
    for (std::size_t size : *packets) total += size;
    // The sizes are used only when they add up to the data: 400, 0 and 380 for 780 bytes make two
    // chunks, the empty packet being skipped. Otherwise everything goes out as one chunk.
    if (total == data.size()) {
      for (std::size_t size : *packets) {
        if (size == 0) continue;
        int result = audio_chunk(data.first(size));
        if (result != 1) return result;
        data = data.subspan(size);
      }
      return 1;
    }
  }
  return audio_chunk(data);
}

uint32_t AviWriter::audio_samples(std::size_t bytes) const {
  // With blocks of 4 bytes, 17640 bytes count as 4410 samples; without a fixed block size a chunk
  // counts as one.
  return audio_sample_size_ ? static_cast<uint32_t>(bytes / audio_sample_size_) : 1;
}

int AviWriter::audio_chunk(std::span<const std::byte> data) {
  if (data.size() > kMaxChunkSize) return fail(WriterError::chunk_too_large, "an audio block is 256 MiB or larger"), 0;
  uint32_t size = static_cast<uint32_t>(data.size());
  if (!make_room(size, false)) return 0;
  max_audio_chunk_ = std::max(max_audio_chunk_, size);
  segment_audio_ += audio_samples(size);
  entries_.push_back(size | kEntryAudio);
  return append_chunk(fourcc("01wb"), data) ? 1 : 0;
}

int AviWriter::wav_data(std::span<const std::byte> data) {
  std::uint64_t end = segment_base_ + position_;
  std::uint64_t written = end - wav_data_pos_;
  std::uint64_t room = options_.wav_limit > end ? options_.wav_limit - end : 0;
  std::uint64_t take = std::min<std::uint64_t>(data.size(), room);
  if (take < data.size()) {
    // Stop on a whole sample frame, with room for the pad byte of an odd data size.
    std::uint64_t block = audio_sample_size_;
    // With a block of 4, 100 bytes written and room for 10, 110 rounds down to 108 and 8 bytes are
    // taken. The min() keeps the difference from going below zero when `written` is not on a block
    // boundary. The loop then gives up further blocks while an odd total leaves no room for the
    // pad: with a block of 1 and room for 9 it takes 8.
    take = (written + take) / block * block - std::min<std::uint64_t>((written + take) / block * block, written);
    while (take > 0 && ((written + take) & 1) && take + 1 > room) take = take >= block ? take - block : 0;
  }
  if (take > 0 && !append(data.first(static_cast<std::size_t>(take)))) return 0;
  if (take < data.size()) return fail(WriterError::file_size_limit, "a WAV file cannot grow beyond 4 GiB"), 0;
  return 1;
}

std::int64_t AviWriter::bitrate(const AVI_WRITER&) const {
  if (mode_ != Mode::avi) return 0;
  std::uint64_t frames = std::uint64_t(total_video_) + segment_video_;
  if (frames == 0 || video_scale_ == 0) return 0;
  // All bytes so far, headers and audio included, over the playing time of the frames: 10000000
  // bytes in 300 frames at 30/1 last 10 seconds, which gives 8000000 bits per second.
  double bytes = static_cast<double>(segment_base_ + position_);
  return static_cast<std::int64_t>(bytes * video_rate_ / static_cast<double>(frames) / video_scale_ * 8);
}

void AviWriter::end_codecs(AVI_WRITER& writer) {
  // Drops what pending_ still holds, so anything wanted from the encoder has to be written before
  // this call.
  if (encoder_) encoder_->end();
  encoder_.reset();
  pending_.clear();
  awaiting_ = 0;
  converter_.reset();
  writer.state &= ~(ST_COMPRESSOR | ST_CONVERTER);
}

// ---- the operations under their program names ----------------------------------------

int writer_open(AviWriter& w, AVI_WRITER& writer, const std::filesystem::path& path, uint32_t mode,
                const void* info, int32_t info_length) {
  std::span<const uint8_t> data;
  // A negative length would turn into a huge size in the cast, so it counts as no info.
  if (info && info_length > 0) data = {static_cast<const uint8_t*>(info), static_cast<std::size_t>(info_length)};
  return w.open(writer, path, mode, data);
}
int writer_write_video(AviWriter& w, AVI_WRITER& writer, const void* frame, uint32_t* written_size) {
  return w.write_video(writer, frame, written_size);
}
int writer_write_video_chunk(AviWriter& w, AVI_WRITER& writer, const void* data, uint32_t size, uint32_t flags) {
  return w.write_video_chunk(writer, data, size, flags);
}
int writer_write_audio(AviWriter& w, AVI_WRITER& writer, const void* data, uint32_t bytes) {
  return w.write_audio(writer, data, bytes);
}
int writer_write_audio_chunk(AviWriter& w, AVI_WRITER& writer, const void* data, uint32_t bytes) {
  return w.write_audio_chunk(writer, data, bytes);
}
int writer_replace_compressor(AviWriter& w, AVI_WRITER& writer, const VideoCompressorImage& settings) {
  return w.replace_compressor(writer, settings);
}
int writer_close(AviWriter& w, AVI_WRITER& writer) { return w.close(writer); }
std::int64_t writer_bitrate(const AviWriter& w, const AVI_WRITER& writer) { return w.bitrate(writer); }
WriterError writer_last_error(const AviWriter& w) { return w.last_error(); }

}  // namespace zenfir

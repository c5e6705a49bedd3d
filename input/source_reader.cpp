#include "input/source_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/aligned_buffer.h"
#include "platform/cpu.h"
#include "platform/guard.h"
#include "input/av_frame_convert.h"
#include "input/decode_ahead.h"
#include "input/reader_table.h"
#include "input/source_audio_converter.h"
#include "input/video_decoder.h"

namespace zenfir {

namespace {

constexpr char kSequenceReaderName[] = "AVIs File Reader";
constexpr int32_t kReadDecoded = INPUT_READ_DECODED;
// The most audio one read converts at once; larger requests are refused rather than
// sized from a frame range a damaged file made up.
constexpr std::size_t kMaxAudioReadBytes = std::size_t{1} << 28;
// Decoders working side by side on a stream of independent frames (each one a thread).
constexpr int kMaxIndependentDecoders = 3;

std::mutex& yuy2_query_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<bool(uint32_t)>& yuy2_query() {
  static std::function<bool(uint32_t)> query;
  return query;
}

bool decompress_to_yuy2(uint32_t fourcc) {
  std::lock_guard lock(yuy2_query_mutex());
  return yuy2_query() ? yuy2_query()(fourcc) : false;
}

int64_t clamp64(int64_t value, int64_t low, int64_t high) { return std::max(low, std::min(value, high)); }

// memcpy with an empty span may be handed a null source, which it must never see.
void copy_bytes(void* to, const void* from, std::size_t bytes) {
  if (bytes > 0) std::memcpy(to, from, bytes);
}

template <typename T>
T read_pod(std::span<const std::byte> bytes) {
  T value{};
  copy_bytes(&value, bytes.data(), std::min(sizeof(T), bytes.size()));
  return value;
}

// Sample frames per block of a block-coded format that says so in its extra bytes (MS and
// IMA ADPCM, GSM 6.10: wSamplesPerBlock right after cbSize); 0 for any other.
uint32_t samples_per_block(std::span<const std::byte> format) {
  if (format.size() < 20) return 0;
  const auto wave = read_pod<WAVEFORMATEX>(format);
  if (wave.cbSize < 2 || (wave.wFormatTag != 0x0002 && wave.wFormatTag != 0x0011 && wave.wFormatTag != 0x0031)) return 0;
  uint16_t per_block = 0;
  std::memcpy(&per_block, format.data() + 18, 2);
  return per_block;
}

std::span<const std::byte> as_bytes_of(const WAVEFORMATEX& format) {
  return {reinterpret_cast<const std::byte*>(&format), sizeof(WAVEFORMATEX)};
}

bool same_wave(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
         a.wBitsPerSample == b.wBitsPerSample;
}

}  // namespace

void set_decompress_yuy2_query(std::function<bool(uint32_t fourcc)> query) {
  std::lock_guard lock(yuy2_query_mutex());
  yuy2_query() = std::move(query);
}

struct SourceReaderHandle::Live {
  ReaderTable* table = nullptr;
  InputHandle* slot = nullptr;
  std::unique_ptr<VideoDecoder> decoder;
  std::unique_ptr<SourceAudioConverter> converter;  // open while audio is converted
  std::vector<std::byte> video_format;  // the reader's format, as copied
  std::vector<std::byte> audio_format;
  AlignedBuffer frame_buffer;
  std::size_t frame_bytes = 0;   // stride × height
  int32_t source_frames = 0;     // frames of the file (before doubling)
  std::vector<std::byte> audio_buffer;
  std::vector<std::byte> converted;
  // Converted audio not yet handed out: the source is read in its own units (bytes of a
  // variable-rate stream, blocks of a compressed one), so the sample frames a read yields
  // follow the codec's frames or blocks, not the video frames asked for.
  std::vector<std::byte> pending_pcm;
  // The video frame whose audio the pending queue continues with (−1: none yet, the next
  // read starts afresh), the frame whose stored audio is fed next, and whether the stream
  // has been fed to its end and the converter drained.
  int32_t pending_next_frame = -1;
  int32_t pending_fed_frame = 0;
  bool pending_drained = false;
  // Converted sample frames still to drop from the front of the stream after starting afresh
  // inside a block (the block begins before the frame asked for).
  int64_t pending_skip = 0;
  // Uncompressed RGB stored top-down (negative height) is turned bottom-up on reading:
  // the delivered header always has a positive height.
  bool flip_rows = false;
  std::vector<std::byte> scratch;
  // Decoding ahead while frames are asked for in order. The reader table lets one slot be
  // used by one thread at a time: the decoding thread reads stored frames of built-in
  // readers under this lock, and every other read of the slot takes it too.
  std::unique_ptr<DecodeAhead> ahead;
  std::vector<std::unique_ptr<VideoDecoder>> sibling_decoders;  // used by `ahead` only
  PacketReader decoder_packet_reader;
  std::mutex slot_mutex;
  bool reads_from_any_thread = false;  // a built-in reader
  // The decoder continues at last_frame + 1 (false once decode-ahead has used it).
  bool decoder_in_step = false;

  ReaderTable& readers() { return table ? *table : input_reader_table(); }
  std::unique_lock<std::mutex> lock_slot() { return std::unique_lock(slot_mutex); }
  void stop_decoding_ahead() {
    if (!ahead || !ahead->running()) return;
    ahead->stop();
    decoder_in_step = false;
    // Faults of readers called on the decoding thread were recorded for this thread.
    if (deferred_fault_count() > 0) report_deferred_faults();
  }
};

namespace {

// A fresh converter from the reader table's maker for the source's audio format.
bool open_converter(SourceReaderHandle::Live& live, std::span<const std::byte> target_format) {
  live.converter = live.readers().make_audio_converter();
  if (live.converter && live.converter->open(live.audio_format, target_format)) return true;
  live.converter.reset();
  return false;
}

}  // namespace

SourceReaderHandle::SourceReaderHandle(SourceReaderImage& image, ReaderTable* table)
    : image_(&image), live_(std::make_unique<Live>()) {
  live_->table = table;
}

SourceReaderHandle::~SourceReaderHandle() { source_close(*this); }

std::size_t SourceReaderHandle::frame_bytes() const { return live_->frame_buffer ? live_->frame_bytes : 0; }
std::span<const std::byte> SourceReaderHandle::source_video_format() const { return live_->video_format; }
std::span<const std::byte> SourceReaderHandle::source_audio_format() const { return live_->audio_format; }

OwnedSourceReader::OwnedSourceReader(ReaderTable* table)
    : image_(std::make_unique<SourceReaderImage>()),
      handle_(std::make_unique<SourceReaderHandle>(*image_, table)) {}
OwnedSourceReader::~OwnedSourceReader() { handle_.reset(); }

LiveSourceReader make_live_source_reader(SourceReaderImage& image, ReaderTable* table) {
  SourceReaderCloser closer;
  closer.close = [](SourceReaderHandle* reader) noexcept { delete reader; };
  return LiveSourceReader(new SourceReaderHandle(image, table), closer);
}

void source_close(SourceReaderHandle& reader) {
  SourceReaderImage& image = reader.image();
  auto& live = reader.live();
  // The pipeline's threads use the slot and the decoder: they go first.
  live.stop_decoding_ahead();
  live.ahead.reset();
  live.sibling_decoders.clear();
  if (live.slot) live.readers().close(live.slot);
  live.slot = nullptr;
  live.decoder.reset();
  live.decoder_in_step = false;
  live.reads_from_any_thread = false;
  live.decoder_packet_reader = nullptr;
  live.converter.reset();
  live.frame_buffer = AlignedBuffer{};
  live.frame_bytes = 0;
  live.source_frames = 0;
  live.video_format.clear();
  live.audio_format.clear();
  live.audio_buffer.clear();
  live.converted.clear();
  live.pending_pcm.clear();
  live.pending_next_frame = -1;
  live.flip_rows = false;
  live.scratch.clear();
  image.state = 0;
}

namespace {

enum class Attempt { opened, rejected, no_reader };

// Closes what the handle had open and asks the table for the next reader that takes the
// file; `continue_after` is updated to the reader tried.
Attempt claim_next_reader(SourceReaderHandle& reader, std::string_view path, uint32_t flags, int& continue_after) {
  SourceReaderImage& image = reader.image();
  auto& live = reader.live();
  source_close(reader);
  std::memset(&image, 0, sizeof(image));
  const char* name = nullptr;
  if (flags & kOpenSequenceReader) {
    image.state |= kReaderSequence;
    name = kSequenceReaderName;
  }
  ReaderTable& table = live.readers();
  live.slot = table.open(path, continue_after, name);
  if (!live.slot) return Attempt::no_reader;
  continue_after = table.slot_reader_index(live.slot);
  image.state |= kReaderOpen;
  return Attempt::opened;
}

void take_file_info(SourceReaderImage& image, const INPUT_FILE_INFO& info) {
  image.info.stream_flags = info.stream_flags;
  image.info.video_rate = info.video_rate;
  image.info.video_scale = info.video_scale;
  image.info.frame_count = info.frame_count;
  image.info.video_format_size = info.video_format_size;
  image.info.audio_sample_count = info.audio_sample_count;
  image.info.audio_format_size = info.audio_format_size;
  image.info.video_handler = info.video_handler;
}

// The streams the open uses; nullopt when the file has no video and video is wanted.
std::optional<uint32_t> streams_to_open(const INPUT_FILE_INFO& info, uint32_t flags) {
  uint32_t streams = info.stream_flags;
  if (flags & kOpenIgnoreVideo) streams &= ~uint32_t{INPUT_INFO_VIDEO};
  else if (!(streams & INPUT_INFO_VIDEO)) return std::nullopt;
  if (flags & kOpenIgnoreAudio) streams &= ~uint32_t{INPUT_INFO_AUDIO};
  return streams;
}

// The stored video format and the stream's timing.
bool take_video_format(SourceReaderImage& image, SourceReaderHandle::Live& live, const INPUT_FILE_INFO& info) {
  const int32_t size = info.video_format_size;
  // A format must at least hold its header, and the stream must have a usable timing;
  // a rate or scale of 0 would divide by zero in every audio position.
  if (size < static_cast<int32_t>(sizeof(BITMAPINFOHEADER)) || size > static_cast<int32_t>(kMaxSourceFormatSize) ||
      !info.video_format || info.video_rate <= 0 || info.video_scale <= 0 || info.frame_count <= 0)
    return false;
  const auto* format = reinterpret_cast<const std::byte*>(info.video_format);
  live.video_format.assign(format, format + size);
  image.source_video_format_size = static_cast<uint32_t>(size);
  std::memcpy(image.source_video_format, format, static_cast<std::size_t>(size));
  std::memcpy(&image.bitmap, format, sizeof(BITMAPINFOHEADER));
  image.video_stream.fccType = kFourccVids;
  image.video_stream.fccHandler = info.video_handler;
  image.video_stream.dwScale = static_cast<uint32_t>(info.video_scale);
  image.video_stream.dwRate = static_cast<uint32_t>(info.video_rate);
  image.video_stream.dwLength = static_cast<uint32_t>(info.frame_count);
  live.source_frames = info.frame_count;
  const BITMAPINFOHEADER& bitmap = image.bitmap;
  return !(bitmap.biHeight == std::numeric_limits<int32_t>::min() || bitmap.biWidth <= 0 || bitmap.biHeight == 0);
}

// A reader that decodes to RGB24 itself delivers bottom-up 24-bit rows of the stored size.
bool deliver_reader_rgb24(BITMAPINFOHEADER& bitmap) {
  const int32_t width = bitmap.biWidth;
  const int32_t height = std::abs(bitmap.biHeight);
  const int64_t image_size = int64_t{(int64_t{width} + 1) * 3 / 4} * height * 4;
  if (image_size > std::numeric_limits<int32_t>::max()) return false;
  bitmap = BITMAPINFOHEADER{};
  bitmap.biSize = sizeof(BITMAPINFOHEADER);
  bitmap.biWidth = width;
  bitmap.biHeight = height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = 24;
  bitmap.biCompression = ZF_BI_RGB;
  bitmap.biSizeImage = static_cast<uint32_t>(image_size);
  return true;
}

// A compressed stream: our decoder, fed with the reader's stored frames.
bool open_video_decoder(SourceReaderImage& image, SourceReaderHandle::Live& live, ReaderTable& table,
                        const INPUT_FILE_INFO& info, uint32_t flags) {
  BITMAPINFOHEADER& bitmap = image.bitmap;
  VideoDecoderConfig config;
  config.handler = info.video_handler;
  config.format = live.video_format;
  config.frame_count = info.frame_count;
  config.open_flags = flags & (kOpenYuy2Only | kOpenRgb24Only | kOpenRgb32Only);
  config.decompress_to_yuy2 = decompress_to_yuy2(info.video_handler ? info.video_handler : bitmap.biCompression);
  InputHandle* slot = live.slot;
  const int width = bitmap.biWidth, height = std::abs(bitmap.biHeight), bits = bitmap.biBitCount;
  auto* owner = &live;
  config.read_packet = [&table, slot, width, height, bits, owner](int32_t frame, std::span<std::byte> buffer)
      -> std::optional<std::size_t> {
    const auto lock = owner->lock_slot();
    const int bytes = table.read_video(slot, frame, buffer.data(), buffer.size(), width, height, bits);
    if (bytes < 0) return std::nullopt;
    return static_cast<std::size_t>(bytes);
  };
  live.decoder_packet_reader = config.read_packet;
  std::string error;
  live.decoder = VideoDecoder::open(std::move(config), &error);
  if (!live.decoder) return false;
  image.state |= kReaderDecoder;
  bitmap = live.decoder->output_header();
  const int index = table.slot_reader_index(live.slot);
  live.reads_from_any_thread = index >= 0 && index < table.reader_count() && table.reader(index).is_builtin();
  return true;
}

// How the frames are delivered: by the reader, as stored (RGB, YUY2, YC48, when the open
// flags allow that form) or through our decoder.
bool choose_video_delivery(SourceReaderImage& image, SourceReaderHandle::Live& live, ReaderTable& table,
                           const INPUT_FILE_INFO& info, uint32_t flags) {
  if (info.stream_flags & INPUT_INFO_ALL_KEYFRAMES) image.state |= kReaderAllKeyframes;
  const uint32_t yuy2_only = flags & kOpenYuy2Only, rgb24_only = flags & kOpenRgb24Only,
                 rgb32_only = flags & kOpenRgb32Only;
  BITMAPINFOHEADER& bitmap = image.bitmap;
  if (info.stream_flags & INPUT_INFO_DECODES_RGB24) {
    image.state |= kReaderDecodesRgb24;
    return deliver_reader_rgb24(bitmap);
  }
  if (bitmap.biCompression == ZF_BI_RGB) {
    if (yuy2_only || (rgb24_only && bitmap.biBitCount != 24) || (rgb32_only && bitmap.biBitCount != 32)) return false;
    live.flip_rows = bitmap.biHeight < 0;
    return true;
  }
  if (bitmap.biCompression == kFourccYuy2) return !(rgb24_only || rgb32_only);
  if (bitmap.biCompression == kFourccYc48) return !(yuy2_only || rgb24_only || rgb32_only);
  return open_video_decoder(image, live, table, info, flags);
}

bool open_video_stream(SourceReaderImage& image, SourceReaderHandle::Live& live, ReaderTable& table,
                       const INPUT_FILE_INFO& info, uint32_t flags) {
  image.state |= kReaderVideo;
  if (!take_video_format(image, live, info)) return false;
  if (!(flags & kOpenCompressedOnly) && !choose_video_delivery(image, live, table, info, flags)) return false;
  if (image.bitmap.biHeight < 0) image.bitmap.biHeight = -image.bitmap.biHeight;
  return true;
}

// The stored audio format, when it can be placed in time.
bool take_audio_format(SourceReaderImage& image, SourceReaderHandle::Live& live, const INPUT_FILE_INFO& info) {
  const int32_t size = info.audio_format_size;
  if (size < 16 || info.audio_format == nullptr || info.audio_sample_count < 0) return false;
  const auto* format = reinterpret_cast<const std::byte*>(info.audio_format);
  live.audio_format.assign(format, format + size);
  image.source_audio_format_size = static_cast<uint32_t>(size);
  std::memcpy(image.source_audio_format, format, static_cast<std::size_t>(size));
  // Formats of 16 bytes have no cbSize: it reads as 0.
  std::memcpy(&image.wave, format, std::min<std::size_t>(size, sizeof(WAVEFORMATEX)));
  if (image.wave.nBlockAlign == 0 || image.wave.nChannels == 0 || image.wave.nChannels > kMaxSourceChannels ||
      image.wave.nSamplesPerSec == 0 || image.wave.nSamplesPerSec > kMaxSourceSampleRate)
    return false;
  if (image.wave.nAvgBytesPerSec != 0) return true;
  // Variable-rate streams (MP3 in AVI among them) often state no byte rate. A reader that
  // places such audio itself maps positions without it; the stream description still
  // needs a non-zero rate, so take the nominal one of a block per sample frame.
  if (!(info.stream_flags & INPUT_INFO_AUDIO_POSITION)) return false;
  const uint64_t nominal = uint64_t{image.wave.nSamplesPerSec} * image.wave.nBlockAlign;
  image.wave.nAvgBytesPerSec = static_cast<uint32_t>(std::min<uint64_t>(nominal, 0x7FFFFFFF));
  return true;
}

// Audio other than 16-bit PCM is delivered as 16-bit PCM through a converter; without
// one the file has no audio.
void convert_audio_to_pcm16(SourceReaderImage& image, SourceReaderHandle::Live& live) {
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = ZF_WAVE_FORMAT_PCM;
  pcm.nChannels = image.wave.nChannels;
  pcm.nSamplesPerSec = image.wave.nSamplesPerSec;
  pcm.nBlockAlign = static_cast<uint16_t>(pcm.nChannels * 2);
  pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
  pcm.wBitsPerSample = 16;
  image.wave = pcm;
  if (pcm.nChannels > 0x7FFF || !open_converter(live, as_bytes_of(pcm)))
    image.state &= ~kReaderAudio;
  else
    image.state |= kReaderConverter;
}

// False only for a format too large to store; unusable audio leaves the video open alone.
bool open_audio_stream(SourceReaderImage& image, SourceReaderHandle::Live& live, const INPUT_FILE_INFO& info,
                       uint32_t flags) {
  image.state |= kReaderAudio;
  if (info.audio_format_size > static_cast<int32_t>(kMaxSourceFormatSize)) return false;
  if (!take_audio_format(image, live, info)) {
    // A format we cannot place in time is no audio at all; the video still opens.
    image.state &= ~kReaderAudio;
    image.wave = WAVEFORMATEX{};
    return true;
  }
  image.audio_stream.fccType = kFourccAuds;
  image.audio_stream.dwScale = image.wave.nBlockAlign;
  image.audio_stream.dwRate = image.wave.nAvgBytesPerSec;
  image.audio_stream.dwLength = static_cast<uint32_t>(info.audio_sample_count);
  image.audio_stream.dwSampleSize = image.wave.nBlockAlign;
  if (info.stream_flags & INPUT_INFO_AUDIO_POSITION) image.state |= kReaderAudioPosition;
  if (!(flags & kOpenKeepAudioFormat) && !(image.wave.wFormatTag == ZF_WAVE_FORMAT_PCM && image.wave.wBitsPerSample == 16))
    convert_audio_to_pcm16(image, live);
  return true;
}

// The buffer one delivered frame is decoded into.
bool allocate_frame_buffer(SourceReaderImage& image, SourceReaderHandle::Live& live) {
  const auto size = bitmap_image_size(image.bitmap.biWidth, image.bitmap.biHeight, image.bitmap.biBitCount);
  if (!size) return false;
  auto buffer = AlignedBuffer::allocate(*size + kBufferTailBytes);
  if (!buffer) return false;
  live.frame_buffer = std::move(*buffer);
  live.frame_bytes = *size;
  image.frame_buffer_size = static_cast<uint32_t>(*size + kBufferTailBytes);
  return true;
}

// kOpenFitRateToAudio (or kOpenFitRateIfApart with streams more than 0.1 s apart): the
// video rate that makes the frames last as long as the audio.
void fit_rate_to_audio(SourceReaderImage& image, uint32_t flags) {
  const bool both = (image.state & kReaderVideo) && (image.state & kReaderAudio);
  auto audio_seconds = [&] {
    return double(image.audio_stream.dwScale) * double(image.audio_stream.dwLength) /
           double(image.audio_stream.dwRate);
  };
  uint32_t fit = flags & kOpenFitRateToAudio;
  if ((flags & kOpenFitRateIfApart) && both) {
    const double video_seconds =
        double(image.video_stream.dwScale) * double(image.video_stream.dwLength) / double(image.video_stream.dwRate);
    const double d = audio_seconds() - video_seconds;
    if (d > 0.1 || d < -0.1) fit = kOpenFitRateToAudio;
  }
  if (!fit) return;
  image.state |= kReaderRateFitted;
  if (both && image.audio_stream.dwLength != 0) {
    const double rate = std::trunc(double(image.video_stream.dwLength) / audio_seconds() * 1000000.0);
    if (rate >= 1.0 && rate <= double(std::numeric_limits<int32_t>::max()) &&
        source_frame_rate_usable(static_cast<uint32_t>(rate), 1000000)) {
      image.video_stream.dwRate = static_cast<uint32_t>(rate);
      image.video_stream.dwScale = 1000000;
    }
  }
}

// kOpenDoubleRate: every field a frame, twice the frames at twice the rate. False when
// the rate cannot be doubled.
bool double_the_rate(SourceReaderImage& image, uint32_t flags) {
  if (!(flags & kOpenDoubleRate)) return true;
  image.state |= kReaderDoubleRate;
  if (!(image.state & kReaderVideo)) return true;
  image.video_stream.dwLength = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{image.video_stream.dwLength} * 2, std::numeric_limits<int32_t>::max()));
  if (image.video_stream.dwRate <= std::numeric_limits<uint32_t>::max() / 2)
    image.video_stream.dwRate *= 2;
  else if (image.video_stream.dwScale % 2 == 0)
    image.video_stream.dwScale /= 2;
  else
    return false;
  return true;
}

// One reader's try at the file, step by step; `continue_after` is updated to the reader
// tried.
Attempt open_with_next_reader(SourceReaderHandle& reader, std::string_view path, uint32_t flags,
                              int& continue_after) {
  if (claim_next_reader(reader, path, flags, continue_after) == Attempt::no_reader) return Attempt::no_reader;
  SourceReaderImage& image = reader.image();
  auto& live = reader.live();
  ReaderTable& table = live.readers();

  INPUT_FILE_INFO info{};
  if (!table.get_info(live.slot, &info)) return Attempt::rejected;
  take_file_info(image, info);
  const std::optional<uint32_t> streams = streams_to_open(info, flags);
  if (!streams) return Attempt::rejected;
  image.info.stream_flags = *streams;

  if ((*streams & INPUT_INFO_VIDEO) && !open_video_stream(image, live, table, info, flags)) return Attempt::rejected;
  if ((*streams & INPUT_INFO_AUDIO) && !open_audio_stream(image, live, info, flags)) return Attempt::rejected;
  if ((image.state & kReaderVideo) && !(flags & kOpenCompressedOnly) && !allocate_frame_buffer(image, live))
    return Attempt::rejected;
  image.last_frame = -1;
  fit_rate_to_audio(image, flags);
  if (!double_the_rate(image, flags)) return Attempt::rejected;
  if ((image.state & kReaderVideo) &&
      !source_frame_rate_usable(image.video_stream.dwRate, image.video_stream.dwScale))
    return Attempt::rejected;
  image.width = image.bitmap.biWidth;
  image.height = image.bitmap.biHeight;
  image.frame_count = static_cast<int32_t>(image.video_stream.dwLength);
  return Attempt::opened;
}

}  // namespace

bool source_timing_usable(const SourceReaderImage& image) {
  if ((image.state & kReaderVideo) && !source_frame_rate_usable(image.video_stream.dwRate, image.video_stream.dwScale))
    return false;
  if (image.state & kReaderAudio) {
    const WAVEFORMATEX& wave = image.wave;
    if (wave.nChannels == 0 || wave.nChannels > kMaxSourceChannels || wave.nSamplesPerSec == 0 ||
        wave.nSamplesPerSec > kMaxSourceSampleRate || wave.nBlockAlign == 0)
      return false;
  }
  return true;
}

int source_open(SourceReaderHandle& reader, std::string_view path, uint32_t open_flags) {
  int continue_after = -1;
  for (int attempts = 0; attempts <= kMaxInputReaders; ++attempts) {
    switch (open_with_next_reader(reader, path, open_flags, continue_after)) {
      case Attempt::opened: return 1;
      case Attempt::no_reader: source_close(reader); std::memset(&reader.image(), 0, sizeof(SourceReaderImage)); return -1;
      case Attempt::rejected: break;
    }
  }
  source_close(reader);
  std::memset(&reader.image(), 0, sizeof(SourceReaderImage));
  return -1;
}

namespace {

int32_t source_frame_of(const SourceReaderHandle& reader, int32_t frame) {
  const SourceReaderImage& image = reader.image();
  if (image.state & kReaderDoubleRate) frame /= 2;
  return frame;
}

}  // namespace

namespace {

// Frame k from the decoder, the exact way: from the frame after the last one when the
// decoder continues there, else from the nearest keyframe at or before k.
bool decode_synchronously(SourceReaderHandle::Live& live, SourceReaderImage& image, int32_t frame,
                          std::span<std::byte> output) {
  ReaderTable& table = live.readers();
  VideoDecoder& decoder = *live.decoder;
  const int32_t next = image.last_frame + 1;
  const bool continues = live.decoder_in_step && decoder.position() == next;
  int32_t start = frame;
  if (!(image.state & kReaderAllKeyframes) && !(frame == next && continues) && frame != 0) {
    const auto lock = live.lock_slot();
    while (start > 0 && !(continues && start == next) && !table.is_keyframe(live.slot, start)) --start;
  }
  if (!(start == next && continues)) decoder.restart(start);
  live.decoder_in_step = true;
  for (;;) {
    const DecodeStatus status = decoder.decode(frame, output);
    if (status == DecodeStatus::need_earlier && start > 0) {
      // Pictures shown before the keyframe need the group before it.
      const auto lock = live.lock_slot();
      do --start;
      while (start > 0 && !table.is_keyframe(live.slot, start));
      decoder.restart(start);
      continue;
    }
    return status == DecodeStatus::decoded || status == DecodeStatus::kept;
  }
}

// Frame k from the decode-ahead pipeline when it holds it; nullopt when it does not (the
// pipeline is stopped then and the caller decodes synchronously).
std::optional<bool> take_decoded_ahead(SourceReaderHandle::Live& live, int32_t frame) {
  if (!live.ahead || !live.ahead->running()) return std::nullopt;
  const auto status = live.ahead->take(frame, live.frame_buffer);
  // Faults of readers called on the decoding thread were recorded for this thread.
  if (deferred_fault_count() > 0) report_deferred_faults();
  if (status == DecodeStatus::decoded || status == DecodeStatus::kept) return true;
  // Out of the window, or a frame the pipeline could not show: the synchronous path has
  // the last word (it may restart at an earlier keyframe).
  live.stop_decoding_ahead();
  return std::nullopt;
}

// Frames asked for one after the other are likely to go on that way: the pipeline takes
// over at `first`, where the decoder stands.
bool start_decoding_ahead(SourceReaderHandle::Live& live, int32_t first) {
  if (first >= live.source_frames || !live.decoder_in_step || live.decoder->position() != first) return false;
  if (!live.ahead) {
    DecodeAheadConfig config;
    config.decoder = live.decoder.get();
    // The relay of packets serves one decoder, which reads them in order.
    if (live.decoder->decodes_frames_independently() && live.reads_from_any_thread) {
      const int decoders = std::clamp(processor_count() / 4, 1, kMaxIndependentDecoders);
      while (static_cast<int>(live.sibling_decoders.size()) < decoders - 1) {
        auto sibling = live.decoder->open_sibling();
        if (!sibling) break;
        live.sibling_decoders.push_back(std::move(sibling));
      }
      for (auto& sibling : live.sibling_decoders) config.siblings.push_back(sibling.get());
    }
    config.read = live.decoder_packet_reader;
    config.read_on_decoding_thread = live.reads_from_any_thread;
    config.buffer_bytes = live.frame_buffer.size();
    config.frame_count = live.source_frames;
    live.ahead = std::make_unique<DecodeAhead>(std::move(config));
  }
  if (!live.ahead->start(first)) return false;
  live.decoder_in_step = false;
  return true;
}

}  // namespace

const std::byte* source_get_frame(SourceReaderHandle& reader, int32_t frame) {
  SourceReaderImage& image = reader.image();
  auto& live = reader.live();
  if (!(image.state & kReaderVideo) || !live.frame_buffer || !live.slot) return nullptr;
  frame = static_cast<int32_t>(clamp64(source_frame_of(reader, frame), 0, live.source_frames - 1));
  if (frame == image.last_frame) return live.frame_buffer.data();
  ReaderTable& table = live.readers();
  const int width = image.bitmap.biWidth, height = image.bitmap.biHeight, bits = image.bitmap.biBitCount;
  const std::size_t capacity = live.frame_bytes;

  bool ok = false;
  if (image.state & kReaderDecodesRgb24) {
    const auto lock = live.lock_slot();
    ok = table.read_video(live.slot, frame + kReadDecoded, live.frame_buffer.data(), capacity, width, height, bits) > 0;
  } else if (live.decoder) {
    // Two frames in a row start decoding ahead (frame 0 alone is what opening and
    // thumbnails read).
    const bool in_order = frame == image.last_frame + 1 && frame > 0;
    auto taken = take_decoded_ahead(live, frame);
    if (!taken && in_order && !(live.ahead && live.ahead->running()) && start_decoding_ahead(live, frame))
      taken = take_decoded_ahead(live, frame);
    if (taken)
      ok = *taken;
    else
      ok = decode_synchronously(live, image, frame, std::span<std::byte>(live.frame_buffer.data(), capacity));
  } else {
    std::byte* buffer = live.frame_buffer.data();
    int32_t start = frame;
    const int32_t next = image.last_frame + 1;
    const auto lock = live.lock_slot();
    if (!(image.state & kReaderAllKeyframes) && frame != next && frame != 0) {
      while (start > 0 && start != next && !table.is_keyframe(live.slot, start)) --start;
    }
    if (live.flip_rows) {
      live.scratch.resize(capacity);
      const std::size_t stride = capacity / static_cast<std::size_t>(height);
      for (int32_t f = start; f <= frame; ++f) {
        if (table.read_video(live.slot, f, live.scratch.data(), capacity, width, height, bits) <= 0) {
          ok = false;
          continue;
        }
        ok = true;
        for (int y = 0; y < height; ++y)
          std::memcpy(buffer + static_cast<std::size_t>(height - 1 - y) * stride,
                      live.scratch.data() + static_cast<std::size_t>(y) * stride, stride);
      }
    } else {
      for (int32_t f = start; f <= frame; ++f)
        ok = table.read_video(live.slot, f, buffer, capacity, width, height, bits) > 0;
    }
  }
  if (!ok && frame == 0) std::memset(live.frame_buffer.data(), 0, capacity);
  image.last_frame = frame;
  return live.frame_buffer.data();
}

int source_read_compressed(SourceReaderHandle& reader, int32_t frame, std::span<std::byte> buffer,
                           uint32_t* keyframe_flag) {
  auto& live = reader.live();
  if (keyframe_flag) *keyframe_flag = 0;
  if (!(reader.image().state & kReaderVideo) || !live.slot || frame < 0 || frame >= live.source_frames) return 0;
  ReaderTable& table = live.readers();
  const BITMAPINFOHEADER& bitmap = reader.image().bitmap;
  const auto lock = live.lock_slot();
  const int bytes =
      table.read_video(live.slot, frame, buffer.data(), buffer.size(), bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount);
  if (keyframe_flag && table.is_keyframe(live.slot, frame)) *keyframe_flag = kCompressedKeyframe;
  return std::max(bytes, 0);
}

int source_is_keyframe(SourceReaderHandle& reader, int32_t frame) {
  const SourceReaderImage& image = reader.image();
  auto& live = reader.live();
  if (!(image.state & kReaderVideo) || !live.slot) return 1;
  frame = source_frame_of(reader, frame);
  if (frame < 0 || frame >= live.source_frames) return 0;
  if (image.state & kReaderAllKeyframes) return 1;
  const auto lock = live.lock_slot();
  return live.readers().is_keyframe(live.slot, frame) ? 1 : 0;
}

int64_t source_audio_nominal_position(const SourceReaderImage& image, int32_t frame, const SourceReaderImage* timing) {
  const SourceReaderImage& clock = timing ? *timing : image;
  const __int128 rate = clock.video_stream.dwRate;
  if (rate == 0 || frame <= 0) return 0;
  return static_cast<int64_t>(__int128{clock.video_stream.dwScale} * image.wave.nSamplesPerSec * frame / rate);
}

int64_t source_audio_position(SourceReaderHandle& reader, int32_t frame, const SourceReaderImage* timing) {
  const SourceReaderImage& image = reader.image();
  const SourceReaderImage& clock = timing ? *timing : image;
  const __int128 scale = clock.video_stream.dwScale;
  const __int128 rate = clock.video_stream.dwRate;
  const int64_t length = image.audio_stream.dwLength;
  if (rate == 0) return 0;
  if (image.state & kReaderAudioPosition) {
    const __int128 ideal = scale * image.wave.nSamplesPerSec * frame / rate;
    const auto position = static_cast<int32_t>(
        std::clamp<__int128>(ideal, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    auto& live = reader.live();
    if (!live.slot) return position;
    const auto lock = live.lock_slot();
    return live.readers().get_audio_position(live.slot, position);
  }
  const __int128 divisor = rate * image.audio_stream.dwScale;
  if (divisor == 0) return 0;
  const __int128 position = __int128{frame} * scale * image.audio_stream.dwRate / divisor;
  return static_cast<int64_t>(std::clamp<__int128>(position, 0, length));
}

namespace {

// The sample frames of frames first .. first + count − 1 read into live.audio_buffer.
// Returns the number of source bytes read.
std::size_t read_source_audio(SourceReaderHandle& reader, int32_t first, int32_t count,
                              const SourceReaderImage* timing) {
  SourceReaderImage& image = reader.image();
  auto& live = reader.live();
  if (!(image.state & kReaderAudio) || !live.slot) return 0;
  const int64_t start = source_audio_position(reader, first, timing);
  const int64_t end = count < 1 ? int64_t{image.audio_stream.dwLength}
                                : source_audio_position(reader, static_cast<int32_t>(std::min<int64_t>(
                                                                    int64_t{first} + count, INT32_MAX)), timing);
  if (end <= start || start > INT32_MAX) return 0;
  const std::size_t block = read_pod<WAVEFORMATEX>(live.audio_format).nBlockAlign;
  if (block == 0) return 0;
  const int64_t samples = std::min<int64_t>(end - start, INT32_MAX);
  const std::size_t bytes = static_cast<std::size_t>(samples) * block;
  if (bytes > kMaxAudioReadBytes) return 0;
  live.audio_buffer.resize(bytes);
  const auto lock = live.lock_slot();
  const int got = live.readers().read_audio(live.slot, static_cast<int32_t>(start), static_cast<int32_t>(samples),
                                            live.audio_buffer.data(), bytes);
  if (got <= 0) return 0;
  return std::min(static_cast<std::size_t>(got) * block, bytes);
}

// Audio of a fixed block size (ADPCM's blocks hold a thousand sample frames and more) is read
// in whole blocks: the sample frames by which the block holding frame `first`'s start
// (nominal sample frame `from`) begins before it. 0 for a reader that places its audio
// itself: it says where its positions begin in its own units only, so its audio starts with
// the chunk that holds the frame's start.
int64_t samples_before_frame_in_block(SourceReaderHandle& reader, int32_t first, int64_t from,
                                      const SourceReaderImage* timing) {
  const SourceReaderImage& image = reader.image();
  const uint32_t units_rate = image.audio_stream.dwRate;
  if ((image.state & kReaderAudioPosition) || units_rate == 0) return 0;
  const __int128 unit = source_audio_position(reader, first, timing);
  // Where the block begins: by the format's own block length when it states one (the byte
  // rate is rounded to whole bytes), else by the byte rate.
  const auto& source_format = reader.live().audio_format;
  const uint32_t per_block = samples_per_block(source_format);
  const __int128 unit_start =
      per_block > 0 && image.wave.nSamplesPerSec == read_pod<WAVEFORMATEX>(source_format).nSamplesPerSec
          ? unit * per_block
          : (unit * image.wave.nSamplesPerSec * image.audio_stream.dwScale + units_rate / 2) / units_rate;
  return static_cast<int64_t>(std::clamp<__int128>(from - unit_start, 0, from));
}

// Converted audio, handed out by the video frames asked for: frame f gets the sample frames
// from its nominal start to the next frame's, so that every frame's audio has its nominal
// length and nothing is lost or repeated between reads. The stored audio is fed in the
// reader's own units (bytes of a variable-rate stream, blocks of a compressed one such as
// ADPCM, sample frames of PCM), one video frame's share at a time, and the converter yields
// whole codec frames or blocks, which seldom end where a video frame does, and may be one
// behind what it was fed when it has to see the next frame begin. So the stream is fed ahead
// until the decoded audio covers the frames asked for. Only the end of the stream leaves a
// shortfall, which is silence. A read that does not continue the previous one starts afresh
// at its frame.
int read_converted_audio(SourceReaderHandle& reader, int32_t first, int32_t count, std::span<std::byte> buffer,
                         const SourceReaderImage* timing) {
  SourceReaderImage& image = reader.image();
  auto& live = reader.live();
  const std::size_t block = image.wave.nBlockAlign;
  if (block == 0 || !live.converter) return 0;
  const int64_t from = source_audio_nominal_position(image, first, timing);
  if (first != live.pending_next_frame) {
    if (live.pending_next_frame >= 0 || !live.pending_pcm.empty()) live.converter->reset();
    live.pending_pcm.clear();
    live.pending_fed_frame = first;
    live.pending_drained = false;
    live.pending_skip = samples_before_frame_in_block(reader, first, from, timing);
  }
  auto append = [&] {
    const std::size_t drop = static_cast<std::size_t>(
        std::min<int64_t>(live.pending_skip, static_cast<int64_t>(live.converted.size() / block)));
    live.pending_skip -= static_cast<int64_t>(drop);
    live.pending_pcm.insert(live.pending_pcm.end(), live.converted.begin() + static_cast<std::ptrdiff_t>(drop * block),
                            live.converted.end());
  };
  auto feed = [&](std::size_t bytes) {
    if (bytes == 0) return true;
    if (!live.converter->convert(std::span<const std::byte>(live.audio_buffer.data(), bytes), live.converted))
      return false;
    append();
    return true;
  };
  auto drain = [&] {
    if (live.converter->finish(live.converted)) append();
    live.pending_drained = true;
  };
  const int64_t stored_end = image.audio_stream.dwLength;
  std::size_t wanted = 0;
  if (count < 1) {
    // Everything that is left.
    if (!live.pending_drained) {
      if (!feed(read_source_audio(reader, live.pending_fed_frame, 0, timing))) return 0;
      drain();
    }
    wanted = live.pending_pcm.size() / block * block;
  } else {
    const int32_t next = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + count, INT32_MAX));
    const int64_t to = source_audio_nominal_position(image, next, timing);
    wanted = to > from ? static_cast<std::size_t>(to - from) * block : 0;
    // Ahead of the frames asked for by at most this many frames' shares: enough for a codec's
    // delay and for the longest blocks (64 KB of 4-bit ADPCM at 8 kHz last 16 s, under a
    // thousand frames even at 60 fps), while a reader whose positions stop growing cannot
    // keep this loop going.
    const int64_t feed_limit = int64_t{next} + 1024;
    while (live.pending_pcm.size() < wanted && !live.pending_drained) {
      if (live.pending_fed_frame == INT32_MAX || source_audio_position(reader, live.pending_fed_frame, timing) >= stored_end) {
        drain();
        break;
      }
      if (live.pending_fed_frame >= feed_limit) break;
      const std::size_t bytes = read_source_audio(reader, live.pending_fed_frame, 1, timing);
      ++live.pending_fed_frame;
      if (!feed(bytes)) return 0;
    }
    // Past the end of the stream only what is left is handed out.
    if (live.pending_drained) wanted = std::min(wanted, live.pending_pcm.size() / block * block);
  }
  wanted = std::min(wanted, buffer.size() / block * block);
  const std::size_t have = std::min(wanted, live.pending_pcm.size());
  copy_bytes(buffer.data(), live.pending_pcm.data(), have);
  // Only a reader whose positions stop moving before its stated end (the limit above) leaves
  // a gap, which is silence.
  if (wanted > have) std::memset(buffer.data() + have, 0, wanted - have);
  live.pending_pcm.erase(live.pending_pcm.begin(), live.pending_pcm.begin() + static_cast<std::ptrdiff_t>(have));
  live.pending_next_frame = count < 1 ? -1 : static_cast<int32_t>(std::min<int64_t>(int64_t{first} + count, INT32_MAX));
  return static_cast<int>(wanted);
}

}  // namespace

int source_read_audio_raw(SourceReaderHandle& reader, int32_t first, int32_t count, std::span<std::byte> buffer,
                          const SourceReaderImage* timing) {
  if (!buffer.data()) return 0;
  const std::size_t bytes = read_source_audio(reader, first, count, timing);
  const std::size_t copied = std::min(bytes, buffer.size());
  copy_bytes(buffer.data(), reader.live().audio_buffer.data(), copied);
  return static_cast<int>(copied);
}

int source_read_audio(SourceReaderHandle& reader, int32_t first, int32_t count, std::span<std::byte> buffer,
                      const SourceReaderImage* timing) {
  SourceReaderImage& image = reader.image();
  auto& live = reader.live();
  if (!buffer.data()) {
    if ((image.state & kReaderConverter) && live.converter) live.converter->reset();
    live.pending_pcm.clear();
    live.pending_next_frame = -1;
    return 0;
  }
  if (!(image.state & kReaderConverter)) return source_read_audio_raw(reader, first, count, buffer, timing);
  return read_converted_audio(reader, first, count, buffer, timing);
}

int32_t source_map_frame(const SourceReaderImage& reader, int32_t frame, const SourceReaderImage& other) {
  const auto& mine = reader.video_stream;
  const auto& theirs = other.video_stream;
  if (mine.dwRate == theirs.dwRate && mine.dwScale == theirs.dwScale) return frame;
  const __int128 divisor = __int128{theirs.dwRate} * mine.dwScale;
  if (divisor == 0) return 0;
  const __int128 mapped = __int128{frame} * theirs.dwScale * mine.dwRate / divisor;
  return static_cast<int32_t>(std::clamp<__int128>(mapped, 0, std::max(reader.frame_count - 1, 0)));
}

bool source_set_audio_format(SourceReaderHandle& reader, const WAVEFORMATEX& target) {
  SourceReaderImage& image = reader.image();
  auto& live = reader.live();
  if (same_wave(image.wave, target)) return true;
  live.converter.reset();
  image.state &= ~(kReaderAudio | kReaderConverter);
  image.wave = target;
  if (live.audio_format.empty() || !live.slot) return false;
  WAVEFORMATEX plain = target;
  if (plain.wFormatTag == ZF_WAVE_FORMAT_PCM) plain.cbSize = 0;
  if (!open_converter(live, as_bytes_of(plain))) return false;
  image.state |= kReaderAudio | kReaderConverter;
  return true;
}

bool source_set_audio_rate(SourceReaderHandle& reader, const WAVEFORMATEX& target, const WAVEFORMATEX& reference) {
  SourceReaderImage& image = reader.image();
  const auto source = read_pod<WAVEFORMATEX>(reader.live().audio_format);
  if (target.nSamplesPerSec == reference.nSamplesPerSec &&
      (image.wave.nSamplesPerSec == source.nSamplesPerSec || image.wave.nSamplesPerSec == target.nSamplesPerSec))
    return source_set_audio_format(reader, target);
  if (reference.nSamplesPerSec == 0) return false;
  WAVEFORMATEX at_reference = target;
  at_reference.nSamplesPerSec = reference.nSamplesPerSec;
  at_reference.nAvgBytesPerSec = reference.nSamplesPerSec * target.nBlockAlign;
  if (!source_set_audio_format(reader, at_reference)) return false;
  image.wave.nSamplesPerSec = target.nSamplesPerSec;
  image.wave.nAvgBytesPerSec = target.nSamplesPerSec * target.nBlockAlign;
  // From the source's own rate, so that asking twice does not scale twice.
  const uint64_t rate = uint64_t{source.nAvgBytesPerSec} * target.nSamplesPerSec / reference.nSamplesPerSec;
  image.audio_stream.dwRate = static_cast<uint32_t>(std::clamp<uint64_t>(rate, 1, std::numeric_limits<uint32_t>::max()));
  return true;
}

}  // namespace zenfir

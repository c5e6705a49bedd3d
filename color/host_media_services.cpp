/*
 * Gives plug-ins a set of host functions that open media files and read pictures and sound from
 * them through opaque handles. Each handle is looked up in one shared table, and an unknown one
 * makes the call return null, zero or false. A picture goes from the reader, through a widening to
 * 24 bits where its depth needs one, into the YC48 conversion. Sound is addressed by video frame
 * number: one frame's audio is read into the file's scratch buffer and copied from there to the
 * caller. Changing the audio rate rescales the stored length and makes the next audio read a seek.
 */
#include "color/host_media_services.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "color/color_convert.h"
#include "color/color_selection.h"
#include "color/source_frame_cache.h"
#include "filter/chain.h"
#include "input/reader_table.h"
#include "input/source_reader.h"
#include "platform/program_instance.h"

namespace zenfir {

namespace {

// Size of a BITMAPINFOHEADER, the least offset at which a colour table is looked for.
constexpr std::size_t kBitmapHeaderBytes = 40;

// Open flags a plug-in may pass (MEDIA_OPEN_*).
constexpr uint32_t kKnownOpenFlags = kOpenDoubleRate | kOpenCompressedOnly | kOpenKeepAudioFormat | kOpenIgnoreAudio |
                                     kOpenIgnoreVideo | kOpenSequenceReader | kOpenFitRateToAudio |
                                     kOpenFitRateIfApart | kOpenYuy2Only | kOpenRgb24Only | kOpenRgb32Only;

// Everything kept for one open handle. The audio calls share the scratch buffer and the read
// position, so each read replaces the audio of the one before.
struct MediaFile {
  OwnedSourceReader reader;
  // Length in sample frames at the delivered rate. It is set on opening, rescaled by media_rate,
  // and bounds what media_samples hands out.
  int64_t sample_count = 0;
  // The start value -1 equals no frame that can be read, so the first read is a seek.
  int32_t next_audio_frame = -1;  // the frame whose audio follows what was read last
  std::vector<std::byte> scratch;
  std::vector<std::uint8_t> expanded;  // palette depths as 24 bits
};

// Owns the open files. A handle is a serial number cast to a pointer type and is only ever used as
// a map key, never dereferenced, so a stale or invented one is simply not found.
class MediaTable {
 public:
  ~MediaTable() { clear(); }
  MediaFile* find(ZF_MEDIA_HANDLE handle) {
    auto it = files_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == files_.end() ? nullptr : it->second.get();
  }
  // Numbers are not reused after a close, so an old handle cannot come to mean a newer file.
  ZF_MEDIA_HANDLE add(std::unique_ptr<MediaFile> file) {
    const std::uintptr_t id = next_++;
    files_.emplace(id, std::move(file));
    return reinterpret_cast<ZF_MEDIA_HANDLE>(id);
  }
  bool remove(ZF_MEDIA_HANDLE handle) {
    auto it = files_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == files_.end()) return false;
    // The close must come before the erase, which destroys the reader.
    source_close(it->second->reader.get());
    files_.erase(it);
    return true;
  }
  // Leaves the serial number where it is, so handles given out earlier stay unknown afterwards.
  void clear() {
    for (auto& [id, file] : files_) source_close(file->reader.get());
    files_.clear();
  }
  int size() const { return static_cast<int>(files_.size()); }

 private:
  std::map<std::uintptr_t, std::unique_ptr<MediaFile>> files_;
  // Serial numbers start high enough that no small integer a plug-in makes up is one.
  std::uintptr_t next_ = 0x4D450001;
};

MediaTable& media_table() { return ProgramInstance<MediaTable>::get(); }

bool has_video(const SourceReaderImage& image) { return (image.state & kReaderVideo) != 0; }
bool has_audio(const SourceReaderImage& image) { return (image.state & kReaderAudio) != 0; }

// Where the delivered audio of frame f starts, in delivered sample frames; 0 without a
// usable video rate (never a division by zero).
int64_t frame_start(const SourceReaderImage& image, int32_t frame) {
  if (image.video_stream.dwRate == 0) return 0;
  return source_audio_nominal_position(image, frame);
}

// The delivered sample frames of the file's audio: the file's length at its own rate
// carried over to the delivered rate.
int64_t delivered_samples(const SourceReaderImage& image) {
  // Example: 441000 sample frames at 44100 / 1 delivered at 48000 Hz give 441000 * 1 * 48000 /
  // 44100 = 480000. Multiplying in 128 bits before the one division keeps the precision, and the
  // clamp fits the result to the 32-bit counts plug-ins receive.
  const StreamDescription& a = image.audio_stream;
  if (!has_audio(image) || a.dwRate == 0 || image.wave.nSamplesPerSec == 0) return 0;
  // audio_stream: rate / scale sample frames a second.
  const __int128 samples = __int128{a.dwLength} * a.dwScale * image.wave.nSamplesPerSec / a.dwRate;
  return static_cast<int64_t>(std::clamp<__int128>(samples, 0, INT32_MAX));
}

// The sample frames of frames 0, 1, 2, ... up to the first one without audio.
int64_t sample_count_of(const SourceReaderImage& image) {
  // Sound is reached by frame number, so a file without a usable video rate and scale counts as
  // zero sample frames even if it has audio.
  if (!has_audio(image) || image.video_stream.dwRate == 0 || image.video_stream.dwScale == 0) return 0;
  return delivered_samples(image);
}

std::size_t block_of(const SourceReaderImage& image) { return image.wave.nBlockAlign; }

// The most bytes one frame's audio can hold: its nominal sample frames and one more for
// the rounding of the converter.
std::size_t frame_audio_capacity(const SourceReaderImage& image, int32_t frame) {
  // The span is a difference of two positions because it may vary from frame to frame. A span of
  // 1602 with 4-byte blocks gives 1603 * 4 = 6412 bytes. The lower bound of 0 keeps a negative
  // span from turning into a huge unsigned size.
  const int64_t samples = frame_start(image, frame + 1) - frame_start(image, frame);
  return static_cast<std::size_t>(std::max<int64_t>(samples + 1, 0)) * block_of(image);
}

// The audio of one frame into the file's scratch; bytes.
int read_frame_audio(MediaFile& file, int32_t frame) {
  SourceReaderHandle& reader = file.reader.get();
  const SourceReaderImage& image = reader.image();
  // Refusing negative frames also keeps -1 from matching the start value of next_audio_frame and
  // skipping the seek.
  if (image.video_stream.dwRate == 0 || frame < 0) return 0;
  const std::size_t capacity = frame_audio_capacity(image, frame);
  if (capacity == 0) return 0;
  // The converter carries state from frame to frame: anything but the next frame is a seek.
  if (frame != file.next_audio_frame) source_read_audio(reader, frame, 1, {});
  // The vector's size is the room offered to the reader, so it is set anew for each frame.
  file.scratch.resize(capacity);
  const int got = source_read_audio(reader, frame, 1, file.scratch);
  // Advances even after a short or failed read, so a caller going on in order causes no seek.
  file.next_audio_frame = frame + 1;
  // Callers copy this many bytes out of scratch, so a negative result becomes 0 and nothing beyond
  // the buffer is reported.
  return std::clamp(got, 0, static_cast<int>(capacity));
}

void fill_info(const SourceReaderImage& image, int64_t sample_count, MEDIA_INFO& info) {
  // Clearing first leaves the fields of an absent stream at zero, with its flag unset.
  info = MEDIA_INFO{};
  info.file_name = nullptr;
  if (has_video(image)) {
    info.media_flags |= MEDIA_INFO_VIDEO;
    info.width = image.width;
    info.height = image.height;
    info.rate = static_cast<int32_t>(image.video_stream.dwRate);
    info.scale = static_cast<int32_t>(image.video_stream.dwScale);
    info.frame_count = image.frame_count;
    // Taken from the same header by which media_video chooses its conversion.
    info.codec = image.bitmap.biCompression;
    info.bit_count = image.bitmap.biBitCount;
  }
  if (has_audio(image)) {
    info.media_flags |= MEDIA_INFO_AUDIO;
    info.sample_rate = static_cast<int32_t>(image.wave.nSamplesPerSec);
    info.channels = image.wave.nChannels;
    info.sample_count = static_cast<int32_t>(std::min<int64_t>(sample_count, INT32_MAX));
  }
}

ZF_MEDIA_HANDLE ZF_API media_open(const char* path, MEDIA_INFO* info, int32_t flags) {
  if (!path || !*path) return nullptr;
  MediaTable& table = media_table();
  if (table.size() >= kMaxMediaHandles) return nullptr;
  auto file = std::make_unique<MediaFile>();
  // Unknown flag bits are dropped, not refused. On failure info stays unwritten and the unique_ptr
  // frees the file.
  if (source_open(file->reader.get(), path, static_cast<uint32_t>(flags) & kKnownOpenFlags) != 1) return nullptr;
  const SourceReaderImage& image = file->reader->image();
  file->sample_count = sample_count_of(image);
  if (info) fill_info(image, file->sample_count, *info);
  return table.add(std::move(file));
}

ZF_BOOL ZF_API media_close(ZF_MEDIA_HANDLE handle) { return media_table().remove(handle) ? ZF_TRUE : ZF_FALSE; }

ZF_BOOL ZF_API media_video(ZF_MEDIA_HANDLE handle, YC48_PIXEL* image, int32_t frame) {
  MediaFile* file = media_table().find(handle);
  if (!file || !image) return ZF_FALSE;
  SourceReaderHandle& reader = file->reader.get();
  const SourceReaderImage& info = reader.image();
  // The destination uses the filter chain's row pitch, not the file's width, so the caller's image
  // must be laid out for that geometry; larger pictures are refused below.
  const ChainGeometry& g = filter_chain().geometry();
  const int w = info.width, h = info.height;
  if (!has_video(info) || frame < 0 || frame >= info.frame_count || w < 1 || h < 1 || w > g.max_width ||
      h > g.max_height)
    return ZF_FALSE;
  const std::byte* bits = source_get_frame(reader, frame);
  if (!bits) return ZF_FALSE;
  std::uint32_t format = delivered_format_code(info.bitmap.biCompression);
  const void* pixels = bits;
  std::size_t bytes = reader.frame_bytes();
  const int bit_count = info.bitmap.biBitCount;
  // Format 0 is handled as a plain bitmap: 24-bit rows go on directly and the other accepted
  // depths are widened first.
  if (format == 0 && bit_count != 24) {
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 32) return ZF_FALSE;
    const std::size_t src_row = rgb_row_bytes(w, bit_count);
    // The expansion reads h full rows, so a shorter frame is refused before any is touched.
    if (bytes < src_row * static_cast<std::size_t>(h)) return ZF_FALSE;
    // The colour table follows the header in the source's format block; missing entries are black.
    std::array<std::uint8_t, 1024> palette{};
    // Four bytes per entry: 8 bytes at depth 1, 64 at 4 and 1024 at 8, which just fills the array.
    // Depths 16 and 32 need no table and pass an empty span.
    const std::size_t need = bit_count <= 8 ? (std::size_t{4} << bit_count) : 0;
    const auto source_format = reader.source_video_format();
    const std::size_t header = std::max<std::size_t>(info.bitmap.biSize, kBitmapHeaderBytes);
    if (need && source_format.size() > header)
      std::memcpy(palette.data(), source_format.data() + header, std::min(need, source_format.size() - header));
    const std::size_t dst_row = rgb_row_bytes(w, 24);
    file->expanded.assign(dst_row * static_cast<std::size_t>(h), 0);
    const auto* src = reinterpret_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < h; ++y)
      expand_row_to_rgb24(src + src_row * static_cast<std::size_t>(y), w, bit_count,
                          std::span<const std::uint8_t>(palette.data(), need),
                          file->expanded.data() + dst_row * static_cast<std::size_t>(y));
    pixels = file->expanded.data();
    bytes = file->expanded.size();
  }
  ColorFrame in;
  in.image = image;
  in.line_bytes = g.line_bytes();
  in.pixels = const_cast<void*>(pixels);
  in.pixel_bytes = bytes;
  in.width = w;
  in.height = h;
  in.format = format;
  return color_to_yc48(in) == ColorPath::refused ? ZF_FALSE : ZF_TRUE;
}

// The caller's buffer holds one frame's audio at the handle's format: never more is written.
int32_t ZF_API media_audio(ZF_MEDIA_HANDLE handle, void* buffer, int32_t frame) {
  MediaFile* file = media_table().find(handle);
  if (!file || !buffer || !has_audio(file->reader->image())) return 0;
  const SourceReaderImage& image = file->reader->image();
  const int got = read_frame_audio(*file, frame);
  // The most any frame holds: what a buffer sized by the rate takes.
  const uint32_t rate = image.video_stream.dwRate;
  if (rate == 0) return 0;
  // Rounds up: 1001 * 48000 / 30000 is 1601.6, so at most 1602 sample frames are copied, although
  // scratch may hold one more.
  const uint64_t most = (uint64_t{image.video_stream.dwScale} * image.wave.nSamplesPerSec + rate - 1) / rate;
  const int bytes = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(got), most * block_of(image)));
  std::memcpy(buffer, file->scratch.data(), static_cast<std::size_t>(bytes));
  return bytes;
}

// Hands out the reader's own frame without conversion; the caller does not own the memory.
void* ZF_API media_frame(ZF_MEDIA_HANDLE handle, int32_t frame) {
  MediaFile* file = media_table().find(handle);
  if (!file) return nullptr;
  const SourceReaderImage& image = file->reader->image();
  if (!has_video(image) || frame < 0 || frame >= image.frame_count) return nullptr;
  return const_cast<std::byte*>(source_get_frame(file->reader.get(), frame));
}

const char* ZF_API media_filter(int32_t kind) {
  if (kind == HOST_MEDIA_FILTER_VIDEO) return input_build_open_filter(kOpenFilterVideo).c_str();
  if (kind == HOST_MEDIA_FILTER_AUDIO) return input_build_open_filter(kOpenFilterAudio).c_str();
  return nullptr;
}

// Sample frames [start, start + count) of the delivered audio, frame by frame from the
// frame that holds start.
int32_t ZF_API media_samples(ZF_MEDIA_HANDLE handle, int32_t start, int32_t count, void* buffer) {
  MediaFile* file = media_table().find(handle);
  if (!file || !buffer || count <= 0) return 0;
  const SourceReaderImage& image = file->reader->image();
  const std::size_t block = block_of(image);
  if (!has_audio(image) || block == 0 || image.video_stream.dwRate == 0) return 0;
  // A negative start is cut off, not filled with silence: start -100 with count 300 yields sample
  // frames 0 to 199. The 64-bit sum cannot overflow.
  const int64_t first = std::max<int64_t>(start, 0);
  const int64_t end = std::min<int64_t>(int64_t{start} + count, file->sample_count);
  if (end <= first) return 0;
  // The frame holding `first`: the nominal positions are monotonic, so step from an estimate.
  const StreamDescription& v = image.video_stream;
  const __int128 per_second = __int128{v.dwScale} * image.wave.nSamplesPerSec;
  if (per_second == 0) return 0;
  // Example: sample frame 48000 at 48000 Hz and 30000 / 1001 gives 48000 * 30000 / 48048000, so
  // 29. The two loops then correct any rounding difference from the nominal positions.
  auto frame = static_cast<int32_t>(std::clamp<__int128>(__int128{first} * v.dwRate / per_second, 0, INT32_MAX - 1));
  while (frame > 0 && frame_start(image, frame) > first) --frame;
  while (frame < INT32_MAX - 1 && frame_start(image, frame + 1) <= first) ++frame;
  auto* out = static_cast<std::byte*>(buffer);
  int64_t at = first;
  while (at < end) {
    const int64_t frame_begin = frame_start(image, frame);
    const int got = read_frame_audio(*file, frame);
    const int64_t samples = got / static_cast<int64_t>(block);
    // The reader has no more to give, so the count returned falls short of the request.
    if (samples <= 0) break;
    // Non-zero in the first frame when the request starts inside it, and after a frame that
    // delivered more than its span, so the overlap is not copied twice.
    const int64_t skip = at - frame_begin;
    const int64_t take = std::min(samples - skip, end - at);
    // Not positive when the frame delivered too little to reach the wanted position; the silence
    // below then covers the gap.
    if (take > 0) {
      std::memcpy(out + (at - first) * static_cast<int64_t>(block), file->scratch.data() + skip * static_cast<int64_t>(block),
                  static_cast<std::size_t>(take) * block);
      at += take;
    }
    // Stops when the next frame starts no later than this one, since the loop might otherwise make
    // no progress.
    if (frame_start(image, frame + 1) <= frame_begin || frame == INT32_MAX - 1) break;
    // A frame that delivered fewer sample frames than its span leaves silence, not stale bytes.
    const int64_t next = std::max(at, std::min(end, frame_start(image, frame + 1)));
    std::memset(out + (at - first) * static_cast<int64_t>(block), 0, static_cast<std::size_t>(next - at) * block);
    at = next;
    ++frame;
  }
  // Counts the silence as well as the audio copied.
  return static_cast<int32_t>(at - first);
}

bool media_rate_valid(int32_t sample_rate, int32_t channels) {
  return sample_rate >= 1 && static_cast<uint32_t>(sample_rate) <= kMaxSourceSampleRate && channels >= 1 &&
         channels <= 8;
}

int32_t ZF_API media_rate(ZF_MEDIA_HANDLE handle, int32_t sample_rate, int32_t channels) {
  MediaFile* file = media_table().find(handle);
  if (!file || !media_rate_valid(sample_rate, channels)) return 0;
  SourceReaderHandle& reader = file->reader.get();
  // Read before the format changes, because the stored length was counted at this rate.
  const uint32_t old_rate = reader.image().wave.nSamplesPerSec;
  if (!has_audio(reader.image()) || old_rate == 0) return 0;
  WAVEFORMATEX target{};
  target.wFormatTag = ZF_WAVE_FORMAT_PCM;
  target.nChannels = static_cast<uint16_t>(channels);
  target.nSamplesPerSec = static_cast<uint32_t>(sample_rate);
  target.wBitsPerSample = 16;
  // Always 16-bit PCM: two channels at 48000 Hz give blocks of 4 bytes and 192000 bytes a second.
  target.nBlockAlign = static_cast<uint16_t>(channels * 2);
  target.nAvgBytesPerSec = target.nSamplesPerSec * target.nBlockAlign;
  if (!source_set_audio_format(reader, target)) {
    // With a length of zero, media_samples returns nothing from this handle.
    file->sample_count = 0;
    return 0;
  }
  // Matches no frame, so the next read seeks instead of continuing from the old format.
  file->next_audio_frame = -1;
  // Example: 480000 sample frames at 48000 Hz become 441000 at 44100 Hz.
  file->sample_count = static_cast<int64_t>(
      std::min<__int128>(__int128{file->sample_count} * static_cast<uint32_t>(sample_rate) / old_rate, INT32_MAX));
  return static_cast<int32_t>(file->sample_count);
}

}  // namespace

int open_media_handles() { return media_table().size(); }
void close_all_media_handles() { media_table().clear(); }

// Fills only the media entries and leaves the rest of the table as it was.
void install_media_host_services(HOST_SERVICES& table) {
  table.host_media_open = media_open;
  table.host_media_close = media_close;
  table.host_media_video = media_video;
  table.host_media_audio = media_audio;
  table.host_media_frame = media_frame;
  table.host_media_filter = media_filter;
  table.host_media_samples = media_samples;
  table.host_media_rate = media_rate;
}

}  // namespace zenfir

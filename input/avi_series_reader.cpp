// The "AVIs File Reader" on top of AviFile: members found as a numbered series.

#include "input/avi_series_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "input/avi_file.h"
#include "input/numbered_series.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {

namespace {

// Joins a numbered run of AVI files into one stream. AviSeries::open appends members until one is
// missing, unusable or has different video, and gives each the running frame and sample totals as
// its start. Reads use those starts to turn a position in the series into a member and a local
// position. The first member supplies the formats reported for the whole series. The callbacks at
// the end wrap this in a reader table, where the handle is an owned AviSeries pointer that
// series_close deletes.
BITMAPINFOHEADER video_header(const AviFile& file) {
  BITMAPINFOHEADER h{};
  // Copying into a zeroed structure copes with both sizes: a shorter format leaves the remaining
  // fields zero, and extra bytes after the header are ignored.
  std::memcpy(&h, file.video_format().data(), std::min(sizeof h, file.video_format().size()));
  return h;
}

WAVEFORMATEX audio_header(const AviFile& file) {
  WAVEFORMATEX w{};
  std::memcpy(&w, file.audio_format().data(), std::min(sizeof w, file.audio_format().size()));
  return w;
}

// Frame rates are not compared, because open() averages them over the series. biHeight is compared
// with its sign, so a top-down and a bottom-up file do not join.
bool same_video(const AviFile& a, const AviFile& b) {
  const BITMAPINFOHEADER x = video_header(a), y = video_header(b);
  return x.biWidth == y.biWidth && x.biHeight == y.biHeight && x.biBitCount == y.biBitCount &&
         a.video_handler() == b.video_handler();
}

bool same_audio(const AviFile& a, const AviFile& b) {
  // Only b is tested here: the caller passes the first member as a, and has_audio_ already says
  // that its audio is usable.
  if (!b.has_audio() || (b.flags() & kAviVbrAudio)) return false;
  const WAVEFORMATEX x = audio_header(a), y = audio_header(b);
  return x.wFormatTag == y.wFormatTag && x.nChannels == y.nChannels && x.nBlockAlign == y.nBlockAlign &&
         x.wBitsPerSample == y.wBitsPerSample;
}

std::int32_t to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

AviSeries::~AviSeries() = default;

// Returns null when not even the first member is usable; a later member that fails just ends the
// series before it.
std::unique_ptr<AviSeries> AviSeries::open(const std::string& first_path) {
  const NumberedSeries series(first_path);
  std::unique_ptr<AviSeries> joined(new AviSeries());
  double seconds = 0;
  for (int i = 0; i < kMaxAviSeriesMembers; ++i) {
    const std::string path = series.member(i);
    if (path.empty()) break;
    auto parsed = AviFile::open(path, nullptr);
    // A zero rate would divide by zero in the duration below, and a zero scale would add frames
    // that take no time.
    if (!parsed || !parsed->has_video() || parsed->video_rate() == 0 || parsed->video_scale() == 0) break;
    auto file = std::make_unique<AviFile>(std::move(*parsed));
    if (i == 0) {
      joined->has_audio_ = file->has_audio() && !(file->flags() & kAviVbrAudio);
    } else {
      if (!same_video(joined->member(0), *file)) break;
      // Unlike a video mismatch, an audio mismatch does not end the series: the member still
      // joins, but the whole series becomes silent.
      if (joined->has_audio_ && !same_audio(joined->member(0), *file)) joined->has_audio_ = false;
    }
    Member m;
    // Starts are taken before this member's lengths are added. Members of 100 and 50 frames start
    // at 0 and 100, and frames_ ends at 150.
    m.first_frame = joined->frames_;
    m.first_sample = joined->samples_;
    joined->frames_ += file->frame_count();
    if (file->has_audio()) joined->samples_ += file->audio_length();
    seconds += static_cast<double>(file->frame_count()) * file->video_scale() / file->video_rate();
    m.file = std::move(file);
    joined->members_.push_back(std::move(m));
  }
  // Written as !(seconds > 0) so that a NaN is refused as well.
  if (joined->members_.empty() || joined->frames_ <= 0 || !(seconds > 0)) return nullptr;
  // Samples were summed even if a later member turned the audio off, so the total is dropped here.
  if (!joined->has_audio_) joined->samples_ = 0;
  // The average rate in frames per million seconds, paired with a scale of 1,000,000. 100 frames
  // at 25 fps and 100 at 50 fps last 6 seconds, giving 33,333,333, or about 33.33 fps.
  const double rate = std::trunc(static_cast<double>(joined->frames_) * 1e6 / seconds);
  if (!(rate >= 1) || rate > std::numeric_limits<std::int32_t>::max()) return nullptr;
  joined->rate_ = static_cast<std::uint32_t>(rate);
  joined->scale_ = 1'000'000;
  return joined;
}

int AviSeries::member_of_frame(std::int64_t frame, std::int64_t* local) const {
  if (frame < 0 || frame >= frames_) return -1;
  // Searching from the back finds the last member that starts at or before the frame. An empty
  // member shares its start with the next one, so the later one, which holds the frame, is met
  // first.
  for (int i = member_count() - 1; i >= 0; --i) {
    const Member& m = members_[static_cast<std::size_t>(i)];
    if (frame >= m.first_frame) {
      *local = frame - m.first_frame;
      return i;
    }
  }
  return -1;
}

std::size_t AviSeries::read_video(std::int64_t frame, std::span<std::byte> buffer) const {
  std::int64_t local = 0;
  const int i = member_of_frame(frame, &local);
  return i < 0 ? 0 : member(i).read_video(local, buffer);
}

bool AviSeries::is_keyframe(std::int64_t frame) const {
  std::int64_t local = 0;
  const int i = member_of_frame(frame, &local);
  // A frame outside the series counts as a keyframe, as does a null handle in series_is_keyframe.
  return i < 0 || member(i).is_keyframe(local);
}

std::int64_t AviSeries::read_audio(std::int64_t start, std::int64_t count, std::span<std::byte> buffer) const {
  if (!has_audio_ || start < 0 || count <= 0 || start >= samples_) return 0;
  const std::uint32_t block = member(0).audio_block();
  // Limits the request to the samples left in the series and to the whole blocks that fit in the
  // buffer, so the loop below can rely on count alone.
  count = std::min({count, samples_ - start, static_cast<std::int64_t>(buffer.size() / block)});
  std::int64_t done = 0;
  for (const Member& m : members_) {
    if (done >= count) break;
    const std::int64_t length = m.file->audio_length();
    // Position inside this member. With members of 1000 and 500 samples, a read of 300 from 900
    // takes 100 at 900 from the first, then 200 at 900 + 100 - 1000 = 0 from the second.
    const std::int64_t at = start + done - m.first_sample;
    // Skips members that end before the start of the read, and empty ones.
    if (at >= length) continue;
    const std::int64_t want = std::min(count - done, length - at);
    const std::int64_t got =
        m.file->read_audio(at, want, buffer.subspan(static_cast<std::size_t>(done) * block));
    done += got;
    if (got < want) break;  // a member that cannot be read ends the audio there
  }
  return done;
}

namespace {

AviSeries* series_of(void* handle) { return static_cast<AviSeries*>(handle); }

ZF_BOOL ZF_API series_nothing() { return ZF_TRUE; }

INPUT_FILE_HANDLE ZF_API series_open(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  return AviSeries::open(path).release();
}

ZF_BOOL ZF_API series_close(INPUT_FILE_HANDLE handle) {
  // Takes back the ownership that series_open released, so the series and the member files it owns
  // are destroyed on return.
  std::unique_ptr<AviSeries> owned(series_of(handle));
  return ZF_TRUE;
}

ZF_BOOL ZF_API series_info_get(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO* info) {
  const AviSeries* s = series_of(handle);
  if (s == nullptr || info == nullptr) return ZF_FALSE;
  *info = INPUT_FILE_INFO{};
  // Safe to index without a check, since open() never returns a series with no members. The format
  // pointers below lead into this member and must not be used after series_close.
  const AviFile& first = s->member(0);
  // The host copies the formats at once; the record's pointer types are not const.
  info->stream_flags = INPUT_INFO_VIDEO;
  info->video_rate = static_cast<std::int32_t>(s->video_rate());
  info->video_scale = static_cast<std::int32_t>(s->video_scale());
  info->frame_count = to_int32(s->frame_count());
  info->video_format = reinterpret_cast<BITMAPINFOHEADER*>(const_cast<std::byte*>(first.video_format().data()));
  info->video_format_size = static_cast<std::int32_t>(first.video_format().size());
  info->video_handler = first.video_handler();
  if (s->has_audio()) {
    info->stream_flags |= INPUT_INFO_AUDIO;
    info->audio_sample_count = to_int32(s->audio_length());
    info->audio_format = reinterpret_cast<WAVEFORMATEX*>(const_cast<std::byte*>(first.audio_format().data()));
    info->audio_format_size = static_cast<std::int32_t>(first.audio_format().size());
  }
  return ZF_TRUE;
}

int read_video_capped(void* handle, std::int32_t frame, void* buffer, std::size_t capacity) {
  const AviSeries* s = series_of(handle);
  if (s == nullptr || buffer == nullptr) return 0;
  return static_cast<int>(s->read_video(frame, {static_cast<std::byte*>(buffer), capacity}));
}

int read_audio_capped(void* handle, std::int32_t start, std::int32_t count, void* buffer, std::size_t capacity) {
  const AviSeries* s = series_of(handle);
  if (s == nullptr || buffer == nullptr) return 0;
  return static_cast<int>(s->read_audio(start, count, {static_cast<std::byte*>(buffer), capacity}));
}

// Without a capacity the buffer is taken to hold the largest chunk of any member.
std::int32_t ZF_API series_read_video(INPUT_FILE_HANDLE handle, std::int32_t frame, void* buffer) {
  const AviSeries* s = series_of(handle);
  if (s == nullptr) return 0;
  std::size_t largest = 0;
  // The frame may fall in any member, so the capacity is the maximum over all of them rather than
  // that of the first.
  for (int i = 0; i < s->member_count(); ++i) largest = std::max<std::size_t>(largest, s->member(i).max_video_chunk());
  return read_video_capped(handle, frame, buffer, largest);
}

std::int32_t ZF_API series_read_audio(INPUT_FILE_HANDLE handle, std::int32_t start, std::int32_t count, void* buffer) {
  const AviSeries* s = series_of(handle);
  if (s == nullptr || count <= 0 || !s->has_audio()) return 0;
  // The first member's block size serves for the whole series, because same_audio requires equal
  // nBlockAlign for the audio to stay on.
  return read_audio_capped(handle, start, count, buffer, static_cast<std::size_t>(count) * s->member(0).audio_block());
}

ZF_BOOL ZF_API series_is_keyframe(INPUT_FILE_HANDLE handle, std::int32_t frame) {
  const AviSeries* s = series_of(handle);
  return s == nullptr || s->is_keyframe(frame) ? ZF_TRUE : ZF_FALSE;
}

BuiltinReader make_reader() {
  BuiltinReader reader{};
  reader.table.flag = INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO | INPUT_FLAG_BY_NAME_ONLY;
  reader.table.name = kAviSeriesReaderName;
  reader.table.filefilter = "AviFile (*.avi)\0*.avi\0";
  reader.table.information = kAviSeriesReaderName;
  reader.table.func_init = series_nothing;
  reader.table.func_exit = series_nothing;
  reader.table.func_open = series_open;
  reader.table.func_close = series_close;
  reader.table.func_info_get = series_info_get;
  reader.table.func_read_video = series_read_video;
  reader.table.func_read_audio = series_read_audio;
  reader.table.func_is_keyframe = series_is_keyframe;
  reader.read_video_capped = read_video_capped;
  reader.read_audio_capped = read_audio_capped;
  return reader;
}

}  // namespace

const BuiltinReader& avi_series_file_reader() {
  // Built on the first call and shared by later ones; initialisation of a local static is
  // thread-safe.
  static const BuiltinReader reader = make_reader();
  return reader;
}

}  // namespace zenfir

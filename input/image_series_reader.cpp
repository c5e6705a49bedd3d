// Entry points of the still-image readers: one numbered series per handle, a member
// decoded per frame.

#include "input/image_series_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "core/system_settings.h"
#include "input/av_frame_convert.h"
#include "input/bmp_image.h"
#include "input/numbered_series.h"
#include "input/still_image_decoder.h"
#include "platform/file.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {

namespace {

// Presents numbered picture files as video streams, one file per frame, through two reader tables
// that share their close and info functions. An open reads the first file, fixes the frame format
// from it and counts the members; a read then checks its member against that first picture, fills
// the caller's buffer and returns the bytes written, or 0. What a series needs between calls lives
// in a SeriesHandle, which the open hands out and series_close deletes. BMP members are read when
// asked for, while JPEG and PNG members are also decoded ahead on other threads during in-order
// reading. The failure hook is the one piece of state shared by all handles, guarded by its own
// mutex.
std::mutex hook_mutex;
// Returns a bare reference, so callers hold hook_mutex for as long as they use it.
StillFrameFailureHook& failure_hook() {
  static StillFrameFailureHook hook;
  return hook;
}

void report_failure(const std::string& path, const std::string& reason) {
  // The hook is copied under the lock and called after it is released, so a slow hook holds nobody
  // up and a hook may itself install another without deadlocking. A replaced hook can therefore
  // still be running after the replacement returns.
  StillFrameFailureHook hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = failure_hook();
  }
  if (hook)
    hook(path, reason);
  else
    std::fprintf(stderr, "zenfir: %s: %s\n", path.c_str(), reason.c_str());
}

// Reads at most max_bytes from the start of a file. nullopt when it cannot be opened.
struct FileBytes {
  std::vector<std::byte> bytes;
  // May exceed bytes.size(), which is how callers learn that only a prefix was read.
  std::int64_t size = 0;  // of the whole file
};

// Also nullopt when the size cannot be had or the read comes up short. A file smaller than
// max_bytes is read whole.
std::optional<FileBytes> read_prefix(const std::string& path, std::int64_t max_bytes) {
  File file(path, File::Mode::read);
  if (!file) return std::nullopt;
  const auto size = file.size();
  if (!size) return std::nullopt;
  FileBytes result;
  result.size = *size;
  result.bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(*size, 0, max_bytes)));
  if (!file.read_exact_at(0, result.bytes)) return std::nullopt;
  return result;
}

BmpLimits frame_limits() {
  const SystemSettings& s = system_settings();
  return {s.width, s.height};
}

// Saturates instead of wrapping: a negative count becomes 0, one past the 32-bit range becomes its
// maximum.
std::int32_t to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max()));
}

// Largest JPEG or PNG file read: far more than any picture of the largest frame needs.
std::int64_t still_file_limit(BmpLimits limits) {
  // The cast makes the product 64-bit. For 1920x1080 it gives about 17 MB, so the 64 MiB floor
  // applies; for 7680x4320 it gives about 266 MB, which wins.
  return std::max<std::int64_t>(64 << 20, static_cast<std::int64_t>(limits.max_width) * limits.max_height * 8 + (1 << 20));
}

// A decoded JPEG or PNG member as the frame it gives, or why it gives none.
struct PreparedFrame {
  std::vector<std::byte> pixels;
  // Empty means success; this is what the reading side tests.
  std::string error;
};

// Nothing in here is locked, so calls on one handle must not overlap. The decoding threads get
// copies of what they need and never touch the handle.
struct SeriesHandle {
  explicit SeriesHandle(const std::string& path) : series(path) {}
  NumberedSeries series;
  std::int64_t frames = 1;
  BmpLimits limits;
  BITMAPINFOHEADER format{};
  // BMP: the first file's geometry, which every member must share.
  BmpInfo first_bmp;
  // JPEG/PNG read in order: the next members decoded ahead on threads of their own.
  std::map<std::int64_t, std::future<PreparedFrame>> ahead;
  // Starts at -1 so that a first read of frame 0 already counts as in order.
  std::int64_t last_read = -1;
  // The first picture, decoded by the open, until frame 0 is read.
  PreparedFrame first_frame;
};

SeriesHandle* handle_of(void* handle) { return static_cast<SeriesHandle*>(handle); }

BITMAPINFOHEADER rgb_header(int width, int height, int bits) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<std::uint16_t>(bits);
  h.biCompression = ZF_BI_RGB;
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes, stored as 16. At
  // 32 bits the rounding changes nothing.
  const std::size_t stride = (static_cast<std::size_t>(width) * bits / 8 + 3) & ~std::size_t{3};
  h.biSizeImage = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));
  return h;
}

ZF_BOOL ZF_API series_close(INPUT_FILE_HANDLE handle) {
  // Destroying the handle also destroys its pending futures, and futures from std::async wait for
  // their task, so a close can block until the decodes under way have finished.
  std::unique_ptr<SeriesHandle> owned(handle_of(handle));
  return ZF_TRUE;
}

ZF_BOOL ZF_API series_info_get(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO* info) {
  SeriesHandle* h = handle_of(handle);
  if (h == nullptr || info == nullptr) return ZF_FALSE;
  *info = INPUT_FILE_INFO{};
  // Pictures have no rate of their own. The source reader refuses a stream without one,
  // so they carry the rate an edit gives such a file by default.
  info->stream_flags = INPUT_INFO_VIDEO;
  info->video_rate = kStillPictureRate;
  info->video_scale = kStillPictureScale;
  info->frame_count = to_int32(h->frames);
  // Points into the handle, so the caller may use it only until series_close.
  info->video_format = &h->format;
  info->video_format_size = sizeof(BITMAPINFOHEADER);
  return ZF_TRUE;
}

// --- BMP ---------------------------------------------------------------------------

std::optional<BmpInfo> probe_member(const std::string& path, BmpLimits limits, std::string* error) {
  // Only the head is read, but the whole file's size goes to the probe with it; bmp_open can thus
  // check every counted member without loading its pixels.
  const auto head = read_prefix(path, static_cast<std::int64_t>(kBmpProbeBytes));
  if (!head) {
    if (error) *error = "the file cannot be read";
    return std::nullopt;
  }
  return probe_bmp(head->bytes, head->size, limits, error);
}

// Pixel offset and row stride are left out because each read uses the member's own values for
// them.
bool same_geometry(const BmpInfo& a, const BmpInfo& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

INPUT_FILE_HANDLE ZF_API bmp_open(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  auto h = std::make_unique<SeriesHandle>(path);
  h->limits = frame_limits();
  const auto first = probe_member(path, h->limits, nullptr);
  if (!first) return nullptr;
  // The rows must also be readable: a file cut inside its pixels was refused by the probe.
  h->first_bmp = *first;
  // Frames are offered as 24-bit whatever the depth of the source file.
  h->format = rgb_header(first->width, first->height, 24);
  h->frames = h->series.count([&](const std::string& member) {
    const auto info = probe_member(member, h->limits, nullptr);
    return info && same_geometry(*info, h->first_bmp);
  });
  return h.release();
}

int bmp_read_capped(void* handle, std::int32_t frame, void* buffer, std::size_t capacity) {
  SeriesHandle* h = handle_of(handle);
  if (h == nullptr || buffer == nullptr || frame < 0 || frame >= h->frames) return 0;
  const std::string path = h->series.member(frame);
  std::string error;
  // Probed again on each read, since the file may have changed after the open counted it.
  const auto info = probe_member(path, h->limits, &error);
  if (!info) {
    report_failure(path, error);
    return 0;
  }
  if (!same_geometry(*info, h->first_bmp)) {
    report_failure(path, "its size or bit depth differs from the first picture of the series");
    return 0;
  }
  if (capacity < info->output_size()) return 0;
  // Reads up to the end of the last row and ignores what follows. With an offset of 54, a stride
  // of 16 and 10 rows, that is 214 bytes.
  const std::int64_t end = info->pixel_offset + static_cast<std::int64_t>(info->source_stride) * info->height;
  const auto bytes = read_prefix(path, end);
  if (!bytes || !decode_bmp(bytes->bytes, *info, {static_cast<std::byte*>(buffer), capacity})) {
    report_failure(path, "the pixels cannot be read");
    return 0;
  }
  return static_cast<int>(info->output_size());
}

std::int32_t ZF_API bmp_read_video(INPUT_FILE_HANDLE handle, std::int32_t frame, void* buffer) {
  SeriesHandle* h = handle_of(handle);
  if (h == nullptr) return 0;
  // This entry point is given no buffer size, so the caller must supply at least the biSizeImage
  // reported by series_info_get.
  return bmp_read_capped(handle, frame, buffer, h->format.biSizeImage);
}

// --- JPEG / PNG ----------------------------------------------------------------------

StillPicture decode_member(const std::string& path, BmpLimits limits) {
  const auto bytes = read_prefix(path, still_file_limit(limits));
  if (!bytes) {
    StillPicture p;
    p.error = "the file cannot be read";
    return p;
  }
  // The file was longer than the limit and only its start is in memory, so it is refused rather
  // than decoded as a cut picture.
  if (bytes->size > static_cast<std::int64_t>(bytes->bytes.size())) {
    StillPicture p;
    p.error = "the file is too large for a picture";
    return p;
  }
  return decode_still_image(bytes->bytes, limits.max_width, limits.max_height);
}

ZF_BOOL ZF_API still_nothing() { return ZF_TRUE; }

INPUT_FILE_HANDLE ZF_API still_open(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  auto h = std::make_unique<SeriesHandle>(path);
  h->limits = frame_limits();
  const StillPicture first = decode_member(path, h->limits);
  if (!first.frame) return nullptr;
  h->format = rgb_header(first.width, first.height, 32);
  h->first_frame.pixels.resize(h->format.biSizeImage);
  FrameConverter converter;
  // Converting here makes the open fail on a pixel format that cannot be converted, and the result
  // is kept to serve frame 0.
  if (converter.convert(*first.frame, OutputPixelFormat::rgb32, first.width, first.height, h->first_frame.pixels) !=
      h->format.biSizeImage)
    return nullptr;
  // Members are only checked for existence here, unlike BMP; a damaged one shows up later as a
  // failed frame.
  h->frames = h->series.count(series_member_exists);
  return h.release();
}

// Runs on the reading thread or on a std::async thread, so it works from its arguments alone and
// makes its own converter. On failure the error is set and pixels is empty.
PreparedFrame prepare_member(const std::string& path, BmpLimits limits, const BITMAPINFOHEADER& format) {
  PreparedFrame prepared;
  const StillPicture picture = decode_member(path, limits);
  if (!picture.frame) {
    prepared.error = picture.error;
    return prepared;
  }
  if (picture.width != format.biWidth || picture.height != format.biHeight) {
    prepared.error = "its size differs from the first picture of the series";
    return prepared;
  }
  prepared.pixels.resize(format.biSizeImage);
  FrameConverter converter;
  if (converter.convert(*picture.frame, OutputPixelFormat::rgb32, picture.width, picture.height, prepared.pixels) !=
      format.biSizeImage) {
    prepared.pixels.clear();
    prepared.error = "the picture's pixel format cannot be converted";
  }
  return prepared;
}

// Members decoded ahead while a series is read in order: as many as there are processors
// (at most 8), fewer for large pictures so that they hold at most about 256 MB.
int ahead_count(const BITMAPINFOHEADER& format) {
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // A 1920x1080 frame takes about 8.3 MB, which allows 32, so the processor count or the cap of 8
  // decides; a 7680x4320 frame takes about 133 MB and allows 2. A frame above 256 MiB gives 0,
  // which turns decoding ahead off.
  const auto by_memory = static_cast<int>((std::size_t{256} << 20) / std::max<std::size_t>(format.biSizeImage, 1));
  return std::clamp(std::min(processors, by_memory), 0, 8);
}

int still_read_capped(void* handle, std::int32_t frame, void* buffer, std::size_t capacity) {
  SeriesHandle* h = handle_of(handle);
  if (h == nullptr || buffer == nullptr || frame < 0 || frame >= h->frames) return 0;
  if (capacity < h->format.biSizeImage) return 0;
  // Repeating a frame or jumping to another one is out of order: nothing new is started and what
  // was decoded ahead is dropped.
  const bool in_order = frame == h->last_read + 1;
  h->last_read = frame;
  std::future<PreparedFrame> mine;
  if (auto found = h->ahead.find(frame); found != h->ahead.end()) {
    // Taken out before the clean-up below, which erases entries up to and including this frame.
    mine = std::move(found->second);
    h->ahead.erase(found);
  }
  // The next members start before this one is waited for, so that they overlap it.
  // Members behind this one, or beyond what is kept ahead, are of no more use.
  const int keep = in_order ? ahead_count(h->format) : 0;
  // Erasing an unfinished entry waits for its task, so a jump may pause here.
  std::erase_if(h->ahead, [&](const auto& entry) { return entry.first <= frame || entry.first > frame + keep; });
  for (std::int64_t next = frame + 1; next <= frame + keep && next < h->frames; ++next) {
    if (h->ahead.count(next)) continue;
    // launch::async is needed for the overlap; a deferred task would only run inside get(). With 4
    // kept ahead, reading frame 5 finds 6 to 8 already present and starts just 9.
    h->ahead.emplace(next, std::async(std::launch::async, prepare_member, h->series.member(next), h->limits, h->format));
  }
  PreparedFrame prepared;
  // The picture from the open is used once; a later read of frame 0 decodes the file again.
  if (frame == 0 && !h->first_frame.pixels.empty()) {
    prepared = std::move(h->first_frame);
    h->first_frame = {};
  } else {
    prepared = mine.valid() ? mine.get() : prepare_member(h->series.member(frame), h->limits, h->format);
  }
  if (!prepared.error.empty()) {
    report_failure(h->series.member(frame), prepared.error);
    return 0;
  }
  // A prepared frame without an error holds exactly biSizeImage bytes, which was checked against
  // capacity at the top.
  std::memcpy(buffer, prepared.pixels.data(), prepared.pixels.size());
  return static_cast<int>(prepared.pixels.size());
}

std::int32_t ZF_API still_read_video(INPUT_FILE_HANDLE handle, std::int32_t frame, void* buffer) {
  SeriesHandle* h = handle_of(handle);
  if (h == nullptr) return 0;
  return still_read_capped(handle, frame, buffer, h->format.biSizeImage);
}

BuiltinReader make_bmp_reader() {
  BuiltinReader reader{};
  reader.table.flag = INPUT_FLAG_VIDEO;
  reader.table.name = kBmpReaderName;
  // Descriptions and patterns alternate, each ended by a NUL; the literal's own terminator
  // supplies the second NUL that closes the list.
  reader.table.filefilter = "BmpFile (*.bmp)\0*.bmp\0";
  reader.table.information = kBmpReaderName;
  reader.table.func_open = bmp_open;
  reader.table.func_close = series_close;
  reader.table.func_info_get = series_info_get;
  reader.table.func_read_video = bmp_read_video;
  reader.read_video_capped = bmp_read_capped;
  return reader;
}

BuiltinReader make_still_reader() {
  BuiltinReader reader{};
  reader.table.flag = INPUT_FLAG_VIDEO;
  reader.table.name = kStillImageReaderName;
  reader.table.filefilter = "JPEG File (*.jpg;*.jpeg)\0*.jpg;*.jpeg\0PNG File (*.png)\0*.png\0";
  reader.table.information = kStillImageReaderName;
  reader.table.func_init = still_nothing;
  reader.table.func_exit = still_nothing;
  reader.table.func_open = still_open;
  reader.table.func_close = series_close;
  reader.table.func_info_get = series_info_get;
  reader.table.func_read_video = still_read_video;
  reader.read_video_capped = still_read_capped;
  return reader;
}

}  // namespace

void set_still_frame_failure_hook(StillFrameFailureHook hook) {
  std::lock_guard lock(hook_mutex);
  // An empty hook brings back the messages on standard error.
  failure_hook() = std::move(hook);
}

const BuiltinReader& bmp_file_reader() {
  // Built once on first use, even with several threads calling, and the reference stays valid
  // until the program exits.
  static const BuiltinReader reader = make_bmp_reader();
  return reader;
}

const BuiltinReader& still_image_file_reader() {
  static const BuiltinReader reader = make_still_reader();
  return reader;
}

}  // namespace zenfir

// Entry points of the still-image readers: one numbered series per handle, a member
// decoded per frame.

#include "input/image_series_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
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

std::mutex hook_mutex;
StillFrameFailureHook& failure_hook() {
  static StillFrameFailureHook hook;
  return hook;
}

void report_failure(const std::string& path, const std::string& reason) {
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
  std::int64_t size = 0;  // of the whole file
};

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

std::int32_t to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max()));
}

// Largest JPEG or PNG file read: far more than any picture of the largest frame needs.
std::int64_t still_file_limit(BmpLimits limits) {
  return std::max<std::int64_t>(64 << 20, static_cast<std::int64_t>(limits.max_width) * limits.max_height * 8 + (1 << 20));
}

struct SeriesHandle {
  explicit SeriesHandle(const std::string& path) : series(path) {}
  NumberedSeries series;
  std::int64_t frames = 1;
  BmpLimits limits;
  BITMAPINFOHEADER format{};
  // BMP: the first file's geometry, which every member must share.
  BmpInfo first_bmp;
  FrameConverter converter;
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
  const std::size_t stride = (static_cast<std::size_t>(width) * bits / 8 + 3) & ~std::size_t{3};
  h.biSizeImage = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));
  return h;
}

ZF_BOOL ZF_API series_close(INPUT_FILE_HANDLE handle) {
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
  info->video_format = &h->format;
  info->video_format_size = sizeof(BITMAPINFOHEADER);
  return ZF_TRUE;
}

// --- BMP ---------------------------------------------------------------------------

std::optional<BmpInfo> probe_member(const std::string& path, BmpLimits limits, std::string* error) {
  const auto head = read_prefix(path, static_cast<std::int64_t>(kBmpProbeBytes));
  if (!head) {
    if (error) *error = "the file cannot be read";
    return std::nullopt;
  }
  return probe_bmp(head->bytes, head->size, limits, error);
}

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
  h->frames = h->series.count(series_member_exists);
  return h.release();
}

int still_read_capped(void* handle, std::int32_t frame, void* buffer, std::size_t capacity) {
  SeriesHandle* h = handle_of(handle);
  if (h == nullptr || buffer == nullptr || frame < 0 || frame >= h->frames) return 0;
  if (capacity < h->format.biSizeImage) return 0;
  const std::string path = h->series.member(frame);
  const StillPicture picture = decode_member(path, h->limits);
  if (!picture.frame) {
    report_failure(path, picture.error);
    return 0;
  }
  if (picture.width != h->format.biWidth || picture.height != h->format.biHeight) {
    report_failure(path, "its size differs from the first picture of the series");
    return 0;
  }
  const std::size_t written = h->converter.convert(*picture.frame, OutputPixelFormat::rgb32, picture.width,
                                                   picture.height, {static_cast<std::byte*>(buffer), capacity});
  if (written != h->format.biSizeImage) {
    report_failure(path, "the picture's pixel format cannot be converted");
    return 0;
  }
  return static_cast<int>(written);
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
  failure_hook() = std::move(hook);
}

const BuiltinReader& bmp_file_reader() {
  static const BuiltinReader reader = make_bmp_reader();
  return reader;
}

const BuiltinReader& still_image_file_reader() {
  static const BuiltinReader reader = make_still_reader();
  return reader;
}

}  // namespace zenfir

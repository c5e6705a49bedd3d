/*
 * Loads one BMP picture in two reads of the file: first the headers, which probe_bmp checks and
 * turns into a BmpInfo, then the colour table and the pixel rows that it locates. Both public
 * functions share the opening and probing steps. The loader packs table and rows into one small
 * buffer and has decode_bmp convert that.
 */
#include "input/bmp_file_load.h"

#include <algorithm>
#include <fstream>

namespace zenfir {

namespace {

struct OpenBmp {
  std::ifstream in;
  std::int64_t size = 0;
};

std::optional<OpenBmp> open_file(const std::string& path, std::string* error) {
  OpenBmp f;
  f.in.open(path, std::ios::binary | std::ios::ate);
  if (!f.in) {
    if (error) *error = "the file cannot be opened";
    return std::nullopt;
  }
  // The stream was opened at its end, so the position is the file's size.
  f.size = static_cast<std::int64_t>(f.in.tellg());
  if (f.size < 0) {
    if (error) *error = "the file cannot be read";
    return std::nullopt;
  }
  return f;
}

bool read_at(std::ifstream& in, std::int64_t at, std::byte* out, std::size_t bytes) {
  // An error flag left by an earlier read would make the seek fail.
  in.clear();
  in.seekg(at);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(bytes)));
}

std::optional<BmpInfo> probe_open(OpenBmp& f, BmpLimits limits, std::string* error) {
  // An empty file gives an empty head, which probe_bmp refuses as too short.
  std::vector<std::byte> head(static_cast<std::size_t>(std::min<std::int64_t>(f.size, kBmpProbeBytes)));
  if (!read_at(f.in, 0, head.data(), head.size())) {
    if (error) *error = "the file cannot be read";
    return std::nullopt;
  }
  return probe_bmp(head, f.size, limits, error);
}

}  // namespace

std::optional<BmpInfo> probe_bmp_file(const std::string& path, BmpLimits limits, std::string* error) {
  auto f = open_file(path, error);
  if (!f) return std::nullopt;
  return probe_open(*f, limits, error);
}

std::optional<BmpBitmap> load_bmp_file(const std::string& path, BmpLimits limits, std::string* error) {
  auto f = open_file(path, error);
  if (!f) return std::nullopt;
  auto info = probe_open(*f, limits, error);
  if (!info) return std::nullopt;
  // The probe bounded the rows by the limits and the file, and the colour table by the
  // pixel offset; the compact copy holds the table and then the rows.
  const std::size_t rows = info->source_stride * static_cast<std::size_t>(info->height);
  const std::size_t table = std::size_t{info->palette_entries} * 4;
  std::vector<std::byte> compact(table + rows);
  if ((table > 0 && !read_at(f->in, info->palette_offset, compact.data(), table)) ||
      !read_at(f->in, info->pixel_offset, compact.data() + table, rows)) {
    if (error) *error = "the pixels cannot be read";
    return std::nullopt;
  }
  // The decoder needs offsets into the compact copy: with 256 palette entries the table lies at 0
  // and the rows at 1024. The caller still gets the offsets of the file itself.
  BmpInfo at_compact = *info;
  at_compact.palette_offset = 0;
  at_compact.pixel_offset = static_cast<std::int64_t>(table);
  BmpBitmap bitmap;
  bitmap.info = *info;
  bitmap.bits.resize(info->output_size());
  if (!decode_bmp(compact, at_compact, bitmap.bits)) {
    if (error) *error = "the pixels cannot be read";
    return std::nullopt;
  }
  return bitmap;
}

}  // namespace zenfir

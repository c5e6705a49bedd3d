// The record's fields must land at the byte offsets project files use; the
// static_asserts pin offsetof, this checks the bytes actually written.

#include "edit/session_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace zenfir {
namespace {

// One field of the record, the offset where it must appear and a write to that field alone.
struct FieldCase {
  const char* name;
  std::size_t offset;
  std::function<void(EditSessionImage&)> write;  // writes 0x11223344 (or its low half)
  std::size_t width;                             // 4 or 2 bytes
};

// Four different non-zero bytes: a shifted or swapped write reads back wrong, and counting
// non-zero bytes gives the exact width written.
constexpr uint32_t kPattern = 0x11223344u;

uint32_t read_le(const std::vector<uint8_t>& bytes, std::size_t offset, std::size_t width) {
  uint32_t value = 0;
  // The byte is widened to 32 bits before the shift, since shifting it as an int by 24 could
  // overflow. Stored bytes 44 33 22 11 give 0x11223344, or 0x3344 for a width of 2; offset + width
  // must lie inside bytes.
  for (std::size_t i = 0; i < width; ++i) value |= uint32_t(bytes[offset + i]) << (8 * i);
  return value;
}

TEST(SessionImage, FieldsLandAtTheirFileOffsets) {
  // File records start at 159384 and are 50364 bytes apart, with the reader 260 bytes in, after
  // the path. The media record has the same reader layout: its video rate lies 172 bytes past
  // state (1132 - 960), and so in a file record at 260 + 172 = 432.
  const FieldCase cases[] = {
      {"session_flags", 0, [](auto& s) { s.session_flags = kPattern; }, 4},
      {"width", 784, [](auto& s) { s.width = kPattern; }, 4},
      {"frame_count", 792, [](auto& s) { s.frame_count = kPattern; }, 4},
      {"current_frame", 816, [](auto& s) { s.current_frame = kPattern; }, 4},
      {"display_format.biWidth", 828, [](auto& s) { s.display_format.biWidth = kPattern; }, 4},
      {"waveform_samples", 872, [](auto& s) { s.waveform_samples = kPattern; }, 4},
      {"media.state", 960, [](auto& s) { s.media.state = kPattern; }, 4},
      {"media.bit count", 990, [](auto& s) { s.media.bitmap.biBitCount = 0x3344; }, 2},
      {"media.compression", 992, [](auto& s) { s.media.bitmap.biCompression = kPattern; }, 4},
      {"media.wave channels", 1018, [](auto& s) { s.media.wave.nChannels = 0x3344; }, 2},
      {"media.wave rate", 1020, [](auto& s) { s.media.wave.nSamplesPerSec = kPattern; }, 4},
      {"media.wave bytes/s", 1024, [](auto& s) { s.media.wave.nAvgBytesPerSec = kPattern; }, 4},
      {"media.wave align", 1028, [](auto& s) { s.media.wave.nBlockAlign = 0x3344; }, 2},
      {"media.video scale", 1128, [](auto& s) { s.media.video_stream.dwScale = kPattern; }, 4},
      {"media.video rate", 1132, [](auto& s) { s.media.video_stream.dwRate = kPattern; }, 4},
      {"writer.state", 51064, [](auto& s) { s.writer.state = kPattern; }, 4},
      {"files[0].reader.state", 159384 + 260, [](auto& s) { s.files[0].reader.state = kPattern; }, 4},
      {"files[1].reader.frame_count", 159384 + 50364 + 272,
       [](auto& s) { s.files[1].reader.frame_count = kPattern; }, 4},
      {"files[63].reader.video rate", 159384 + 63 * 50364 + 432,
       [](auto& s) { s.files[63].reader.video_stream.dwRate = kPattern; }, 4},
      {"files[2].reader.wave rate", 159384 + 2 * 50364 + 320,
       [](auto& s) { s.files[2].reader.wave.nSamplesPerSec = kPattern; }, 4},
      {"image_slots[255]", 4963736 + 255 * 4, [](auto& s) { s.image_slots[255] = kPattern; }, 4},
      {"output_kind", 4965528, [](auto& s) { s.output_kind = kPattern; }, 4},
      {"columns[9]", 4983232 + 36, [](auto& s) { s.columns[9] = kPattern; }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record takes nearly 5 MB, too much for a typical stack, so it lives on the heap.
    auto image = std::make_unique<EditSessionImage>();
    // Clearing every byte, padding included, is what makes the count of non-zero bytes below
    // meaningful.
    std::memset(image.get(), 0, sizeof *image);
    c.write(*image);
    std::vector<uint8_t> bytes(sizeof *image);
    std::memcpy(bytes.data(), image.get(), bytes.size());
    EXPECT_EQ(read_le(bytes, c.offset, c.width), c.width == 4 ? kPattern : 0x3344u);
    std::size_t nonzero = 0;
    for (uint8_t b : bytes) nonzero += b != 0;
    EXPECT_EQ(nonzero, c.width) << "the write touched other bytes";
  }
}

TEST(SessionImage, TextFieldsStartAtTheirOffsets) {
  struct TextCase {
    std::size_t offset;
    // A plain function pointer is enough here, as the lambdas capture nothing.
    char* (*field)(EditSessionImage&);
  };
  // Neighbouring offsets agree: profile 95 begins at 134424 + 95 × 260 = 159124, and 260 bytes
  // later, at 159384, the file records begin.
  const TextCase cases[] = {
      {4, [](EditSessionImage& s) { return s.file_path; }},
      {264, [](EditSessionImage& s) { return s.output_path; }},
      {524, [](EditSessionImage& s) { return s.project_path; }},
      {134424 + 95 * 260, [](EditSessionImage& s) { return s.profile_names[95]; }},
      {159384 + 50364, [](EditSessionImage& s) { return s.files[1].path; }},
      {4964760, [](EditSessionImage& s) { return s.info_title; }},
      {4965272, [](EditSessionImage& s) { return s.info_rights; }},
  };
  auto image = std::make_unique<EditSessionImage>();
  const auto* base = reinterpret_cast<const char*>(image.get());
  // The distance from the start of the record is the offset; no text is written or read.
  for (const auto& c : cases) EXPECT_EQ(c.field(*image) - base, static_cast<std::ptrdiff_t>(c.offset));
}

}  // namespace
}  // namespace zenfir

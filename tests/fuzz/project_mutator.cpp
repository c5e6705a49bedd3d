// Mutations that know the project format: the session record is run-length coded, so a
// byte mutation of the coded bytes nearly always makes a record the reader refuses at
// once. This mutator decodes the record, sets one of its fields (the timing and formats of
// the edit's media and of a source file, the frame count and range, the state bits, sizes
// of the settings blocks, a text field's end) to an extreme, codes it again and keeps the
// rest of the file (columns, profiles, images, filter blocks) as it was. Half of the time
// the fuzzer's own byte mutations run instead.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "edit/project_file.h"
#include "edit/run_length.h"
#include "edit/session_image.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

using zenfir::EditSessionImage;

constexpr std::uint32_t kInteresting[] = {0,      1,          2,          0xFF,       0xFFFF,     0x10000,
                                          0x7FFF, 0x00A40001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1000000,
                                          30000,  1001,       8192,       8193,       320000,     4096};

// Offsets of the fields a damaged project most likely gets wrong.
std::vector<std::size_t> field_offsets() {
  std::vector<std::size_t> out = {
      offsetof(EditSessionImage, session_flags),  offsetof(EditSessionImage, width),
      offsetof(EditSessionImage, height),         offsetof(EditSessionImage, frame_count),
      offsetof(EditSessionImage, select_start),   offsetof(EditSessionImage, select_end),
      offsetof(EditSessionImage, current_frame),  offsetof(EditSessionImage, output_kind),
      offsetof(EditSessionImage, shift_anchor),   offsetof(EditSessionImage, waveform_samples),
  };
  // The edit's media and the first source file's reader: every 4-byte word of their first
  // kilobyte (state, size, frame count, bitmap, wave, stream descriptions, format sizes).
  for (const std::size_t base : {offsetof(EditSessionImage, media), offsetof(EditSessionImage, files) +
                                                                        offsetof(zenfir::SourceFileImage, reader)})
    for (std::size_t at = 0; at < 1024; at += 4) out.push_back(base + at);
  return out;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  const std::size_t record_start = zenfir::kProjectHeadOffset + zenfir::kProjectHeadSize;
  if (size <= record_start || std::memcmp(data, zenfir::kProjectHeader.data(), zenfir::kProjectHeader.size()) != 0 ||
      random() % 2 == 0)
    return LLVMFuzzerMutate(data, size, max_size);

  static std::vector<std::byte> record(zenfir::kEditSessionImageSize);
  std::memcpy(record.data(), data + zenfir::kProjectHeadOffset, zenfir::kProjectHeadSize);
  const auto coded = std::as_bytes(std::span(data + record_start, size - record_start));
  const auto used = zenfir::run_length_decode(coded, std::span(record).subspan(zenfir::kProjectHeadSize));
  if (!used) return LLVMFuzzerMutate(data, size, max_size);

  static const std::vector<std::size_t> offsets = field_offsets();
  const std::size_t at = offsets[random() % offsets.size()];
  const std::uint32_t value = kInteresting[random() % std::size(kInteresting)];
  if (random() % 4 == 0) {
    // A text field without its end, or a path to somewhere else.
    const std::size_t text = random() % 2 ? offsetof(EditSessionImage, file_path)
                                          : offsetof(EditSessionImage, files) + offsetof(zenfir::SourceFileImage, path);
    std::memset(record.data() + text, random() % 2 ? 'x' : 0, zenfir::kPathFieldSize);
  } else {
    std::memcpy(record.data() + at, &value, 4);
  }

  std::vector<std::byte> out(reinterpret_cast<const std::byte*>(data),
                             reinterpret_cast<const std::byte*>(data) + zenfir::kProjectHeadOffset);
  out.insert(out.end(), record.begin(), record.begin() + zenfir::kProjectHeadSize);
  zenfir::run_length_encode(std::span(record).subspan(zenfir::kProjectHeadSize), out);
  const auto rest = coded.subspan(*used);
  out.insert(out.end(), rest.begin(), rest.end());
  if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

/*
 * Turns the bytes of a WAV file into a checked format block and the range its samples occupy, then
 * serves sample frames from that range. Both ways of opening end in parse, which walks the RIFF
 * chunks until it has the format and the data, repairs the format header and fills the object's
 * fields. read_audio depends on those fields: the block align is nonzero once parsing succeeds, so
 * it can divide by it.
 */
#include "input/wave_file.h"

#include <algorithm>
#include <cstring>

#include "sdk/zenfir_bitmap.h"

namespace zenfir {

namespace {

// Copied with memcpy because the bytes may lie at any alignment; the result is in the host's byte
// order, so this relies on a little-endian machine.
std::uint32_t le32(const std::byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

std::optional<WaveFile> WaveFile::open(const std::filesystem::path& path, std::string* error) {
  auto source = AviByteSource::open_file(path, error);
  if (!source) return std::nullopt;
  return parse(std::move(*source), error);
}

std::optional<WaveFile> WaveFile::open_memory(std::span<const std::byte> bytes, std::string* error) {
  return parse(AviByteSource::from_memory(bytes), error);
}

std::optional<WaveFile> WaveFile::parse(AviByteSource source, std::string* error) {
  WaveFile file(std::move(source));
  const std::int64_t size = file.source_.size();
  std::byte header[12];
  if (!file.source_.read_exact_at(0, header) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    fail(error, "not a RIFF WAVE file");
    return std::nullopt;
  }
  bool have_format = false;
  bool have_data = false;
  // The RIFF size is ignored: recorders leave it wrong as often as the data size.
  std::int64_t pos = 12;
  // The two chunks may come in either order; unknown chunks and repeats are stepped over.
  while (pos + 8 <= size && !(have_format && have_data)) {
    std::byte chunk[8];
    if (!file.source_.read_exact_at(pos, chunk)) break;
    // Held in 64 bits so that a size of 0xFFFFFFFF stays positive and the position sums below do
    // not wrap.
    const std::int64_t chunk_size = le32(chunk + 4);
    const std::int64_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !have_format) {
      if (chunk_size < 16) {
        fail(error, "\"fmt \" chunk shorter than 16 bytes");
        return std::nullopt;
      }
      if (chunk_size > static_cast<std::int64_t>(kWaveMaxFormatSize)) {
        fail(error, "\"fmt \" chunk larger than 8192 bytes");
        return std::nullopt;
      }
      // A 16-byte chunk gets two zero bytes appended, so its missing cbSize reads as 0.
      file.format_.assign(static_cast<std::size_t>(std::max<std::int64_t>(chunk_size, sizeof(WAVEFORMATEX))),
                          std::byte{0});
      if (!file.source_.read_exact_at(body, std::span(file.format_).first(static_cast<std::size_t>(chunk_size)))) {
        fail(error, "\"fmt \" chunk cut short");
        return std::nullopt;
      }
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !have_data) {
      file.data_offset_ = body;
      // With the body at 44 in a 1044-byte file, an announced 0xFFFFFFFF becomes 1000.
      file.data_size_ = std::clamp<std::int64_t>(size - body, 0, chunk_size);
      have_data = true;
    }
    // Chunks start on even offsets: a 5-byte body advances 6 bytes.
    pos = body + chunk_size + (chunk_size & 1);
  }
  if (!have_format) {
    fail(error, "no \"fmt \" chunk");
    return std::nullopt;
  }
  if (!have_data) {
    fail(error, "no \"data\" chunk");
    return std::nullopt;
  }

  WAVEFORMATEX wave;
  std::memcpy(&wave, file.format_.data(), sizeof wave);
  // A cbSize that promises more than the chunk holds is cut to what is there.
  wave.cbSize = static_cast<std::uint16_t>(
      std::min<std::size_t>(wave.cbSize, file.format_.size() - sizeof(WAVEFORMATEX)));
  std::uint32_t block = wave.nBlockAlign;
  // A missing block align is derived: 2 channels of 16 bits give 4. One 4-bit channel gives 0 and
  // is refused below.
  if (block == 0) block = static_cast<std::uint32_t>(wave.nChannels) * wave.wBitsPerSample / 8;
  if (block == 0 || block > 0xFFFF) {
    fail(error, "block align 0 or above 65535");
    return std::nullopt;
  }
  if (wave.nSamplesPerSec == 0) {
    fail(error, "sample rate 0");
    return std::nullopt;
  }
  if (wave.nChannels == 0) {
    fail(error, "no channels");
    return std::nullopt;
  }
  wave.nBlockAlign = static_cast<std::uint16_t>(block);
  // The repaired header goes back into the bytes, so format() and block_align() agree.
  std::memcpy(file.format_.data(), &wave, sizeof wave);
  file.block_align_ = block;
  file.samples_per_second_ = wave.nSamplesPerSec;
  if (error) error->clear();
  return file;
}

std::int64_t WaveFile::read_audio(std::int64_t start, std::int64_t count, std::span<std::byte> buffer) const {
  const std::int64_t total = sample_count();
  if (start < 0 || start >= total || count <= 0) return 0;
  // Only whole sample frames count: a 10-byte buffer with block align 4 takes 2.
  count = std::min({count, total - start, static_cast<std::int64_t>(buffer.size() / block_align_)});
  if (count <= 0) return 0;
  const auto bytes = static_cast<std::size_t>(count) * block_align_;
  if (!source_.read_exact_at(data_offset_ + start * block_align_, buffer.first(bytes))) return 0;
  return count;
}

}  // namespace zenfir

/*
 * Hands out bytes strictly in sequence, with the typed readers built on the virtual read. In
 * FileSource, position_ alone says where reading stands; the buffer is just a window on the file,
 * located by buffer_start_ and buffer_fill_, so skipping never has to touch it.
 */
#include "edit/byte_source.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"

namespace zenfir {
namespace {
constexpr std::size_t kFileBufferSize = 1 << 16;
}  // namespace

// Assembles the value lowest byte first whatever the host's byte order: 01 02 00 00 gives 513. On
// failure the caller's value is left alone.
bool ByteSource::read_u32(uint32_t& value) {
  std::byte bytes[4];
  if (!read(bytes)) return false;
  value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

bool ByteSource::read_u8(uint8_t& value) {
  std::byte byte;
  if (!read({&byte, 1})) return false;
  value = static_cast<uint8_t>(byte);
  return true;
}

bool ByteSource::read_equals(std::span<const std::byte> expected) {
  std::vector<std::byte> got(expected.size());
  if (!read(got)) return false;
  return std::equal(got.begin(), got.end(), expected.begin());
}

bool MemorySource::read(std::span<std::byte> out) {
  // Comparing with what is left, rather than adding to the position, cannot overflow.
  if (out.size() > remaining()) {
    at_ = bytes_.size();
    return false;
  }
  // An empty span may carry a null pointer, which memcpy does not accept even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + at_, out.size());
  at_ += out.size();
  return true;
}

bool MemorySource::skip(uint64_t count) {
  if (count > remaining()) {
    at_ = bytes_.size();
    return false;
  }
  at_ += static_cast<std::size_t>(count);
  return true;
}

FileSource::FileSource(File& file, int64_t start) : file_(file) {
  const auto size = file_.size();
  // On this early return end_ and position_ both stay 0, so remaining() reports 0. A start equal
  // to the size is accepted as an empty source.
  if (!size || start < 0 || start > *size) return;
  end_ = *size;
  position_ = start;
  buffer_start_ = start;
  buffer_.resize(kFileBufferSize);
  ok_ = true;
}

bool FileSource::refill() {
  buffer_start_ = position_;
  buffer_fill_ = 0;
  const auto want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(buffer_.size()), end_ - position_));
  if (want == 0) return false;
  // A short read is enough, because the loop in read refills again from the new position.
  buffer_fill_ = file_.read_at(position_, std::span<std::byte>(buffer_.data(), want));
  return buffer_fill_ > 0;
}

bool FileSource::read(std::span<std::byte> out) {
  if (!ok_) return false;
  if (static_cast<uint64_t>(out.size()) > remaining()) {
    position_ = end_;
    return false;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const int64_t in_buffer_end = buffer_start_ + static_cast<int64_t>(buffer_fill_);
    if (position_ < buffer_start_ || position_ >= in_buffer_end) {
      // Large reads go straight into the caller's memory.
      const std::size_t left = out.size() - done;
      // With 100 bytes buffered, a request for 70000 copies those 100 and reads the other 69900
      // directly. The old buffer then lies behind position_, so the next small read refills it.
      if (left >= buffer_.size()) {
        if (!file_.read_exact_at(position_, out.subspan(done))) {
          position_ = end_;
          return false;
        }
        position_ += static_cast<int64_t>(left);
        return true;
      }
      if (!refill()) {
        position_ = end_;
        return false;
      }
      continue;
    }
    const std::size_t offset = static_cast<std::size_t>(position_ - buffer_start_);
    const std::size_t take = std::min(buffer_fill_ - offset, out.size() - done);
    std::memcpy(out.data() + done, buffer_.data() + offset, take);
    done += take;
    position_ += static_cast<int64_t>(take);
  }
  return true;
}

bool FileSource::skip(uint64_t count) {
  if (!ok_) return false;
  if (count > remaining()) {
    position_ = end_;
    return false;
  }
  position_ += static_cast<int64_t>(count);
  return true;
}

}  // namespace zenfir

/*
 * Serves reads at explicit offsets from either a file descriptor or a borrowed span of bytes. Both
 * factories fill the same object, and a negative fd_ marks the memory case. size_ is fixed at
 * creation and bounds each read, while moves hand the descriptor on so that one object closes it.
 */
#include "input/avi_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zenfir {

std::optional<AviByteSource> AviByteSource::open_file(const std::filesystem::path& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot open the file: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  // open() with O_RDONLY also succeeds on a directory, so the type is checked here; no object owns
  // fd yet.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = "not a regular file";
    return std::nullopt;
  }
  AviByteSource source;
  source.fd_ = fd;
  source.size_ = static_cast<std::int64_t>(st.st_size);
  return source;
}

AviByteSource AviByteSource::from_memory(std::span<const std::byte> bytes) {
  AviByteSource source;
  source.memory_ = bytes;
  source.size_ = static_cast<std::int64_t>(bytes.size());
  return source;
}

// The -1 left in other keeps its destructor from closing the descriptor.
AviByteSource::AviByteSource(AviByteSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), memory_(std::exchange(other.memory_, {})),
      size_(std::exchange(other.size_, 0)) {}

AviByteSource& AviByteSource::operator=(AviByteSource&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    memory_ = std::exchange(other.memory_, {});
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

AviByteSource::~AviByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool AviByteSource::read_exact_at(std::int64_t offset, std::span<std::byte> buffer) const {
  const auto count = static_cast<std::int64_t>(buffer.size());
  // Subtracting avoids overflow in offset + count: with size_ 100 and offset 90, a count of 20
  // exceeds the remaining 10.
  if (offset < 0 || offset > size_ || count > size_ - offset) return false;
  if (count == 0) return true;
  if (fd_ < 0) {
    std::memcpy(buffer.data(), memory_.data() + offset, buffer.size());
    return true;
  }
  // pread keeps no shared position, so concurrent readers of one file do not disturb
  // each other.
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early, for example because it shrank after opening.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace zenfir

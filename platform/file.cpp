/*
 * Wraps a POSIX descriptor in an owner that can be moved but not copied, with whole-file reading,
 * atomic replacement, stamps and folder listing beside it. When a system call in File fails,
 * fail() turns errno into the text in error_ and the caller gets false, nullopt or a short count.
 * That text stays until the next open() or a move, so a later success does not clear it. Transfers
 * loop over partial results and EINTR. read_whole_file goes through File, while
 * write_file_atomically holds a raw descriptor and shares only write_all and errno_text with it.
 */
#include "platform/file.h"

#include "platform/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace zenfir {

namespace {

// The error number comes in by value because building the string may itself change errno.
std::string errno_text(std::string_view what, const std::filesystem::path& path, int err) {
  std::string text(what);
  text += " ";
  text += path.string();
  text += ": ";
  text += std::strerror(err);
  return text;
}

int open_flags(File::Mode mode) {
  switch (mode) {
    case File::Mode::read: return O_RDONLY;
    case File::Mode::read_write: return O_RDWR;
    case File::Mode::create: return O_RDWR | O_CREAT | O_TRUNC;
    case File::Mode::create_new: return O_RDWR | O_CREAT | O_EXCL;
    case File::Mode::append: return O_WRONLY | O_CREAT | O_APPEND;
  }
  // Reached only by a value outside the enum; read-only neither creates nor truncates anything.
  return O_RDONLY;
}

// Writes everything, retrying partial writes; a write that makes no progress is a failure.
bool write_all(int fd, const std::byte* data, std::size_t size, std::int64_t* offset, int* err) {
  while (size > 0) {
    ssize_t n = offset ? ::pwrite(fd, data, size, *offset) : ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (n == 0) {
      *err = ENOSPC;
      return false;
    }
    // With offset given, pwrite leaves the descriptor's position alone, so the offset has to
    // advance by hand: 100 bytes at 4096 of which 60 are written continue with 40 bytes at 4156.
    data += n;
    size -= static_cast<std::size_t>(n);
    if (offset) *offset += n;
  }
  return true;
}

}  // namespace

File::File(const std::filesystem::path& path, Mode mode) { open(path, mode); }

File::~File() { close(); }

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), error_(std::move(other.error_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the file it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
  }
  return *this;
}

// Reads errno, so it must be called before anything else can overwrite it. Returns false so that
// callers can return its result directly.
bool File::fail(std::string_view what) {
  error_ = errno_text(what, path_, errno);
  return false;
}

bool File::open(const std::filesystem::path& path, Mode mode) {
  close();
  path_ = path;
  error_.clear();
  do {
    fd_ = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return fail("cannot open");
  struct stat st {};
  // Linux lets a directory be opened read-only, and only later reads would fail, so it is refused
  // here. errno is set after the close, which could change it.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    errno = EISDIR;
    return fail("cannot open");
  }
  return true;
}

bool File::close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  // Cleared before the result is checked, so even a failed close is not repeated on a number that
  // another open may have reused.
  fd_ = -1;
  // EINTR after close still released the descriptor on Linux; nothing to retry.
  if (rc != 0 && errno != EINTR) return fail("cannot close");
  return true;
}

std::optional<std::int64_t> File::size() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    fail("cannot get the size of");
    return std::nullopt;
  }
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::int64_t> File::seek(std::int64_t offset, Origin origin) {
  int whence = origin == Origin::begin ? SEEK_SET : origin == Origin::current ? SEEK_CUR : SEEK_END;
  off_t pos = fd_ < 0 ? -1 : ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) {
    fail("cannot seek in");
    return std::nullopt;
  }
  return static_cast<std::int64_t>(pos);
}

std::optional<std::int64_t> File::position() { return seek(0, Origin::current); }

std::size_t File::read(std::span<std::byte> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // A closed file takes the same error path as a failed read, through EBADF. An empty buffer
    // never enters the loop and gives 0 without an error.
    ssize_t n = fd_ < 0 ? (errno = EBADF, -1) : ::read(fd_, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read");
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t File::read_at(std::int64_t offset, std::span<std::byte> buffer) {
  if (offset < 0) {
    errno = EINVAL;
    fail("cannot read");
    return 0;
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = fd_ < 0 ? (errno = EBADF, -1)
                        : ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read");
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// A false result covers both the end of the file and an error; only the error puts text in
// error().
bool File::read_exact(std::span<std::byte> buffer) { return read(buffer) == buffer.size(); }

bool File::read_exact_at(std::int64_t offset, std::span<std::byte> buffer) {
  return read_at(offset, buffer) == buffer.size();
}

bool File::write(std::span<const std::byte> data) {
  if (fd_ < 0) {
    errno = EBADF;
    return fail("cannot write");
  }
  int err = 0;
  if (!write_all(fd_, data.data(), data.size(), nullptr, &err)) {
    errno = err;
    return fail("cannot write");
  }
  return true;
}

bool File::write(std::string_view text) { return write(std::as_bytes(std::span(text.data(), text.size()))); }

bool File::write_at(std::int64_t offset, std::span<const std::byte> data) {
  if (fd_ < 0 || offset < 0) {
    errno = fd_ < 0 ? EBADF : EINVAL;
    return fail("cannot write");
  }
  int err = 0;
  // offset is this call's own copy, so write_all can advance it.
  if (!write_all(fd_, data.data(), data.size(), &offset, &err)) {
    errno = err;
    return fail("cannot write");
  }
  return true;
}

bool File::truncate(std::int64_t size) {
  if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail("cannot set the size of");
  return true;
}

bool File::sync() {
  if (fd_ < 0 || ::fsync(fd_) != 0) return fail("cannot flush");
  return true;
}

bool write_file_atomically(const std::filesystem::path& path, std::span<const std::byte> data, std::string* error) {
  auto report = [&](std::string_view what, const std::filesystem::path& p, int err) {
    if (error) *error = errno_text(what, p, err);
    return false;
  };
  // Replace the file a link points to, not the link.
  std::error_code ec;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  std::filesystem::path folder = target.parent_path();
  // A bare name such as "a.txt" has no parent; with "." the temporary file becomes
  // "./.a.txt.tmp-XXXXXX".
  if (folder.empty()) folder = ".";

  // mkostemp creates its file with mode 0600, so the final mode is worked out here: that of the
  // existing target, or for a new file 0666 less the umask, for example 0644 with umask 022.
  mode_t mode = 0;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  // The temporary file must be in the target's folder, because rename cannot cross file systems.
  std::string temp = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return report("cannot create a temporary file in", folder, errno);
  int err = 0;
  bool ok = write_all(fd, data.data(), data.size(), nullptr, &err);
  if (ok && ::fchmod(fd, mode) != 0) {
    // Not fatal: the content matters more than the mode.
  }
  // Synced before the rename, so that after a crash the new name does not point to content that
  // never reached the disk.
  if (ok && ::fsync(fd) != 0) {
    err = errno;
    ok = false;
  }
  // close comes first in the condition so that it runs even after a failure; ok then keeps the
  // earlier error from being replaced.
  if (::close(fd) != 0 && ok && errno != EINTR) {
    err = errno;
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return report("cannot write", target, err);
  }
  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place, so a folder that cannot be opened or synced does not turn
  // the result into a failure.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view text, std::string* error) {
  return write_file_atomically(path, std::as_bytes(std::span(text.data(), text.size())), error);
}

std::optional<std::vector<std::byte>> read_whole_file(const std::filesystem::path& path, std::uintmax_t max_size,
                                                      std::string* error) {
  File file(path, File::Mode::read);
  if (!file) {
    if (error) *error = file.error();
    return std::nullopt;
  }
  // The reported size is only a hint: files in /proc say 0, devices never end, and a file
  // may grow while it is read. Reading stops as soon as the bound is passed.
  auto size = file.size();
  std::uintmax_t capacity = size ? std::min<std::uintmax_t>(static_cast<std::uintmax_t>(*size), max_size) : 0;
  // The extra byte lets one call see the end: a 10000-byte file gets 10001 bytes and comes back
  // short. It also exposes an oversized file: with max_size 5000, a 6000-byte file fills 5001
  // bytes and is rejected.
  std::vector<std::byte> data(static_cast<std::size_t>(std::max<std::uintmax_t>(capacity, 4096)) + 1);
  std::size_t filled = 0;
  while (true) {
    std::size_t got = file.read(std::span(data).subspan(filled));
    // A short count alone could mean the end or an error, so the error text decides.
    if (!file.error().empty()) {
      if (error) *error = file.error();
      return std::nullopt;
    }
    filled += got;
    if (filled > max_size) {
      if (error) *error = "file too large: " + path.string();
      return std::nullopt;
    }
    // read() stops short of a full buffer only at the end or on an error, and errors have returned
    // above.
    if (filled < data.size()) break;  // end of file
    data.resize(std::min<std::uintmax_t>(data.size() * 2, max_size + 1));
  }
  data.resize(filled);
  return data;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file gives the stamp of its target.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.mtime_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.mtime_nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
  return stamp;
}

std::string file_check_text(const FileStamp& stamp) {
  std::time_t seconds = static_cast<std::time_t>(stamp.mtime_seconds);
  std::tm tm {};
  // gmtime_r fails when the year does not fit; the zeroed fields then print as 1900/01/00
  // 00:00:00.
  if (!::gmtime_r(&seconds, &tm)) tm = std::tm{};
  char text[96];
  // A size of 1024 and a time of 86400 seconds give "1970/01/02 00:00:00 1024".
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d %lld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(stamp.size));
  return text;
}

std::vector<std::filesystem::path> list_files_with_extension(const std::filesystem::path& folder,
                                                             std::string_view ext) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  // An error while advancing ends the loop, and the files found so far are still returned.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // An entry whose type cannot be read counts as not regular and is skipped, without ending the
    // listing.
    if (!it->is_regular_file(type_ec)) continue;
    if (extension_equal(path_extension(it->path().filename().string()), ext)) files.push_back(it->path());
  }
  // Names compare by byte value, so "B.txt" sorts before "a.txt".
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace zenfir

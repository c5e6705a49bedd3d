#pragma once

// Files with 64-bit sizes and positions, whole-file atomic replacement and file stamps.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

class File {
 public:
  enum class Mode {
    read,        // existing file, reading only
    read_write,  // existing file, reading and writing
    create,      // created or truncated, reading and writing
    create_new,  // created; fails when the file exists
    append,      // created if missing; every write goes to the end
  };
  enum class Origin { begin, current, end };

  File() = default;
  File(const std::filesystem::path& path, Mode mode);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool open(const std::filesystem::path& path, Mode mode);
  // Closing reports a failure of the last write-back (some file systems report errors here).
  bool close();
  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }
  const std::filesystem::path& path() const { return path_; }
  // Text of the last failure ("" when none).
  const std::string& error() const { return error_; }
  int native_handle() const { return fd_; }

  std::optional<std::int64_t> size();
  // The new position, or nullopt (position unchanged) on failure or a negative target.
  std::optional<std::int64_t> seek(std::int64_t offset, Origin origin = Origin::begin);
  std::optional<std::int64_t> position();

  // Reads up to buffer.size() bytes at the current position; fewer at the end of the file.
  // Returns the count read; on an error the count before the error (error() is set).
  std::size_t read(std::span<std::byte> buffer);
  // Reads up to buffer.size() bytes at offset without moving the position.
  std::size_t read_at(std::int64_t offset, std::span<std::byte> buffer);
  // Reads exactly buffer.size() bytes; false on a short read.
  bool read_exact(std::span<std::byte> buffer);
  bool read_exact_at(std::int64_t offset, std::span<std::byte> buffer);

  // Writes all bytes; false when any could not be written (full disk, file size limit,
  // I/O error). A short write never passes as success.
  bool write(std::span<const std::byte> data);
  bool write(std::string_view text);
  bool write_at(std::int64_t offset, std::span<const std::byte> data);

  bool truncate(std::int64_t size);
  // Flushes the data to the device (fsync).
  bool sync();

 private:
  bool fail(std::string_view what);

  int fd_ = -1;
  std::filesystem::path path_;
  std::string error_;
};

// Replaces a file's content so that readers see either the old or the new file, never a
// partial one: a temporary file in the same folder is written, synced and renamed over the
// target. A link is followed (its target is replaced). The mode of an existing file is kept.
// On failure the old file is untouched, the temporary file removed and error (if given) set.
bool write_file_atomically(const std::filesystem::path& path, std::span<const std::byte> data,
                           std::string* error = nullptr);
bool write_file_atomically(const std::filesystem::path& path, std::string_view text,
                           std::string* error = nullptr);

// Reads a whole file of at most max_size bytes; nullopt when it cannot be read or is larger.
std::optional<std::vector<std::byte>> read_whole_file(const std::filesystem::path& path,
                                                      std::uintmax_t max_size, std::string* error = nullptr);

struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtime_seconds = 0;  // last write, seconds since 1970-01-01 UTC
  std::int32_t mtime_nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

// Last-write time and size of a file; nullopt when it does not exist or is not a file.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
// The text the plug-in information cache compares: "YYYY/MM/DD hh:mm:ss size" (time in UTC).
std::string file_check_text(const FileStamp& stamp);

// The regular files of a folder whose extension equals ext (case-insensitively), sorted by
// name so that the order does not depend on the file system. Empty when the folder is missing.
std::vector<std::filesystem::path> list_files_with_extension(const std::filesystem::path& folder,
                                                             std::string_view ext);

}  // namespace zenfir

#pragma once

// A numbered file series: the first file's name split into the text before the run of
// digits that ends right before the extension, the run's value and width, and the
// extension (from the last "." of the file name). Member i is that text, value + i written
// with at least the run's width (zero-padded), and the extension: clip0998.bmp continues
// with clip0999.bmp and clip1000.bmp. A name without such a run is a series of one.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zenfir {

// Most members a series is followed to (a folder of more files is cut there).
inline constexpr std::int64_t kMaxSeriesMembers = 1 << 20;

class NumberedSeries {
 public:
  explicit NumberedSeries(std::string_view first_path);

  bool numbered() const { return width_ > 0; }
  const std::string& prefix() const { return prefix_; }
  std::uint64_t first_number() const { return first_; }
  int width() const { return width_; }
  const std::string& extension() const { return extension_; }

  // The path of member i (i ≥ 0); member 0 is the first path itself. Without a digit run
  // only member 0 exists, and other members are "".
  std::string member(std::int64_t i) const;

  // How many members from member 0 on pass `accept`, stopping at the first that does not
  // (at most `limit`). Member 0 is not tested: the caller opened it already.
  std::int64_t count(const std::function<bool(const std::string& path)>& accept,
                     std::int64_t limit = kMaxSeriesMembers) const;

 private:
  std::string first_path_;
  std::string prefix_;
  std::uint64_t first_ = 0;
  int width_ = 0;
  std::string extension_;
};

// Whether a regular file (or a link to one) exists at path.
bool series_member_exists(const std::string& path);

}  // namespace zenfir

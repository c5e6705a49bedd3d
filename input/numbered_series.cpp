/*
 * Splits a file path once, at construction, into prefix, digit run and extension, and builds later
 * member paths from those parts without touching the disk. Counting walks the member paths upward
 * and leaves the test of each one to the caller's function, for which series_member_exists is a
 * ready candidate.
 */
#include "input/numbered_series.h"

#include <filesystem>
#include <system_error>

namespace zenfir {

namespace {

// Longest digit run taken as a number: 10^18 + kMaxSeriesMembers still fits 64 bits. The
// digits before it stay part of the prefix, so member names are still right.
constexpr std::size_t kMaxDigits = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

NumberedSeries::NumberedSeries(std::string_view first_path) : first_path_(first_path) {
  const std::size_t slash = first_path.find_last_of('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = first_path.find_last_of('.');
  // A dot inside a folder name, as in shots.v2/clip7, lies before name_start and is no extension:
  // the name then runs to the end of the path and the extension is empty.
  if (dot == std::string_view::npos || dot < name_start) dot = first_path.size();
  std::size_t digits_start = dot;
  while (digits_start > name_start && dot - digits_start < kMaxDigits && is_digit(first_path[digits_start - 1]))
    --digits_start;
  prefix_ = first_path.substr(0, digits_start);
  extension_ = first_path.substr(dot);
  width_ = static_cast<int>(dot - digits_start);
  for (std::size_t i = digits_start; i < dot; ++i) first_ = first_ * 10 + static_cast<unsigned>(first_path[i] - '0');
}

std::string NumberedSeries::member(std::int64_t i) const {
  if (i == 0) return first_path_;
  if (!numbered() || i < 0 || i >= kMaxSeriesMembers) return {};
  // The number may outgrow the run: with first_ 98 and width 2, member 1 is "99" and member 2 is
  // "100", which gets no padding.
  std::string digits = std::to_string(first_ + static_cast<std::uint64_t>(i));
  if (digits.size() < static_cast<std::size_t>(width_)) digits.insert(0, static_cast<std::size_t>(width_) - digits.size(), '0');
  return prefix_ + digits + extension_;
}

std::int64_t NumberedSeries::count(const std::function<bool(const std::string& path)>& accept,
                                   std::int64_t limit) const {
  if (limit < 1) return 0;
  std::int64_t n = 1;
  while (numbered() && n < limit && n < kMaxSeriesMembers && accept(member(n))) ++n;
  return n;
}

bool series_member_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace zenfir

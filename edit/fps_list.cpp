/*
 * Parses a text of frame rates, separated by commas or semicolons, into labelled entries and holds
 * the one list the program uses. parse_fps_list walks the text with Cursor, turns items into rate
 * and scale pairs, lets usable_entry refuse those out of range, and finally inserts the
 * no-conversion entry. program_list starts from a built-in text until build_frame_rate_list
 * replaces its contents.
 */
#include "edit/fps_list.h"

#include <cstdio>
#include <limits>
#include <optional>

#include "resources/dialog.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

constexpr int64_t kFractionScale = 10000;
constexpr int kFractionDigits = 4;
// Digits beyond this cannot matter for a 32-bit rate; reading stops growing the value.
constexpr int64_t kValueCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == ',' || c == ';'; }

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void advance() { ++pos_; }
  void skip_blanks() {
    while (!at_end() && is_blank(text_[pos_])) ++pos_;
  }
  // Reads a run of digits; the value saturates at kValueCap.
  int64_t digits(int* count = nullptr, int max_counted = std::numeric_limits<int>::max()) {
    int64_t value = 0;
    int n = 0;
    while (!at_end() && is_digit(text_[pos_])) {
      if (n < max_counted) {
        value = value * 10 + (text_[pos_] - '0');
        // Capping at one above the 32-bit maximum keeps the value from overflowing, while
        // usable_entry still refuses the number.
        if (value > kValueCap) value = kValueCap;
        ++n;
      }
      // Digits past max_counted are consumed but dropped: with a limit of 4, 97602 gives 9760.
      ++pos_;
    }
    if (count) *count = n;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

int64_t power_of_ten(int digits) {
  int64_t p = 1;
  for (int i = 0; i < digits; ++i) p *= 10;
  return p;
}

// A rate and scale worth offering: both positive and within 32 bits.
std::optional<FrameRateEntry> usable_entry(int64_t rate, int64_t scale) {
  if (rate <= 0 || scale <= 0) return std::nullopt;
  if (rate > std::numeric_limits<int32_t>::max() || scale > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  FrameRateEntry entry;
  entry.rate = static_cast<int32_t>(rate);
  entry.scale = static_cast<int32_t>(scale);
  entry.label = frame_rate_label(entry.rate, entry.scale);
  return entry;
}

FrameRateEntry no_conversion_entry() {
  FrameRateEntry entry;
  entry.label = fit_dialog_text(string_text(kStrNoRateConversion), kFrameRateLabelSize);
  return entry;
}

std::vector<FrameRateEntry>& program_list() {
  static std::vector<FrameRateEntry> list = parse_fps_list(
      "*,30000/1001,24000/1001,60000/1001,60,50,30,25,24,20,15,12,10,8,6,5,4,3,2,1");
  return list;
}

}  // namespace

std::string frame_rate_label(int32_t rate, int32_t scale) {
  if (scale == 0) return {};
  const int64_t whole = int64_t{rate} / scale;
  const double scaled = static_cast<double>(rate) * static_cast<double>(kFractionScale) / scale;
  // 30000/1001 scales to 299700.29, so the fraction is 9700 and the label 29.97fps; further
  // decimals are cut, not rounded.
  int64_t fraction = static_cast<int64_t>(scaled) % kFractionScale;
  if (fraction < 0) fraction = -fraction;
  char text[kFrameRateLabelSize];
  if (fraction == 0) {
    std::snprintf(text, sizeof text, "%lldfps", static_cast<long long>(whole));
    return text;
  }
  char decimals[8];
  // Leading zeroes must survive: a fraction of 500 becomes 0500, trimmed to 05, as in 12.05fps.
  std::snprintf(decimals, sizeof decimals, "%04lld", static_cast<long long>(fraction));
  std::string_view digits = decimals;
  while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
  std::snprintf(text, sizeof text, "%lld.%.*sfps", static_cast<long long>(whole),
                static_cast<int>(digits.size()), digits.data());
  return text;
}

// Reading stops at the first malformed item and keeps what came before, while a well-formed but
// unusable one such as 0 is merely skipped. The limit counts only parsed rates, so the result can
// hold one entry more.
std::vector<FrameRateEntry> parse_fps_list(std::string_view text) {
  std::vector<FrameRateEntry> entries;
  std::optional<std::size_t> star_after;  // entries read before the last "*"
  Cursor in(text);
  while (entries.size() < static_cast<std::size_t>(kMaxFrameRateTextEntries)) {
    in.skip_blanks();
    if (in.at_end()) break;
    const char c = in.peek();
    if (c == '*') {
      in.advance();
      star_after = entries.size();
    } else if (is_digit(c)) {
      const int64_t whole = in.digits();
      in.skip_blanks();
      if (in.peek() == '/') {
        in.advance();
        in.skip_blanks();
        // A missing scale reads as 0, which usable_entry refuses.
        const int64_t scale = in.digits();
        if (auto entry = usable_entry(whole, scale)) entries.push_back(std::move(*entry));
      } else if (in.peek() == '.') {
        in.advance();
        in.skip_blanks();
        int counted = 0;
        const int64_t fraction = in.digits(&counted, kFractionDigits);
        // 29.97 has two counted digits: 290000 + 97 * 10000 / 100 = 299700, over a scale of 10000.
        const int64_t rate = whole * kFractionScale + fraction * kFractionScale / power_of_ten(counted);
        if (auto entry = usable_entry(rate, kFractionScale)) entries.push_back(std::move(*entry));
      } else {
        in.skip_blanks();
        // A plain number counts only when the item ends properly.
        if (!in.at_end() && !is_separator(in.peek())) break;
        if (auto entry = usable_entry(whole * kFractionScale, kFractionScale)) entries.push_back(std::move(*entry));
      }
    } else {
      // An empty item, as between two separators in a row, ends the reading too.
      break;
    }
    in.skip_blanks();
    if (in.at_end()) break;
    // A fraction or decimal followed by other characters has already been added here, so 30/1x
    // keeps its entry but ends the list.
    if (!is_separator(in.peek())) break;
    in.advance();
  }

  // For "30,*,25" this is 1, which puts the entry between the two rates; without a star it goes
  // first.
  const std::size_t place = star_after.value_or(0);
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(place), no_conversion_entry());
  return entries;
}

int no_conversion_index(std::span<const FrameRateEntry> list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!list[i].converts()) return static_cast<int>(i);
  return -1;
}

const std::vector<FrameRateEntry>& frame_rate_list() { return program_list(); }

// Refills the same vector, so a reference from frame_rate_list stays valid and shows the new
// rates, but pointers to its entries do not survive.
void build_frame_rate_list(std::string_view fpslist) { program_list() = parse_fps_list(fpslist); }

}  // namespace zenfir

/*
 * Builds the title by appending pieces to one string in a fixed order: file and frame position,
 * marks, time, deinterlacing, profile, source file and edit flags. Optional pieces bring their own
 * leading blanks, so leaving one out needs no repair of the rest. The finished string is cut to a
 * fixed capacity.
 */
#include "ui/view_title.h"

#include <cinttypes>
#include <cstdio>

#include "edit/frame_flags.h"

namespace zenfir {
namespace {

// A piece longer than 599 characters is cut. The arguments reach snprintf unchecked by type, so
// they must match the format exactly.
template <class... Args>
void append(std::string& out, const char* format, Args... args) {
  char piece[600];
  std::snprintf(piece, sizeof piece, format, args...);
  out += piece;
}

// The 0 for a mode without a letter is tested as false by deinterlace_piece.
char mode_letter(int mode) {
  switch (mode) {
    case kDeinterlaceOddField: return 'O';
    case kDeinterlaceEvenField: return 'E';
    case kDeinterlaceDoubled: return 'M';
    case kDeinterlaceAutomatic: return 'A';
    default: return 0;
  }
}

constexpr std::size_t kTitleCapacity = 1023;

}  // namespace

std::string time_piece(int64_t frame, uint32_t rate, uint32_t scale) {
  if (rate == 0) return {};
  // frame × scale × 100 fits in 64 bits for every 32-bit frame and scale.
  const int64_t t = frame * static_cast<int64_t>(scale) * 100 / static_cast<int64_t>(rate);
  std::string out;
  append(out, " [%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64 "]", t / 360000, (t % 360000) / 6000,
         (t % 6000) / 100, t % 100);
  return out;
}

std::string deinterlace_piece(const TitleFacts& f) {
  const char letter = mode_letter(f.frame_mode);
  const char* name = f.method_name.c_str();
  std::string out;
  if (f.method == 0) {
    if (letter) append(out, "  %c", letter);
  } else if (f.method == 4) {
    // The frame's own mode wins over the analysis. Without one, the analysed field order is shown,
    // and a reversed frame swaps 0 and 1.
    if (letter) append(out, "  %s:%c", name, letter);
    else if (f.analysis_done)
      append(out, "  %s:%d", name, f.frame_mode == kDeinterlaceReversed ? 1 - f.field_order : f.field_order);
    else append(out, "  %s", name);
  } else if (f.method > 5) {
    if (f.frame_mode == kDeinterlaceReversed) append(out, "  %s:R", name);
    else if (letter) append(out, "  %s:%c", name, letter);
    else append(out, "  %s", name);
  } else {
    if (letter) append(out, "  %s:%c", name, letter);
    else append(out, "  %s", name);
  }
  return out;
}

std::string view_title(const TitleFacts& f) {
  std::string out;
  // The base shifts both numbers: the last of 100 frames reads 100/100 with base 1 and 99/99 with
  // base 0.
  append(out, "%s (%d,%d)  [%" PRId64 "/%" PRId64 "]", f.file_name.c_str(), f.width, f.height,
         static_cast<int64_t>(f.current_frame) + f.base, static_cast<int64_t>(f.frame_count) - 1 + f.base);
  if (f.mark_source_keyframe) out += "*";
  if (f.mark_recompress) out += "!";
  if (f.show_time) out += time_piece(f.current_frame, f.rate, f.scale);
  out += deinterlace_piece(f);
  if (f.profile_index != 0) append(out, "  %s[%d]", f.profile_name.c_str(), f.profile_index);
  else append(out, "  %s", f.profile_name.c_str());
  if (f.file_index != 0) {
    auto c = [&](int shift) {
      // The code's lowest byte comes first. Bytes outside printable ASCII become blanks, so a zero
      // byte can't end the text early.
      const char ch = static_cast<char>((f.source_fourcc >> shift) & 0xFF);
      return ch >= 0x20 && ch < 0x7F ? ch : ' ';
    };
    append(out, "  %c%c%c%c[%d]", c(0), c(8), c(16), c(24), f.file_index);
  }
  const uint8_t edit_flags = f.flags & kFrameEditBits;
  if (f.pasted_image || edit_flags) {
    out += "  ";
    if (f.pasted_image) out += "[clip]";
    if (edit_flags & FRAME_KEYFRAME) out += "[key]";
    if (edit_flags & FRAME_MARK) out += "[mark]";
    if (edit_flags & FRAME_DECIMATE_FIRST) out += "[del]";
    if (edit_flags & FRAME_COPY) out += "[copy]";
  }
  if (out.size() > kTitleCapacity) out.resize(kTitleCapacity);
  return out;
}

}  // namespace zenfir

/*
 * Writes the keyframe marks of an edit as lines of frame numbers and reads such lists back into
 * marks. Export picks a path, creates the file and writes the text in one go; import picks a path,
 * clears the marks and passes the file piece by piece to KeyframeListParser, whose callback sets
 * the marks. The parser carries its state from piece to piece, so finish() has to follow the last
 * feed(), or a final number without a line end is lost.
 */
#include "edit/keyframe_list.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "edit/edit_session.h"
#include "edit/frame_flags.h"
#include "platform/file.h"
#include "resources/resource_ids.h"

namespace zenfir {

namespace {

// Doubles as the sign of a number too long to hold; the callbacks drop it before they subtract
// startframe.
constexpr std::int64_t kSaturated = std::numeric_limits<std::int64_t>::max();

std::string_view name_part(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extension_of(std::string_view path) {
  // Searching the name alone keeps dots in folders out: /a.b/clip has no extension. The dot is
  // part of the result.
  const std::string_view name = name_part(path);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

void report(const KeyframeListContext& context, int string_id) {
  context.messages.tell(user_message(string_id, MessageStyle::ok | MessageStyle::icon_stop));
}

std::optional<std::string> chosen_path(EditSession& edit, KeyframeListContext& context, bool save) {
  if (!context.path.empty()) return context.path;
  if (!context.choose_file) return std::nullopt;
  const std::string extension = context.remembered_extension ? *context.remembered_extension : ".txt";
  return context.choose_file(keyframe_list_proposal(edit.file_path(), extension), keyframe_list_filter(extension), save);
}

}  // namespace

bool KeyframeListParser::feed(std::string_view text) {
  for (const char c : text) {
    if (state_ == State::ended) return false;
    if (c == '\0') {
      // A number still open at the zero byte counts, so it is handed out here. finish() sets the
      // state back to line_start, which is why ended is set after it.
      finish();
      state_ = State::ended;
      return false;
    }
    if (c == '\n') {
      if (state_ == State::digits) on_number_(value_);
      state_ = State::line_start;
      value_ = 0;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    // Control characters other than tab are dropped as if they were not there.
    if (u < 0x20 && c != '\t') continue;
    // Dropped characters leave the state alone, so the CR of a CR LF does not close the number;
    // the LF does.
    if (u == 0x7F) continue;
    const bool digit = c >= '0' && c <= '9';
    switch (state_) {
      case State::line_start:
      case State::digits:
        if (digit) {
          const int d = c - '0';
          // The test comes before the multiplication, so the value cannot overflow. At
          // 922337203685477580 a digit 6 still fits, an 8 saturates, and a saturated value stays
          // saturated whatever digits follow.
          value_ = value_ > (kSaturated - d) / 10 ? kSaturated : value_ * 10 + d;
          state_ = State::digits;
        } else {
          // "12 abc" hands out 12 at the blank, and the line is then skipped up to its LF, further
          // digits included. A line that begins with a blank goes straight to rest and gives
          // nothing.
          if (state_ == State::digits) on_number_(value_);
          state_ = State::rest;
        }
        break;
      case State::rest:
      case State::ended:
        break;
    }
  }
  return state_ != State::ended;
}

void KeyframeListParser::finish() {
  if (state_ == State::digits) on_number_(value_);
  state_ = State::line_start;
  value_ = 0;
}

std::string keyframe_list_text(const EditSession& edit, int startframe) {
  std::string text;
  const auto& flags = edit.columns().flags;
  for (int i = 0; i < edit.frame_count(); ++i)
    if (flags[i] & FRAME_KEYFRAME) text += std::to_string(static_cast<std::int64_t>(i) + startframe) + "\r\n";
  return text;
}

int apply_keyframe_list(EditSession& edit, std::string_view text, int startframe) {
  auto& flags = edit.columns().flags;
  const int frames = edit.frame_count();
  for (int i = 0; i < frames; ++i) flags[i] &= static_cast<std::uint8_t>(~FRAME_KEYFRAME);
  int marked = 0;
  KeyframeListParser parser([&](std::int64_t number) {
    if (number == kSaturated) return;
    // With startframe 1, the number 1 names frame 0, and the number 0 gives -1 and is skipped.
    const std::int64_t frame = number - startframe;
    if (frame < 0 || frame >= frames) return;
    // A frame listed twice is counted once.
    if (!(flags[static_cast<int>(frame)] & FRAME_KEYFRAME)) ++marked;
    flags[static_cast<int>(frame)] |= FRAME_KEYFRAME;
  });
  parser.feed(text);
  parser.finish();
  return marked;
}

std::string keyframe_list_proposal(std::string_view edit_path, std::string_view extension) {
  const std::string_view old_extension = extension_of(edit_path);
  std::string path(edit_path.substr(0, edit_path.size() - old_extension.size()));
  if (path.empty()) return {};
  return path + std::string(extension);
}

std::string keyframe_list_filter(std::string_view extension) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside the text; a plain literal would end at the first one.
  if (equal_ignoring_case(extension, ".txt")) return "TextFile (*.txt)\0*.txt\0AllFile (*.*)\0*.*\0"s;
  return "AllFile (*.*)\0*.*\0"s;
}

void remember_keyframe_extension(std::string& remembered, std::string_view path) {
  const std::string_view extension = extension_of(path);
  // The dot counts, so the longest extension taken is the dot and 13 characters. A path without an
  // extension empties the remembered one.
  if (extension.size() < kKeyframeExtensionLimit) remembered = extension;
}

KeyframeListResult keyframe_list_export(EditSession& edit, KeyframeListContext& context) {
  const auto path = chosen_path(edit, context, true);
  if (!path) return KeyframeListResult::cancelled;
  File file(*path, File::Mode::create);
  if (!file) {
    report(context, kStrCreateFailed);
    return KeyframeListResult::create_failed;
  }
  if (context.remembered_extension) remember_keyframe_extension(*context.remembered_extension, *path);
  const std::string text = keyframe_list_text(edit, context.startframe);
  const bool written = file.write(text);
  // close() stands first so that the file is closed after a failed write too, and so that a
  // failure reported only at closing is told as well.
  if (!file.close() || !written) {
    report(context, kStrCreateFailed);
    return KeyframeListResult::write_failed;
  }
  return KeyframeListResult::done;
}

KeyframeListResult keyframe_list_import(EditSession& edit, KeyframeListContext& context) {
  const auto path = chosen_path(edit, context, false);
  if (!path) return KeyframeListResult::cancelled;
  File file(*path, File::Mode::read);
  if (!file) {
    report(context, kStrReadFailed);
    return KeyframeListResult::read_failed;
  }
  if (context.remembered_extension) remember_keyframe_extension(*context.remembered_extension, *path);
  auto& flags = edit.columns().flags;
  const int frames = edit.frame_count();
  // Cleared only once the file is open: a cancelled dialog or a file that cannot be opened leaves
  // the marks as they were.
  for (int i = 0; i < frames; ++i) flags[i] &= static_cast<std::uint8_t>(~FRAME_KEYFRAME);
  KeyframeListParser parser([&](std::int64_t number) {
    if (number == kSaturated) return;
    const std::int64_t frame = number - context.startframe;
    if (frame >= 0 && frame < frames) flags[static_cast<int>(frame)] |= FRAME_KEYFRAME;
  });
  // In pieces: a list may be larger than memory would like.
  std::array<std::byte, 64 * 1024> buffer;
  for (;;) {
    const std::size_t got = file.read(buffer);
    if (got == 0) break;
    if (!parser.feed({reinterpret_cast<const char*>(buffer.data()), got})) break;
  }
  parser.finish();
  return KeyframeListResult::done;
}

}  // namespace zenfir

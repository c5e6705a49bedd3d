#pragma once

// Keyframe list files: the frames marked FRAME_KEYFRAME, one shown frame number (index +
// startframe) per line ended by CR LF. Import clears every mark first, then marks each
// line that starts with a decimal number naming a frame of the edit; everything else in
// the file is skipped (lines end at LF, tabs count as blanks, other control characters
// are dropped, a zero byte ends the file; lines may be of any length and numbers of any
// number of digits).
//
// The commands "キーフレームリスト" of the import (5167) and export (1054) menus run
// keyframe_list_import and keyframe_list_export with a context the caller fills.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "resources/user_messages.h"

namespace zenfir {

class EditSession;

// The remembered extension (setting "keyfrext" of section "edit") is changed only by an
// extension shorter than this.
inline constexpr std::size_t kKeyframeExtensionLimit = 15;

struct KeyframeListContext {
  // The file; empty: the chooser is asked.
  std::string path;
  // Shows the open (save == false) or save dialog with a proposed path and a filter list
  // ("desc\0pattern\0...\0"); nullopt when cancelled. Unset: cancelled.
  std::function<std::optional<std::string>(const std::string& proposed, std::string_view filter, bool save)> choose_file;
  // The setting "startframe" (0 or 1).
  int startframe = 1;
  // The remembered extension ("keyfrext"), updated after a file was created or opened.
  std::string* remembered_extension = nullptr;
  // Tells the failures (kStrCreateFailed, kStrReadFailed).
  UserMessages messages;
};

enum class KeyframeListResult { done, cancelled, create_failed, write_failed, read_failed };

KeyframeListResult keyframe_list_export(EditSession& edit, KeyframeListContext& context);
KeyframeListResult keyframe_list_import(EditSession& edit, KeyframeListContext& context);

// The pieces, on their own for tests and other callers.
std::string keyframe_list_text(const EditSession& edit, int startframe);
// Clears every keyframe mark and marks the frames the text names; the count marked.
int apply_keyframe_list(EditSession& edit, std::string_view text, int startframe);

// Parses a keyframe list incrementally (text may come in pieces); each frame number found
// at a line's start is handed to on_number, saturated at INT64_MAX.
class KeyframeListParser {
 public:
  explicit KeyframeListParser(std::function<void(std::int64_t number)> on_number) : on_number_(std::move(on_number)) {}
  // False once a zero byte ended the file (later text is ignored).
  bool feed(std::string_view text);
  void finish();

 private:
  enum class State { line_start, digits, rest, ended };
  std::function<void(std::int64_t)> on_number_;
  State state_ = State::line_start;
  std::int64_t value_ = 0;
};

// The dialog's proposal: the edit's path with its extension replaced by `extension`.
std::string keyframe_list_proposal(std::string_view edit_path, std::string_view extension);
// "TextFile (*.txt)\0*.txt\0AllFile (*.*)\0*.*\0" when the extension is ".txt" (any
// case), else "AllFile (*.*)\0*.*\0".
std::string keyframe_list_filter(std::string_view extension);
// Takes the file's extension into `remembered` when shorter than the limit.
void remember_keyframe_extension(std::string& remembered, std::string_view path);

}  // namespace zenfir

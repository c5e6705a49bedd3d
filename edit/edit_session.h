#pragma once

// The one edit session of the run: the session image (a fixed-layout record that
// project files store as bytes) and, beside it, the live objects the image cannot
// hold on a 64-bit system: the frame columns, the shared buffers, the open source
// readers, the pasted images, the undo record and the display pointers.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "edit/frame_column.h"
#include "edit/session_image.h"
#include "edit/shared_buffers.h"
#include "input/live_source_reader.h"

namespace zenfir {

class EditSession;


// Steps of closing an edit and questions about sources that belong to other
// subsystems; start-up fills them in. Every hook may be left empty.
struct EditHooks {
  // The filters are told that the file was closed.
  std::function<void(EditSession&)> file_closed;
  // A temporary profile ("#…") of the closing edit: delete its configuration file.
  std::function<void(std::string_view profile_name)> delete_temporary_profile;
  // The frame bar and the edit menus go back to "no edit".
  std::function<void(EditSession&)> reset_frame_bar;
  // Whether a source frame of an open file is a keyframe of that file. Without the
  // hook every frame counts as one (like a reader that cannot tell).
  std::function<bool(EditSession&, int file_index, int source_frame)> is_source_keyframe;
};

// The one-level undo record. Its saved entries live in the tail of the columns:
// entry k at index max_frames − 1 − k.
struct UndoRecord {
  int saved_count = 0;
  int capacity = 0;
  int recorded_frame_count = 0;
  int offset = 0;
  // The frame count the recording operation left; any other count at undo time means the
  // table was changed in between by something that did not record, and the entries no
  // longer fit it.
  int frame_count_after = 0;

  bool has_undo() const { return saved_count > 0; }
  void discard() { *this = UndoRecord{}; }
};

// Where the last rendered frame and its display form are (not owned here).
struct DisplayState {
  const std::byte* render_image = nullptr;   // YC48 image of the last rendered frame
  const std::byte* display_image = nullptr;  // the same in the display format
  const int16_t* waveform = nullptr;         // audio of the current frame
  void clear() { *this = DisplayState{}; }
};

// What a loaded image said that the caller needs before its slots are cleared.
struct ImageLoadResult {
  std::bitset<kImageSlotCount> stored_image_slots;  // slots whose image block follows
};

class EditSession {
 public:
  // The image and the columns, zero-filled, and the shared buffers; nullptr when the
  // geometry is out of range or memory runs out (the caller reports message 1035).
  static std::unique_ptr<EditSession> create(const SessionGeometry& geometry);

  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;
  ~EditSession();

  EditSessionImage& image() { return *image_; }
  const EditSessionImage& image() const { return *image_; }
  const SessionGeometry& geometry() const { return geometry_; }
  int max_frames() const { return geometry_.max_frames; }

  FrameColumns& columns() { return columns_; }
  const FrameColumns& columns() const { return columns_; }
  SharedBuffers& buffers() { return buffers_; }
  UndoRecord& undo() { return undo_; }
  const UndoRecord& undo() const { return undo_; }
  // Column index of saved undo entry k (k = 0, 1, …): counted down from the last entry.
  int undo_entry_index(int k) const { return geometry_.max_frames - 1 - k; }
  DisplayState& display() { return display_; }
  EditHooks& hooks() { return hooks_; }
  void set_hooks(EditHooks hooks) { hooks_ = std::move(hooks); }

  bool is_open() const { return (image_->session_flags & kSessionOpen) != 0; }
  bool is_busy() const { return (image_->session_flags & kSessionBusy) != 0; }
  int frame_count() const { return image_->frame_count; }
  // Refused outside 0 .. max_frames: the columns could not hold the frames.
  bool set_frame_count(int count);

  // Texts of fixed fields: a text that does not fit (with its NUL) is refused and the
  // field stays as it was; the caller shows the message.
  std::string_view file_path() const;
  std::string_view output_path() const;
  std::string_view project_path() const;
  bool set_file_path(std::string_view path);
  bool set_output_path(std::string_view path);
  bool set_project_path(std::string_view path);
  std::string_view profile_name(int index) const;  // "" for an index outside 0..95
  bool set_profile_name(int index, std::string_view name);
  std::string_view info_title() const;
  std::string_view info_comment() const;
  std::string_view info_rights() const;
  bool set_info_title(std::string_view text);
  bool set_info_comment(std::string_view text);
  bool set_info_rights(std::string_view text);

  // Source files by file index 0..63.
  static bool valid_file_index(int index) { return index >= 0 && index < kMaxSourceFiles; }
  SourceFileImage& source_file(int index) { return image_->files[index]; }
  const SourceFileImage& source_file(int index) const { return image_->files[index]; }
  std::string_view source_path(int index) const;  // "" for an index outside 0..63
  bool set_source_path(int index, std::string_view path);
  bool source_in_use(int index) const { return !source_path(index).empty(); }
  std::optional<int> first_free_source_index() const;
  void attach_source_reader(int index, LiveSourceReader reader);
  SourceReaderHandle* source_reader(int index) const;
  // Ends the live reader and empties the entry (path cleared, reader image zeroed).
  void close_source_file(int index);

  // Pasted images (a 40-byte 24-bit bitmap header and the rows) by slot 1..255.
  // Returns the slot taken, 0 when all 255 are in use.
  int add_pasted_image(std::vector<std::byte> image);
  bool set_pasted_image(int slot, std::vector<std::byte> image);
  const std::vector<std::byte>* pasted_image(int slot) const;
  void free_pasted_images();

  // The record as bytes, for project files.
  std::span<const std::byte> image_bytes() const;
  // Replaces the record with a stored one of exactly kEditSessionImageSize bytes. The
  // running program's `view` record is kept, every pointer and handle slot is zeroed,
  // the busy bit is cleared, text fields are forced to end inside themselves and a
  // frame count the columns cannot hold becomes 0. Live readers, pasted images and
  // the undo record of the previous edit are released. nullopt (and nothing changed)
  // for a wrong size.
  std::optional<ImageLoadResult> load_image_from(std::span<const std::byte> bytes);

 private:
  struct FreeImage {
    void operator()(EditSessionImage* p) const noexcept;
  };
  explicit EditSession(const SessionGeometry& geometry);

  std::unique_ptr<EditSessionImage, FreeImage> image_;
  SessionGeometry geometry_;
  FrameColumns columns_;
  SharedBuffers buffers_;
  UndoRecord undo_;
  DisplayState display_;
  EditHooks hooks_;
  std::array<LiveSourceReader, kMaxSourceFiles> readers_;
  std::array<std::vector<std::byte>, kImageSlotCount> pasted_images_;
};

}  // namespace zenfir

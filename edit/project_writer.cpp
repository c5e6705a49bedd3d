/*
 * Saves the open edit as a project file. try_save_project settles the target path, closes unused
 * source files and has write_rows send the record, columns, profiles, images and filter blocks
 * through a ProjectWriter into a temporary file, which is renamed over the target only after it
 * was written, synced and closed without error. A failure before the rename therefore leaves an
 * existing project as it was. The row order and the size limits here must stay in step with
 * parse_project and read_filter_block.
 */
#include <bit>
#include <cstring>
#include <unistd.h>

#include "edit/project_file.h"
#include "edit/run_length.h"
#include "edit/session_ops.h"
#include "platform/file.h"
#include "platform/path.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

// The record and the columns go out as raw memory, and the reader copies them straight back, so
// the byte order of the machine is that of the file.
static_assert(std::endian::native == std::endian::little, "project files are written as stored in memory");

// Collects the rows and writes them in pieces, remembering the first failure so that
// the rows can be written without checking each call.
class ProjectWriter {
 public:
  explicit ProjectWriter(File& file) : file_(file) {}
  bool ok() const { return ok_; }

  // After a failure ok_ stays false and later calls do nothing, so one look at ok() at the end
  // covers all the rows.
  void bytes(std::span<const std::byte> data) {
    if (ok_ && !data.empty()) ok_ = file_.write(data);
  }
  // Lowest byte first: 0x1234 is written as 34 12 00 00.
  void u32(uint32_t value) {
    std::byte b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    bytes(b);
  }
  void encoded(std::span<const std::byte> data) {
    if (!ok_) return;
    // run_length_encode appends, so the bytes of the previous row must go first; the vector is
    // kept between calls to reuse its memory.
    scratch_.clear();
    run_length_encode(data, scratch_);
    bytes(scratch_);
  }
  void header() {
    std::byte text[kProjectHeaderSize] = {};
    std::memcpy(text, kProjectHeader.data(), kProjectHeader.size());
    bytes(text);
  }

 private:
  File& file_;
  bool ok_ = true;
  std::vector<std::byte> scratch_;
};

// Only the first count entries are taken; a column can hold more than the frames in use.
template <typename T>
std::span<const std::byte> column_bytes(const FrameColumn<T>& column, int count) {
  return std::as_bytes(std::span<const T>(column.data(), static_cast<std::size_t>(count)));
}

void write_rows(ProjectWriter& out, EditSession& edit, const ProjectHooks& hooks) {
  const std::span<const std::byte> record = edit.image_bytes();
  out.header();
  out.u32(static_cast<uint32_t>(kEditSessionImageSize));
  out.bytes(record.first(kProjectHeadSize));
  out.encoded(record.subspan(kProjectHeadSize));

  const int n = edit.frame_count();
  const FrameColumns& c = edit.columns();
  out.u32(static_cast<uint32_t>(n));
  out.encoded(column_bytes(c.video_ref, n));
  out.encoded(column_bytes(c.audio_ref, n));
  out.encoded(column_bytes(c.analysis_a, n));
  out.encoded(column_bytes(c.analysis_b, n));
  out.encoded(column_bytes(c.deinterlace, n));
  out.encoded(column_bytes(c.cycle_index, n));
  out.encoded(column_bytes(c.flags, n));
  out.encoded(column_bytes(c.profile_index, n));
  out.encoded(column_bytes(c.compression_index, n));
  out.encoded(column_bytes(c.image_slot, n));

  const std::string current = hooks.current_profile ? hooks.current_profile() : std::string();
  for (int index = 0; index < kMaxProfiles; ++index) {
    const std::string_view name = edit.profile_name(index);
    if (name.empty()) continue;
    // The save hook runs before the read hook, so what it stores for the current profile can
    // already be picked up for this block.
    if (name == current && hooks.save_current_profile) hooks.save_current_profile();
    std::optional<std::vector<std::byte>> config;
    if (hooks.read_profile_config) config = hooks.read_profile_config(name);
    // A config that is missing or above the reader's limit becomes an empty one. Its size of 0 is
    // still written, because the reader expects a block for each named profile.
    if (!config || config->size() > kMaxProfileBlockSize) config.emplace();
    out.u32(static_cast<uint32_t>(config->size()));
    out.bytes(*config);
  }

  for (int slot = 1; slot <= kMaxPastedImages; ++slot) {
    if (edit.image().image_slots[slot] == 0) continue;
    const std::vector<std::byte>* image = edit.pasted_image(slot);
    const std::size_t size = image ? image->size() : 0;
    out.u32(static_cast<uint32_t>(size));
    if (image) out.bytes(*image);
  }
  out.header();

  if (!hooks.collect_filter_blocks) return;
  for (const ProjectFilterBlock& block : hooks.collect_filter_blocks(edit)) {
    // The reader ends its list at a block outside these limits, so writing one would hide the
    // blocks after it. The 1 added is the name's closing zero, which is stored and counted.
    if (block.name.empty() || block.name.size() + 1 > kMaxFilterNameSize || block.data.size() > kMaxFilterDataSize)
      continue;
    out.bytes(std::as_bytes(std::span(kFilterBlockTag.data(), kFilterBlockTag.size())));
    out.u32(static_cast<uint32_t>(block.name.size() + 1));
    out.bytes(std::as_bytes(std::span(block.name.c_str(), block.name.size() + 1)));
    out.u32(static_cast<uint32_t>(block.data.size()));
    out.encoded(block.data);
  }
}

ProjectResult create_failed() {
  return {ProjectFailure::not_created, user_message(kStrCreateFailed, MessageStyle::ok | MessageStyle::icon_stop)};
}

// A name beside the target that no other save of this process uses at the same time.
std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  static unsigned counter = 0;
  std::filesystem::path temp = target;
  // The suffix is added to the full file name, so the file lies in the target's directory and the
  // rename needs no copy between file systems. The process id separates running programs, the
  // counter saves within one.
  temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  return temp;
}

}  // namespace

// The project's own path comes first, then the edit's file path with the project extension; with
// neither, the proposal is empty.
std::string proposed_project_path(const EditSession& edit) {
  if (!edit.project_path().empty()) return std::string(edit.project_path());
  if (edit.file_path().empty()) return {};
  return path_replace_extension(edit.file_path(), kProjectExtensionText);
}

// An empty path asks the user through choose_save_path, and only that choice is stored as the
// project path. A cancelled result carries no message, so save_project shows nothing and returns
// 0.
ProjectResult try_save_project(EditSession& edit, std::string_view path, const ProjectContext& context) {
  const ProjectHooks& hooks = context.hooks;
  const ProjectResult cancelled{ProjectFailure::cancelled, std::nullopt};
  if (!edit.is_open()) return cancelled;
  std::string target(path);
  // A chosen name becomes the project path (and is stored with the edit); a failed save
  // gives the old one back.
  const std::string previous_project(edit.project_path());
  if (target.empty()) {
    if (!hooks.choose_save_path) return cancelled;
    const auto chosen = hooks.choose_save_path(string_text(kStrSaveProject), proposed_project_path(edit));
    if (!chosen || chosen->empty()) return cancelled;
    if (!edit.set_project_path(*chosen)) return create_failed();
    target = *chosen;
  }

  // Done after the last point where the user can cancel, because it also discards the undo record;
  // a save that fails later does not bring that back.
  free_unused_files(edit);

  const std::filesystem::path final_path(target);
  const std::filesystem::path temp_path = temporary_path_for(final_path);
  File file;
  if (!file.open(temp_path, File::Mode::create_new)) {
    edit.set_project_path(previous_project);
    return create_failed();
  }
  ProjectWriter out(file);
  write_rows(out, edit, hooks);
  // Synced before the rename, so the target's name does not come to stand for data that has not
  // reached the disk.
  bool ok = out.ok() && file.sync();
  // close() stands first so that it runs even when ok is already false; its own failure also
  // counts as a failed save.
  ok = file.close() && ok;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp_path, final_path, ec);
    ok = !ec;
  }
  if (!ok) {
    // Takes the error_code form so that a failed removal does not throw; its outcome is ignored.
    std::filesystem::remove(temp_path, ec);
    edit.set_project_path(previous_project);
    return create_failed();
  }
  return {};
}

int save_project(EditSession& edit, std::string_view path, const ProjectContext& context) {
  const ProjectResult result = try_save_project(edit, path, context);
  if (result.message) context.hooks.messages.tell(*result.message);
  return result.done() ? 1 : 0;
}

}  // namespace zenfir

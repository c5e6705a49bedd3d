/*
 * Builds the surroundings in which project saving and loading can be tested without real media,
 * dialogs or a profile folder. SetUp must run first: it registers three synthetic clips and points
 * the load and project contexts at hooks that read and write the fixture's own members. A test
 * then makes an edit, fills it, saves or loads it, and inspects what the hooks recorded. The hooks
 * capture the fixture by pointer, so edits and contexts must not be used after it is gone.
 */
#include "project/project_test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "edit/frame_flags.h"
#include "edit/frame_ref.h"
#include "edit/video_compressor_image.h"
#include "resources/message_box.h"

namespace zenfir::test {

// Copies the characters alone, without a terminator, so the result compares equal to a profile
// config of the same length.
std::vector<std::byte> bytes_of(std::string_view text) {
  std::vector<std::byte> out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// Lays out a 40-byte info header directly followed by the pixel rows, with no file header and no
// palette, which 24-bit pixels do not need.
std::vector<std::byte> pasted_bitmap(int width, int height, uint8_t seed) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  // Rows are padded to a multiple of 4 bytes: 64 pixels give 192 bytes unchanged, while 5 pixels
  // give 15, rounded up to 16.
  const std::size_t stride = static_cast<std::size_t>((width * 3 + 3) / 4 * 4);
  header.biSizeImage = static_cast<uint32_t>(stride * height);
  std::vector<std::byte> out(sizeof header + stride * height);
  std::memcpy(out.data(), &header, sizeof header);
  // The pattern depends on position and seed, so pictures with different seeds can be told apart.
  // With seed 3 the first pixel byte, at i = 40, is 120 >> 3 = 15; seed 0 would make every pixel
  // byte zero.
  for (std::size_t i = sizeof header; i < out.size(); ++i) out[i] = static_cast<std::byte>((i * seed) >> 3);
  return out;
}

void ProjectTest::SetUp() {
  // The clip table lives outside the fixture, so entries left by an earlier test have to go before
  // new ones are added.
  synthetic_files().clear();
  SyntheticMedia a;
  a.frames = 40;
  a.channels = 2;
  a.samples = 44100 * 2;
  synthetic_files()["/m/a.avi"] = a;
  SyntheticMedia b;
  b.frames = 20;
  synthetic_files()["/m/b.avi"] = b;
  SyntheticMedia c;  // small enough for every geometry the tests use
  c.frames = 7;
  c.width = 40;
  c.height = 32;
  synthetic_files()["/m/c.avi"] = c;

  set_message_box_unattended(false);
  set_message_box_hook([this](std::string_view text, std::string_view, MessageStyle style) {
    messages_.emplace_back(text);
    // A box with only an OK button does not use up a queued answer, so tests queue answers just
    // for the boxes that offer a choice.
    if (message_buttons(style) == MessageStyle::ok) return kIdOk;
    if (answers_.empty()) return kIdCancel;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });

  // load_context_ serves the direct load_file calls that build edits, context_ the project calls.
  // Both share one reader table, so a project finds its sources through the same synthetic reader.
  load_context_.readers = &table_.table();
  load_context_.hooks.messages = boxed_user_messages();  // as the Engine hands them
  context_.readers = &table_.table();
  context_.hooks.messages = boxed_user_messages();
  ProjectHooks& h = context_.hooks;
  h.current_profile = [this] { return current_profile_; };
  h.save_current_profile = [this] { ++profile_saves_; };
  h.read_profile_config = [this](std::string_view name) -> std::optional<std::vector<std::byte>> {
    const auto found = profiles_.find(name);
    if (found == profiles_.end()) return std::nullopt;
    return found->second;
  };
  // Inserts or overwrites, and the bytes are copied because the span belongs to the caller. A
  // later read_profile_config with this name sees the new config.
  h.write_temporary_profile = [this](std::string_view name, std::span<const std::byte> config) {
    profiles_[std::string(name)] = std::vector<std::byte>(config.begin(), config.end());
    return true;
  };
  // Blocks to be saved come from filter_blocks_ and loaded ones land in delivered_, so a test can
  // compare the two after a round trip.
  h.collect_filter_blocks = [this](EditSession&) { return filter_blocks_; };
  h.deliver_filter_block = [this](EditSession&, const ProjectFilterBlock& block) { delivered_.push_back(block); };
  h.choose_replacement_source = [this](std::string_view) { return replacement_; };
  h.loaded = [this](EditSession&) { ++loaded_calls_; };
  h.add_to_history = [this](const std::string& path) { history_.push_back(path); };
}

// The hook captures this fixture, so it must be removed before the fixture is destroyed.
void ProjectTest::TearDown() { set_message_box_hook({}); }

std::unique_ptr<EditSession> ProjectTest::make_edit(int max_frames, int max_width, int max_height) {
  SessionGeometry geometry;
  geometry.max_width = max_width;
  geometry.max_height = max_height;
  geometry.max_frames = max_frames;
  auto edit = EditSession::create(geometry);
  EXPECT_TRUE(edit);
  // Each requested name is recorded, even one the store does not hold, so tests can also see
  // deletions that had nothing to erase.
  edit->hooks().delete_temporary_profile = [this](std::string_view name) {
    deleted_profiles_.emplace_back(name);
    const auto found = profiles_.find(name);
    if (found != profiles_.end()) profiles_.erase(found);
  };
  return edit;
}

// Needs the clips from SetUp. Frames 0 to 39 come from a.avi and 40 to 59 from b.avi; the values
// below sit on scattered frames so that a shifted or swapped column shows up. A failed ASSERT
// leaves only this helper, not the calling test.
void ProjectTest::build_rich_edit(EditSession& edit) {
  ASSERT_EQ(load_file(edit, "/m/a.avi", 0, load_context_), 1);
  ASSERT_EQ(load_file(edit, "/m/b.avi", kLoadAppend, load_context_), 1);
  ASSERT_EQ(edit.frame_count(), 60);
  FrameColumns& c = edit.columns();
  c.flags[3] = FRAME_KEYFRAME | FRAME_MARK;
  c.flags[10] = FRAME_COPY | 0x80;
  c.flags[59] = FRAME_DECIMATE_FIRST;
  c.analysis_a[5] = 0x12345678;
  c.analysis_b[5] = 0x9ABCDEF0;
  c.deinterlace[8] = 5;
  c.cycle_index[8] = 4;
  // Frame 30 shows source frame 2 of a.avi again.
  c.video_ref[30] = encode_frame_ref(0, 2);

  edit.set_profile_name(0, "Default");
  // Slot 1 stays unnamed, so the profile slots in use are not contiguous.
  edit.set_profile_name(2, "#mine");
  for (int i = 20; i < 30; ++i) c.profile_index[i] = 2;
  profiles_["Default"] = bytes_of("config of Default");
  profiles_["#mine"] = bytes_of("config of #mine");

  VideoCompressorImage slot{};
  slot.fourcc = 0x34363268;
  slot.quality = 7777;
  slot.state_size = 3;
  slot.state[0] = 1, slot.state[1] = 2, slot.state[2] = 3;
  compressor_image_to_bytes(slot, edit.image().compression_slots[3]);
  // Frame 7 points at compression slot 3, the one just filled, so the reference and its slot have
  // to survive together.
  c.compression_index[7] = 3;

  ASSERT_EQ(edit.add_pasted_image(pasted_bitmap(64, 48, 3)), 1);
  c.image_slot[12] = 1;

  edit.image().select_start = 5;
  edit.image().select_end = 25;
  edit.image().current_frame = 9;
  edit.set_info_title("タイトル");
  edit.set_info_comment("comment");
  edit.set_info_rights("rights");
  edit.set_output_path("/out/last.avi");
}

void ProjectTest::open_bystander(EditSession& edit) {
  ASSERT_EQ(load_file(edit, "/m/c.avi", 0, load_context_), 1);
  edit.set_profile_name(1, "#bystander");
}

// Checks what open_bystander set up: 7 frames of c.avi, a reader that is still attached, and the
// profile name in slot 1.
void ProjectTest::expect_bystander_intact(const EditSession& edit) {
  EXPECT_TRUE(edit.is_open());
  EXPECT_EQ(edit.file_path(), "/m/c.avi");
  EXPECT_EQ(edit.frame_count(), 7);
  EXPECT_EQ(edit.source_path(0), "/m/c.avi");
  EXPECT_NE(edit.source_reader(0), nullptr);
  EXPECT_EQ(edit.profile_name(1), "#bystander");
}

std::vector<std::string> ProjectTest::folder_files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted to be comparable with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Formats the text from its message id, so tests can compare it with messages_ without repeating
// the wording.
std::string ProjectTest::message(int id, int a, int b) const { return format_string(id, a, b); }

}  // namespace zenfir::test

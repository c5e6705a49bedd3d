/*
 * Checks how an edit session stores its state: per-frame columns with guard entries, shared
 * buffers sized from the geometry, fixed-size text fields, pasted image slots and the raw byte
 * record. The SessionTest cases start from a fresh session of 320 × 240 and 1024 frames, which is
 * where the sizes and index limits below come from. ImageLoadTest fills a record in a second
 * session, takes its bytes and loads them into the fixture's session, so the checks can tell kept
 * data from cleared runtime slots. The counter of closed readers is static, so the fixture resets
 * it before each test.
 */
#include "edit/edit_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "edit/fixed_string.h"
#include "edit/session_ops.h"
#include "session_fixture.h"

namespace zenfir {
namespace {

using test::FakeReaderLog;
using test::SessionTest;

TEST(EditSessionCreate, RefusesGeometryTheColumnsCannotHold) {
  for (int frames : {0, -1, 8388608}) {
    SessionGeometry geometry = test::small_geometry();
    geometry.max_frames = frames;
    EXPECT_EQ(EditSession::create(geometry), nullptr) << frames;
  }
  // The case here is a zero width, not a large one; the other geometry values stay valid.
  SessionGeometry huge = test::small_geometry();
  huge.max_width = 0;
  EXPECT_EQ(EditSession::create(huge), nullptr);
}

TEST_F(SessionTest, ColumnsHaveGuardEntriesOfTheDocumentedSizes) {
  // A column has 8 guard entries on each side of its 1024 frames, so 1040 entries: 4160 bytes at
  // four bytes each, 1040 at one byte each. Index 0 is the first frame, which makes -8 to 1031 the
  // valid range.
  FrameColumns& c = edit().columns();
  EXPECT_EQ(c.video_ref.block_bytes(), 1024u * 4 + 64);
  EXPECT_EQ(c.analysis_b.block_bytes(), 1024u * 4 + 64);
  EXPECT_EQ(c.flags.block_bytes(), 1024u + 16);
  EXPECT_EQ(c.image_slot.block_bytes(), 1024u + 16);
  EXPECT_EQ(c.video_ref.with_guards().data() + 8, c.video_ref.data());
  EXPECT_EQ(c.flags.with_guards().data() + 8, c.flags.data());
  EXPECT_TRUE(c.flags.in_range(-8));
  EXPECT_TRUE(c.flags.in_range(1024 + 7));
  EXPECT_FALSE(c.flags.in_range(-9));
  EXPECT_FALSE(c.flags.in_range(1024 + 8));
}

TEST_F(SessionTest, GuardEntriesAreWritableAndZeroedByANewEdit) {
  FrameColumns& c = edit().columns();
  for (int index : {-8, -1, 0, 1023, 1024, 1024 + 7}) {
    c.video_ref[index] = 0xDEADBEEF;
    c.analysis_a[index] = 7;
    c.flags[index] = 0xFF;
    c.image_slot[index] = 3;
  }
  SourceReaderImage reader{};
  reader.width = 64;
  reader.height = 48;
  reset_for_new_edit(edit(), reader);
  for (auto v : c.video_ref.with_guards()) ASSERT_EQ(v, 0u);
  for (auto v : c.analysis_a.with_guards()) ASSERT_EQ(v, 0u);
  for (auto v : c.flags.with_guards()) ASSERT_EQ(v, 0u);
  for (auto v : c.image_slot.with_guards()) ASSERT_EQ(v, 0u);
}

TEST_F(SessionTest, UndoEntriesLiveInTheColumnTailBeyondTheFrames) {
  EXPECT_EQ(edit().undo_entry_index(0), 1023);
  EXPECT_EQ(edit().undo_entry_index(13), 1010);
  // With 1000 frames the table ends at index 999, leaving 1000 to 1023 for undo entries, which are
  // taken from index 1023 downwards.
  open_with_frames(1000);
  edit().columns().video_ref[edit().undo_entry_index(0)] = 42;
  edit().columns().analysis_a[edit().undo_entry_index(0)] = 999;  // the frame it came from
  // Entries of the table are untouched by the tail.
  EXPECT_EQ(edit().columns().video_ref[999], encode_frame_ref(0, 999));
  EXPECT_EQ(edit().columns().video_ref[1023], 42u);
}

TEST_F(SessionTest, SharedBuffersAreSizedFromTheGeometry) {
  SharedBuffers& b = edit().buffers();
  EXPECT_EQ(b.compressed.size(), 2097152u + 16);  // 320 × 240 × 6 is below 2 MiB
  // A frame buffer adds 8 to both width and height: 328 × 248 × 6 is 488064 bytes, plus 16.
  EXPECT_EQ(b.frame[0].size(), 328u * 248 * 6 + 16);
  EXPECT_EQ(b.frame[1].size(), b.frame[0].size());
  EXPECT_EQ(b.yc48_work.size(), 328u * 248 * 6 + 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.frame[0].data()) % kBufferAlignment, 0u);
}

TEST_F(SessionTest, FrameCountStaysWithinTheColumns) {
  EXPECT_TRUE(edit().set_frame_count(1024));
  EXPECT_FALSE(edit().set_frame_count(1025));
  EXPECT_FALSE(edit().set_frame_count(-1));
  EXPECT_EQ(edit().frame_count(), 1024);
}

TEST_F(SessionTest, TextThatDoesNotFitIsRefusedNotCut) {
  struct TextField {
    const char* name;
    std::size_t size;
    std::function<bool(EditSession&, std::string_view)> set;
    std::function<std::string_view(const EditSession&)> get;
  };
  // The sizes include the terminating zero, so a 260-byte field holds at most 259 bytes of text.
  // Indices 63 and 95 are the last source and the last profile, where a wrong bound would show.
  const TextField fields[] = {
      {"file_path", 260, [](auto& e, auto t) { return e.set_file_path(t); },
       [](auto& e) { return e.file_path(); }},
      {"output_path", 260, [](auto& e, auto t) { return e.set_output_path(t); },
       [](auto& e) { return e.output_path(); }},
      {"project_path", 260, [](auto& e, auto t) { return e.set_project_path(t); },
       [](auto& e) { return e.project_path(); }},
      {"source path 63", 260, [](auto& e, auto t) { return e.set_source_path(63, t); },
       [](auto& e) { return e.source_path(63); }},
      {"profile 95", 260, [](auto& e, auto t) { return e.set_profile_name(95, t); },
       [](auto& e) { return e.profile_name(95); }},
      {"info title", 256, [](auto& e, auto t) { return e.set_info_title(t); },
       [](auto& e) { return e.info_title(); }},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    const std::string fits(f.size - 1, 'a');
    // Multi-byte UTF-8 counts in bytes: 87 three-byte characters are 261 bytes.
    std::string wide;
    while (wide.size() < f.size) wide += "\xE5\x8B\x95";
    // A short text goes in first so that the refused calls have something to spoil; it must read
    // back unchanged after them.
    EXPECT_TRUE(f.set(edit(), "/old"));
    EXPECT_FALSE(f.set(edit(), fits + "b"));
    EXPECT_FALSE(f.set(edit(), wide));
    // The explicit length of 3 keeps the zero byte inside the view. A text with such a byte is
    // refused, as a zero-terminated field could not give it back whole.
    EXPECT_FALSE(f.set(edit(), std::string_view("a\0b", 3)));
    EXPECT_EQ(f.get(edit()), "/old");
    EXPECT_TRUE(f.set(edit(), fits));
    EXPECT_EQ(f.get(edit()), fits);
    EXPECT_TRUE(f.set(edit(), "x"));
    EXPECT_EQ(f.get(edit()), "x");  // the rest of the old text is gone
  }
  EXPECT_FALSE(edit().set_source_path(64, "/a"));
  EXPECT_FALSE(edit().set_source_path(-1, "/a"));
  EXPECT_FALSE(edit().set_profile_name(96, "p"));
  EXPECT_EQ(edit().profile_name(-1), "");
}

TEST(FixedString, UnterminatedFieldIsReadOnlyToItsEnd) {
  char field[8];
  std::memset(field, 'z', sizeof field);
  EXPECT_EQ(fixed_string_view(field), "zzzzzzzz");
  terminate_fixed_string(field);
  EXPECT_EQ(fixed_string_view(field), "zzzzzzz");
}

TEST_F(SessionTest, PastedImagesTakeTheFirstFreeSlotUpTo255) {
  const std::vector<std::byte> image(40 + 12, std::byte{1});
  // Slot numbers run from 1 to 255, which fits the one-byte entries of the image_slot column; 0 is
  // never a slot and so can report failure.
  for (int slot = 1; slot <= 255; ++slot) ASSERT_EQ(edit().add_pasted_image(image), slot);
  EXPECT_EQ(edit().add_pasted_image(image), 0);  // full: the paste does nothing
  EXPECT_EQ(edit().image().image_slots[0], 0u);
  EXPECT_EQ(edit().image().image_slots[255], 1u);

  // An empty image frees the slot and clears its marker, so the next paste takes 17, the lowest
  // free number.
  ASSERT_TRUE(edit().set_pasted_image(17, {}));
  EXPECT_EQ(edit().pasted_image(17), nullptr);
  EXPECT_EQ(edit().image().image_slots[17], 0u);
  EXPECT_EQ(edit().add_pasted_image(image), 17);

  EXPECT_FALSE(edit().set_pasted_image(0, image));
  EXPECT_FALSE(edit().set_pasted_image(256, image));
  EXPECT_EQ(edit().pasted_image(0), nullptr);
  edit().free_pasted_images();
  for (auto marker : edit().image().image_slots) ASSERT_EQ(marker, 0u);
  EXPECT_EQ(edit().pasted_image(1), nullptr);
}

TEST_F(SessionTest, ImageBytesAreTheRecord) {
  edit().image().frame_count = 0x01020304;
  const auto bytes = edit().image_bytes();
  ASSERT_EQ(bytes.size(), kEditSessionImageSize);
  // Little-endian order puts the lowest byte, 0x04, at offset 792 and the highest, 0x01, at 795.
  EXPECT_EQ(bytes[792], std::byte{0x04});
  EXPECT_EQ(bytes[795], std::byte{0x01});
}

class ImageLoadTest : public SessionTest {
 protected:
  // A stored record with something in every slot a running program would fill.
  std::vector<std::byte> hostile_record() {
    auto stored = EditSession::create(test::small_geometry());
    EditSessionImage& s = stored->image();
    s.session_flags = kSessionOpen | kSessionBusy | kSessionBatchFinished;
    s.frame_count = 500;
    s.render_image = s.display_image = s.waveform = 0xCAFEBABE;
    s.waveform_samples = 99;
    std::memset(s.view, 0x77, sizeof s.view);
    for (auto& column : s.columns) column = 0x12345678;
    s.image_slots[3] = 0x0BADF00D;
    s.image_slots[255] = 1;
    s.image_slots[0] = 5;  // slot 0 is never an image
    s.media.slot = s.media.frame_buffer = 0xAAAA;
    s.media.info.video_format = s.media.info.audio_format = 0xBBBB;
    s.media.state = kReaderVideo | kReaderAudio | kReaderDoubleRate;
    s.files[5].reader.slot = 0xCCCC;
    std::memset(s.files[5].reader.decoder + 4, 0xEE, 4);
    std::memset(s.files[5].reader.converter + 8, 0xEE, 4);
    s.files[5].reader.converter[0] = 0x7;  // stages open + a setting bit
    std::memset(s.compression_slots[63] + 80, 0xEE, 8);
    std::memset(s.file_path, 'p', sizeof s.file_path);  // no terminator
    std::memset(s.files[5].path, 'q', sizeof s.files[5].path);
    s.writer.frame_buffer = 0xDDDD;
    // The bytes are copied into a vector because stored, which owns the record, is destroyed on
    // return.
    const auto bytes = stored->image_bytes();
    return {bytes.begin(), bytes.end()};
  }
};

TEST_F(ImageLoadTest, StoredPointerSlotsAreNeverTrusted) {
  // The record holds 0x77 in view and the running session 0x42, so the loop below can tell which
  // one survived.
  std::memset(edit().image().view, 0x42, sizeof edit().image().view);
  const auto result = edit().load_image_from(hostile_record());
  ASSERT_TRUE(result);
  const EditSessionImage& s = edit().image();
  EXPECT_EQ(s.session_flags, kSessionOpen | kSessionBatchFinished);  // busy cleared
  EXPECT_EQ(s.frame_count, 500);
  EXPECT_EQ(s.render_image, 0u);
  EXPECT_EQ(s.display_image, 0u);
  EXPECT_EQ(s.waveform, 0u);
  EXPECT_EQ(s.waveform_samples, 0);
  for (auto column : s.columns) EXPECT_EQ(column, 0u);
  for (auto marker : s.image_slots) EXPECT_EQ(marker, 0u);
  EXPECT_EQ(s.media.slot, 0u);
  EXPECT_EQ(s.media.frame_buffer, 0u);
  EXPECT_EQ(s.media.info.video_format, 0u);
  EXPECT_EQ(s.media.info.audio_format, 0u);
  EXPECT_EQ(s.media.state, kReaderVideo | kReaderAudio | kReaderDoubleRate);  // data kept
  EXPECT_EQ(s.writer.frame_buffer, 0u);
  EXPECT_EQ(s.files[5].reader.slot, 0u);
  uint32_t word;
  std::memcpy(&word, s.files[5].reader.decoder + 4, 4);
  EXPECT_EQ(word, 0u);
  std::memcpy(&word, s.files[5].reader.converter + 8, 4);
  EXPECT_EQ(word, 0u);
  // Loading clears the two low bits that mark open stages and keeps the setting: 0x7 becomes 0x4.
  EXPECT_EQ(s.files[5].reader.converter[0], 0x4);
  std::memcpy(&word, s.compression_slots[63] + 80, 4);
  EXPECT_EQ(word, 0u);
  for (uint8_t b : s.view) ASSERT_EQ(b, 0x42);  // the running program's view stays

  // The markers are zeroed in the session, but the result remembers which slots the record had
  // filled. Slot 0 held 5 and is still not reported, so the count is 2.
  EXPECT_TRUE(result->stored_image_slots[3]);
  EXPECT_TRUE(result->stored_image_slots[255]);
  EXPECT_FALSE(result->stored_image_slots[0]);
  EXPECT_EQ(result->stored_image_slots.count(), 2u);

  // All 260 bytes were filled, so loading gives up the last one to a terminator and 259 remain.
  EXPECT_EQ(edit().file_path(), std::string(259, 'p'));
  EXPECT_EQ(edit().source_path(5), std::string(259, 'q'));
}

TEST_F(ImageLoadTest, ReleasesTheLiveObjectsOfThePreviousEdit) {
  edit().attach_source_reader(2, test::fake_reader());
  edit().add_pasted_image(std::vector<std::byte>(52));
  edit().undo().saved_count = 4;
  // Loading replaces the whole edit, so the reader attached above must be closed exactly once, and
  // undo entries that describe the old frames must go.
  ASSERT_TRUE(edit().load_image_from(hostile_record()));
  EXPECT_EQ(FakeReaderLog::closed, 1);
  EXPECT_EQ(edit().source_reader(2), nullptr);
  EXPECT_EQ(edit().pasted_image(1), nullptr);
  EXPECT_FALSE(edit().undo().has_undo());
}

TEST_F(ImageLoadTest, RefusesAWrongSizeAndAnImpossibleFrameCount) {
  edit().image().frame_count = 7;
  auto record = hostile_record();
  EXPECT_FALSE(edit().load_image_from(std::span(record).first(record.size() - 1)));
  EXPECT_EQ(edit().frame_count(), 7);

  // An impossible count does not fail the load: the record is taken and its count set to 0. The
  // limit is that of this session, so 1025 is already too many for 1024 entries.
  for (int32_t count : {1025, -1, 0x7FFFFFFF}) {
    std::memcpy(record.data() + 792, &count, 4);
    ASSERT_TRUE(edit().load_image_from(record));
    EXPECT_EQ(edit().frame_count(), 0) << count;
  }
}

}  // namespace
}  // namespace zenfir

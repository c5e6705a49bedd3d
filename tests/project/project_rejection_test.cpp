// Damaged, foreign and hostile projects: each is refused with its message, the open
// edit stays as it was, and nothing (sources, temporary profiles, files) is left behind.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "edit/frame_ref.h"
#include "edit/project_file.h"
#include "edit/project_reader.h"
#include "edit/run_length.h"
#include "edit/video_compressor_image.h"
#include "project/project_test_support.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

// Two steps are shared by the tests: saved_project() writes a rich edit and hands back its bytes,
// and expect_refused() writes altered bytes to the same path_ and loads them over an open edit. A
// test damages either the edit before saving, which keeps the file's framing intact, or the
// finished bytes.
class Rejection : public ProjectTest {
 protected:
  // Saves the rich edit after `change`, returns the file's bytes.
  std::string saved_project(const std::function<void(EditSession&)>& change = {},
                            std::size_t* frame_count_offset = nullptr) {
    auto edit = make_edit();
    build_rich_edit(*edit);
    if (change) change(*edit);
    EXPECT_EQ(save(*edit, path_), 1);
    // Row 5 follows the plain head and the encoded rest of the record.
    if (frame_count_offset)
      *frame_count_offset = kProjectHeadOffset + kProjectHeadSize +
                            run_length_encode(edit->image_bytes().subspan(kProjectHeadSize)).size();
    return read_file(path_);
  }

  // Loads `bytes` as a project into an edit holding the bystander and checks that it
  // is refused with `expected` and leaves no trace.
  void expect_refused(const std::string& bytes, const std::string& expected, int max_frames = 2048,
                      int max_width = 1280, int max_height = 720) {
    write_file(path_, bytes);
    auto edit = make_edit(max_frames, max_width, max_height);
    open_bystander(*edit);
    const auto profiles_before = profiles_;
    messages_.clear();
    delivered_.clear();
    EXPECT_EQ(load(*edit, path_), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{expected});
    expect_bystander_intact(*edit);
    for (int i = 1; i < kMaxSourceFiles; ++i) EXPECT_EQ(edit->source_reader(i), nullptr) << i;
    EXPECT_EQ(profiles_, profiles_before);
    EXPECT_TRUE(deleted_profiles_.empty());
    EXPECT_TRUE(delivered_.empty());
    EXPECT_EQ(loaded_calls_, 0);
    EXPECT_EQ(folder_files(), std::vector<std::string>{"p.zfp"});
  }

  std::string path_ = dir_.file("p.zfp");
};

// The trailer repeats the header text with its NUL. The search starts at kProjectHeadOffset, past
// the header at the front of the file, which would otherwise be the first match.
std::size_t trailer_offset(const std::string& bytes) {
  return bytes.find(std::string(kProjectHeader) + '\0', kProjectHeadOffset);
}

TEST_F(Rejection, ForeignOrDamagedFramingIs1003) {
  std::size_t count_at = 0;
  const std::string good = saved_project({}, &count_at);
  const std::size_t trailer = trailer_offset(good);
  ASSERT_NE(trailer, std::string::npos);
  uint32_t count = 0;
  std::memcpy(&count, good.data() + count_at, 4);
  // Proves that count_at really points at the frame count; a case below then turns the low byte
  // from 60 into 0x3D, which is 61, on little-endian storage.
  ASSERT_EQ(count, 60u);
  struct Case {
    const char* what;
    std::size_t at;
    std::string replacement;
  };
  // Each replacement overwrites as many bytes as it holds, so offsets do not shift. Bytes 27 to 30
  // are the version, 31 the header's NUL and 32 the start of the record size.
  const std::vector<Case> cases = {
      {"another version", 27, "0.17"},
      {"header without its NUL", 31, " "},
      {"wrong record size", 32, "\xE9"},
      {"frame count differs from the record", count_at, "\x3D"},
      {"missing trailer", trailer + 3, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    bytes.replace(c.at, c.replacement.size(), c.replacement);
    expect_refused(bytes, message(kStrNotSupported));
  }
  expect_refused("", message(kStrNotSupported));
}

TEST_F(Rejection, EveryTruncationIs1003) {
  const std::string good = saved_project();
  const std::size_t trailer = trailer_offset(good);
  // The cuts fall in the header text, in the record size word (bytes 32 to 35), in the record,
  // further in, halfway, one byte before the trailer and inside it. Header text and NUL take 32
  // bytes, so trailer + 31 drops just the final NUL.
  for (const std::size_t cut : {std::size_t{10}, std::size_t{33}, std::size_t{36 + 100}, std::size_t{36 + 524 + 50},
                                good.size() / 2, trailer - 1, trailer + 31}) {
    SCOPED_TRACE(cut);
    expect_refused(good.substr(0, cut), message(kStrNotSupported));
  }
}

TEST_F(Rejection, LimitsOfTheRunningProgram) {
  const std::string good = saved_project();
  // The edit is 64 x 48: a program whose maximum is smaller cannot hold it.
  expect_refused(good, message(kStrImageTooLarge, 48, 40), 2048, 48, 40);
  // The width of 64 fits exactly here, so the height of 48 against 40 must be enough to refuse.
  // The message names the program's maximum, not the size of the edit.
  expect_refused(good, message(kStrImageTooLarge, 64, 40), 2048, 64, 40);
  // 60 frames against a maximum of 59.
  expect_refused(good, message(kStrNotSupported), 59);
}

TEST_F(Rejection, HostileFieldsAre1003Or1006) {
  struct Case {
    const char* what;
    std::function<void(EditSession&)> change;
    bool size_problem = false;
  };
  const std::vector<Case> cases = {
      {"profile index 96", [](EditSession& e) { e.columns().profile_index[4] = 96; }},
      {"compression index 64", [](EditSession& e) { e.columns().compression_index[4] = 64; }},
      {"deinterlace mode 6", [](EditSession& e) { e.columns().deinterlace[4] = 6; }},
      {"image slot without image", [](EditSession& e) { e.columns().image_slot[4] = 7; }},
      {"reference to an unused file", [](EditSession& e) { e.columns().video_ref[4] = encode_frame_ref(5, 0); }},
      {"reference beyond file 63", [](EditSession& e) { e.columns().audio_ref[4] = encode_frame_ref(64, 3); }},
      {"compression state too long",
       [](EditSession& e) {
         int32_t size = 16385;
         std::memcpy(e.image().compression_slots[9] + offsetof(VideoCompressorImage, state_size), &size, 4);
       }},
      {"negative compression state",
       [](EditSession& e) {
         // The size is a signed field: a check against an upper limit alone would let -1 through.
         int32_t size = -1;
         std::memcpy(e.image().video_compression + offsetof(VideoCompressorImage, state_size), &size, 4);
       }},
      {"compressor format too long",
       [](EditSession& e) {
         uint32_t size = 8193;
         std::memcpy(e.image().video_compression + offsetof(VideoCompressorImage, output_format_size), &size, 4);
       }},
      {"source format too long", [](EditSession& e) { e.source_file(0).reader.source_video_format_size = 8193; }},
      {"edit audio format too long", [](EditSession& e) { e.image().media.source_audio_format_size = 9000; }},
      {"audio target format too long",
       [](EditSession& e) {
         uint32_t size = 8193;
         std::memcpy(e.image().audio_compression + 8512, &size, 4);
       }},
      {"plug-in settings too long",
       [](EditSession& e) {
         uint32_t size = 16385;
         std::memcpy(e.image().plugin_output + kPluginSettingsSizeOffset, &size, 4);
       }},
      {"info text without its end", [](EditSession& e) { std::memset(e.image().info_title, 'x', kInfoTextSize); }},
      {"source path without its end",
       [](EditSession& e) { std::memset(e.image().files[1].path, 'p', kPathFieldSize); }},
      {"edit without size", [](EditSession& e) { e.image().width = 0; }},
      // Every frame's audio is sized from the edit's timing: one changed byte must not make it
      // gigabytes.
      {"edit frame rate below 1/1000 fps", [](EditSession& e) { e.image().media.video_stream.dwScale = 0x00A40001; }},
      {"edit frame scale 2^31 - 1", [](EditSession& e) { e.image().media.video_stream.dwScale = 0x7FFFFFFF; }},
      {"edit frame rate above 10000 fps", [](EditSession& e) { e.image().media.video_stream.dwRate = 10001 * e.image().media.video_stream.dwScale; }},
      {"edit frame rate 0", [](EditSession& e) { e.image().media.video_stream.dwRate = 0; }},
      {"edit sample rate 2^31 - 1",
       [](EditSession& e) {
         // The audio flag is set so that the wave format counts. At 4 bytes per sample frame,
         // 0x7FFFFFFF samples a second would come to about 8.6 GB for one second of sound.
         e.image().media.state |= kReaderAudio;
         e.image().media.wave = WAVEFORMATEX{1, 2, 0x7FFFFFFF, 0, 4, 16, 0};
       }},
      {"edit with 65535 channels",
       [](EditSession& e) {
         // Rate and block size are ordinary here, so the channel count is the odd value; 65535
         // channels of 16 bits would need 131070 bytes per sample frame, more than the 16-bit
         // block size field can hold.
         e.image().media.state |= kReaderAudio;
         e.image().media.wave = WAVEFORMATEX{1, 0xFFFF, 48000, 48000 * 4, 4, 16, 0};
       }},
      {"pasted image not 24-bit",
       [](EditSession& e) {
         auto image = pasted_bitmap(8, 8, 1);
         // Byte 14 is the low byte of the bit count in a BITMAPINFOHEADER, after 4 + 4 + 4 + 2
         // bytes of size, width, height and planes.
         image[14] = std::byte{32};
         e.set_pasted_image(2, std::move(image));
       }},
      {"pasted image rows missing",
       [](EditSession& e) {
         auto image = pasted_bitmap(8, 8, 1);
         image.resize(image.size() - 1);
         e.set_pasted_image(2, std::move(image));
       }},
      {"pasted image larger than the maximum",
       [](EditSession& e) { e.set_pasted_image(2, pasted_bitmap(1281, 2, 1)); }, true},
      {"source video larger than the maximum", [](EditSession& e) { e.source_file(1).reader.width = 1300; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The save has to succeed with the bad value in place: saved_project() expects 1, so the
    // refusal is left to the loader.
    const std::string bytes = saved_project(c.change);
    expect_refused(bytes, c.size_problem ? message(kStrImageTooLarge, 1280, 720)
                                         : message(kStrNotSupported));
  }
}

TEST_F(Rejection, OversizedDeclaredBlocksAreRefusedBeforeAllocation) {
  const std::string good = saved_project();
  // The first profile block's size word follows the ten columns; find it through the
  // parser's own view of where the columns end by planting a recognisable size.
  const std::string marker = "config of Default";
  const std::size_t at = good.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The first two sizes exceed the limit for a block. The third, the length of the whole file, is
  // more than can remain after this word, so comparing it with the bytes left is enough to refuse
  // it.
  for (const uint32_t size : {kMaxProfileBlockSize + 1, 0xFFFFFFFFu, static_cast<uint32_t>(good.size())}) {
    SCOPED_TRACE(size);
    std::string bytes = good;
    std::memcpy(bytes.data() + at - 4, &size, 4);
    expect_refused(bytes, message(kStrNotSupported));
  }
}

TEST_F(Rejection, MissingFileIs1000) {
  auto edit = make_edit();
  open_bystander(*edit);
  EXPECT_EQ(load(*edit, dir_.file("absent.zfp")), 0);
  EXPECT_EQ(messages_, std::vector<std::string>{message(kStrReadFailed)});
  expect_bystander_intact(*edit);
}

TEST_F(Rejection, BusyEditIsLeftAlone) {
  // The file on disk is a good project, so the 0 below can come from the busy flag alone. Being
  // busy is refused without a message, unlike a bad file.
  saved_project();
  auto edit = make_edit();
  open_bystander(*edit);
  edit->image().session_flags |= kSessionBusy;
  EXPECT_EQ(load(*edit, path_), 0);
  EXPECT_TRUE(messages_.empty());
  expect_bystander_intact(*edit);
}

TEST_F(Rejection, DamagedFilterBlocksEndTheListButNotTheLoad) {
  filter_blocks_ = {{"alpha", bytes_of("first")}};
  std::string bytes = saved_project();
  struct Case {
    const char* what;
    std::string tail;
  };
  const std::string tag(kFilterBlockTag);
  // A block is the tag, a name length that includes the NUL, the name, a data size and the data.
  // In the data cut short case the length 2 covers b and its NUL, and then 5 is declared while
  // three bytes follow.
  const std::vector<Case> cases = {
      {"name length beyond the limit", tag + std::string("\xFF\xFF\x00\x00", 4)},
      {"name without its end", tag + std::string("\x03\x00\x00\x00" "abc\x01\x00\x00\x00\x81x", 15)},
      {"data size beyond the limit", tag + std::string("\x02\x00\x00\x00" "b\x00\xFF\xFF\xFF\xFF", 10)},
      {"data cut short", tag + std::string("\x02\x00\x00\x00" "b\x00\x05\x00\x00\x00\x02xy", 13)},
      {"something else", std::string("garbage")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tail follows a complete project with its sound alpha block. Loading must still return 1
    // and deliver alpha, with nothing taken from the tail.
    write_file(path_, bytes + c.tail);
    delivered_.clear();
    auto edit = make_edit();
    ASSERT_EQ(load(*edit, path_), 1);
    EXPECT_EQ(delivered_, filter_blocks_);
  }
}

// The saver's output for a tiny edit is the fuzzer's seed; it has to stay small.
TEST_F(Rejection, ATinyProjectIsSmall) {
  auto edit = make_edit(1024);
  ASSERT_EQ(load_file(*edit, "/m/c.avi", 0, load_context_), 1);
  edit->set_profile_name(0, "Default");
  profiles_["Default"] = bytes_of("cfg");
  filter_blocks_ = {{"f", bytes_of("data")}};
  const std::string path = dir_.file("p.zfp");
  ASSERT_EQ(save(*edit, path), 1);
  EXPECT_LT(std::filesystem::file_size(path), 8192u);
  // Setting ZENFIR_PROJECT_SEED_OUT to a path makes this test write the seed there as well.
  if (const char* out = std::getenv("ZENFIR_PROJECT_SEED_OUT")) write_file(out, read_file(path));
  const std::string bytes = read_file(path);
  // The source reads through bytes in order: parse_project() must stop right behind the trailer
  // for read_filter_block() to find the first block there, and remaining() then shows that the
  // saver adds nothing after the last block.
  MemorySource source(std::as_bytes(std::span(bytes.data(), bytes.size())));
  ProjectProblem problem;
  EXPECT_TRUE(parse_project(source, edit->geometry(), problem)) << problem.detail;
  const auto block = read_filter_block(source);
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, filter_blocks_[0]);
  EXPECT_EQ(source.remaining(), 0u);
}

}  // namespace
}  // namespace zenfir::test

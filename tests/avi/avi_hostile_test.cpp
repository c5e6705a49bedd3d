// Damaged and hostile AVI files: each is either refused with a reason or opened with
// reads that return the true bytes or nothing, never a crash, a hang or foreign bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "avi/avi_builder.h"
#include "avi/avi_test_util.h"
#include "input/avi_file.h"

namespace zenfir::test {
namespace {

// Reads everything an opened file offers and checks it against what was written. A cut
// file keeps its frames in place (each frame is its true chunk or missing) and its audio
// is a prefix of the true audio. A file with damaged headers may lose a part of its index,
// so its frames may be renumbered, but each is still a true chunk, never foreign bytes.
enum class Damage { cut, headers };

// Opens AVI files that were cut short, edited in one field or built to be extreme, and checks that
// each is refused with a reason or yields data known from the builder. The builder keeps the true
// frames and audio beside the file bytes; tests change the bytes alone, so the true content
// remains the reference. One shared check reads every frame and the audio of an opened file,
// strictly by position for cut files and more loosely for damaged headers. Cases that need more,
// such as an exact frame count, add their own check.
void expect_true_or_missing(const AviFile& file, const AviFixture& fx, Damage damage, const std::string& what) {
  if (file.has_video()) {
    EXPECT_LE(file.frame_count(), static_cast<std::int64_t>(fx.frames.size())) << what;
    for (std::int64_t i = 0; i < file.frame_count(); ++i) {
      const std::string got = read_frame(file, i);
      (void)file.is_keyframe(i);
      // An empty read may be a dropped frame or one that is missing, and both are allowed here.
      // This function therefore does not notice lost frames; tests that need them call
      // all_frames_intact.
      if (got.empty()) continue;
      if (damage == Damage::cut) {
        EXPECT_EQ(got, fx.frames[static_cast<std::size_t>(i)]) << what << " frame " << i;
      } else {
        EXPECT_NE(std::find(fx.frames.begin(), fx.frames.end(), got), fx.frames.end()) << what << " frame " << i;
      }
    }
  }
  if (file.has_audio()) {
    const std::string audio = read_all_audio(file, {37, 1, 500});
    // The length the file reports must be readable to the last block, even when the damage hit the
    // audio index.
    EXPECT_EQ(audio.size(), static_cast<std::size_t>(file.audio_length()) * file.audio_block()) << what;
    EXPECT_LE(audio.size(), fx.audio.size()) << what;
    if (damage == Damage::cut) {
      EXPECT_EQ(audio, fx.audio.substr(0, audio.size())) << what;
    }
    (void)file.audio_position(1000);
  }
}

struct TruncationCase {
  const char* name;
  AviSpec spec;
};

// Frame 4 of the 9 is stored as an empty chunk, so files with a dropped frame are cut as well. An
// OpenDML file spreads the frames over three segments, 3 in each, which puts the dropped one in
// the middle segment.
AviSpec spec_of(AviIndexKind kind, bool vbr = false, bool idx1 = true) {
  AviSpec s;
  s.index = kind;
  s.frames = 9;
  s.dropped = {4};
  s.vbr_audio = vbr;
  s.idx1_in_open_dml = idx1;
  return s;
}

// The rows combine index kind and audio kind: Idx1Absolute and OpenDmlNoIdx1 have variable-size
// audio packets. OpenDmlNoIdx1 also leaves out idx1, so there is no second index for the first
// segment.
const TruncationCase kTruncationCases[] = {
    {"Idx1Relative", spec_of(AviIndexKind::idx1_relative)},
    {"Idx1Absolute", spec_of(AviIndexKind::idx1_absolute, true)},
    {"NoIndex", spec_of(AviIndexKind::none)},
    {"OpenDml", spec_of(AviIndexKind::open_dml)},
    {"OpenDmlNoIdx1", spec_of(AviIndexKind::open_dml, true, false)},
};

void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }

class AviTruncated : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(AviTruncated, EveryPrefixIsRefusedOrReadsTrueBytes) {
  const AviFixture fx = build_avi(GetParam().spec);
  int opened = 0;
  // Since 7 shares no factor with the 16 bytes of an index entry, successive cuts fall at
  // different places inside the entries. The first cut is the empty file. Every prefix is opened
  // and read in full, so a larger spec makes this test slower much faster than it grows the file.
  for (std::size_t cut = 0; cut < fx.bytes.size(); cut += 7) {
    const std::string prefix = fx.bytes.substr(0, cut);
    std::string error;
    const auto file = open_bytes(prefix, &error);
    if (!file) {
      EXPECT_FALSE(error.empty()) << "cut at " << cut;
      continue;
    }
    ++opened;
    expect_true_or_missing(*file, fx, Damage::cut, "cut at " + std::to_string(cut));
  }
  // Once the headers are complete a truncated file still opens with what it holds.
  EXPECT_GT(opened, 0);
  // The loop stops before the full size, so the whole file is checked separately.
  const auto whole = open_bytes(fx.bytes);
  ASSERT_TRUE(whole);
  expect_true_or_missing(*whole, fx, Damage::cut, "whole");
}

INSTANTIATE_TEST_SUITE_P(Kinds, AviTruncated, ::testing::ValuesIn(kTruncationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AviTruncated, AFileCutInsideMoviKeepsTheFramesBeforeTheCut) {
  AviSpec spec;
  spec.index = AviIndexKind::idx1_relative;
  spec.frames = 20;
  const AviFixture fx = build_avi(spec);
  // Cut in the middle of movi: idx1 is lost, the scan finds the complete chunks.
  const std::size_t cut = fx.field("movi") + (fx.field("idx1") - fx.field("movi")) / 2;
  const std::string prefix = fx.bytes.substr(0, cut);
  const auto file = open_bytes(prefix);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->index_source(), AviIndexSource::movi_scan);
  // Frames differ in size, so half the bytes do not mean exactly half of the 20 frames; the bounds
  // leave room for that.
  EXPECT_GE(file->frame_count(), 8);
  EXPECT_LT(file->frame_count(), 20);
  // The frames end before the cut chunk: the last one is a real picture, not a missing one
  // that would show the picture before it again.
  for (std::int64_t i = 0; i < file->frame_count(); ++i) EXPECT_EQ(read_frame(*file, i), fx.frames[i]) << i;
  // The cut frame is the number of the first frame that was lost, which equals the count of those
  // that remain.
  EXPECT_EQ(file->cut_frame(), file->frame_count());
  // Every cut inside movi that takes frames away says where they end; a cut after the last
  // frame and the whole file say nothing.
  for (std::size_t at = fx.field("movi") + 16; at < fx.field("idx1"); at += 5) {
    const std::string bytes = fx.bytes.substr(0, at);  // read in place: kept while the file is
    const auto part = open_bytes(bytes);
    ASSERT_TRUE(part) << at;
    // With 13 frames left the cut frame is 13; with all 20 present, a cut in what follows them
    // reports -1.
    EXPECT_EQ(part->cut_frame(), part->frame_count() < 20 ? part->frame_count() : -1) << at;
    for (std::int64_t i = 0; i < part->frame_count(); ++i) EXPECT_EQ(read_frame(*part, i), fx.frames[i]) << at;
  }
  EXPECT_EQ(open_bytes(fx.bytes)->cut_frame(), -1);
}

// `opens` means that both video and audio are usable. With `video_only` and `audio_only` the file
// still opens, but the stream with the damaged header is left out.
enum class Expect { refused, opens, video_only, audio_only };

struct MutationCase {
  const char* name;
  AviIndexKind kind;
  std::function<void(AviFixture&)> mutate;
  Expect expect;
  // Runs after the general checks when the file opens; null where those are enough.
  std::function<void(const AviFile&, const AviFixture&)> check = nullptr;
};

void all_frames_intact(const AviFile& file, const AviFixture& fx) {
  ASSERT_EQ(file.frame_count(), static_cast<std::int64_t>(fx.frames.size()));
  for (std::size_t i = 0; i < fx.frames.size(); ++i) EXPECT_EQ(read_frame(file, i), fx.frames[i]) << i;
}

// The first idx1 entry of video frame i.
std::size_t idx1_entry_of_frame(const AviFixture& fx, int frame) {
  // The entries start after the 8-byte chunk header.
  const std::size_t first = fx.field("idx1") + 8;
  int seen = 0;
  // The loop has no end condition, so the index must hold the wanted frame. Entries are 16 bytes:
  // name, flags, offset at +8 and size at +12, which is where the cases below write.
  for (std::size_t e = first;; e += 16) {
    // Matching the stream number "00" skips audio entries. The counter rises on a match alone,
    // because && does not evaluate its right side otherwise.
    if (fx.bytes.compare(e, 2, "00") == 0 && seen++ == frame) return e;
  }
}

// Each row damages one place and states the outcome. Offsets are the chunk position, plus 8 for
// the chunk header, plus the position in the structure. In strh the rate is at 24, the length at
// 32 and the sample size at 44. In strf the channels are at 2, the block align at 12, the bits at
// 14 and the extra size at 16. Super index entries start at 24. Sizes that are too large for idx1
// or RIFF must not cost any frame.
const MutationCase kMutations[] = {
    {"RiffSizeZero", AviIndexKind::idx1_relative, [](AviFixture& f) { f.put32(f.field("riff.size"), 0); },
     Expect::refused},
    {"RiffSizeHuge", AviIndexKind::idx1_relative, [](AviFixture& f) { f.put32(f.field("riff.size"), 0xFFFFFFF0); },
     Expect::opens, all_frames_intact},
    {"NotAvi", AviIndexKind::idx1_relative, [](AviFixture& f) { f.bytes.replace(8, 4, "WAVE"); }, Expect::refused},
    {"HdrlSizePastParent", AviIndexKind::idx1_relative, [](AviFixture& f) { f.put32(f.field("hdrl.size"), 0x7FFFFFFF); },
     Expect::refused},
    {"HdrlSizeZero", AviIndexKind::idx1_relative, [](AviFixture& f) { f.put32(f.field("hdrl.size"), 0); },
     Expect::refused},
    {"VideoLengthHuge", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put32(f.field("video.strh") + 8 + 32, 0xFFFFFFFF); }, Expect::opens, all_frames_intact},
    {"VideoLengthZeroNoIndex", AviIndexKind::none,
     [](AviFixture& f) { f.put32(f.field("video.strh") + 8 + 32, 0); }, Expect::opens, all_frames_intact},
    {"VideoRateZero", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put32(f.field("video.strh") + 8 + 24, 0); }, Expect::opens,
     [](const AviFile& file, const AviFixture&) {
       // Microseconds per frame become a fraction: 1000000 / 40000 is 25 frames per second, the
       // same rate the builder writes by default.
       EXPECT_EQ(file.video_rate(), 1000000u);  // from the main header's 40000 µs per frame
       EXPECT_EQ(file.video_scale(), 40000u);
     }},
    {"StrhTooShort", AviIndexKind::idx1_relative, [](AviFixture& f) { f.put32(f.field("video.strh.size"), 10); },
     Expect::audio_only},
    {"StrhSizePastList", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put32(f.field("video.strh.size"), 100000); }, Expect::audio_only},
    {"VideoFormatEmpty", AviIndexKind::idx1_relative, [](AviFixture& f) { f.put32(f.field("video.strf.size"), 0); },
     Expect::audio_only},
    {"VideoFormatTooShort", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put32(f.field("video.strf.size"), 39); }, Expect::audio_only},
    {"VideoFormatHuge", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put32(f.field("video.strf.size"), 0xFFFFFFFF); }, Expect::audio_only},
    {"AudioFormatTooShort", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put32(f.field("audio.strf.size"), 15); }, Expect::video_only},
    {"AudioBlockAlignAndBitsZero", AviIndexKind::idx1_relative,
     [](AviFixture& f) {
       // With the bits gone as well, the block size cannot be worked out, so the audio stream is
       // dropped. The next case clears the block align alone, and the audio survives.
       f.put16(f.field("audio.strf") + 8 + 12, 0);
       f.put16(f.field("audio.strf") + 8 + 14, 0);
     },
     Expect::video_only},
    {"AudioBlockAlignZero", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put16(f.field("audio.strf") + 8 + 12, 0); }, Expect::opens,
     [](const AviFile& file, const AviFixture& fx) {
       // 2 channels × 16 bits / 8 = 4 bytes.
       EXPECT_EQ(file.audio_block(), 4u);  // channels × bits / 8
       // Byte 12 is the low byte of the block align, so the repaired value must also appear in the
       // format handed out, not just in audio_block().
       EXPECT_EQ(file.audio_format()[12], std::byte{4});
       EXPECT_EQ(read_all_audio(file, {77}), fx.audio);
     }},
    {"PcmSampleSizeZero", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put32(f.field("audio.strh") + 8 + 44, 0); }, Expect::opens,
     [](const AviFile& file, const AviFixture& fx) {
       // A sample size of 0 in strh otherwise marks audio with variable-size packets, so the
       // format tag has to overrule it for PCM.
       EXPECT_FALSE(file.flags() & kAviVbrAudio);  // PCM samples have a fixed size
       EXPECT_EQ(file.audio_block(), 4u);
       EXPECT_EQ(read_all_audio(file, {50}), fx.audio);
     }},
    {"AudioChannelsZero", AviIndexKind::idx1_relative, [](AviFixture& f) { f.put16(f.field("audio.strf") + 8 + 2, 0); },
     Expect::video_only},
    {"AudioExtraSizeLies", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put16(f.field("audio.strf") + 8 + 16, 5000); }, Expect::opens,
     [](const AviFile& file, const AviFixture&) {
       // The header claims 5000 extra bytes that the chunk does not hold. The format is cut to its
       // 18 fixed bytes and the extra size set to 0, so that whoever reads the format next does
       // not run past its end.
       ASSERT_EQ(file.audio_format().size(), 18u);
       EXPECT_EQ(file.audio_format()[16], std::byte{0});
       EXPECT_EQ(file.audio_format()[17], std::byte{0});
     }},
    {"NoMovi", AviIndexKind::idx1_relative, [](AviFixture& f) { f.bytes.replace(f.field("movi") + 8, 4, "MOVI"); },
     Expect::refused},
    {"Idx1SizeHuge", AviIndexKind::idx1_relative, [](AviFixture& f) { f.put32(f.field("idx1.size"), 0xFFFFFFF0); },
     Expect::opens, all_frames_intact},
    {"Idx1SizeZero", AviIndexKind::idx1_relative, [](AviFixture& f) { f.put32(f.field("idx1.size"), 0); },
     Expect::opens, all_frames_intact},
    {"Idx1EntryPastEnd", AviIndexKind::idx1_relative,
     [](AviFixture& f) { f.put32(idx1_entry_of_frame(f, 3) + 8, 0x7FFFFFF0); }, Expect::opens,
     [](const AviFile& file, const AviFixture& fx) {
       // The damaged entry keeps its place: frame 3 reads as empty, and frame 4 is not moved into
       // its number.
       ASSERT_EQ(file.frame_count(), static_cast<std::int64_t>(fx.frames.size()));
       EXPECT_EQ(read_frame(file, 3), "");
       EXPECT_EQ(read_frame(file, 4), fx.frames[4]);
     }},
    {"Idx1EntrySizeHuge", AviIndexKind::idx1_absolute,
     [](AviFixture& f) { f.put32(idx1_entry_of_frame(f, 2) + 12, 0xFFFFFFFF); }, Expect::opens,
     [](const AviFile& file, const AviFixture& fx) {
       // The size reaches past the end of the file. The frame must read as empty rather than as
       // the rest of the file, and its neighbour must be untouched.
       EXPECT_EQ(read_frame(file, 2), "");
       EXPECT_EQ(read_frame(file, 1), fx.frames[1]);
     }},
    {"SuperIndexCountHuge", AviIndexKind::open_dml,
     [](AviFixture& f) { f.put32(f.field("video.indx") + 8 + 4, 0xFFFFFFFF); }, Expect::opens, all_frames_intact},
    {"SuperIndexPointsAtItself", AviIndexKind::open_dml,
     [](AviFixture& f) {
       // The first entry now leads back to the super index instead of a standard index. Following
       // it must come to an end. This writes the low half of the 8-byte offset, which is enough
       // for a small file.
       f.put32(f.field("video.indx") + 8 + 24, static_cast<std::uint32_t>(f.field("video.indx")));
     },
     Expect::opens},
    {"SuperIndexRepeatsOneEntry", AviIndexKind::open_dml,
     [](AviFixture& f) {
       // Entries are 16 bytes, so the first one is copied over the second and third. With 12
       // frames in 3 segments of 4, counting the same index three times would give 12 frames; the
       // expected 4 shows that a repeated entry counts once.
       const std::size_t e = f.field("video.indx") + 8 + 24;
       f.bytes.replace(e + 16, 16, f.bytes.substr(e, 16));
       f.bytes.replace(e + 32, 16, f.bytes.substr(e, 16));
     },
     Expect::opens,
     [](const AviFile& file, const AviFixture&) { EXPECT_EQ(file.frame_count(), 4); }},
    {"SuperIndexPastEnd", AviIndexKind::open_dml,
     [](AviFixture& f) { f.put32(f.field("video.indx") + 8 + 24 + 4, 0x7FFFFFFF); }, Expect::opens},
    {"StandardIndexCountHuge", AviIndexKind::open_dml,
     [](AviFixture& f) { f.put32(f.field("ix00.0") + 8 + 4, 0xFFFFFFFF); }, Expect::opens, all_frames_intact},
    {"StandardIndexBaseHuge", AviIndexKind::open_dml,
     [](AviFixture& f) { f.put32(f.field("ix00.0") + 8 + 16, 0xFFFFFFFF); }, Expect::opens,
     [](const AviFile& file, const AviFixture& fx) {
       // The write hits the high half of the 8-byte base offset, so the frames of the first
       // segment lie far past the end. They keep their numbers, and later segments, which have
       // their own base, still read correctly.
       ASSERT_EQ(file.frame_count(), static_cast<std::int64_t>(fx.frames.size()));
       EXPECT_EQ(read_frame(file, 0), "");  // the first segment's frames point past the end
       EXPECT_EQ(read_frame(file, file.frame_count() - 1), fx.frames.back());
     }},
    {"StandardIndexNoEntrySize", AviIndexKind::open_dml,
     [](AviFixture& f) { f.put16(f.field("ix00.0") + 8, 0); }, Expect::opens},
    {"StandardIndexSizeTiny", AviIndexKind::open_dml,
     [](AviFixture& f) { f.put32(f.field("ix00.0") + 4, 3); }, Expect::opens},
};

void PrintTo(const MutationCase& c, std::ostream* os) { *os << c.name; }

class AviMutated : public ::testing::TestWithParam<MutationCase> {};

TEST_P(AviMutated, IsRefusedOrReadsSafely) {
  const MutationCase& c = GetParam();
  AviSpec spec;
  spec.index = c.kind;
  // Several checks in the table depend on this spec and the builder's defaults: 4 frames per
  // OpenDML segment, 25 frames per second and 4-byte audio blocks.
  spec.frames = 12;
  AviFixture fx = build_avi(spec);
  // The mutations change fx.bytes and leave fx.frames and fx.audio alone, so these still hold the
  // true content afterwards.
  c.mutate(fx);
  std::string error;
  const auto file = open_bytes(fx.bytes, &error);
  if (c.expect == Expect::refused) {
    EXPECT_FALSE(file);
    EXPECT_FALSE(error.empty());
    return;
  }
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->has_video(), c.expect != Expect::audio_only);
  EXPECT_EQ(file->has_audio(), c.expect != Expect::video_only);
  // Frames may be renumbered when part of an index is lost, so each one is looked up among all
  // true frames instead of by its number.
  expect_true_or_missing(*file, fx, Damage::headers, c.name);
  if (c.check) c.check(*file, fx);
}

INSTANTIATE_TEST_SUITE_P(Cases, AviMutated, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return std::string(info.param.name); });

std::string le32s(std::uint32_t v) {
  std::string s(4, '\0');
  // Lowest byte first: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A valid header list followed by a movi of the given content, without idx1.
std::string avi_with_movi(const std::string& movi_content) {
  AviSpec spec;
  spec.index = AviIndexKind::none;
  spec.frames = 1;
  AviFixture fx = build_avi(spec);
  const std::size_t movi = fx.field("movi");
  // Everything before movi is kept from a real one-frame file. The new list size counts the 4
  // bytes of "movi" plus the content, but not the 8 bytes of the list header.
  std::string out = fx.bytes.substr(0, movi) + "LIST" + le32s(static_cast<std::uint32_t>(movi_content.size() + 4)) +
                    "movi" + movi_content;
  fx.bytes = out;
  // The RIFF size at offset 4 must cover the new content, so it is set to the total minus the
  // 8-byte RIFF header.
  fx.put32(4, static_cast<std::uint32_t>(out.size() - 8));
  return fx.bytes;
}

TEST(AviHostileStructure, DeepNestingManyTinyChunksAndBadHeadersEndQuickly) {
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
  };
  std::string nested;
  // Every round wraps the previous text in another 12-byte list header, giving 240000 bytes nested
  // 20000 deep. A parser that calls itself for each level without a limit could run out of stack
  // here.
  for (int i = 0; i < 20000; ++i) nested = "LIST" + le32s(static_cast<std::uint32_t>(nested.size() + 4)) + "rec " + nested;
  std::string tiny;
  // 200000 chunks of 8 bytes with no data make 1.6 MB in which every chunk is a step of the scan.
  for (int i = 0; i < 200000; ++i) tiny += "00dc" + le32s(0);
  // The hdrl size is 4 bytes for its type plus 12 for each empty strl list, 1200004 in total.
  std::string many_strl = "RIFF" + le32s(0) + "AVI " + "LIST" + le32s(4 + 12 * 100000) + "hdrl";
  for (int i = 0; i < 100000; ++i) many_strl += "LIST" + le32s(4) + "strl";
  const Case cases[] = {
      {"Empty", "", false},
      {"Garbage", std::string(5000, '\x5A'), false},
      {"RiffHeaderOnly", "RIFF" + le32s(4) + "AVI ", false},
      {"ShortRiff", "RIFF" + le32s(100), false},
      {"NestedRecLists", avi_with_movi(nested), true},
      {"ManyEmptyChunks", avi_with_movi(tiny), true},
      {"ManyEmptyStreamLists", many_strl, false},
      {"ChunkSizeMax", avi_with_movi("00dc" + le32s(0xFFFFFFFF) + "abcd"), true},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const auto file = open_bytes(c.bytes, &error);
    EXPECT_EQ(file.has_value(), c.opens) << c.name << ": " << error;
    if (!file) {
      EXPECT_FALSE(error.empty()) << c.name;
    } else {
      // The results are not compared here; reading everything makes sure that the time limit below
      // covers the reads as well as opening.
      for (std::int64_t i = 0; i < file->frame_count(); ++i) (void)read_frame(*file, i, 64);
      (void)read_all_audio(*file, {1000});
    }
    // The bound is generous for work that grows with the file size, but catches a loop that hangs
    // or walks the chunks again for each chunk.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
  // Every empty chunk counts as a dropped frame; the frames end before a truncated one.
  const std::string empties_bytes = avi_with_movi(tiny);
  const auto empties = open_bytes(empties_bytes);
  ASSERT_TRUE(empties);
  // The headers come from a file with one frame, so this count can only come from scanning movi.
  EXPECT_EQ(empties->frame_count(), 200000);
  EXPECT_EQ(read_frame(*empties, 123), "");
  const std::string cut_bytes = avi_with_movi("00dc" + le32s(0xFFFFFFFF) + "abcd");
  const auto cut = open_bytes(cut_bytes);
  ASSERT_TRUE(cut);
  // The chunk claims almost 4 GB but 4 bytes follow, so it is not counted as a frame. Frame 0 is
  // then both the cut frame and past the end, and reading it gives nothing.
  EXPECT_EQ(cut->frame_count(), 0);
  EXPECT_EQ(cut->cut_frame(), 0);
  EXPECT_EQ(read_frame(*cut, 0), "");
}

TEST(AviHostileStructure, AnUnreadableFileIsRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(AviFile::open("/nonexistent/folder/clip.avi", &error));
  EXPECT_FALSE(error.empty());
  // On Linux a directory can be opened for reading and fails later, so checking the open call
  // alone would not refuse it.
  EXPECT_FALSE(AviFile::open("/tmp", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zenfir::test

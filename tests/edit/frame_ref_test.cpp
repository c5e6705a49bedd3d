/*
 * Checks the packing of a source file index and a frame number into one 32-bit reference. Decoding
 * acts as if it added 256, took the top byte as the file and the low 24 bits minus 256 as the
 * frame, so frames down to -256 stay with their own file. A table covers the boundaries between
 * files, and a round trip repeats the edge frames for every file.
 */
#include "edit/frame_ref.h"

#include <gtest/gtest.h>

namespace zenfir {
namespace {

struct RefCase {
  uint32_t ref;
  std::optional<SourceFrame> decoded;
};

TEST(FrameRef, DecodesWithBiasAndChecksFileIndex) {
  // encode_frame_ref(1, -257) is 0xFFFEFF; adding 256 gives 0xFFFFFF, hence file 0 and frame
  // 0xFFFFFF - 256. For (0, -257) the sum is 0xFFFFFFFF, whose top byte 255 names no file.
  const RefCase cases[] = {
      {0, SourceFrame{0, 0}},
      {16777216, SourceFrame{1, 0}},                    // file 1, frame 0
      {16777215, SourceFrame{1, -1}},                   // one earlier: still file 1
      {encode_frame_ref(1, -256), SourceFrame{1, -256}},
      {encode_frame_ref(1, -257), SourceFrame{0, 0xFFFFFF - 256}},  // spills into file 0
      {encode_frame_ref(0, -1), SourceFrame{0, -1}},
      {encode_frame_ref(0, -256), SourceFrame{0, -256}},
      {encode_frame_ref(0, -257), std::nullopt},        // before file 0: no file
      {0xFFFFFFFFu, SourceFrame{0, -1}},
      {encode_frame_ref(2, 0xFFFFFF - 256), SourceFrame{2, 0xFFFFFF - 256}},
      {encode_frame_ref(2, 0xFFFFFF - 255), SourceFrame{3, -256}},
      {encode_frame_ref(63, 0), SourceFrame{63, 0}},
      {encode_frame_ref(63, 0xFFFFFF - 256), SourceFrame{63, 0xFFFFFF - 256}},
      {encode_frame_ref(63, 0xFFFFFF - 255), std::nullopt},  // would be file 64
      {encode_frame_ref(64, 0), std::nullopt},
      {encode_frame_ref(64, -256), std::nullopt},
      {encode_frame_ref(64, -257), SourceFrame{63, 0xFFFFFF - 256}},
      {encode_frame_ref(200, 5), std::nullopt},
      {encode_frame_ref(-1, 0), std::nullopt},
      {0x80000000u, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ref " << c.ref);
    EXPECT_EQ(decode_frame_ref(c.ref), c.decoded);
  }
  EXPECT_EQ(encode_frame_ref(1, 0), 16777216u);
}

TEST(FrameRef, RoundTripsEveryReferableFrameEdgeOfEveryFile) {
  for (int file = 0; file < kMaxSourceFiles; ++file) {
    for (int frame : {kFirstReferableFrame, -1, 0, 1, 8388606, kLastReferableFrame}) {
      const auto decoded = decode_frame_ref(encode_frame_ref(file, frame));
      ASSERT_TRUE(decoded.has_value()) << file << " " << frame;
      // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
      EXPECT_EQ(*decoded, (SourceFrame{file, frame}));
    }
  }
}

}  // namespace
}  // namespace zenfir

/*
 * Checks the exact text of the window title built from a TitleFacts record. Each view_title test
 * starts from hundred_frames, changes the few facts it is about and compares or measures the whole
 * line. The time and deinterlace parts are also checked alone; each brings its own leading spaces
 * and is empty when there is nothing to show.
 */
#include <gtest/gtest.h>

#include "edit/frame_flags.h"
#include "ui/view_title.h"

namespace zenfir {
namespace {

// Leaves current_frame and base at their defaults, which give [1/100].
TitleFacts hundred_frames() {
  TitleFacts f;
  f.file_name = "clip.avi";
  f.width = 640;
  f.height = 480;
  f.frame_count = 100;
  f.profile_name = "デフォルト";
  return f;
}

TEST(ViewTitle, FramePartFromZeroAndFromOne) {
  TitleFacts f = hundred_frames();
  // The base is added to both numbers: frame 0 of 100 reads 0/99 here and 1/100 with base 1.
  f.base = 0;
  EXPECT_EQ(view_title(f), "clip.avi (640,480)  [0/99]  デフォルト");
  f.base = 1;
  EXPECT_EQ(view_title(f), "clip.avi (640,480)  [1/100]  デフォルト");
}

TEST(ViewTitle, TimeIn64BitsAndNoTimeWithoutARate) {
  EXPECT_EQ(time_piece(0, 30000, 1001), " [00:00:00.00]");
  EXPECT_EQ(time_piece(1799, 30, 1), " [00:00:59.96]");
  EXPECT_EQ(time_piece(107892, 30000, 1001), " [00:59:59.99]");  // truncated, not rounded
  // frame × scale × 100 overflows 32 bits here.
  EXPECT_EQ(time_piece(8388606, 1, 10000), " [23301683:20:00.00]");
  // A rate of 0 gives no text instead of a division by zero.
  EXPECT_EQ(time_piece(50, 0, 1), "");
  TitleFacts f = hundred_frames();
  f.show_time = true;
  f.rate = 0;
  f.current_frame = 10;
  EXPECT_EQ(view_title(f), "clip.avi (640,480)  [11/100]  デフォルト");
}

TEST(ViewTitle, DeinterlacePieces) {
  struct Case {
    int method;
    const char* name;
    int mode;
    bool analysed;
    int order;
    const char* piece;
  };
  // The mode adds a letter after the name, or stands alone when there is no method. Once the
  // analysis is done, method 4 shows a digit instead: with order 1, mode 0 gives 1 and mode 1
  // gives 0.
  const Case cases[] = {
      {0, "", 0, false, 0, ""},           {0, "", 3, false, 0, "  E"},
      {1, "奇数", 0, false, 0, "  奇数"}, {2, "偶数", 5, false, 0, "  偶数:A"},
      {4, "自動24fps", 4, false, 0, "  自動24fps:M"}, {4, "自動24fps", 0, true, 1, "  自動24fps:1"},
      {4, "自動24fps", 1, true, 1, "  自動24fps:0"},  {4, "自動24fps", 0, false, 0, "  自動24fps"},
      {7, "外部", 1, false, 0, "  外部:R"}, {7, "外部", 2, false, 0, "  外部:O"},
      {7, "外部", 0, false, 0, "  外部"},
  };
  for (const Case& c : cases) {
    TitleFacts f = hundred_frames();
    f.method = c.method;
    f.method_name = c.name;
    f.frame_mode = c.mode;
    f.analysis_done = c.analysed;
    f.field_order = c.order;
    EXPECT_EQ(deinterlace_piece(f), c.piece) << c.method << " " << c.mode;
  }
}

TEST(ViewTitle, MarksProfileSourceAndFlags) {
  TitleFacts f = hundred_frames();
  f.mark_source_keyframe = true;
  f.profile_index = 2;
  f.profile_name = "夜景";
  f.file_index = 3;
  f.source_fourcc = 0x34363248;  // "H264"
  f.pasted_image = true;
  // The 0xF0 bits have no mark of their own and must leave no trace in the title.
  f.flags = FRAME_KEYFRAME | FRAME_COPY | 0xF0;
  EXPECT_EQ(view_title(f), "clip.avi (640,480)  [1/100]*  夜景[2]  H264[3]  [clip][key][copy]");
  f = hundred_frames();
  f.mark_recompress = true;
  f.flags = FRAME_MARK | FRAME_DECIMATE_FIRST;
  EXPECT_EQ(view_title(f), "clip.avi (640,480)  [1/100]!  デフォルト  [mark][del]");
}

TEST(ViewTitle, NeverLongerThanItsBuffer) {
  TitleFacts f = hundred_frames();
  f.file_name = std::string(2000, 'a');
  EXPECT_LE(view_title(f).size(), 1023u);
}

}  // namespace
}  // namespace zenfir

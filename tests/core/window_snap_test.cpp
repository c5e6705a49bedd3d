#include "core/window_snap.h"

#include <gtest/gtest.h>

namespace zenfir {
namespace {

// A 100x100 window at (x, y).
SnapRect box(int x, int y, int w = 100, int h = 100) { return {x, y, x + w, y + h}; }

TEST(WindowsTouch, EdgesOnEdgesWhileOverlappingAlongTheOtherAxis) {
  const SnapRect main = box(0, 0);
  struct Case {
    SnapRect other;
    bool touch;
    const char* why;
  };
  const Case cases[] = {
      {box(100, 20), true, "right edge on left edge, overlapping vertically"},
      {box(-100, 50), true, "left edge on right edge"},
      {box(20, 100), true, "below, top on bottom"},
      {box(0, 100), true, "below, aligned"},
      {box(101, 20), false, "one pixel gap between the vertical edges"},
      {box(100, 101), true, "corner meets within one pixel vertically"},
      {box(100, 102), false, "two pixels apart vertically"},
      {box(50, 50), false, "overlapping but no edge shared"},
      {box(0, 50), true, "overlapping with the left edges equal"},
      {box(300, 0), false, "tops equal but far apart horizontally"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_touch(main, c.other), c.touch) << c.why;
    EXPECT_EQ(windows_touch(c.other, main), c.touch) << c.why << " (swapped)";
  }
}

TEST(SnapRect, NinePixelsSnapsTenDoesNot) {
  const SnapRect other = box(0, 0);
  // Left edge 9 pixels right of the other's right edge, overlapping vertically.
  SnapResult near = snap_rect(box(109, 50), {}, std::span(&other, 1));
  EXPECT_EQ(near.rect.left, 100);
  EXPECT_EQ(near.offset, (SnapOffset{-9, 0}));

  SnapResult far = snap_rect(box(110, 50), {}, std::span(&other, 1));
  EXPECT_EQ(far.rect, box(110, 50));
  EXPECT_EQ(far.offset, (SnapOffset{}));

  // The mirror side: right edge 9 pixels left of the other's left edge.
  SnapResult left = snap_rect(box(-109, 50), {}, std::span(&other, 1));
  EXPECT_EQ(left.rect.right, 0);
}

TEST(SnapRect, BothAxesSnapIndependently) {
  const SnapRect other = box(0, 0);
  // Diagonally off the corner: 5 right of the right edge, 7 below the top.
  SnapResult r = snap_rect(box(105, 7), {}, std::span(&other, 1));
  EXPECT_EQ(r.rect, box(100, 0));
  EXPECT_EQ(r.offset, (SnapOffset{-5, -7}));
}

TEST(SnapRect, NoOverlapWithToleranceNoCandidates) {
  const SnapRect other = box(0, 0);
  // 5 pixels right of the edge, but 20 pixels below the other window: no vertical overlap
  // within the tolerance, so the horizontal edge does not pull; the vertical edges are
  // 20 apart, too far as well.
  SnapResult r = snap_rect(box(105, 120), {}, std::span(&other, 1));
  EXPECT_EQ(r.rect, box(105, 120));
}

TEST(SnapRect, SmallestDistanceWinsAndTiesKeepTheFirstFound) {
  // 6 right of target 0's right edge and 3 right of a target whose right edge is at 103.
  const std::vector<SnapRect> two = {box(0, 0), box(3, 0)};
  EXPECT_EQ(snap_rect(box(106, 20), {}, two).rect.left, 103);

  // Equal distances: -4 to target 0 (right edge 100) and +4 to target 1 (right edge 108);
  // the first target in collection order wins.
  const std::vector<SnapRect> tie = {box(0, 0), box(8, 0)};
  EXPECT_EQ(snap_rect(box(104, 20), {}, tie).rect.left, 100);
  const std::vector<SnapRect> tie_swapped = {box(8, 0), box(0, 0)};
  EXPECT_EQ(snap_rect(box(104, 20), {}, tie_swapped).rect.left, 108);

}

TEST(SnapRect, PreviousOffsetIsTakenBackFirst) {
  const SnapRect other = box(0, 0);
  // Last step moved the window 9 to the left; the new proposal still contains that move.
  // Taken back, the window is at 119: 19 away, too far, so it is released.
  SnapResult r = snap_rect(box(110, 50), SnapOffset{-9, 0}, std::span(&other, 1));
  EXPECT_EQ(r.rect, box(119, 50));
  EXPECT_EQ(r.offset, (SnapOffset{}));
}

TEST(AttachedMoves, WindowsFollowTheEdgeTheyHangOn) {
  const SnapRect main = box(0, 0, 200, 100);
  const std::vector<SnapRect> windows = {
      main,
      box(200, 0, 50, 40),    // 1: right of main, aligned with its top
      box(200, 60, 50, 40),   // 2: right of main, aligned with its bottom
      box(0, 100, 80, 30),    // 3: below main, left aligned
      box(250, 0, 50, 40),    // 4: right of window 1 (follows it)
      box(500, 500, 50, 50),  // 5: unrelated
  };
  // The main window grows by 10 to the right and 20 downwards (left and top stay).
  const SnapRect grown = {0, 0, 210, 120};
  const auto moves = attached_moves(windows, 0, main, grown);
  auto offset_of = [&](std::size_t index) -> std::optional<SnapOffset> {
    for (const AttachedMove& m : moves) {
      if (m.index == index) return m.offset;
    }
    return std::nullopt;
  };
  EXPECT_EQ(offset_of(1), (SnapOffset{10, 0}));   // right edge moved, top did not
  EXPECT_EQ(offset_of(2), (SnapOffset{10, 20}));  // nearer to the bottom edge
  EXPECT_EQ(offset_of(3), (SnapOffset{0, 20}));   // bottom edge moved, left did not
  EXPECT_EQ(offset_of(4), (SnapOffset{10, 0}));   // same offset as the window it hangs on
  EXPECT_FALSE(offset_of(5));
  EXPECT_FALSE(offset_of(0));
  EXPECT_EQ(moves.size(), 4u);  // each window once
}

TEST(WindowSnapSession, DraggingTheMainWindowIgnoresItsAttachedWindows) {
  // Main window with a window attached to its right; a free window further right.
  std::vector<SnapRect> windows = {box(0, 0), box(100, 0), box(400, 0)};
  const SnapRect work_area = {0, 0, 1920, 1080};
  WindowSnapSession session(windows, 0, 0, work_area);
  // Propose main at x=95: the attached window's left edge (100) would be 5 away, but it
  // does not count; the work area's left edge is 95 away: nothing snaps.
  EXPECT_EQ(session.snap(box(95, 300)), box(95, 300));

  // Main moves 50 right: the attached window follows, the free one stays.
  const auto moves = session.main_moved(box(50, 0));
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].index, 1u);
  EXPECT_EQ(session.windows()[1], box(150, 0));
  EXPECT_EQ(session.windows()[2], box(400, 0));
}

TEST(WindowSnapSession, WorkAreaTakesThePlaceOfTheMovingWindow) {
  std::vector<SnapRect> windows = {box(0, 0), box(500, 500)};
  WindowSnapSession session(windows, 1, 0, {0, 0, 1920, 1080});
  // 4 pixels from the work area's bottom edge and far from the main window.
  EXPECT_EQ(session.snap(box(700, 976)), box(700, 980));
}

}  // namespace
}  // namespace zenfir

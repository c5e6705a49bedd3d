/*
 * Works out which windows follow the main window and where a dragged window comes to rest.
 * attached_moves spreads outward from the main window through touching rectangles, while snap_rect
 * picks the smallest edge-to-edge shift for each axis on its own. WindowSnapSession keeps what
 * must last between calls: the remembered rectangles, updated by main_moved, and the last snap
 * offset, updated by snap.
 */
#include "core/window_snap.h"

#include <cstdlib>
#include <deque>

namespace zenfir {

namespace {

bool spans_meet(int a_begin, int a_end, int b_begin, int b_end, int slack) {
  return a_begin <= b_end + slack && b_begin <= a_end + slack;
}

bool edges_meet(int a_begin, int a_end, int b_begin, int b_end) {
  return a_begin == b_begin || a_begin == b_end || a_end == b_begin || a_end == b_end;
}

// Displacement along one axis of the main window edge the window is attached
// to: the edge one of the window's edges lies on, else the nearer parallel edge.
int edge_displacement(int w_begin, int w_end, int old_begin, int old_end, int new_begin, int new_end) {
  // The edges shift separately so that resizing works: when the main window grows from 0..100 to
  // 0..120, a window at 100..150 moves by 20 and one at 0..50 stays. A window at exactly 0..100
  // follows the end edge, which is tested first.
  const int begin_shift = new_begin - old_begin;
  const int end_shift = new_end - old_end;
  if (w_begin == old_end || w_end == old_end) return end_shift;
  if (w_begin == old_begin || w_end == old_begin) return begin_shift;
  return std::abs(w_begin - old_begin) <= std::abs(w_end - old_end) ? begin_shift : end_shift;
}

// Picks the candidate with the smallest magnitude below the tolerance; the
// first one found wins a tie.
void consider(std::optional<int>& best, int candidate) {
  if (std::abs(candidate) >= kSnapTolerance) return;
  if (!best || std::abs(candidate) < std::abs(*best)) best = candidate;
}

}  // namespace

bool windows_touch(const SnapRect& a, const SnapRect& b) {
  // The slack covers the overlap only: a window starting at 101 beside one ending at 100 touches
  // it if their tops are equal, but not by its left edge.
  const bool x_meet = spans_meet(a.left, a.right, b.left, b.right, 1);
  const bool y_meet = spans_meet(a.top, a.bottom, b.top, b.bottom, 1);
  return (x_meet && edges_meet(a.top, a.bottom, b.top, b.bottom)) ||
         (y_meet && edges_meet(a.left, a.right, b.left, b.right));
}

std::vector<AttachedMove> attached_moves(std::span<const SnapRect> windows, std::size_t main_index,
                                         const SnapRect& old_main, const SnapRect& new_main) {
  std::vector<AttachedMove> moves;
  std::vector<bool> moved(windows.size(), false);
  if (main_index < windows.size()) moved[main_index] = true;

  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (moved[i] || !windows_touch(windows[i], old_main)) continue;
    const SnapRect& w = windows[i];
    SnapOffset offset{
        edge_displacement(w.left, w.right, old_main.left, old_main.right, new_main.left, new_main.right),
        edge_displacement(w.top, w.bottom, old_main.top, old_main.bottom, new_main.top, new_main.bottom)};
    moved[i] = true;
    moves.push_back({i, offset});
  }
  // Windows hanging on moved windows follow with the same offset.
  for (std::size_t m = 0; m < moves.size(); ++m) {
    // The list doubles as a work queue that grows here, so the carrier is copied: push_back may
    // reallocate and leave a reference dangling. The first carrier to reach a window decides its
    // offset.
    const AttachedMove carrier = moves[m];
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (moved[i] || !windows_touch(windows[i], windows[carrier.index])) continue;
      moved[i] = true;
      moves.push_back({i, carrier.offset});
    }
  }
  return moves;
}

std::vector<std::size_t> attached_windows(std::span<const SnapRect> windows, std::size_t main_index,
                                          const SnapRect& main_rect) {
  std::vector<std::size_t> result;
  for (const AttachedMove& move : attached_moves(windows, main_index, main_rect, main_rect)) {
    result.push_back(move.index);
  }
  return result;
}

SnapResult snap_rect(const SnapRect& proposed, const SnapOffset& previous, std::span<const SnapRect> targets) {
  // Takes back the last pull so that small steps add up. With a target edge at 0, a left edge at 6
  // snaps by -6; a next proposal of 5 becomes 11 here, which is out of tolerance, and the window
  // comes free.
  const SnapRect r = proposed.moved(-previous.dx, -previous.dy);
  std::optional<int> dx;
  std::optional<int> dy;
  for (const SnapRect& t : targets) {
    // Targets far away sideways must not pull vertically, so the horizontal spans have to come
    // within the tolerance first.
    if (t.left < r.right + kSnapTolerance && r.left < t.right + kSnapTolerance) {
      consider(dy, t.top - r.bottom);
      consider(dy, t.bottom - r.top);
      consider(dy, t.top - r.top);
      consider(dy, t.bottom - r.bottom);
    }
    if (t.top < r.bottom + kSnapTolerance && r.top < t.bottom + kSnapTolerance) {
      consider(dx, t.left - r.right);
      consider(dx, t.right - r.left);
      consider(dx, t.left - r.left);
      consider(dx, t.right - r.right);
    }
  }
  const SnapOffset offset{dx.value_or(0), dy.value_or(0)};
  return {r.moved(offset.dx, offset.dy), offset};
}

WindowSnapSession::WindowSnapSession(std::vector<SnapRect> windows, std::size_t moving, std::size_t main_index,
                                     const SnapRect& work_area)
    : windows_(std::move(windows)), moving_(moving), main_(main_index), work_area_(work_area) {
  if (windows_.size() > kMaxSnapWindows) windows_.resize(kMaxSnapWindows);
  // Checked after the cut to kMaxSnapWindows, because an index may point at a dropped window.
  if (moving_ >= windows_.size()) moving_ = kNoWindow;
  if (main_ >= windows_.size()) main_ = kNoWindow;
}

std::vector<AttachedMove> WindowSnapSession::main_moved(const SnapRect& new_main) {
  if (main_ == kNoWindow) return {};
  // Must run before the main rectangle is overwritten, since attachment is judged against its old
  // position.
  std::vector<AttachedMove> moves = attached_moves(windows_, main_, windows_[main_], new_main);
  windows_[main_] = new_main;
  for (const AttachedMove& move : moves) {
    windows_[move.index] = windows_[move.index].moved(move.offset.dx, move.offset.dy);
  }
  return moves;
}

SnapRect WindowSnapSession::snap(const SnapRect& proposed) {
  std::vector<bool> excluded(windows_.size(), false);
  // Windows attached to a dragged main window travel with it, so as targets they would hold it in
  // place.
  if (moving_ != kNoWindow && moving_ == main_) {
    for (std::size_t i : attached_windows(windows_, main_, windows_[main_])) excluded[i] = true;
  }
  std::vector<SnapRect> targets;
  targets.reserve(windows_.size() + 1);
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    if (i == moving_) {
      // The work area takes the moving window's place in the order, which matters because the
      // earlier target wins a tie.
      targets.push_back(work_area_);
    } else if (!excluded[i]) {
      targets.push_back(windows_[i]);
    }
  }
  if (moving_ == kNoWindow) targets.push_back(work_area_);
  const SnapResult result = snap_rect(proposed, previous_, targets);
  previous_ = result.offset;
  return result.rect;
}

}  // namespace zenfir

#pragma once

// Window snapping as pure geometry: the user-interface layer collects the
// program's windows, feeds their rectangles in and moves the windows by the
// offsets that come back.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace zenfir {

// Screen rectangle; right and bottom are one past the last pixel.
struct SnapRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  SnapRect moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const SnapRect&) const = default;
};

struct SnapOffset {
  int dx = 0;
  int dy = 0;
  bool operator==(const SnapOffset&) const = default;
};

// Distance below which an edge is pulled onto another.
inline constexpr int kSnapTolerance = 10;
// At most this many windows take part in one move.
inline constexpr std::size_t kMaxSnapWindows = 256;

// Overlapping or meeting within 1 pixel along one axis while an edge of one
// lies exactly on an edge of the other along the other axis.
bool windows_touch(const SnapRect& a, const SnapRect& b);

// A window that follows the main window, with the offset it is moved by.
struct AttachedMove {
  std::size_t index = 0;  // into the window list
  SnapOffset offset;
};

// The windows that move with the main window when it goes from `old_main` to
// `new_main`: those touching its old rectangle move by the displacement of the
// edge they are attached to, and every window touching a moved one follows by
// the same offset (each window once). `main_index` is skipped (npos: none).
std::vector<AttachedMove> attached_moves(std::span<const SnapRect> windows, std::size_t main_index,
                                         const SnapRect& old_main, const SnapRect& new_main);

// Indexes of the windows attached to the main window (directly or through others).
std::vector<std::size_t> attached_windows(std::span<const SnapRect> windows, std::size_t main_index,
                                          const SnapRect& main_rect);

// One proposed position of a dragged window, snapped to the targets.
struct SnapResult {
  SnapRect rect;      // the position to use
  SnapOffset offset;  // the offset applied; hand it back as `previous` next time
};
SnapResult snap_rect(const SnapRect& proposed, const SnapOffset& previous, std::span<const SnapRect> targets);

// The state of one move or size operation of a window.
class WindowSnapSession {
 public:
  // `windows` in enumeration order (at most kMaxSnapWindows are kept); `moving`
  // indexes the window being moved, `main_index` the main window (npos if
  // absent); `work_area` stands in for the moving window among the targets.
  WindowSnapSession(std::vector<SnapRect> windows, std::size_t moving, std::size_t main_index,
                    const SnapRect& work_area);

  // The main window now lies at `new_main`: the windows to move with it.
  // The remembered rectangles are updated.
  std::vector<AttachedMove> main_moved(const SnapRect& new_main);

  // A proposed position of the moving window while it is dragged.
  SnapRect snap(const SnapRect& proposed);

  std::span<const SnapRect> windows() const { return windows_; }

 private:
  std::vector<SnapRect> windows_;
  std::size_t moving_;
  std::size_t main_;
  SnapRect work_area_;
  SnapOffset previous_;
};

inline constexpr std::size_t kNoWindow = static_cast<std::size_t>(-1);

}  // namespace zenfir

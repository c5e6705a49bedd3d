/*
 * Snaps windows while the user drags them. begin takes a snapshot of the visible windows, moved
 * adjusts each proposed frame against it, and end drops it. windows_ holds the handles in the same
 * order as the session's rectangles, so one index serves both.
 */
#include "ui/window_snap_binding.h"

#include "core/system_settings.h"

namespace zenfir {

namespace {

SnapRect to_snap(const gui::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
gui::Rect to_gui(const SnapRect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

void WindowSnapBinding::install() {
  gui::MoveSizeHooks hooks;
  // The hooks keep this pointer, so the binding must outlive their use.
  hooks.begin = [this](gui::Window& w, bool sizing) { begin(w, sizing); };
  hooks.moved = [this](gui::Window& w, const gui::Rect& frame, bool sizing) { return moved(w, frame, sizing); };
  hooks.end = [this](gui::Window& w) { end(w); };
  gui::set_move_size_hooks(std::move(hooks));
}

void WindowSnapBinding::begin(gui::Window& window, bool /*sizing*/) {
  // Cleared before the setting is checked, so that with snapping off moved finds no session and
  // leaves the frame alone.
  session_.reset();
  windows_.clear();
  if (!system_settings().windowsnap) return;
  std::vector<SnapRect> rects;
  std::size_t moving = kNoWindow;
  std::size_t main = kNoWindow;
  for (gui::Window* w : gui::top_level_windows()) {
    if (!w->visible()) continue;
    if (rects.size() >= kMaxSnapWindows) break;
    if (w == &window) moving = rects.size();
    if (w == main_) main = rects.size();
    rects.push_back(to_snap(w->frame_rect()));
    windows_.push_back(w->handle());
  }
  // The moving window may be hidden or beyond the kMaxSnapWindows limit; then there is nothing to
  // snap.
  if (moving == kNoWindow) return;
  moving_ = &window;
  session_.emplace(std::move(rects), moving, main, to_snap(gui::work_area(window)));
}

std::optional<gui::Rect> WindowSnapBinding::moved(gui::Window& window, const gui::Rect& frame, bool sizing) {
  if (!session_ || &window != moving_) return std::nullopt;
  SnapRect result = to_snap(frame);
  if (!sizing) result = session_->snap(result);
  if (&window == main_) {
    // Also runs while sizing, with the unsnapped frame. Followers are looked up by handle, and one
    // that is no longer found is skipped.
    for (const AttachedMove& move : session_->main_moved(result)) {
      if (gui::Window* follower = gui::find_window(windows_[move.index])) {
        follower->set_frame_rect(to_gui(session_->windows()[move.index]));
      }
    }
  }
  if (result == to_snap(frame)) return std::nullopt;
  return to_gui(result);
}

void WindowSnapBinding::end(gui::Window& /*window*/) {
  session_.reset();
  windows_.clear();
  moving_ = nullptr;
}

}  // namespace zenfir

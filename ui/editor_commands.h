#pragma once

// The edit and view commands of the main window: moves, selection and its dialogs, the
// frame table edits with undo, the clipboard, the per-frame settings, zoom and the view
// flags, the frame slider, the wheel and the context menu.

#include <functional>
#include <optional>

#include "edit/frame_edits.h"
#include "edit/frame_moves.h"
#include "platform/gui/window.h"

namespace zenfir {

class Engine;
class MainView;

class EditorCommands {
 public:
  EditorCommands(Engine& engine, MainView& view, gui::Window& window);

  // True when the command is one of ours (done, or refused because no edit is open).
  bool handle_command(int command_id);
  // The slider moved (kWmHScroll from control 9000).
  void slider_moved(int position);
  // One wheel message: a positive delta goes back a frame.
  void wheel(int delta);
  // The context menu at a screen point; the chosen command is posted.
  void context_menu(gui::Point screen);
  // The menu's check, radio and grey states for the edit and the view.
  void update_menus();
  // A new edit was opened: nothing is copied any more.
  void edit_loaded() { copied_.reset(); }

  bool has_copied_picture() const { return copied_.has_value(); }
  // Where Shift and Ctrl are read (the keyboard state unless replaced).
  void set_key_state(std::function<bool(int virtual_key)> key_state) { key_state_ = std::move(key_state); }
  MoveContext move_context() const;

 private:
  EditSession* open_edit() const;
  bool handle_dialog_command(EditSession& edit, int id);
  bool handle_clipboard_command(EditSession& edit, int id);
  bool handle_frame_setting(EditSession& edit, int id);
  void after_change(EditChange change);
  void go_to(int frame);
  FrameEditContext edit_context();

  Engine& engine_;
  MainView& view_;
  gui::Window& window_;
  std::optional<CopiedPicture> copied_;
  std::function<bool(int)> key_state_ = gui::key_is_down;
};

}  // namespace zenfir

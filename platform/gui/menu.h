#pragma once

// Menus addressed by command id, built from menu resources.
//
// Item texts are shown literally: "&" is a character, not a mnemonic marker, and no item
// carries a keyboard shortcut, so that every key press reaches the program's own shortcut
// table.  Lookups by id search the whole tree, popups included, and take the first match
// in menu order.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/messages.h"

class QWidget;
class QMenu;
class QAction;

namespace zenfir {
struct MenuResource;
}

namespace zenfir::gui {

class Window;

class Menu {
 public:
  enum class Kind { bar, popup };

  // An empty menu.
  static std::unique_ptr<Menu> create(Kind kind);
  // A menu holding the resource's items and popups.
  static std::unique_ptr<Menu> from_resource(const MenuResource& resource, Kind kind);

  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  Kind kind() const { return kind_; }

  // Entries at the end.
  void append_item(int id, std::string_view text);
  void append_separator();
  Menu& append_popup(std::string_view text);

  // Entries placed directly before the item with before_id (found anywhere in the tree,
  // inserted into the popup that holds it).  false when there is no such item.
  bool insert_item_before(int before_id, int id, std::string_view text);
  bool insert_separator_before(int before_id);
  Menu* insert_popup_before(int before_id, std::string_view text);

  // Entries at a position of this menu (0 = first; beyond the end = append).
  void insert_item_at(int index, int id, std::string_view text);
  Menu& insert_popup_at(int index, std::string_view text);

  // The first item with that id, anywhere in the tree.
  bool remove_item(int id);
  bool remove_at(int index);  // any entry of this menu, popups included

  bool check_item(int id, bool checked);
  // Radio mark on `chosen`, cleared on every other item of first..last (those in the same popup as `chosen`).
  bool check_radio(int first, int last, int chosen);
  bool enable_item(int id, bool enabled);
  bool enable_at(int index, bool enabled);  // a whole popup of a menu bar, for instance
  bool set_item_text(int id, std::string_view text);

  bool contains(int id) const;
  std::optional<std::string> item_text(int id) const;  // as given, "&" and all
  bool is_checked(int id) const;                        // check or radio mark
  bool is_radio(int id) const;                          // marked through check_radio
  bool is_enabled(int id) const;

  // This menu's entries.
  int count() const;
  // Id of entry index; 0 for a separator, -1 for a popup or a bad index.
  int id_at(int index) const;
  std::string text_at(int index) const;
  Menu* popup_at(int index);
  // The popup that directly holds the item with that id (this menu or a sub-popup).
  Menu* popup_holding(int id);

  // Shows this popup menu at a screen point and waits for a choice; the chosen id, or 0.
  // The id is returned, not sent, so the caller decides what to do with it.
  int track(Window& owner, Point screen);

  // A handler for chosen items (the window set with set_menu_bar posts kWmCommand).
  void set_on_chosen(std::function<void(int id)> on_chosen);

  QWidget* widget() const { return widget_; }
  // What the toolkit would display for a text: "&" doubled so that it shows as itself.
  static std::string display_text(std::string_view text);

 private:
  Menu(Kind kind, QWidget* widget, Menu* root);
  QAction* find_action(int id) const;
  Menu* wrapper_for(QMenu* menu);
  QAction* make_item(int id, std::string_view text);
  void forget_popup(QMenu* menu);

  Kind kind_;
  QWidget* widget_;  // QMenuBar or QMenu
  Menu* root_;
  std::unique_ptr<QWidget> owned_widget_;
  std::vector<std::unique_ptr<Menu>> popups_;  // wrappers of sub-popups (root only)
  std::function<void(int)> on_chosen_;
};

}  // namespace zenfir::gui

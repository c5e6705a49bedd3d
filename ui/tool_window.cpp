/*
 * Builds the tool window's controls from the tables of the layout unit, keeps them in step with
 * the filter table and the chain, and turns clicks into commands for the main window. Window
 * messages enter through procedure(), which hands clicks to command(), keys to a posted round trip
 * and filter notices to filter_message(). create() fills the lists of controls that the other
 * methods walk; it ends in layout(), which ends in refresh(). The main window is reached only
 * through the hooks, and an unset hook is skipped.
 */
#include "ui/tool_window.h"

#include <QAbstractButton>
#include <QWidget>

#include <algorithm>

#include "filter/builtin_filters.h"
#include "filter/chain.h"
#include "platform/settings.h"
#include "resources/program_resources.h"
#include "resources/resource_types.h"
#include "ui/tool_icons.h"

namespace zenfir {
namespace {

// Looks up the tool window's own record, and stands in for its title and its settings section when
// no such record is registered.
constexpr std::string_view kToolWindowKey = "ツールウィンドウ";
// Control ids are a base plus the filter's menu index, so index 3 gives box 10004 and button
// 11004. A box's id is also the command posted for it. Indexes must stay below 1000, or the boxes
// would run into the buttons' ids.
constexpr int kFilterToggleBase = 10001;
constexpr int kFilterSettingsBase = 11001;
// Key messages on their way to the main window (wParam key, lParam as received); above the
// filters' notifications, which reach this window too.
constexpr std::uint32_t kForwardKeyDown = gui::kWmUser + 0x200;
constexpr std::uint32_t kForwardSysKeyDown = gui::kWmUser + 0x201;
constexpr int kFallbackListHeight = 22;

// The text of the main menu's third popup ("設定"), the settings buttons' label.
std::string settings_label() {
  // The third item is read only when the menu has more than two; otherwise the literal below is
  // used.
  if (const MenuResource* menu = menu_resource("ZENFIR"); menu && menu->items.size() > 2) return menu->items[2].text;
  return "設定";
}

}  // namespace

// Makes only an empty window of no size; create() adds the controls and layout() sets the client
// size. The table, chain and settings file are held by reference and must outlive this object.
ToolWindow::ToolWindow(FilterTable& filters, FilterChain& chain, IniFile& settings, ToolWindowHooks hooks,
                       gui::Window* owner)
    : filters_(filters), chain_(chain), ini_(settings), hooks_(std::move(hooks)) {
  gui::WindowOptions options;
  const FilterRecord* self = filters_.find_by_key(kToolWindowKey);
  options.title = self ? std::string(FilterTable::name(*self)) : std::string(kToolWindowKey);
  options.frame = {0, 0, 0, 0};
  options.owner = owner;
  options.tool_window = true;
  options.resizable = false;
  options.min_max_buttons = false;
  options.show_without_activating = true;
  // The callback keeps `this`, so the object must stay at its address; the deleted copy operations
  // see to that.
  window_ = gui::Window::create(options, [this](gui::Window& w, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    return procedure(w, msg, wp, lp);
  });
}

// The window goes first, while the members are still alive, because its callback uses them.
ToolWindow::~ToolWindow() {
  if (window_) window_->destroy();
}

std::string ToolWindow::section() const {
  const FilterRecord* self = filters_.find_by_key(kToolWindowKey);
  return self ? filters_.key(*self) : std::string(kToolWindowKey);
}

// To be called once: it appends to icons_, lists_ and rows_ without emptying them, so a second
// call would double every control.
void ToolWindow::create() {
  // The fallbacks are one column and 7, the sum of the three "show" bits. Stored values outside
  // the range are corrected before anything uses them.
  settings_ = tool::sanitized({ini_.get_int(section(), "line", 1), ini_.get_int(section(), "show", 7)});

  const auto icons = tool::icon_table();
  // Both come from the same table in the same order, so one index serves the two.
  const auto places = tool::icon_places();
  for (std::size_t i = 0; i < icons.size(); ++i) {
    gui::Control& b = window_->add_control(gui::ControlKind::push_button, icons[i].command, "",
                                           {places[i].x, places[i].y, places[i].x + tool::kIconSize,
                                            places[i].y + tool::kIconSize});
    // The view points into a temporary image that lives until the end of this statement.
    b.set_icon(tool::tool_icon(icons[i].icon).view());
    icons_.push_back(&b);
  }

  const auto entries = tool::list_table();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    List list;
    // A list whose filter is not registered keeps a null filter and stays empty. It is still
    // added, so that control id minus kFirstListId remains its index in lists_.
    list.filter = filters_.find_by_key(entries[k].filter_name);
    list.offset = entries[k].offset;
    list.control = &window_->add_control(gui::ControlKind::combo_box, tool::kFirstListId + static_cast<int>(k), "",
                                         {tool::kMargin, 0, tool::kMargin + tool::kListWidth, kFallbackListHeight});
    if (list.filter) {
      std::vector<std::string> names;
      std::vector<std::int32_t> defaults;
      // All checks are collected, even those before the offset, because list_items() may need
      // check 0 as a prefix.
      for (int i = 0; i < list.filter->table.check_count; ++i) {
        names.emplace_back(FilterTable::check_name(*list.filter, i));
        defaults.push_back(FilterTable::check_default(*list.filter, i));
      }
      list.control->set_items(
          tool::list_items(FilterTable::name(*list.filter), names, defaults, entries[k].label_mode, list.offset));
    }
    lists_.push_back(list);
  }

  const std::string label = settings_label();
  for (int i = 0; i < filters_.count(); ++i) {
    FilterRecord* f = filters_.at(i);
    // Rows are made for every filter that can have one, in the chain or not; layout() decides
    // which of them are visible.
    if (!tool::has_row(f->table.flags)) continue;
    Row row;
    row.filter = i;
    row.check = &window_->add_control(gui::ControlKind::check_box, kFilterToggleBase + f->menu_index,
                                      FilterTable::name(*f), {0, 0, tool::kCheckWidth, tool::kRowHeight});
    row.button = &window_->add_control(gui::ControlKind::push_button, kFilterSettingsBase + f->menu_index, label,
                                       {tool::kCheckWidth, 0, tool::kCheckWidth + tool::kButtonWidth,
                                        tool::kButtonHeight});
    // A checkable button can stay pressed, which is how show_settings_state() marks an open
    // setting window.
    if (auto* button = qobject_cast<QAbstractButton*>(row.button->widget())) button->setCheckable(true);
    rows_.push_back(row);
  }
  layout();
}

// The first drop-down speaks for all of them; the fixed height steps in when there is no list, no
// widget or no usable size hint.
int ToolWindow::list_height() const {
  if (lists_.empty() || !lists_.front().control->widget()) return kFallbackListHeight;
  const int hint = lists_.front().control->widget()->sizeHint().height();
  return hint > 0 ? hint : kFallbackListHeight;
}

// Takes the chain's filters in order, has row_order() sort out the rows, gets all places from
// layout_tool_window() and moves the controls there. Controls are hidden and shown, not made or
// destroyed, so it can run as often as needed.
void ToolWindow::layout() {
  std::vector<tool::RowCandidate> chain;
  for (FilterRecord* f : chain_.order()) {
    const int index = filters_.index_of(&f->table);
    // A chain entry that the filter table does not know has no row to place.
    if (index >= 0) chain.push_back({index, f->table.flags});
  }
  order_ = tool::row_order(chain);
  const int h = list_height();
  const tool::ToolLayout l = tool::layout_tool_window(settings_, static_cast<int>(lists_.size()), h,
                                                      static_cast<int>(order_.size()));
  for (gui::Control* icon : icons_) icon->set_visible(l.icons);
  for (std::size_t k = 0; k < lists_.size(); ++k) {
    gui::Control& c = *lists_[k].control;
    c.set_visible(l.lists);
    // list_places is filled only when the lists are shown, so it must not be indexed otherwise.
    if (l.lists) c.set_rect({l.list_places[k].x, l.list_places[k].y, l.list_places[k].x + tool::kListWidth,
                             l.list_places[k].y + h});
  }
  for (Row& row : rows_) {
    // rows_ is in master-list order and the places are in display order; the position found in
    // order_ links the two. A filter missing from the chain is not found, and its row is hidden.
    const auto at = std::find(order_.begin(), order_.end(), row.filter);
    const bool visible = l.rows && at != order_.end();
    row.check->set_visible(visible);
    row.button->set_visible(visible);
    if (!visible) continue;
    const tool::Place p = l.row_places[static_cast<std::size_t>(at - order_.begin())];
    row.check->set_rect({p.x, p.y, p.x + tool::kCheckWidth, p.y + tool::kRowHeight});
    row.button->set_rect({p.x + tool::kCheckWidth, p.y, p.x + tool::kCheckWidth + tool::kButtonWidth,
                          p.y + tool::kButtonHeight});
  }
  window_->set_client_size(l.client_width, l.client_height);
  refresh();
  window_->invalidate();
}

// Runs after every shown frame, so each control is touched only when its value differs from the
// one last shown.
void ToolWindow::refresh() {
  for (List& list : lists_) {
    if (!list.filter) continue;
    // With offset 1, selected check 3 is item 2 of the list.
    const int index = tool::list_index_of(FilterTable::selected_item(*list.filter), list.offset);
    if (index != list.shown_index) {
      list.control->set_current_index(index);
      list.shown_index = index;
    }
  }
  for (Row& row : rows_) {
    // The remembered state is also what command() puts back after a click on the box.
    const int state = FilterTable::is_active(*filters_.at(row.filter)) ? 1 : 0;
    if (state != row.shown_state) {
      row.check->set_checked(state != 0);
      row.shown_state = state;
    }
    show_settings_state(row);
  }
  const std::string profile = hooks_.profile_name ? hooks_.profile_name() : std::string();
  // title_set_ forces the first title: shown_profile_ starts empty and would equal an empty
  // profile name.
  if (!title_set_ || profile != shown_profile_) {
    const FilterRecord* self = filters_.find_by_key(kToolWindowKey);
    const std::string name = self ? std::string(FilterTable::name(*self)) : std::string(kToolWindowKey);
    window_->set_title(tool::tool_window_title(name, profile));
    shown_profile_ = profile;
    title_set_ = true;
  }
}

bool ToolWindow::filter_message(std::uint32_t message) {
  switch (message) {
    case FM_INIT_DONE: create(); return true;
    case FM_WINDOW_TOGGLED: layout(); return true;
    case FM_FRAME_SHOWN: refresh(); return true;
    case FM_EXIT: write_settings(); return true;
    default: return false;
  }
}

int ToolWindow::menu_command() const {
  // The tool window keeps a fixed menu index whether or not its record is registered.
  const FilterRecord* self = filters_.find_by_key(kToolWindowKey);
  return kFilterSettingsBase + (self ? self->menu_index : fixed_menu_index(kNameToolWindow));
}

// Id 0 is refused before the comparison. The layout is redone on showing, so the window appears
// with the present chain order and states.
bool ToolWindow::main_command(int id) {
  if (id == 0 || id != menu_command()) return false;
  show(!shown());
  if (shown()) layout();
  return true;
}

// Writes the two values create() reads. They need no check here, since create() and the context
// commands keep them in range.
void ToolWindow::write_settings() const {
  IniFile::Batch batch(ini_);
  ini_.set_int(section(), "line", settings_.line);
  ini_.set_int(section(), "show", settings_.show);
}

void ToolWindow::show(bool on) {
  if (on)
    window_->show(false);
  else
    window_->hide();
}

bool ToolWindow::shown() const { return window_->visible(); }

// The marks go on the first popup inside the resource's menu, or on the menu itself if it has
// none. The outer menu is returned, so a caller has to step down to the popup in the same way.
std::unique_ptr<gui::Menu> ToolWindow::context_menu() const {
  const MenuResource* resource = menu_resource("CONTEXT_TOOL");
  if (!resource) return nullptr;
  auto menu = gui::Menu::from_resource(*resource, gui::Menu::Kind::popup);
  gui::Menu* popup = menu->count() > 0 && menu->popup_at(0) ? menu->popup_at(0) : menu.get();
  // Three columns mark id 102 in the group 100 to 103.
  popup->check_radio(tool::kCmdColumns1, tool::kCmdColumns1 + 3, tool::kCmdColumns1 + settings_.line - 1);
  popup->check_item(tool::kCmdShowIcons, (settings_.show & tool::kShowIcons) != 0);
  popup->check_item(tool::kCmdShowLists, (settings_.show & tool::kShowLists) != 0);
  popup->check_item(tool::kCmdShowRows, (settings_.show & tool::kShowRows) != 0);
  return menu;
}

void ToolWindow::open_context_menu(gui::Point screen) {
  auto menu = context_menu();
  if (!menu) return;
  gui::Menu* popup = menu->count() > 0 && menu->popup_at(0) ? menu->popup_at(0) : menu.get();
  const int chosen = popup->track(*window_, screen);
  // The choice is posted and comes back through procedure() to command(), after this function has
  // released the menu. A result of 0 posts nothing.
  if (chosen != 0) gui::post_command(*window_, chosen);
}

// The settings button stays pressed while the filter's setting window is shown.
void ToolWindow::show_settings_state(Row& row) {
  auto* button = qobject_cast<QAbstractButton*>(row.button->widget());
  if (!button) return;
  // Without the hook the window counts as not shown, and the button is released.
  const bool shown = hooks_.settings_window_shown && hooks_.settings_window_shown(row.filter);
  if (button->isChecked() != shown) button->setChecked(shown);
}

ToolWindow::Row* ToolWindow::row_with_check_id(int id) {
  for (Row& row : rows_)
    if (row.check->id() == id) return &row;
  return nullptr;
}

ToolWindow::Row* ToolWindow::row_with_button_id(int id) {
  for (Row& row : rows_)
    if (row.button->id() == id) return &row;
  return nullptr;
}

// Applies a choice in one of two ways: by posting the filter's menu command, or by changing the
// check values here. An empty selection (negative index) or a list without a filter does nothing.
void ToolWindow::choose_list_item(List& list, int index) {
  if (!list.filter || index < 0) return;
  FilterRecord& f = *list.filter;
  const int check = tool::check_of_list_index(index, list.offset);
  // The menu's own command when the filter's items are in the main menu.
  const int first_command = f.track_store[1];
  // With a first command of 300, check 2 posts 302. shown_index is left alone here; the next
  // refresh() compares it with the filter's real selection.
  if (first_command > 0 && hooks_.post_main_command) {
    hooks_.post_main_command(first_command + check);
    return;
  }
  // Otherwise the choice is made as the menu item would make it.
  const auto checks = FilterTable::check_values(f);
  if (check >= static_cast<int>(checks.size())) return;
  // Radio checks keep exactly one value set, and track_store[0] records which one. Other checks
  // flip, so choosing such an item twice restores it.
  if (f.table.flags & FF_MENU_RADIO) {
    for (std::size_t i = 0; i < checks.size(); ++i) checks[i] = static_cast<int>(i) == check ? 1 : 0;
    f.track_store[0] = check;
  } else {
    checks[static_cast<std::size_t>(check)] = checks[static_cast<std::size_t>(check)] ? 0 : 1;
  }
  // The filter is told after its values are written, so that its update function sees the new
  // state.
  if (f.table.func_update) f.table.func_update(&f.table, UPDATE_CHECK + check);
  list.shown_index = index;
  if (hooks_.settings_changed) hooks_.settings_changed();
}

// The order of the tests matters. Context-menu ids come first and work even during an output;
// after them, a running output or a hidden window swallows every id by reporting it as handled.
bool ToolWindow::command(int id, int code) {
  if (tool::apply_context_command(settings_, id)) {
    layout();
    return true;
  }
  if (hooks_.output_running && hooks_.output_running()) return true;
  if (!shown()) return true;
  if (id >= tool::kFirstListId && id < tool::kFirstListId + static_cast<int>(lists_.size())) {
    // A drop-down's other notifications need no action but still count as handled.
    if (code != gui::kCbnSelChange) return true;
    List& list = lists_[static_cast<std::size_t>(id - tool::kFirstListId)];
    choose_list_item(list, list.control->current_index());
    return true;
  }
  for (const tool::IconEntry& e : tool::icon_table())
    if (e.command == id) {
      if (hooks_.post_main_command) hooks_.post_main_command(id);
      return true;
    }
  if (Row* row = row_with_check_id(id)) {
    // The box keeps showing the filter's state until the main window has switched it.
    row->check->set_checked(row->shown_state == 1);
    if (hooks_.post_main_command) hooks_.post_main_command(id);
    return true;
  }
  if (Row* row = row_with_button_id(id)) {
    // The click has already flipped the checkable button, so its state is then set again from the
    // setting window's real one.
    if (hooks_.toggle_settings_window) hooks_.toggle_settings_window(row->filter);
    show_settings_state(*row);
    return true;
  }
  return false;
}

void ToolWindow::key_pressed(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  // A held key repeats faster than the main window may render: one waiting message per key.
  if (!waiting_keys_.insert({msg, wparam}).second) return;
  // The message goes to this window under a private number, and procedure() turns that back into
  // the original one for deliver_key().
  gui::post_message(*window_, msg == gui::kWmSysKeyDown ? kForwardSysKeyDown : kForwardKeyDown, wparam, lparam);
}

void ToolWindow::deliver_key(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  // The same pair that key_pressed() stored must be erased, or this key would be dropped from then
  // on. Erasing before the hook runs lets a repeat that arrives meanwhile queue once more.
  waiting_keys_.erase({msg, wparam});
  if (hooks_.forward_key) hooks_.forward_key(msg, wparam, lparam);
}

intptr_t ToolWindow::procedure(gui::Window& window, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  switch (msg) {
    // The low word is the control or menu id, the high word the notification code.
    case gui::kWmCommand: return command(gui::loword(wparam), gui::hiword(wparam)) ? 1 : 0;
    case gui::kWmContextMenu: {
      gui::Point at{gui::x_from_lparam(lparam), gui::y_from_lparam(lparam)};
      // A context menu asked for by keyboard carries -1, -1 for its position; it then opens at the
      // client area's top left corner.
      if (at.x == -1 && at.y == -1) at = window.client_to_screen({0, 0});
      open_context_menu(at);
      return 1;
    }
    case gui::kWmKeyDown:
    case gui::kWmSysKeyDown: key_pressed(msg, wparam, lparam); return 1;
    case kForwardKeyDown: deliver_key(gui::kWmKeyDown, wparam, lparam); return 1;
    case kForwardSysKeyDown: deliver_key(gui::kWmSysKeyDown, wparam, lparam); return 1;
    case gui::kWmClose:
      // Closing hides it as the settings-menu item does, so that the item's check follows.
      if (const FilterRecord* self = filters_.find_by_key(kToolWindowKey); self && hooks_.toggle_settings_window)
        hooks_.toggle_settings_window(filters_.index_of(&self->table));
      else
        window.hide();
      return 1;
    default:
      // The filter's notifications; nothing of them asks for the frame to be rendered again.
      if (filter_message(msg)) return 0;
      return window.default_procedure(msg, wparam, lparam);
  }
}

}  // namespace zenfir

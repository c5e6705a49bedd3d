/*
 * Builds a tree of menus on QMenuBar and QMenu and edits its entries by command id or position.
 * Qt's widgets are the real store: an item is a QAction carrying its id as data and its text and
 * marks as properties, while a Menu is a thin handle to one widget. The root keeps the handles of
 * sub-popups and the one handler for chosen items. Calls by id search down from the menu they are
 * made on; calls by index see only its own entries.
 */
#include "platform/gui/menu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "platform/gui/window.h"
#include "resources/resource_types.h"

namespace zenfir::gui {
namespace {

// Marks are recorded apart from Qt's checked state, because Qt flips that on a click; is_checked()
// and restore_marks() read these records. kTextProperty keeps the text as it was before its
// ampersands were doubled.
constexpr const char* kTextProperty = "zenfir_text";
constexpr const char* kCheckedProperty = "zenfir_checked";
constexpr const char* kRadioProperty = "zenfir_radio";

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

int action_id(const QAction* a) {
  if (a->isSeparator() || a->menu()) return a->isSeparator() ? 0 : -1;
  bool ok = false;
  const int id = a->data().toInt(&ok);
  return ok ? id : -1;
}

// Depth-first, in menu order.
QAction* find_in(const QWidget* menu, int id) {
  // Popups are entered but not returned, and separators are skipped, so a search for 0 or -1
  // cannot land on one through the id action_id() gives it.
  for (QAction* a : menu->actions()) {
    if (QMenu* sub = a->menu()) {
      if (QAction* found = find_in(sub, id)) return found;
    } else if (!a->isSeparator() && action_id(a) == id) {
      return a;
    }
  }
  return nullptr;
}

// The widget that holds an action (its menu bar or popup).
QWidget* holder_of(const QWidget* root, const QAction* target) {
  for (QAction* a : root->actions()) {
    if (a == target) return const_cast<QWidget*>(root);
    if (QMenu* sub = a->menu())
      if (QWidget* w = holder_of(sub, target)) return w;
  }
  return nullptr;
}

// Checkable actions flip themselves when chosen; the program owns the marks, so they are put back.
void restore_marks(QAction* a) {
  auto restore = [](QAction* x) {
    if (x->isCheckable()) x->setChecked(x->property(kCheckedProperty).toBool());
  };
  // In a group, checking one item unchecks another, so every member is put back, not just the one
  // chosen.
  if (QActionGroup* g = a->actionGroup()) {
    for (QAction* x : g->actions()) restore(x);
  } else {
    restore(a);
  }
}

void set_mark(QAction* a, bool checked) {
  a->setProperty(kCheckedProperty, checked);
  // An item that was never checkable stays so when unmarked, instead of gaining an empty check
  // box.
  if (checked || a->isCheckable()) {
    a->setCheckable(true);
    a->setChecked(checked);
  }
}

}  // namespace

std::string Menu::display_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // "R&B" becomes "R&&B", which Qt draws as "R&B". Going byte by byte works for UTF-8, where the &
  // byte never occurs inside a longer sequence.
  for (char c : text) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

// A null root makes the menu its own root; popup wrappers pass theirs, so a whole tree shares one
// handler and one wrapper list.
Menu::Menu(Kind kind, QWidget* widget, Menu* root) : kind_(kind), widget_(widget), root_(root ? root : this) {}

Menu::~Menu() {
  popups_.clear();
  // release() keeps the unique_ptr from deleting the widget as well. A widget without a parent is
  // deleted at once by owned_widget_.
  if (owned_widget_ && owned_widget_->parent()) {
    // Attached to a window: the window's widget tree deletes it.
    owned_widget_.release()->deleteLater();
  }
}

std::unique_ptr<Menu> Menu::create(Kind kind) {
  QWidget* w = nullptr;
  if (kind == Kind::bar) {
    auto* bar = new QMenuBar;
    bar->setNativeMenuBar(false);
    w = bar;
  } else {
    w = new QMenu;
  }
  std::unique_ptr<Menu> m(new Menu(kind, w, nullptr));
  m->owned_widget_.reset(w);
  return m;
}

namespace {
void add_items(Menu& menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.is_separator()) {
      menu.append_separator();
    } else if (item.is_popup()) {
      // append_popup() returns the new popup's wrapper, so the recursion fills it and the calls by
      // id below start their search inside it.
      add_items(menu.append_popup(item.text), item.items);
    } else {
      menu.append_item(item.id, item.text);
      if (item.grayed) menu.enable_item(item.id, false);
      if (item.checked) {
        // A range of one item gives it a radio mark without touching its neighbours.
        if (item.radio) menu.check_radio(item.id, item.id, item.id);
        else menu.check_item(item.id, true);
      }
    }
  }
}
}  // namespace

std::unique_ptr<Menu> Menu::from_resource(const MenuResource& resource, Kind kind) {
  auto m = create(kind);
  add_items(*m, resource.items);
  return m;
}

QAction* Menu::make_item(int id, std::string_view text) {
  auto* a = new QAction(qstr(display_text(text)), widget_);
  a->setData(id);
  a->setProperty(kTextProperty, qstr(text));
  a->setProperty(kCheckedProperty, false);
  a->setShortcutVisibleInContextMenu(false);
  // Without this, Qt on macOS may move an item to the application menu because of its text.
  a->setMenuRole(QAction::NoRole);
  Menu* root = root_;
  QObject::connect(a, &QAction::triggered, [root, a] {
    // Marks go back before the handler runs, so it sees the state the program last set. The
    // handler is read at click time, which lets set_on_chosen() be called after the items exist.
    restore_marks(a);
    if (root->on_chosen_) root->on_chosen_(a->data().toInt());
  });
  return a;
}

// Returns the one Menu for a popup widget, making it on first request. Wrappers sit behind
// unique_ptr so that their addresses, which callers hold, survive growth of the vector. A null
// widget gives null, which popup_at() relies on for entries that are not popups.
Menu* Menu::wrapper_for(QMenu* menu) {
  if (!menu) return nullptr;
  if (menu == widget_) return this;
  for (auto& p : root_->popups_)
    if (p->widget_ == menu) return p.get();
  root_->popups_.push_back(std::unique_ptr<Menu>(new Menu(Kind::popup, menu, root_)));
  return root_->popups_.back().get();
}

// Ends the life of the popup's wrapper, so Menu pointers to it become invalid. A wrapper left
// behind could be matched to a later QMenu created at the same address.
void Menu::forget_popup(QMenu* menu) {
  // Sub-popups of the removed popup go too.
  for (QAction* a : menu->actions())
    if (QMenu* sub = a->menu()) forget_popup(sub);
  std::erase_if(root_->popups_, [menu](const std::unique_ptr<Menu>& p) { return p->widget_ == menu; });
}

void Menu::append_item(int id, std::string_view text) { widget_->addAction(make_item(id, text)); }

void Menu::append_separator() {
  auto* a = new QAction(widget_);
  a->setSeparator(true);
  widget_->addAction(a);
}

Menu& Menu::append_popup(std::string_view text) { return insert_popup_at(count(), text); }

bool Menu::insert_item_before(int before_id, int id, std::string_view text) {
  QAction* before = find_action(before_id);
  if (!before) return false;
  QWidget* holder = holder_of(widget_, before);
  // The new action should belong to the popup that shows it, so make_item() runs on that popup's
  // Menu.
  Menu* m = holder == widget_ ? this : wrapper_for(static_cast<QMenu*>(holder));
  auto* a = m->make_item(id, text);
  holder->insertAction(before, a);
  return true;
}

bool Menu::insert_separator_before(int before_id) {
  QAction* before = find_action(before_id);
  if (!before) return false;
  QWidget* holder = holder_of(widget_, before);
  auto* a = new QAction(holder);
  a->setSeparator(true);
  holder->insertAction(before, a);
  return true;
}

Menu* Menu::insert_popup_before(int before_id, std::string_view text) {
  QAction* before = find_action(before_id);
  if (!before) return nullptr;
  QWidget* holder = holder_of(widget_, before);
  auto* sub = new QMenu(qstr(display_text(text)), holder);
  sub->menuAction()->setProperty(kTextProperty, qstr(text));
  holder->insertAction(before, sub->menuAction());
  return wrapper_for(sub);
}

void Menu::insert_item_at(int index, int id, std::string_view text) {
  const auto acts = widget_->actions();
  QAction* a = make_item(id, text);
  // With three entries, an index of 3 or -1 appends.
  if (index >= 0 && index < acts.size()) widget_->insertAction(acts[index], a);
  else widget_->addAction(a);
}

Menu& Menu::insert_popup_at(int index, std::string_view text) {
  const auto acts = widget_->actions();
  auto* sub = new QMenu(qstr(display_text(text)), widget_);
  sub->menuAction()->setProperty(kTextProperty, qstr(text));
  if (index >= 0 && index < acts.size()) widget_->insertAction(acts[index], sub->menuAction());
  else widget_->addAction(sub->menuAction());
  return *wrapper_for(sub);
}

bool Menu::remove_item(int id) {
  QAction* a = find_action(id);
  if (!a) return false;
  QWidget* holder = holder_of(widget_, a);
  // find_action() yields plain items only, so there is no wrapper to forget. Removal lowers
  // count() at once, while deletion waits for the event loop.
  holder->removeAction(a);
  a->deleteLater();
  return true;
}

bool Menu::remove_at(int index) {
  const auto acts = widget_->actions();
  if (index < 0 || index >= acts.size()) return false;
  QAction* a = acts[index];
  widget_->removeAction(a);
  // A popup owns its menu action, so deleting the popup deletes the entry too. Wrappers are
  // forgotten first, while the popup's actions can still be walked.
  if (QMenu* sub = a->menu()) {
    forget_popup(sub);
    sub->deleteLater();
  } else {
    a->deleteLater();
  }
  return true;
}

QAction* Menu::find_action(int id) const { return find_in(widget_, id); }

bool Menu::check_item(int id, bool checked) {
  QAction* a = find_action(id);
  if (!a) return false;
  set_mark(a, checked);
  return true;
}

bool Menu::check_radio(int first, int last, int chosen) {
  if (first > last || chosen < first || chosen > last) return false;
  QAction* target = find_action(chosen);
  if (!target) return false;
  QWidget* holder = holder_of(widget_, target);
  QActionGroup* group = target->actionGroup();
  for (QAction* a : holder->actions()) {
    const int id = action_id(a);
    // The explicit tests matter when the range covers 0 or -1, the ids of separators and popups.
    if (a->menu() || a->isSeparator() || id < first || id > last) continue;
    if (!group) {
      group = new QActionGroup(holder);
      group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    if (a->actionGroup() != group) group->addAction(a);
    a->setProperty(kRadioProperty, true);
    a->setCheckable(true);
    a->setProperty(kCheckedProperty, a == target);
  }
  // check_radio(10, 12, 11) has by now recorded true for 11 and false for 10 and 12; this second
  // pass shows it, once all three are in the group.
  for (QAction* a : holder->actions())
    if (a->property(kRadioProperty).toBool() && a->actionGroup() == group) a->setChecked(a == target);
  return true;
}

bool Menu::enable_item(int id, bool enabled) {
  QAction* a = find_action(id);
  if (!a) return false;
  a->setEnabled(enabled);
  return true;
}

bool Menu::enable_at(int index, bool enabled) {
  const auto acts = widget_->actions();
  if (index < 0 || index >= acts.size()) return false;
  acts[index]->setEnabled(enabled);
  return true;
}

bool Menu::set_item_text(int id, std::string_view text) {
  QAction* a = find_action(id);
  if (!a) return false;
  a->setText(qstr(display_text(text)));
  a->setProperty(kTextProperty, qstr(text));
  return true;
}

bool Menu::contains(int id) const { return find_action(id) != nullptr; }

std::optional<std::string> Menu::item_text(int id) const {
  QAction* a = find_action(id);
  if (!a) return std::nullopt;
  return a->property(kTextProperty).toString().toStdString();
}

bool Menu::is_checked(int id) const {
  QAction* a = find_action(id);
  return a && a->property(kCheckedProperty).toBool();
}

bool Menu::is_radio(int id) const {
  QAction* a = find_action(id);
  return a && a->property(kRadioProperty).toBool();
}

bool Menu::is_enabled(int id) const {
  QAction* a = find_action(id);
  return a && a->isEnabled();
}

int Menu::count() const { return static_cast<int>(widget_->actions().size()); }

int Menu::id_at(int index) const {
  const auto acts = widget_->actions();
  if (index < 0 || index >= acts.size()) return -1;
  return action_id(acts[index]);
}

std::string Menu::text_at(int index) const {
  const auto acts = widget_->actions();
  if (index < 0 || index >= acts.size()) return {};
  return acts[index]->property(kTextProperty).toString().toStdString();
}

Menu* Menu::popup_at(int index) {
  const auto acts = widget_->actions();
  if (index < 0 || index >= acts.size()) return nullptr;
  return wrapper_for(acts[index]->menu());
}

Menu* Menu::popup_holding(int id) {
  QAction* a = find_action(id);
  if (!a) return nullptr;
  QWidget* holder = holder_of(widget_, a);
  return holder == widget_ ? this : wrapper_for(static_cast<QMenu*>(holder));
}

int Menu::track(Window& owner, Point screen) {
  // A menu bar is not a QMenu, so tracking one gives 0 at once.
  auto* menu = qobject_cast<QMenu*>(widget_);
  if (!menu) return 0;
  (void)owner;
  // Blocks in its own event loop until the popup closes, and returns null when it is dismissed
  // without a choice.
  QAction* chosen = menu->exec(QPoint(screen.x, screen.y));
  if (!chosen || chosen->menu() || chosen->isSeparator()) return 0;
  return chosen->data().toInt();
}

// Stored on the root even when called on a popup, so it replaces the handler of the whole tree.
void Menu::set_on_chosen(std::function<void(int id)> on_chosen) { root_->on_chosen_ = std::move(on_chosen); }

}  // namespace zenfir::gui

/*
 * Builds and runs the filters' setting windows. create_all makes or adopts a window for the valid
 * filters that declare one, and messages of the windows made here enter procedure, which turns
 * control input into values in the filter's record. Such a change goes to the filter through
 * changed and to the picture through render; what procedure does not settle is passed on to the
 * filter's handler. The record holds the truth, and the refresh methods copy it into controls and
 * menu checks. Once closing or invalidated marks an entry closed, procedure leaves its record
 * alone.
 */
#include "ui/filter_windows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QEvent>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <string>

#include "filter/chain.h"
#include "filter/host_services.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "platform/settings.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "ui/filter_menus.h"
#include "ui/filter_window_layout.h"

namespace zenfir {
namespace {

// The sliders of a window share one id, as do its check boxes and the arrows of each direction.
// Handlers find the row by comparing values or by the control's handle.
constexpr int kSliderCommand = 12000;
constexpr int kCheckCommand = 12001;
constexpr int kDecrementCommand = 12002;
constexpr int kIncrementCommand = 12003;
// Number fields do carry their row in the id: the field of track 2 is 13102, and control_command
// subtracts the base again.
constexpr int kNumberFieldCommand = 13100;
constexpr int kIconSize = 16;
constexpr std::uint32_t kButtonFace = 0xF0F0F0;
// The smallest outer size a stored window size is allowed to shrink a window to.
constexpr LayoutSize kMinimumWindowSize{64, 24};

ZF_HWND as_hwnd(gui::WindowHandle handle) { return reinterpret_cast<ZF_HWND>(handle); }
gui::WindowHandle as_handle(ZF_HWND hwnd) { return reinterpret_cast<gui::WindowHandle>(hwnd); }

// The two arrows of the repeat buttons, 16 × 16.
struct ArrowIcon {
  // Zero-filled, so pixels the drawing loop leaves alone have alpha 0 and stay transparent.
  std::array<std::uint32_t, kIconSize * kIconSize> pixels{};
  // The view only points at this object's pixels, so the icon has to outlive its users. The static
  // array in arrow_icon sees to that.
  gui::ImageView view() const {
    return {reinterpret_cast<const std::byte*>(pixels.data()), kIconSize, kIconSize, kIconSize * 4,
            gui::PixelLayout::argb32};
  }
};

// Both arrows are drawn once, on the first call, and live until the program ends.
const ArrowIcon& arrow_icon(bool right) {
  static const std::array<ArrowIcon, 2> icons = [] {
    std::array<ArrowIcon, 2> out;
    for (int side = 0; side < 2; ++side)
      for (int row = 0; row < 9; ++row) {
        // The row's extent grows to 4 in the middle and shrinks again: rows 0, 4 and 8 give 0, 4
        // and 0, which makes a triangle nine rows high.
        const int half = row <= 4 ? row : 8 - row;
        for (int k = 0; k <= half; ++k) {
          // The right arrow grows from column 6 to its tip at column 10, the left one from column
          // 9 to its tip at column 5. With the offset of 4 in the next line, both tips lie in row
          // 8.
          const int x = side ? 6 + k : 9 - k;
          out[static_cast<std::size_t>(side)].pixels[static_cast<std::size_t>((4 + row) * kIconSize + x)] = 0xFF202020;
        }
      }
    return out;
  }();
  return icons[right ? 1 : 0];
}

// From position and size to edges: a box at 10, 20 of 30 × 5 becomes left 10, top 20, right 40,
// bottom 25.
gui::Rect rect_of(const LayoutBox& b) { return {b.x, b.y, b.x + b.width, b.y + b.height}; }

std::vector<LayoutBox> screen_boxes() {
  std::vector<LayoutBox> out;
  for (QScreen* s : QGuiApplication::screens()) {
    // The available geometry leaves out taskbars and docks, so a stored window is fitted to the
    // space it can really use.
    const QRect g = s->availableGeometry();
    out.push_back({g.x(), g.y(), g.width(), g.height()});
  }
  return out;
}

// Takes the whole primary screen, unlike screen_boxes. Without a screen the height is 0, and
// default_window_position has to work with that.
int desktop_height() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

// The window's own scroll bars (FF_HSCROLL, FF_VSCROLL) along the client area's right and
// bottom edges. They report to the window as scroll bars of a window do: kWmHScroll or
// kWmVScroll with the code and position, and no control handle.
class WindowScrollBars : public QObject {
 public:
  // At least one of the two flags must be set, because place takes the thickness from the vertical
  // bar when there is no horizontal one. Being a child of the client widget, the object is deleted
  // along with it.
  WindowScrollBars(gui::Window& window, bool horizontal, bool vertical)
      : QObject(window.client_widget()), window_(window) {
    QWidget* client = window.client_widget();
    if (horizontal) horizontal_ = make(client, Qt::Horizontal, gui::kWmHScroll);
    if (vertical) vertical_ = make(client, Qt::Vertical, gui::kWmVScroll);
    client->installEventFilter(this);
    place();
  }

  // Follows the client area's size. Returning false lets the client widget handle the event as
  // well.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) place();
    return false;
  }

 private:
  QScrollBar* make(QWidget* client, Qt::Orientation orientation, uint32_t msg) {
    auto* bar = new QScrollBar(orientation, client);
    bar->setRange(0, 100);
    bar->setObjectName(orientation == Qt::Horizontal ? QStringLiteral("hscroll") : QStringLiteral("vscroll"));
    gui::Window* target = &window_;
    QObject::connect(bar, &QAbstractSlider::actionTriggered, [target, bar, msg](int action) {
      // Actions not named in the switch, a drag of the thumb among them, are reported as thumb
      // tracking.
      uint16_t code = gui::kTbThumbTrack;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = gui::kTbLineDown; break;
        case QAbstractSlider::SliderSingleStepSub: code = gui::kTbLineUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = gui::kTbPageDown; break;
        case QAbstractSlider::SliderPageStepSub: code = gui::kTbPageUp; break;
        case QAbstractSlider::SliderToMinimum: code = gui::kTbTop; break;
        case QAbstractSlider::SliderToMaximum: code = gui::kTbBottom; break;
        default: break;
      }
      // Qt emits actionTriggered after it has adjusted sliderPosition but before value follows, so
      // the position is the new one and value would still be the old. The last argument, 0, is
      // what tells procedure that this is no track slider.
      gui::send_message(*target, msg, gui::make_wparam(code, static_cast<uint16_t>(bar->sliderPosition())), 0);
    });
    // The end of a drag gives two messages in this order: the final position, then the end of
    // tracking. Neither code counts as a movement in procedure.
    QObject::connect(bar, &QAbstractSlider::sliderReleased, [target, bar, msg] {
      gui::send_message(*target, msg, gui::make_wparam(gui::kTbThumbPosition, static_cast<uint16_t>(bar->value())), 0);
      gui::send_message(*target, msg, gui::make_wparam(gui::kTbEndTrack, 0), 0);
    });
    bar->show();
    return bar;
  }

  void place() {
    QWidget* client = window_.client_widget();
    if (!client) return;
    const int thickness = horizontal_ ? horizontal_->sizeHint().height() : vertical_->sizeHint().width();
    const int w = client->width(), h = client->height();
    // Each bar stops short of the corner when both exist. In a 200 × 100 client with a thickness
    // of 15, the horizontal bar is 185 wide at y 85 and the vertical one 85 high at x 185.
    if (horizontal_) horizontal_->setGeometry(0, h - thickness, w - (vertical_ ? thickness : 0), thickness);
    if (vertical_) vertical_->setGeometry(w - thickness, 0, thickness, h - (horizontal_ ? thickness : 0));
  }

  gui::Window& window_;
  QScrollBar* horizontal_ = nullptr;
  QScrollBar* vertical_ = nullptr;
};

// The func_WndProc of a record whose window the program made: the window's procedure
// answers its messages.
ZF_BOOL ZF_API deliver_to_window(ZF_HWND window, uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam, ZF_EDIT,
                                 FILTER*) {
  // The window is looked up by its handle on every call. If it is gone, the message counts as not
  // handled.
  gui::Window* target = gui::find_window(as_handle(window));
  if (!target) return ZF_FALSE;
  return gui::send_message(*target, message, static_cast<uintptr_t>(wparam), static_cast<intptr_t>(lparam)) != 0
             ? ZF_TRUE
             : ZF_FALSE;
}

}  // namespace

// What is kept for one filter's window. The window's callback holds a reference to this object, so
// it lives on the heap and only its unique_ptr is moved between lists.
struct FilterWindows::Entry {
  FilterRecord* record = nullptr;
  int ordinal = 0;  // k: counted from 1 among the windowed filters
  std::unique_ptr<gui::Window> own;  // made here; null for a window the program made
  // Equals own.get() for a window made here, otherwise points to the program's window, which is
  // not owned. It stays null while the window is being created.
  gui::Window* window = nullptr;
  gui::Control* enable_box = nullptr;
  // The first five lists run in step, one element per track; checks has one per check, push
  // buttons included. All are empty for an adopted window, so loops over them do nothing there.
  std::vector<gui::Control*> sliders, fields, decrements, increments, labels, checks;
  int typing = -1;  // the number field being typed into
  bool closed = false;  // shutdown took the record back: the window no longer reaches it
};

FilterWindows::FilterWindows(FilterWindowsOptions options, FilterTable& table)
    : options_(std::move(options)), table_(table) {
  // Both callbacks capture this object, so the destructor takes them out again before anything
  // else.
  set_filter_window_services(
      [this](FILTER& fp) {
        if (FilterRecord* r = table_.record_of(&fp)) refresh(*r);
        return true;
      },
      [this](const FILTER& fp) {
        const FilterRecord* record = table_.record_of(&fp);
        // Without a usable entry, or after shutdown has begun, the answer comes from the record's
        // flag instead of the window.
        const Entry* e = record && !closed_ ? entry_of(*record) : nullptr;
        return e && e->window ? e->window->visible() : (fp.flags & FF_WINDOW_SHOWN) != 0;
      });
}

FilterWindows::~FilterWindows() {
  // Goes first so that no filter can reach this object through the services while its windows are
  // being destroyed.
  set_filter_window_services({}, {});
  for (auto* list : {&entries_, &retired_})
    for (auto& entry : *list)
      if (entry && entry->own) {
        // Must be set before destroy, since messages sent during the destruction still arrive in
        // procedure.
        entry->closed = true;  // the records may be gone already
        entry->own->destroy();
      }
}

FilterUiHooks FilterWindows::registry_hooks() {
  FilterUiHooks hooks;
  // The hooks capture this object, so it has to outlive the registry's use of them.
  hooks.create = [this] { create_all(); };
  hooks.invalidated = [this](FilterRecord& r) { invalidated(r); };
  hooks.finish = [this] { finish_menus(); };
  hooks.closing = [this](FilterRecord& r) { closing(r); };
  return hooks;
}

// Finds the entry by the record's place in the table. Null is an ordinary result: before
// create_all, for a filter without a window, and after invalidated has emptied the slot.
FilterWindows::Entry* FilterWindows::entry_of(const FilterRecord& record) const {
  if (entries_.empty()) return nullptr;
  const int index = table_.index_of(&record.table);
  if (index < 0 || index >= static_cast<int>(entries_.size())) return nullptr;
  return entries_[static_cast<std::size_t>(index)].get();
}

EditSession* FilterWindows::edit() const { return options_.edit ? options_.edit() : nullptr; }

void FilterWindows::render() {
  if (options_.render) options_.render();
}

// ---- creation ----

void FilterWindows::create_all() {
  closed_ = false;
  entries_.clear();
  // One slot for each filter, null at first, so that a table index can be used directly. If only
  // filters 0 and 2 have windows, slots 0 and 2 are filled and their ordinals are 1 and 2.
  entries_.resize(static_cast<std::size_t>(table_.count()));
  // The result is kept because finish_menus needs it later to complete the same menu.
  if (options_.menu) menu_build_ = build_filter_menus(*options_.menu, table_);
  int ordinal = 0;
  for (int i = 0; i < table_.count(); ++i) {
    FilterRecord& record = *table_.at(i);
    if (!filter_has_window(record) || table_.is_invalid(record)) continue;
    auto entry = std::make_unique<Entry>();
    entry->record = &record;
    entry->ordinal = ++ordinal;
    if (gui::Window* given = options_.own_window ? options_.own_window(record) : nullptr)
      adopt_window(*entry, *given);
    else
      create_window(*entry, entry->ordinal);
    entries_[static_cast<std::size_t>(i)] = std::move(entry);
  }
}

// Settles the window's place and size first, then creates it, adds the controls and writes their
// handles into the record, and shows it last, when the controls already hold the record's values.
// The entry is not yet in entries_ during all this, so entry_of does not find it.
void FilterWindows::create_window(Entry& entry, int ordinal) {
  FilterRecord& record = *entry.record;
  FILTER& f = record.table;
  IniFile& ini = options_.settings ? *options_.settings : program_settings();
  const std::string key = table_.key(record);

  // The toolkit's window geometry leaves the window system's frame out: outer and client
  // sizes are the same to it.
  const LayoutSize extra{0, 0};
  const LayoutSize size = requested_client_size(f, extra);
  LayoutBox outer = default_window_position(ordinal, desktop_height());
  outer.width = size.width + extra.width;
  outer.height = size.height + extra.height;
  // The declared size at the default position, used for each coordinate or size that has no stored
  // value.
  const LayoutBox fallback = outer;
  outer.x = ini.get_int(key, "x", fallback.x);
  outer.y = ini.get_int(key, "y", fallback.y);
  // A window of fixed size ignores stored sizes, so a filter that changes its declared size gets
  // the new one.
  if (f.flags & FF_RESIZABLE) {
    outer.width = ini.get_int(key, "w", fallback.width);
    outer.height = ini.get_int(key, "h", fallback.height);
  }
  const std::vector<LayoutBox> screens = screen_boxes();
  if (const auto fitted = fit_stored_rect(outer, screens, kMinimumWindowSize)) {
    outer = *fitted;
  } else {
    // The stored place fits no screen, so the same size is tried at the default position. If that
    // fails too, the default position is taken as it is, with the size raised to the minimum: 10 ×
    // 10 would become 64 × 24.
    const auto sized = fit_stored_rect({fallback.x, fallback.y, outer.width, outer.height}, screens, kMinimumWindowSize);
    outer = sized ? *sized : LayoutBox{fallback.x, fallback.y, std::max(outer.width, kMinimumWindowSize.width),
                                       std::max(outer.height, kMinimumWindowSize.height)};
  }

  gui::WindowOptions wo;
  wo.title = key;
  wo.owner = options_.owner;
  wo.tool_window = true;
  wo.resizable = (f.flags & FF_RESIZABLE) != 0;
  wo.min_max_buttons = false;
  wo.show_without_activating = true;
  wo.frame = {outer.x, outer.y, outer.x + outer.width - extra.width, outer.y + outer.height - extra.height};
  // The callback refers to the entry, not to the local unique_ptr in create_all, so it stays valid
  // when that pointer is moved. Messages that arrive before create returns find entry.window null
  // and get the default answer.
  entry.own = gui::Window::create(wo, [this, &entry](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return procedure(entry, w, msg, wp, lp);
  });
  entry.window = entry.own.get();
  gui::Window& window = *entry.window;
  // The client area takes its size now, not first when the window is shown.
  if (QWidget* top = window.top_widget(); top && top->layout()) top->layout()->activate();
  window.set_position(outer.x, outer.y);
  f.window = as_hwnd(window.handle());
  // window_w and window_h hold the window's left and top edges here, not a size. adopt_window,
  // closing and reset_positions fill them the same way.
  f.window_w = outer.x;
  f.window_h = outer.y;

  const int font_height = QFontMetrics(QApplication::font()).height();
  const FilterWindowLayout layout = filter_window_layout(f, outer.width - extra.width, font_height);
  if (layout.enable_box) {
    // The id is the filter's own on/off command, so a click is settled by handle_command just like
    // the menu item, without a case in control_command.
    entry.enable_box = &window.add_control(gui::ControlKind::check_box, kFilterToggleCommand + record.menu_index, "",
                                           rect_of(*layout.enable_box));
    record.enable_box = as_hwnd(entry.enable_box->handle());
    // The box is smaller than the style's own indicator: the indicator is shrunk to fit it.
    entry.enable_box->widget()->setStyleSheet(
        QStringLiteral("QCheckBox { spacing: 0px; } QCheckBox::indicator { width: 10px; height: 10px; }"));
  }
  for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
    const TrackRowLayout& row = layout.tracks[i];
    const int track = static_cast<int>(i);
    auto& label = window.add_control(gui::ControlKind::label, -1, FilterTable::track_name(record, track),
                                     rect_of(row.label));
    auto& slider = window.add_control(gui::ControlKind::slider, kSliderCommand, "", rect_of(row.slider));
    const TrackRange range = track_range(FilterTable::track_min(record, track), FilterTable::track_max(record, track));
    // The position set below is only a starting point; refresh_controls puts in the record's value
    // once all rows exist.
    slider.set_range(range.minimum, range.maximum);
    slider.set_page_step(1);
    slider.set_tick_interval(range.tick);
    slider.set_slider_position(range.minimum);
    auto& left = window.add_control(gui::ControlKind::repeat_button, kDecrementCommand, "", rect_of(row.decrement));
    left.set_icon(arrow_icon(false).view());
    auto& right = window.add_control(gui::ControlKind::repeat_button, kIncrementCommand, "", rect_of(row.increment));
    right.set_icon(arrow_icon(true).view());
    // The "0" is replaced by refresh_controls before the window is shown.
    auto& field = window.add_control(gui::ControlKind::edit, kNumberFieldCommand + track, "0", rect_of(row.field));
    if (auto* line = qobject_cast<QLineEdit*>(field.widget())) line->setFrame(false);
    entry.labels.push_back(&label);
    entry.sliders.push_back(&slider);
    entry.decrements.push_back(&left);
    entry.increments.push_back(&right);
    entry.fields.push_back(&field);
    record.track_labels[i] = as_hwnd(label.handle());
    record.track_bars[i] = as_hwnd(slider.handle());
    record.left_buttons[i] = as_hwnd(left.handle());
    record.right_buttons[i] = as_hwnd(right.handle());
    record.track_edits[i] = as_hwnd(field.handle());
  }
  for (std::size_t j = 0; j < layout.checks.size(); ++j) {
    const CheckRowLayout& row = layout.checks[j];
    const int check = static_cast<int>(j);
    const auto kind = row.push_button ? gui::ControlKind::push_button : gui::ControlKind::check_box;
    // A push button has an id with its index in it, because it has no state that could tell which
    // one was pressed. Check boxes share an id and are told apart by their changed state.
    const int id = row.push_button ? FILTER_CMD_BUTTON + check : kCheckCommand;
    auto& box = window.add_control(kind, id, FilterTable::check_name(record, check), rect_of(row.box));
    entry.checks.push_back(&box);
    record.check_boxes[j] = as_hwnd(box.handle());
  }
  if (f.flags & (FF_HSCROLL | FF_VSCROLL))
    new WindowScrollBars(window, (f.flags & FF_HSCROLL) != 0, (f.flags & FF_VSCROLL) != 0);  // owned by the client
  // refresh would not do here: it looks the entry up in the table order, where this one is not
  // stored yet.
  refresh_controls(entry);
  if (entry.enable_box) entry.enable_box->set_checked(FilterTable::is_active(record));
  if (output_running_) set_output_running(true);
  if (f.flags & FF_WINDOW_SHOWN) window.show(false);
}

// Makes no controls and installs no procedure, so slider, box and field handling does not apply to
// such an entry. Only its place, its handle, its visibility and the filter's message route are
// set.
void FilterWindows::adopt_window(Entry& entry, gui::Window& window) {
  FilterRecord& record = *entry.record;
  FILTER& f = record.table;
  entry.window = &window;
  // Only a position the user left it at is taken; else the window goes where its own code
  // puts it.
  IniFile& ini = options_.settings ? *options_.settings : program_settings();
  const std::string key = table_.key(record);
  // Both coordinates must be stored; one alone does not move the window.
  if (ini.find(key, "x") && ini.find(key, "y")) {
    const gui::Rect frame = window.frame_rect();
    // The window's present size, at least 1 × 1, serves only to judge whether the place fits. Of
    // the result just x and y are used.
    const LayoutBox stored{ini.get_int(key, "x", 0), ini.get_int(key, "y", 0), std::max(frame.width(), 1),
                           std::max(frame.height(), 1)};
    if (const auto fitted = fit_stored_rect(stored, screen_boxes(), kMinimumWindowSize))
      window.set_position(fitted->x, fitted->y);
  }
  // Read again, because the window may have moved just above.
  const gui::Rect frame = window.frame_rect();
  f.window = as_hwnd(window.handle());
  f.window_w = frame.left;
  f.window_h = frame.top;
  // The filter's messages (FM_SAVE_STARTED and the rest) go to the window's own procedure.
  if (!f.func_WndProc) f.func_WndProc = deliver_to_window;
  if (f.flags & FF_WINDOW_SHOWN) window.show(false);
}

// Takes a filter out of use while the others go on. Its menu entries are removed even if it has no
// window.
void FilterWindows::invalidated(FilterRecord& record) {
  if (options_.menu) remove_filter_menu_entries(*options_.menu, record);
  Entry* entry = entry_of(record);
  if (!entry) return;
  if (entry->window) entry->window->hide();
  entry->closed = true;  // never called again
  const int index = table_.index_of(&record.table);
  // The record's window word is cleared by the registry; the window itself goes later.
  record.table.flags &= ~static_cast<std::uint32_t>(FF_WINDOW_SHOWN);
  // Moving the pointer leaves null in the slot, so has_window turns false and the other indexes
  // stay as they were. The entry itself stays at its address, which the window's callback still
  // uses.
  if (index >= 0) retired_.push_back(std::move(entries_[static_cast<std::size_t>(index)]));
}

// Needs the menu_build_ left by create_all. The check marks are brought in line only after the
// entries are complete.
void FilterWindows::finish_menus() {
  if (options_.menu) finish_filter_menus(*options_.menu, menu_build_);
  for (FilterRecord* record : table_.filters())
    if (options_.menu) sync_filter_menu(*options_.menu, *record);
}

void FilterWindows::closing(FilterRecord& record) {
  Entry* entry = entry_of(record);
  // The frame can be read only while the window lives, so this has to run before the windows are
  // destroyed.
  if (!entry || !entry->window || !entry->window->alive()) return;
  entry->closed = true;
  // Stops commands, refreshes and frame notices for all filters, not just this one, until
  // create_all clears it.
  closed_ = true;
  const gui::Rect frame = entry->window->frame_rect();
  // The position is handed over in the record only; the code here writes no x or y to the
  // settings. The size is written below, for resizable windows alone.
  record.table.window_w = frame.left;
  record.table.window_h = frame.top;
  if (record.table.flags & FF_RESIZABLE) {
    IniFile& ini = options_.settings ? *options_.settings : program_settings();
    const std::string key = table_.key(record);
    ini.set_int(key, "w", frame.width());
    ini.set_int(key, "h", frame.height());
  }
}

// ---- the tool window's and the main window's calls ----

bool FilterWindows::has_window(int index) const {
  // The range test comes first and also covers the time before create_all, when there are no
  // slots. The methods that take an index rely on this check before they use the entry.
  return index >= 0 && index < static_cast<int>(entries_.size()) && entries_[static_cast<std::size_t>(index)] &&
         !entries_[static_cast<std::size_t>(index)]->closed;
}

bool FilterWindows::shown(int index) const {
  return has_window(index) && entries_[static_cast<std::size_t>(index)]->window->visible();
}

gui::Window* FilterWindows::window(int index) const {
  return has_window(index) ? entries_[static_cast<std::size_t>(index)]->window : nullptr;
}

// Asking for the state the window already has does nothing, so the filter gets no
// FM_WINDOW_TOGGLED for it.
void FilterWindows::show(int index, bool on) {
  if (!has_window(index) || shown(index) == on) return;
  toggle(index);
}

// Flag, menu check and window are all changed before the filter is told, so its handler finds the
// new state. The frame is rendered again only if the filter returns true.
void FilterWindows::toggle(int index) {
  if (!has_window(index)) return;
  Entry& entry = *entries_[static_cast<std::size_t>(index)];
  FilterRecord& record = *entry.record;
  // A window of the program's may have hidden itself: its own state decides.
  const bool on = entry.own ? !(record.table.flags & FF_WINDOW_SHOWN) : !entry.window->visible();
  if (on)
    record.table.flags |= FF_WINDOW_SHOWN;
  else
    record.table.flags &= ~static_cast<std::uint32_t>(FF_WINDOW_SHOWN);
  if (options_.menu) sync_filter_menu(*options_.menu, record);
  if (on)
    entry.window->show(false);
  else
    entry.window->hide();
  if (send_filter_message(record, FM_WINDOW_TOGGLED, 0, 0, edit())) render();
}

// Compares the id with each valid filter's commands, formed as base plus menu_index: for index 2,
// kFilterWindowCommand + 2 toggles the window. True means the command is used up, even if an
// import or export handler reported no change.
bool FilterWindows::handle_command(int id) {
  if (closed_) return false;
  for (FilterRecord* record : table_.filters()) {
    const int m = record->menu_index;
    if (table_.is_invalid(*record)) continue;
    if (id == kFilterToggleCommand + m) {
      switch_active(*record);
      render();
      return true;
    }
    if (id == kFilterWindowCommand + m) {
      toggle(table_.index_of(&record->table));
      return true;
    }
    if (id == kFilterImportCommand + m || id == kFilterExportCommand + m) {
      const std::uint32_t message = id == kFilterImportCommand + m ? FM_IMPORT : FM_EXPORT;
      if (send_filter_message(*record, message, 0, 0, edit())) render();
      return true;
    }
    if (menu_item_command(*record, id)) return true;
  }
  return false;
}

// A menu-type filter keeps the ids of its first and last item, both inclusive, in track_store[1]
// and track_store[2]. With 500 and 502 there, id 501 is item 1.
bool FilterWindows::menu_item_command(FilterRecord& record, int id) {
  if (!filter_is_menu_type(record)) return false;
  const int first = record.track_store[1];
  const int last = record.track_store[2];
  if (id < first || id > last) return false;
  const int j = id - first;
  const auto checks = FilterTable::check_values(record);
  if (j >= static_cast<int>(checks.size())) return false;
  if (record.table.flags & FF_MENU_TOGGLES) {
    // Items that toggle are independent of each other: only the chosen one flips.
    checks[static_cast<std::size_t>(j)] = checks[static_cast<std::size_t>(j)] ? 0 : 1;
  } else {
    // Otherwise the items form a choice. The chosen one is set, keep_one_check settles the rest,
    // and its result is stored in track_store[0].
    checks[static_cast<std::size_t>(j)] = 1;
    std::vector<std::int32_t> defaults;
    for (std::size_t k = 0; k < checks.size(); ++k) defaults.push_back(FilterTable::check_default(record, static_cast<int>(k)));
    // A push button counts as unset; keep_one_check leaves such checks alone.
    record.track_store[0] = keep_one_check(checks, defaults, j);
  }
  if (options_.menu) sync_filter_menu(*options_.menu, record);
  // The filter is told after the values and the menu are settled, and the frame is rendered after
  // the filter has had its say.
  changed(record, UPDATE_CHECK + j);
  render();
  return true;
}

// ---- values and controls ----

void FilterWindows::changed(FilterRecord& record, std::int32_t status) { update_filter(record, status, edit()); }

// Copies one track's value from the record to its slider and field. Tracks without controls are
// skipped.
void FilterWindows::refresh_track(Entry& entry, int track) {
  if (track < 0 || track >= static_cast<int>(entry.sliders.size())) return;
  const std::int32_t value = FilterTable::track_values(*entry.record)[static_cast<std::size_t>(track)];
  entry.sliders[static_cast<std::size_t>(track)]->set_slider_position(value);
  // The field being typed into keeps its text, since rewriting it would disturb the user's input.
  // With typing at -1 no track matches and each field is written.
  if (entry.typing != track) entry.fields[static_cast<std::size_t>(track)]->set_text(std::to_string(value));
}

void FilterWindows::refresh_check(Entry& entry, int check) {
  FilterRecord& record = *entry.record;
  const auto values = FilterTable::check_values(record);
  if (check < 0 || check >= static_cast<int>(entry.checks.size()) || check >= static_cast<int>(values.size())) return;
  // A negative default marks a push button, which has no checked state to show.
  if (FilterTable::check_default(record, check) < 0) return;
  if (record.table.flags & FF_CHECK_RADIO) {
    std::vector<std::int32_t> defaults;
    for (std::size_t k = 0; k < values.size(); ++k) defaults.push_back(FilterTable::check_default(record, static_cast<int>(k)));
    // In a radio group one change can affect the others, so the group is settled around this check
    // and then all its boxes are updated, not just this one.
    keep_one_check(values, defaults, check);
    for (std::size_t k = 0; k < entry.checks.size() && k < values.size(); ++k)
      if (defaults[k] >= 0) entry.checks[k]->set_checked(values[k] != 0);
    return;
  }
  entry.checks[static_cast<std::size_t>(check)]->set_checked(values[static_cast<std::size_t>(check)] != 0);
}

// Copies values to the controls without settling radio groups, unlike refresh_check. The filter is
// not told.
void FilterWindows::refresh_controls(Entry& entry) {
  for (int i = 0; i < static_cast<int>(entry.sliders.size()); ++i) refresh_track(entry, i);
  FilterRecord& record = *entry.record;
  const auto values = FilterTable::check_values(record);
  for (std::size_t j = 0; j < entry.checks.size() && j < values.size(); ++j)
    if (FilterTable::check_default(record, static_cast<int>(j)) >= 0) entry.checks[j]->set_checked(values[j] != 0);
}

void FilterWindows::refresh(FilterRecord& record) {
  if (closed_) return;
  if (options_.menu) sync_filter_menu(*options_.menu, record);
  Entry* entry = entry_of(record);
  if (!entry) return;
  // Limited both by the controls made at creation and by the count declared now. A filter that
  // later declares more tracks gets no new rows, and one that declares fewer leaves the extra rows
  // unchanged.
  for (int i = 0; i < static_cast<int>(entry->sliders.size()) && i < record.table.track_count; ++i) {
    const TrackRange range = track_range(FilterTable::track_min(record, i), FilterTable::track_max(record, i));
    gui::Control& slider = *entry->sliders[static_cast<std::size_t>(i)];
    // The range is set before refresh_track sets the position, so a value that is valid only under
    // the new limits is not measured against the old ones.
    slider.set_range(range.minimum, range.maximum);
    slider.set_tick_interval(range.tick);
    entry->labels[static_cast<std::size_t>(i)]->set_text(FilterTable::track_name(record, i));
    refresh_track(*entry, i);
  }
  for (int j = 0; j < static_cast<int>(entry->checks.size()) && j < record.table.check_count; ++j) {
    entry->checks[static_cast<std::size_t>(j)]->set_text(FilterTable::check_name(record, j));
    refresh_check(*entry, j);
  }
  if (entry->enable_box) entry->enable_box->set_checked(FilterTable::is_active(record));
}

void FilterWindows::sync_active(FilterRecord& record) {
  if (options_.menu) sync_filter_menu(*options_.menu, record);
  if (Entry* entry = entry_of(record); entry && entry->enable_box)
    entry->enable_box->set_checked(FilterTable::is_active(record));
}

// The new state is read back from the record rather than assumed, so the box and the menu show
// what the chain actually set.
void FilterWindows::switch_active(FilterRecord& record) {
  filter_chain().set_filter_active(record, !FilterTable::is_active(record));
  sync_active(record);
}

void FilterWindows::reset_to_defaults(Entry& entry) {
  FilterRecord& record = *entry.record;
  FilterTable::reset_to_defaults(record);
  refresh_controls(entry);
  // The second pass runs refresh_check, which settles a radio group that the plain copy above
  // leaves as it is.
  for (int j = 0; j < static_cast<int>(entry.checks.size()); ++j) refresh_check(entry, j);
  // One notice covers all values, instead of one for each track and check. The caller renders
  // afterwards.
  changed(record, UPDATE_ALL);
}

void FilterWindows::set_output_running(bool running) {
  // Remembered because context_menu reads it later to grey its items.
  output_running_ = running;
  for (auto& entry : entries_) {
    if (!entry || !entry->own || entry->closed) continue;
    for (gui::Control* control : entry->window->controls()) control->set_enabled(!running);
  }
}

// The notice is queued, not sent, so the filters react from the message loop and not inside this
// call. Filters without a func_WndProc are skipped.
void FilterWindows::frame_shown() {
  if (closed_) return;
  for (auto& entry : entries_)
    if (entry && entry->window && !entry->closed && entry->record->table.func_WndProc)
      post_to_filter_window(*entry->record, FM_FRAME_SHOWN, 0, 0);
}

void FilterWindows::reset_positions() {
  const int height = desktop_height();
  for (auto& entry : entries_) {
    if (!entry || !entry->window || entry->closed) continue;
    // Uses the ordinal given at creation, so each window returns to the place it would get with
    // nothing stored. The settings themselves are not changed here.
    const LayoutBox at = default_window_position(entry->ordinal, height);
    entry->window->set_position(at.x, at.y);
    entry->record->table.window_w = at.x;
    entry->record->table.window_h = at.y;
  }
}

// ---- the window procedure ----

bool FilterWindows::control_command(Entry& entry, int id, int code, intptr_t lparam, intptr_t& forwarded_lparam) {
  // True makes procedure render and end the message. False sends the command on to the filter,
  // with forwarded_lparam in place of the original lParam.
  FilterRecord& record = *entry.record;
  if (id == kIncrementCommand || id == kDecrementCommand) {
    const auto& buttons = id == kIncrementCommand ? entry.increments : entry.decrements;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      // Both arrow ids are shared by all rows, so the handle in lParam is what tells the row.
      if (static_cast<intptr_t>(buttons[i]->handle()) != lparam) continue;
      const int track = static_cast<int>(i);
      // If the command does go on to the filter, it carries the track number instead of a handle.
      forwarded_lparam = track;
      std::int32_t& value = FilterTable::track_values(record)[i];
      const bool room = id == kIncrementCommand ? value < FilterTable::track_max(record, track)
                                                : value > FilterTable::track_min(record, track);
      // At the end of the range nothing changes: with a maximum of 10 and a value of 10, the
      // increment arrow returns false and the filter receives the command itself.
      if (!room) return false;
      value = FilterTable::clamp_track(record, track, value + (id == kIncrementCommand ? 1 : -1));
      refresh_track(entry, track);
      changed(record, UPDATE_TRACK + track);
      return true;
    }
    return false;
  }
  // The shared id does not say which box was clicked, so each box is compared with its stored
  // value. In a radio group with box 2 set, a click on box 0 stores 1 there, and refresh_check
  // then clears box 2 before the loop reaches it. Box 2 then matches its value, and only check 0
  // is reported.
  if (id == kCheckCommand) {
    const auto values = FilterTable::check_values(record);
    for (std::size_t j = 0; j < entry.checks.size() && j < values.size(); ++j) {
      if (FilterTable::check_default(record, static_cast<int>(j)) < 0) continue;
      const std::int32_t state = entry.checks[j]->checked() ? 1 : 0;
      if (state == values[j]) continue;
      values[j] = state;
      refresh_check(entry, static_cast<int>(j));
      changed(record, UPDATE_CHECK + static_cast<int>(j));
    }
    return true;
  }
  // This command and the reset below come from context_menu, which posts the chosen item to the
  // window.
  if (id == kCmdFilterWindowToggle) {
    switch_active(record);
    return true;
  }
  if (id == kCmdFilterWindowReset) {
    reset_to_defaults(entry);
    return true;
  }
  if (id >= kNumberFieldCommand && id < kNumberFieldCommand + static_cast<int>(entry.fields.size())) {
    const int track = id - kNumberFieldCommand;
    gui::Control& field = *entry.fields[static_cast<std::size_t>(track)];
    if (code == gui::kEnSetFocus) {
      entry.typing = track;
      field.select_all_text();
    } else if (code == gui::kEnKillFocus) {
      // typing is cleared first, otherwise refresh_track would skip this very field. The field
      // then shows the stored value instead of whatever text was left in it.
      entry.typing = -1;
      refresh_track(entry, track);
    } else if (code == gui::kEnChange && entry.typing == track && filters_initialised()) {
      // Reached only while the user is in this field, so text that refresh_track writes into other
      // fields is not read back as input.
      const TrackRange range = track_range(FilterTable::track_min(record, track), FilterTable::track_max(record, track));
      const std::int32_t typed = parse_track_text(field.text(), FilterTable::track_default(record, track), range);
      std::int32_t& value = FilterTable::track_values(record)[static_cast<std::size_t>(track)];
      if (typed != value) {
        value = typed;
        // Only the slider follows. The text stays as typed until the field loses the focus.
        entry.sliders[static_cast<std::size_t>(track)]->set_slider_position(value);
        changed(record, UPDATE_TRACK + track);
        return true;
      }
    }
  }
  // Focus changes and edits that leave the value the same end here too, so the filter's handler
  // sees them.
  return false;
}

void FilterWindows::context_menu(Entry& entry, gui::Window& window, intptr_t lparam) {
  if (entry.record->table.flags & FF_DISPLAY) return;
  gui::Point at{gui::x_from_lparam(lparam), gui::y_from_lparam(lparam)};
  // Both coordinates are -1 when the menu was asked for by keyboard; the client area's corner then
  // stands in for the pointer.
  if (at.x == -1 && at.y == -1) at = window.client_to_screen({0, 0});
  const gui::Point inside = window.screen_to_client(at);
  const gui::Rect client = window.client_rect();
  // A click outside the client area, such as on the title bar, opens no menu of this kind.
  if (inside.x < 0 || inside.y < 0 || inside.x >= client.width() || inside.y >= client.height()) return;
  const MenuResource* resource = menu_resource(kMenuContext2);
  if (!resource) return;
  auto menu = gui::Menu::from_resource(*resource, gui::Menu::Kind::popup);
  // The items usually sit in the resource's first submenu, and the menu itself is taken if there
  // is none. The submenu belongs to menu, which must therefore live until track returns.
  gui::Menu* popup = menu->count() > 0 && menu->popup_at(0) ? menu->popup_at(0) : menu.get();
  popup->enable_item(kCmdFilterWindowToggle, !output_running_);
  popup->enable_item(kCmdFilterWindowReset, !output_running_);
  const int chosen = popup->track(window, at);
  // 0 means nothing was chosen. The command is posted, so it runs as a separate message once this
  // one is finished.
  if (chosen != 0) gui::post_command(window, chosen);
}

intptr_t FilterWindows::procedure(Entry& entry, gui::Window& window, uint32_t msg, uintptr_t wparam,
                                  intptr_t lparam) {
  // Also covers the time during creation. A close request is swallowed here, so the default
  // handling cannot destroy the window behind its owner.
  if (!entry.window || entry.closed) return msg == gui::kWmClose ? 0 : window.default_procedure(msg, wparam, lparam);
  FilterRecord& record = *entry.record;
  intptr_t forwarded_lparam = lparam;
  switch (msg) {
    case gui::kWmHScroll: {
      const uint16_t code = gui::loword(wparam);
      const bool moving = code == gui::kTbLineUp || code == gui::kTbLineDown || code == gui::kTbPageUp ||
                          code == gui::kTbPageDown || code == gui::kTbThumbTrack;
      // lParam 0: the window's own scroll bar, the filter's business.
      if (entry.sliders.empty() || !moving || lparam == 0) break;
      for (std::size_t i = 0; i < entry.sliders.size(); ++i) {
        const int track = static_cast<int>(i);
        // The message does not show which slider moved, since they share an id, so each position
        // is compared with its stored value. Only tracks that differ are stored and reported.
        const std::int32_t position = FilterTable::clamp_track(record, track, entry.sliders[i]->slider_position());
        std::int32_t& value = FilterTable::track_values(record)[i];
        if (position == value) continue;
        value = position;
        refresh_track(entry, track);
        changed(record, UPDATE_TRACK + track);
      }
      render();
      return ZF_TRUE;
    }
    case gui::kWmCommand: {
      const int id = gui::loword(wparam);
      // Comes before the window's own ids, so that menu commands and the enable box work from here
      // as well. It renders by itself where needed.
      if (handle_command(id)) return ZF_TRUE;
      if (control_command(entry, id, gui::hiword(wparam), lparam, forwarded_lparam)) {
        render();
        return ZF_TRUE;
      }
      break;
    }
    case gui::kWmContextMenu:
      context_menu(entry, window, lparam);
      break;
    case gui::kWmPaint:
      // The background is filled before the filter gets the paint message, so what the filter
      // draws lies on top. With FF_OWN_PAINT the filter has to cover the area itself.
      if (!(record.table.flags & FF_OWN_PAINT)) window.fill_rect(window.client_rect(), kButtonFace);
      break;
    case gui::kWmClose:
      // Closing only hides: the posted command takes the same path through toggle as the menu
      // item. The filter still sees the close message below, and the final return keeps it from
      // the default procedure.
      gui::post_command(window, kFilterWindowCommand + record.menu_index);
      break;
    default:
      break;
  }
  if (send_filter_message(record, msg, static_cast<ZF_WPARAM>(wparam), static_cast<ZF_LPARAM>(forwarded_lparam),
                          edit())) {
    render();
    return ZF_TRUE;
  }
  // A key the filter leaves alone is the main window's: its shortcuts work from here too.
  const bool key = msg == gui::kWmKeyDown || msg == gui::kWmKeyUp || msg == gui::kWmSysKeyDown || msg == gui::kWmSysKeyUp;
  // Passes on the original lparam and returns the main window's answer in place of the default
  // handling.
  if (key && options_.owner && options_.owner->alive()) return gui::send_message(*options_.owner, msg, wparam, lparam);
  return msg == gui::kWmClose || msg == gui::kWmDestroy ? 0 : window.default_procedure(msg, wparam, lparam);
}

void post_to_filter_window(FilterRecord& record, std::uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam) {
  // Uses the handle in the record, so it works for made and adopted windows alike. A made window
  // passes the message to the filter through procedure, an adopted one receives it in its own
  // procedure.
  gui::post_message(as_handle(record.table.window), message, static_cast<uintptr_t>(wparam),
                    static_cast<intptr_t>(lparam));
}

}  // namespace zenfir

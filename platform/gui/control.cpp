// Child controls and their notifications to the parent's procedure.

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include "platform/gui/image_convert.h"
#include "platform/gui/window_impl.h"

namespace zenfir::gui {
namespace {

// A string_view need not end in a zero, so the size is passed along.
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Buttons and boxes would take "&" as a mnemonic marker; texts are shown as they are.
QString literal(std::string_view s) { return qstr(s).replace(QLatin1Char('&'), QLatin1String("&&")); }

// replace() edits in place, hence the copy. Undoes literal(): "A&B" is stored as "A&&B" and read
// back as "A&B".
std::string unliteral(const QString& s) { return QString(s).replace(QLatin1String("&&"), QLatin1String("&")).toStdString(); }

// A slider that can highlight a range, as the frame slider shows the selection.
class SelectionSlider : public QSlider {
 public:
  explicit SelectionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}
  // A start greater than the end means no selection, and paintEvent then draws no band.
  void set_selection(int start, int end) {
    start_ = start;
    end_ = end;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QSlider::paintEvent(e);
    if (start_ > end_ || maximum() <= minimum()) return;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The thumb's centre cannot reach the groove's ends, so positions are mapped onto the groove
    // less one thumb width and shifted by half a thumb. With a groove of 210, a thumb of 10 and a
    // range of 0 to 100, value 25 lands at 5 + 50 = 55 pixels from the left, right under the
    // thumb's centre.
    const int span = groove.width() - handle.width();
    const int x0 = groove.left() + handle.width() / 2 +
                   QStyle::sliderPositionFromValue(minimum(), maximum(), std::clamp(start_, minimum(), maximum()), span);
    const int x1 = groove.left() + handle.width() / 2 +
                   QStyle::sliderPositionFromValue(minimum(), maximum(), std::clamp(end_, minimum(), maximum()), span);
    // A band of its own below the groove: the groove's own fill up to the thumb would hide
    // a band drawn over it.
    QPainter p(this);
    const QColor c = palette().color(QPalette::Highlight).darker(130);
    // The minimum width of 2 keeps a selection of a single position visible.
    p.fillRect(QRect(x0, groove.bottom() + 3, std::max(x1 - x0, 2), 4), c);
  }

 private:
  int start_ = 0;
  int end_ = -1;
};

// Tells the parent when an edit gains or loses the focus.
class FocusNotifier : public QObject {
 public:
  // Being a child of the widget, the notifier dies with it at the latest. Control's destructor
  // deletes it earlier, because control_ must not be used after the Control is gone.
  explicit FocusNotifier(Control& control) : QObject(control.widget()), control_(control) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
      const uint16_t code = e->type() == QEvent::FocusIn ? kEnSetFocus : kEnKillFocus;
      send_message(control_.parent(), kWmCommand, make_wparam(static_cast<uint16_t>(control_.id()), code),
                   static_cast<intptr_t>(control_.handle()));
    }
    // Returning false lets the edit handle the focus event as usual.
    return false;
  }

 private:
  Control& control_;
};

QWidget* make_widget(ControlKind kind, QWidget* parent) {
  switch (kind) {
    case ControlKind::label: {
      auto* w = new QLabel(parent);
      // Without this, QLabel would guess the format and could render text that looks like markup.
      w->setTextFormat(Qt::PlainText);
      return w;
    }
    case ControlKind::push_button:
    case ControlKind::repeat_button: {
      auto* w = new QPushButton(parent);
      // Keeps Enter in a dialog from pressing whichever button Qt would pick as the default.
      w->setAutoDefault(false);
      return w;
    }
    case ControlKind::check_box: return new QCheckBox(parent);
    case ControlKind::radio_button: return new QRadioButton(parent);
    case ControlKind::edit: return new QLineEdit(parent);
    case ControlKind::slider: {
      // Control::set_selection casts the widget of a slider control to SelectionSlider, so this
      // kind must not be created as a plain QSlider.
      auto* w = new SelectionSlider(parent);
      w->setTickPosition(QSlider::TicksBelow);
      w->setPageStep(1);
      return w;
    }
    case ControlKind::combo_box: return new QComboBox(parent);
    case ControlKind::list_box: return new QListWidget(parent);
    case ControlKind::group_box: return new QGroupBox(parent);
  }
  return new QWidget(parent);
}

}  // namespace

Control::Control(Window& parent, ControlKind kind, int id, QWidget* widget)
    : parent_(parent), kind_(kind), id_(id), widget_(widget) {}

// Creates the widget, registers the Control for a handle, then wires Qt's signals to messages sent
// to this window. The handlers capture plain pointers and the handle's value, so they depend on
// ~Control disconnecting them.
Control& Window::add_control(ControlKind kind, int id, std::string_view text, const Rect& rect) {
  QWidget* host = client_widget();
  QWidget* w = make_widget(kind, host);
  std::unique_ptr<Control> owned(new Control(*this, kind, id, w));
  Control& c = *owned;
  c.handle_ = register_control(&c);
  w->setObjectName(QStringLiteral("control_%1").arg(id));
  // Qt may delete the widget first, along with its parent. Clearing the pointer tells ~Control
  // that there is nothing left to disconnect.
  QObject::connect(w, &QObject::destroyed, [cp = &c] { cp->widget_ = nullptr; });
  w->setGeometry(rect.left, rect.top, rect.width(), rect.height());
  // Keys go to the window's own procedure (and so to the shortcut table); only edits keep them.
  if (kind != ControlKind::edit && kind != ControlKind::combo_box && kind != ControlKind::list_box)
    w->setFocusPolicy(Qt::NoFocus);
  // Puts the frame beneath its siblings, so it does not cover the controls placed inside it.
  if (kind == ControlKind::group_box) w->lower();
  // Set before the signals are connected, so the initial text of an edit sends no kEnChange.
  c.set_text(text);

  const WindowHandle handle = c.handle_;
  Window* self = this;
  auto command = [self, id, handle](uint16_t code) {
    send_message(*self, kWmCommand, make_wparam(static_cast<uint16_t>(id), code), static_cast<intptr_t>(handle));
  };
  switch (kind) {
    case ControlKind::push_button:
    case ControlKind::check_box:
    case ControlKind::radio_button:
      // clicked comes from a user's click or from click(), not from setChecked(), so set_checked()
      // sends no command.
      QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, [command] { command(kBnClicked); });
      break;
    case ControlKind::repeat_button: {
      auto* b = static_cast<QPushButton*>(w);
      // A single-shot timer restarted by hand allows a first delay that differs from the later
      // interval. With the values below, a button held for 750 ms sends its command at about 0,
      // 500, 600 and 700 ms.
      auto* timer = new QTimer(b);
      timer->setSingleShot(true);
      // Kept as properties and read at each timer start, so that set_repeat() can change them
      // after the handlers are connected.
      b->setProperty("zenfir_delay", 500);
      b->setProperty("zenfir_interval", 100);
      QObject::connect(b, &QAbstractButton::pressed, [b, timer, command] {
        command(kBnClicked);
        timer->start(b->property("zenfir_delay").toInt());
      });
      QObject::connect(timer, &QTimer::timeout, [b, timer, command] {
        // The button may have been let go while a command was still running, before the timer was
        // started again. Returning without a restart ends the repeat.
        if (!b->isDown()) return;
        command(kBnClicked);
        timer->start(b->property("zenfir_interval").toInt());
      });
      QObject::connect(b, &QAbstractButton::released, timer, &QTimer::stop);
      break;
    }
    case ControlKind::edit: {
      auto* e = static_cast<QLineEdit*>(w);
      // textChanged also fires when code changes the text, so set_text() on an edit notifies the
      // parent whenever the text really differs.
      QObject::connect(e, &QLineEdit::textChanged, [command] { command(kEnChange); });
      c.focus_notifier_ = new FocusNotifier(c);
      e->installEventFilter(c.focus_notifier_);
      break;
    }
    case ControlKind::slider: {
      auto* s = static_cast<QSlider*>(w);
      Control* cp = &c;
      // Qt emits actionTriggered before it applies the new value. The code noted here is therefore
      // ready when valueChanged, connected next, sends the message.
      QObject::connect(s, &QAbstractSlider::actionTriggered, [cp](int action) {
        switch (action) {
          case QAbstractSlider::SliderSingleStepAdd: cp->pending_scroll_code_ = kTbLineDown; break;
          case QAbstractSlider::SliderSingleStepSub: cp->pending_scroll_code_ = kTbLineUp; break;
          case QAbstractSlider::SliderPageStepAdd: cp->pending_scroll_code_ = kTbPageDown; break;
          case QAbstractSlider::SliderPageStepSub: cp->pending_scroll_code_ = kTbPageUp; break;
          case QAbstractSlider::SliderToMinimum: cp->pending_scroll_code_ = kTbTop; break;
          case QAbstractSlider::SliderToMaximum: cp->pending_scroll_code_ = kTbBottom; break;
          default: cp->pending_scroll_code_ = kTbThumbTrack; break;
        }
      });
      QObject::connect(s, &QAbstractSlider::valueChanged, [self, cp, handle](int value) {
        // Changes made through set_range() or set_slider_position() are not reported to the
        // parent.
        if (cp->programmatic_) return;
        const uint16_t code = cp->pending_scroll_code_;
        // Each code serves one change; a later one without a noted action counts as thumb
        // tracking. It is reset before sending, so a change made from within the parent's
        // procedure does not inherit it.
        cp->pending_scroll_code_ = kTbThumbTrack;
        send_message(*self, kWmHScroll, make_wparam(code, static_cast<uint16_t>(value)), static_cast<intptr_t>(handle));
      });
      // Letting go of the thumb sends two messages in this order: the final position, then the end
      // of tracking.
      QObject::connect(s, &QAbstractSlider::sliderReleased, [self, s, handle] {
        send_message(*self, kWmHScroll, make_wparam(kTbThumbPosition, static_cast<uint16_t>(s->value())),
                     static_cast<intptr_t>(handle));
        send_message(*self, kWmHScroll, make_wparam(kTbEndTrack, 0), static_cast<intptr_t>(handle));
      });
      break;
    }
    case ControlKind::combo_box:
      // activated is emitted for the user's choice and not for setCurrentIndex(), so no
      // programmatic_ check is needed here, unlike for the list box below.
      QObject::connect(static_cast<QComboBox*>(w), &QComboBox::activated, [command] { command(kCbnSelChange); });
      break;
    case ControlKind::list_box: {
      Control* cp = &c;
      QObject::connect(static_cast<QListWidget*>(w), &QListWidget::currentRowChanged, [cp, command] {
        if (!cp->programmatic_) command(kLbnSelChange);
      });
      break;
    }
    default: break;
  }
  // A child added to a parent that is already visible stays hidden until it is shown explicitly.
  w->show();
  // Moving the unique_ptr does not move the Control itself, so the reference returned and the
  // pointers captured above stay valid.
  impl_->controls.push_back(std::move(owned));
  return c;
}

Control* Window::control(int id) {
  // With duplicate ids, the control added first is found.
  for (auto& c : impl_->controls)
    if (c->id() == id) return c.get();
  return nullptr;
}

// The pointers are borrowed: the window keeps ownership, and remove_controls() leaves them
// dangling.
std::vector<Control*> Window::controls() {
  std::vector<Control*> out;
  for (auto& c : impl_->controls) out.push_back(c.get());
  return out;
}

void Window::remove_controls() {
  for (auto& c : impl_->controls) {
    unregister_control(c->handle());
    // Deletion is deferred because this may run inside a signal of the very widget being removed.
    // Clearing the list afterwards destroys the Controls, whose destructor silences the widgets
    // that are still waiting.
    c->widget()->deleteLater();
  }
  impl_->controls.clear();
}

Control::~Control() {
  unregister_control(handle_);
  // When the widget is already gone, its child timer and focus notifier went with it.
  if (!widget_) return;
  // The widget may outlive us until its deferred deletion: it must not call back.
  widget_->disconnect();
  // The repeat timer is the sender of its own timeout signal, so disconnecting the widget's
  // signals does not cover it.
  for (QTimer* t : widget_->findChildren<QTimer*>()) t->disconnect();
  // Deleting the notifier also removes the event filter, so focus events of the lingering widget
  // no longer reach this Control.
  delete focus_notifier_;
}

void Control::set_text(std::string_view text) {
  switch (kind_) {
    case ControlKind::label: static_cast<QLabel*>(widget_)->setText(qstr(text)); break;
    case ControlKind::push_button:
    case ControlKind::repeat_button:
    case ControlKind::check_box:
    case ControlKind::radio_button: static_cast<QAbstractButton*>(widget_)->setText(literal(text)); break;
    case ControlKind::edit: static_cast<QLineEdit*>(widget_)->setText(qstr(text)); break;
    case ControlKind::group_box: static_cast<QGroupBox*>(widget_)->setTitle(literal(text)); break;
    case ControlKind::combo_box: {
      auto* c = static_cast<QComboBox*>(widget_);
      // A combo box that is not editable ignores the text; its selection is changed with
      // set_current_index().
      if (c->isEditable()) c->setEditText(qstr(text));
      break;
    }
    default: break;
  }
}

std::string Control::text() const {
  switch (kind_) {
    case ControlKind::label: return static_cast<QLabel*>(widget_)->text().toStdString();
    case ControlKind::push_button:
    case ControlKind::repeat_button:
    case ControlKind::check_box:
    case ControlKind::radio_button: return unliteral(static_cast<QAbstractButton*>(widget_)->text());
    case ControlKind::edit: return static_cast<QLineEdit*>(widget_)->text().toStdString();
    case ControlKind::group_box: return unliteral(static_cast<QGroupBox*>(widget_)->title());
    case ControlKind::combo_box: return static_cast<QComboBox*>(widget_)->currentText().toStdString();
    default: return {};
  }
}

void Control::set_checked(bool on) {
  if (auto* b = qobject_cast<QAbstractButton*>(widget_)) {
    if (kind_ == ControlKind::radio_button && !on) {
      // Exclusive radios cannot be cleared one by one.
      const bool ex = b->autoExclusive();
      // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is lifted
      // for the change and then put back as it was.
      b->setAutoExclusive(false);
      b->setChecked(false);
      b->setAutoExclusive(ex);
    } else {
      // Makes a push button a toggle from here on, even when called with false, since Qt ignores
      // setChecked() on a button that is not checkable.
      b->setCheckable(true);
      b->setChecked(on);
    }
  }
}

bool Control::checked() const {
  auto* b = qobject_cast<QAbstractButton*>(widget_);
  return b && b->isChecked();
}

void Control::set_enabled(bool on) { widget_->setEnabled(on); }
bool Control::enabled() const { return widget_->isEnabled(); }
void Control::set_visible(bool on) { widget_->setVisible(on); }
void Control::set_rect(const Rect& r) { widget_->setGeometry(r.left, r.top, r.width(), r.height()); }
Rect Control::rect() const {
  const QRect g = widget_->geometry();
  // The right and bottom edges are exclusive, while QRect::right() names the last pixel inside. A
  // control at left 10 with width 100 gives 110 here, not 109, and set_rect() restores the same
  // geometry from it.
  return Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}
bool Control::has_focus() const { return widget_->hasFocus(); }
void Control::set_focus() { widget_->setFocus(Qt::OtherFocusReason); }
void Control::select_all_text() {
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) e->selectAll();
}

void Control::set_range(int minimum, int maximum) {
  if (auto* s = qobject_cast<QSlider*>(widget_)) {
    // Narrowing the range can move the value, as from 80 to 50 when the maximum becomes 50, and Qt
    // then emits valueChanged. The flag keeps that from reaching the parent as a scroll.
    programmatic_ = true;
    // A maximum below the minimum collapses the range to the minimum alone.
    s->setRange(minimum, std::max(minimum, maximum));
    programmatic_ = false;
  }
}
int Control::minimum() const {
  auto* s = qobject_cast<QSlider*>(widget_);
  return s ? s->minimum() : 0;
}
int Control::maximum() const {
  auto* s = qobject_cast<QSlider*>(widget_);
  return s ? s->maximum() : 0;
}
void Control::set_slider_position(int pos) {
  if (auto* s = qobject_cast<QSlider*>(widget_)) {
    programmatic_ = true;
    s->setValue(pos);
    // The flag can be dropped at once because the handler runs inside setValue().
    programmatic_ = false;
  }
}
int Control::slider_position() const {
  auto* s = qobject_cast<QSlider*>(widget_);
  return s ? s->value() : 0;
}
void Control::set_page_step(int step) {
  if (auto* s = qobject_cast<QSlider*>(widget_)) s->setPageStep(std::max(step, 1));
}
void Control::set_tick_interval(int interval) {
  // An interval of 0 leaves the choice of spacing to Qt.
  if (auto* s = qobject_cast<QSlider*>(widget_)) s->setTickInterval(std::max(interval, 0));
}
void Control::set_selection(int start, int end) {
  // Remembered for all kinds, so selection() returns what was set even where no band is drawn.
  selection_ = {start, end};
  if (kind_ == ControlKind::slider) static_cast<SelectionSlider*>(widget_)->set_selection(start, end);
}
std::pair<int, int> Control::selection() const { return selection_; }

void Control::set_items(const std::vector<std::string>& items) {
  // Clearing and filling a list moves its current row; the flag keeps those moves from being sent
  // as kLbnSelChange.
  programmatic_ = true;
  if (auto* c = qobject_cast<QComboBox*>(widget_)) {
    c->clear();
    for (const auto& i : items) c->addItem(qstr(i));
  } else if (auto* l = qobject_cast<QListWidget*>(widget_)) {
    l->clear();
    for (const auto& i : items) l->addItem(qstr(i));
  }
  programmatic_ = false;
}

std::vector<std::string> Control::items() const {
  std::vector<std::string> out;
  if (auto* c = qobject_cast<QComboBox*>(widget_)) {
    for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
  } else if (auto* l = qobject_cast<QListWidget*>(widget_)) {
    for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
  }
  return out;
}

void Control::set_current_index(int index) {
  programmatic_ = true;
  // An index past the end clears the selection: with 3 items, index 3 becomes -1.
  if (auto* c = qobject_cast<QComboBox*>(widget_)) c->setCurrentIndex(index < c->count() ? index : -1);
  else if (auto* l = qobject_cast<QListWidget*>(widget_)) l->setCurrentRow(index < l->count() ? index : -1);
  programmatic_ = false;
}

int Control::current_index() const {
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return c->currentIndex();
  if (auto* l = qobject_cast<QListWidget*>(widget_)) return l->currentRow();
  return -1;
}

void Control::set_repeat(int delay_ms, int interval_ms) {
  // A running wait keeps its old length; the new values count from the next timer start. At least
  // 1 ms is stored.
  widget_->setProperty("zenfir_delay", std::max(delay_ms, 1));
  widget_->setProperty("zenfir_interval", std::max(interval_ms, 1));
}

void Control::set_icon(const ImageView& icon) {
  const QImage image = to_qimage(icon);
  // An image that cannot be converted leaves the present icon in place.
  if (image.isNull()) return;
  if (auto* b = qobject_cast<QAbstractButton*>(widget_)) {
    b->setIcon(QIcon(QPixmap::fromImage(image)));
    // Without the explicit size, Qt would shrink a larger icon to the style's default.
    b->setIconSize(image.size());
  } else if (auto* l = qobject_cast<QLabel*>(widget_)) {
    l->setPixmap(QPixmap::fromImage(image));
  }
}

void Control::click() {
  if (kind_ == ControlKind::repeat_button) {
    auto* b = static_cast<QPushButton*>(widget_);
    // Emitting pressed runs the handler that sends one command and starts the repeat timer;
    // released then stops the timer, so a simulated click gives a single command.
    Q_EMIT b->pressed();
    b->setDown(false);
    Q_EMIT b->released();
    return;
  }
  if (auto* b = qobject_cast<QAbstractButton*>(widget_)) b->click();
}

void Control::user_set_slider(int pos, uint16_t code) {
  if (auto* s = qobject_cast<QSlider*>(widget_)) {
    // Imitates a user's scroll: programmatic_ stays unset, so the valueChanged handler sends the
    // message with this code.
    pending_scroll_code_ = code;
    s->setValue(pos);
    // Needed when pos equals the present value: setValue() then emits nothing, and the code would
    // otherwise stick to the next change.
    pending_scroll_code_ = kTbThumbTrack;
  }
}

void Control::user_set_text(std::string_view text) {
  // The change reaches the parent as kEnChange through the textChanged connection; other kinds
  // ignore the call.
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) e->setText(qstr(text));
}

}  // namespace zenfir::gui

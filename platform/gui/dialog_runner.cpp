/*
 * Builds Qt widgets from a dialog template, shows them modally and moves their state to and from a
 * set of slots. The panel's constructor creates and places the controls, load fills them from the
 * slots and store reads them back. A control's command runs store, then the hook, then load if the
 * hook returns true, so widgets and hook meet only in the slots. The modal runner drives one panel
 * over a private copy of the slots and hands it back on OK. The panel holds template and slots by
 * reference, so both must outlive it.
 */
#include "platform/gui/dialog_runner.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/gui/main_window.h"

namespace zenfir::gui {
namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
// Qt takes a single & in a button or group box caption as a shortcut marker, so "A&B" is passed as
// "A&&B" to show as written.
QString literal(std::string_view s) { return qstr(s).replace(QLatin1Char('&'), QLatin1String("&&")); }

// The leading signed decimal number of a text, as an integer edit box reads it; 0 when there is none.
int parse_int(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  int value = 0;
  const char* begin = s.data();
  // from_chars accepts a minus sign but not a plus, so a leading plus is stepped over.
  if (!s.empty() && s[0] == '+') ++begin;
  // Parsing stops at the first character that is no digit, so "12ab" gives 12. A number beyond the
  // range of int leaves value at 0.
  std::from_chars(begin, s.data() + s.size(), value);
  return value;
}

}  // namespace

DialogUnits dialog_units_for(const QWidget& widget) {
  const QFontMetrics fm(widget.font());
  DialogUnits u;
  // The base unit is the mean width of the Latin letters, rounded: a font's own "average
  // character width" is dominated by ideographs in CJK fonts and would double every dialog.
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The text has 52 letters, so dividing by 26 gives twice the mean, and adding 1 before halving
  // rounds it: an advance of 390 gives 15, then 16 / 2 = 8.
  u.average_char_width = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
  if (u.average_char_width <= 0) u.average_char_width = fm.horizontalAdvance(QLatin1Char('x'));
  u.char_height = fm.height();
  return u;
}

struct DialogPanel::Impl {
  // Ties a placed widget to its template entry and slot. The control pointer leads into
  // tmpl.controls, so that list must not change while the panel exists. The slot is empty for an
  // id that maps to none, and load and store skip such controls.
  struct Bound {
    const DialogControl* control;
    QWidget* widget;
    std::optional<SlotAddress> slot;
  };

  QWidget* host = nullptr;
  const DialogTemplate& tmpl;
  DialogSlots& slots;
  DialogCommandHook hook;
  std::vector<Bound> bound;
  std::function<void(int result)> on_end;  // set by the dialog that hosts the panel
  // True while load fills the widgets, so that signals caused by the filling are not taken for
  // user commands.
  bool loading = false;
  bool ended_by_hook = false;

  Impl(const DialogTemplate& t, DialogSlots& s, DialogCommandHook h) : tmpl(t), slots(s), hook(std::move(h)) {}

  void build();
  void load();
  void store();
  void command(int id);
  // Without an on_end callback this does nothing, so OK and Cancel buttons have no effect on such
  // a host.
  void end(int result) {
    if (on_end) on_end(result);
  }
};

// Creates the widgets as children of host, in template order, which decides the radio grouping.
// Each case must set w, because the code after the switch uses it unchecked. The signal handlers
// capture this Impl, so the panel must exist whenever a control can still emit.
void DialogPanel::Impl::build() {
  const DialogUnits u = dialog_units_for(*host);
  QButtonGroup* radio_group = nullptr;
  for (const DialogControl& c : tmpl.controls) {
    QWidget* w = nullptr;
    const int id = c.id;
    switch (c.type) {
      case ControlType::static_text: {
        auto* l = new QLabel(qstr(c.text), host);
        l->setTextFormat(Qt::PlainText);
        // A text line is 8 units high, so only labels taller than one and a half lines wrap.
        l->setWordWrap(c.h > 12);
        Qt::Alignment a = Qt::AlignVCenter;
        a |= c.has(control_style::align_right) ? Qt::AlignRight : c.has(control_style::align_center) ? Qt::AlignHCenter : Qt::AlignLeft;
        l->setAlignment(a);
        w = l;
        break;
      }
      case ControlType::edit:
        if (c.has(control_style::multiline)) {
          auto* e = new QPlainTextEdit(host);
          e->setReadOnly(c.has(control_style::read_only));
          w = e;
        } else {
          auto* e = new QLineEdit(host);
          e->setReadOnly(c.has(control_style::read_only));
          if (c.has(control_style::number) || (id >= kDialogEditBase && id < kDialogEditBase + kDialogSlotCount))
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9]{0,10}")), e));
          if (c.has(control_style::align_right)) e->setAlignment(Qt::AlignRight);
          w = e;
        }
        break;
      case ControlType::check_box: {
        auto* b = new QCheckBox(literal(c.text), host);
        // clicked is not emitted by setChecked, so load can set the box without running the hook.
        QObject::connect(b, &QAbstractButton::clicked, [this, id] { command(id); });
        w = b;
        break;
      }
      case ControlType::radio: {
        auto* b = new QRadioButton(literal(c.text), host);
        // Radios A and B, then a check box with the group style, then radio C form two exclusive
        // sets, {A, B} and {C}: the check box clears radio_group below, and C starts a new one.
        if (!radio_group || c.has(control_style::group)) radio_group = new QButtonGroup(host);
        radio_group->addButton(b);
        QObject::connect(b, &QAbstractButton::clicked, [this, id] { command(id); });
        w = b;
        break;
      }
      case ControlType::combo_box: {
        auto* b = new QComboBox(host);
        b->setEditable(c.has(control_style::editable));
        QObject::connect(b, &QComboBox::activated, [this, id] { command(id); });
        w = b;
        break;
      }
      case ControlType::list_box: {
        auto* l = new QListWidget(host);
        if (c.has(control_style::multi_select)) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Unlike clicked and activated, this signal also fires when code clears the list or
        // selects a row, hence the check of loading.
        QObject::connect(l, &QListWidget::currentRowChanged, [this, id] {
          if (!loading) command(id);
        });
        w = l;
        break;
      }
      case ControlType::button: {
        auto* b = new QPushButton(literal(c.text), host);
        // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one
        // would take Enter away from the template's default button.
        b->setAutoDefault(false);
        b->setDefault(c.has(control_style::default_button));
        QObject::connect(b, &QAbstractButton::clicked, [this, id] {
          if (id == kDialogOk) end(kDialogOk);
          else if (id == kDialogCancel) end(kDialogCancel);
          else command(id);
        });
        w = b;
        break;
      }
      case ControlType::group_box:
        w = new QGroupBox(literal(c.text), host);
        break;
      case ControlType::trackbar: {
        // No signal is connected here, so a new slider position reaches its slot at the next
        // store.
        auto* s = new QSlider(c.has(control_style::vertical) ? Qt::Vertical : Qt::Horizontal, host);
        w = s;
        break;
      }
    }
    if (c.type != ControlType::radio && c.has(control_style::group)) radio_group = nullptr;
    w->setObjectName(QStringLiteral("control_%1").arg(id));
    int height = u.y(c.h);
    // A template's combo box height includes its drop-down list; the box itself is one line.
    if (c.type == ControlType::combo_box) height = std::min(height, w->sizeHint().height());
    // Unit conversion truncates: with an average width of 7, x = 10 becomes 10 * 7 / 4 = 17
    // pixels.
    w->setGeometry(u.x(c.x), u.y(c.y), u.x(c.w), height);
    if (c.has(control_style::disabled)) w->setEnabled(false);
    // An explicit hide keeps the control hidden when the host is shown later.
    if (c.has(control_style::hidden)) w->hide();
    // The box is a sibling of the controls it surrounds, not their parent, so it goes to the
    // bottom of the stack to keep from covering them.
    if (c.type == ControlType::group_box) w->lower();
    bound.push_back({&c, w, dialog_slot_of(id)});
  }
}

void DialogPanel::Impl::load() {
  loading = true;
  for (const Bound& b : bound) {
    if (!b.slot) continue;
    const int i = b.slot->index;
    const ControlType type = b.control->type;
    switch (b.slot->kind) {
      case SlotKind::edit:
        if (auto* e = qobject_cast<QLineEdit*>(b.widget)) e->setText(QString::number(slots.edit[i]));
        else if (auto* s = qobject_cast<QSlider*>(b.widget)) s->setValue(slots.edit[i]);
        break;
      case SlotKind::text:
        if (auto* e = qobject_cast<QLineEdit*>(b.widget)) e->setText(qstr(slots.text[i]));
        else if (auto* p = qobject_cast<QPlainTextEdit*>(b.widget)) p->setPlainText(qstr(slots.text[i]));
        else if (auto* l = qobject_cast<QLabel*>(b.widget)) l->setText(qstr(slots.text[i]));
        break;
      case SlotKind::check:
        if (auto* box = qobject_cast<QAbstractButton*>(b.widget); box && (type == ControlType::check_box || type == ControlType::radio)) {
          // A positive value means checked, 0 unchecked, and a negative one unchecked and
          // disabled.
          const int v = slots.check[i];
          box->setChecked(v > 0);
          box->setEnabled(v >= 0 && !b.control->has(control_style::disabled));
        }
        break;
      case SlotKind::combo:
        if (auto* c = qobject_cast<QComboBox*>(b.widget)) {
          c->clear();
          for (const auto& item : slots.combo[i].items) c->addItem(qstr(item));
          const int sel = slots.combo[i].selected;
          // An index outside the items, such as 3 with three items, shows as no selection.
          c->setCurrentIndex(sel >= 0 && sel < c->count() ? sel : -1);
        }
        break;
      case SlotKind::list:
        if (auto* l = qobject_cast<QListWidget*>(b.widget)) {
          l->clear();
          for (const auto& item : slots.list[i].items) l->addItem(qstr(item));
          const int sel = slots.list[i].selected;
          l->setCurrentRow(sel >= 0 && sel < l->count() ? sel : -1);
        }
        break;
    }
  }
  loading = false;
}

void DialogPanel::Impl::store() {
  for (const Bound& b : bound) {
    if (!b.slot) continue;
    const int i = b.slot->index;
    switch (b.slot->kind) {
      case SlotKind::edit:
        if (auto* e = qobject_cast<QLineEdit*>(b.widget)) slots.edit[i] = parse_int(e->text());
        else if (auto* s = qobject_cast<QSlider*>(b.widget)) slots.edit[i] = s->value();
        break;
      case SlotKind::text:
        // Labels are output only.
        if (auto* e = qobject_cast<QLineEdit*>(b.widget)) slots.set_text(i, e->text().toStdString());
        else if (auto* p = qobject_cast<QPlainTextEdit*>(b.widget)) slots.set_text(i, p->toPlainText().toStdString());
        break;
      case SlotKind::check:
        // A disabled box keeps its marker value: the caller asked for it to be left alone.
        if (slots.check[i] >= 0)
          if (auto* box = qobject_cast<QAbstractButton*>(b.widget)) slots.check[i] = box->isChecked() ? 1 : 0;
        break;
      case SlotKind::combo:
        // Only the selection is read back; the item texts belong to the slots and the user's
        // choice does not change them.
        if (auto* c = qobject_cast<QComboBox*>(b.widget)) slots.combo[i].selected = c->currentIndex();
        break;
      case SlotKind::list:
        if (auto* l = qobject_cast<QListWidget*>(b.widget)) slots.list[i].selected = l->currentRow();
        break;
    }
  }
}

void DialogPanel::Impl::command(int id) {
  if (!hook || loading) return;
  // The hook must see what the user has just changed, so the controls are stored first.
  store();
  // A hook that changes slots has to return true: otherwise the controls keep the old values and
  // the next store writes them back.
  if (hook(id, slots)) load();
  if (slots.end_with == kDialogOk || slots.end_with == kDialogCancel) {
    ended_by_hook = true;
    end(slots.end_with);
  }
}

DialogPanel::DialogPanel(QWidget& host, const DialogTemplate& tmpl, DialogSlots& slots, DialogCommandHook hook)
    : impl_(std::make_unique<Impl>(tmpl, slots, std::move(hook))) {
  // build measures the host's font and parents the widgets to it, so host must be set first. The
  // controls stay unfilled until load_from_slots is called.
  impl_->host = &host;
  impl_->build();
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
DialogPanel::~DialogPanel() = default;
void DialogPanel::load_from_slots() { impl_->load(); }
void DialogPanel::store_to_slots() { impl_->store(); }
QWidget* DialogPanel::widget() const { return impl_->host; }

int run_template_dialog(const DialogTemplate& tmpl, DialogSlots& slots, std::string_view title,
                        const DialogCommandHook& hook) {
  // Work on a copy: Cancel must leave the caller's slots exactly as they were.
  DialogSlots working = slots;
  working.end_with = 0;

  Window* owner = main_window();
  QDialog dialog(owner ? owner->top_widget() : nullptr);
  dialog.setObjectName(QString::fromStdString("dialog_" + tmpl.name));
  dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  dialog.setWindowTitle(qstr(title.empty() ? std::string_view(tmpl.title) : title));
  if (!tmpl.font_name.empty() && QFontDatabase::families().contains(qstr(tmpl.font_name))) {
    QFont font(qstr(tmpl.font_name));
    font.setPointSize(tmpl.font_size > 0 ? tmpl.font_size : 9);
    dialog.setFont(font);
  }
  // Measured after setFont, since the units depend on the font. The panel measures the same
  // dialog, so window and controls scale alike.
  const DialogUnits u = dialog_units_for(dialog);
  dialog.setFixedSize(std::max(u.x(tmpl.width), 1), std::max(u.y(tmpl.height), 1));

  DialogPanel panel(dialog, tmpl, working, hook);
  auto& impl = *panel.impl_for_runner();
  impl.on_end = [&dialog](int result) {
    if (result == kDialogOk) dialog.accept();
    else dialog.reject();
  };
  panel.load_from_slots();

  bool accepted = false;
  // The controls are already filled at this point, so they are loaded again only if the hook
  // reports changes.
  if (hook && hook(kDialogOpened, working)) panel.load_from_slots();
  // A hook may settle the result while opening; the dialog is then never shown.
  if (working.end_with == kDialogOk || working.end_with == kDialogCancel) {
    impl.ended_by_hook = true;
    accepted = working.end_with == kDialogOk;
  } else {
    const Point at = centred_position(owner, dialog.width(), dialog.height());
    dialog.move(at.x, at.y);
    accepted = dialog.exec() == QDialog::Accepted;
  }

  if (accepted) {
    // After a hook ended the dialog its slots are final. If it set an edit slot to 7 while the box
    // still shows 3, storing here would bring back the 3.
    if (!impl.ended_by_hook) panel.store_to_slots();
    working.end_with = 0;
    slots = std::move(working);
    return kDialogOk;
  }
  // The hook hears of a cancel only when it did not cause it, and whatever it changes in the
  // working copy is dropped.
  if (hook && !impl.ended_by_hook) hook(kDialogCancelled, working);
  return kDialogCancel;
}

void install_dialog_runner() { set_dialog_runner(run_template_dialog); }

}  // namespace zenfir::gui

/*
 * Brings up the QApplication, decides whether anybody can answer a dialog, and connects the
 * resource layer's hooks to match. The constructor's order matters: the platform variable is set
 * before Qt starts, the platform name is read afterwards, and the hooks are installed last. With a
 * display, message boxes and template dialogs are shown; without one, box texts go to stderr with
 * a default answer and no dialog runner is installed. The destructor removes the hooks before the
 * QApplication goes away.
 */
#include "platform/gui/gui_application.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QProxyStyle>

#include <cstdio>
#include <cstdlib>

#include "platform/gui/dialog_runner.h"
#include "platform/gui/message_boxes.h"

namespace zenfir::gui {
namespace {

GuiApplication* g_instance = nullptr;

constexpr const char* kPreferredFont = "Noto Sans CJK JP";

// Alt alone must not move the focus into the menu bar: Alt combinations belong to the
// program's shortcut table.
class NoAltMenuStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == QStyle::SH_MenuBar_AltKeyNavigation) return 0;
    if (hint == QStyle::SH_UnderlineShortcut) return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// A variable that is set but empty counts as not set.
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

bool needs_offscreen_platform() {
  return !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY") && !env_set("QT_QPA_PLATFORM");
}

struct GuiApplication::Impl {
  std::unique_ptr<QApplication> app;
};

GuiApplication::GuiApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  // Qt reads the variable when the application object is created, so this must come first. The
  // overwrite flag matters when the variable exists but is empty.
  if (needs_offscreen_platform()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication::setAttribute(Qt::AA_DontShowShortcutsInContextMenus, true);
  // An application object that already exists is used as it is; `app` then stays null and the
  // destructor leaves that object alone.
  if (!QApplication::instance()) impl_->app = std::make_unique<QApplication>(argc, argv);
  // QApplication takes ownership of the style.
  QApplication::setStyle(new NoAltMenuStyle);
  QApplication::setQuitOnLastWindowClosed(false);  // the program ends through its own close handling
  const QString platform = QGuiApplication::platformName();
  // Also true when the user chose one of these platforms through QT_QPA_PLATFORM, not just when
  // the constructor did.
  unattended_ = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");

  if (QFontDatabase::families().contains(QLatin1String(kPreferredFont))) {
    QFont font{QString::fromLatin1(kPreferredFont)};
    font.setPointSize(9);
    QApplication::setFont(font);
  }
  g_instance = this;

  // Nobody can answer a box or a dialog without a display; the resource layer's
  // no-interface answers apply then.
  const bool attended = !unattended_;
  // Captures the flag by value, so the hook does not depend on this object.
  set_message_box_hook([attended](std::string_view text, std::string_view title, MessageStyle style) {
    if (attended) return show_message_box(text, title, style);
    // A string_view need not end in NUL, so the lengths are passed as precisions.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
                 text.data());
    return message_box_default_answer(style, true);
  });
  if (attended) install_dialog_runner();
}

GuiApplication::~GuiApplication() {
  set_message_box_hook({});
  set_dialog_runner({});
  if (g_instance == this) g_instance = nullptr;
}

GuiApplication* GuiApplication::instance() { return g_instance; }

std::string GuiApplication::ui_font_family() const { return QApplication::font().family().toStdString(); }

// Starts from the current font, so an empty family or a size of zero or less leaves that part
// unchanged.
void GuiApplication::set_ui_font(const std::string& family, int pixel_size) {
  QFont font = QApplication::font();
  if (!family.empty()) font.setFamily(QString::fromStdString(family));
  if (pixel_size > 0) font.setPixelSize(pixel_size);
  QApplication::setFont(font);
}

int GuiApplication::run() { return QApplication::exec(); }

// Has an effect only while the event loop runs; a call before run() does not make it return early.
void GuiApplication::quit(int exit_code) { QCoreApplication::exit(exit_code); }

void GuiApplication::process_pending_events() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace zenfir::gui

/*
 * Feeds toolkit events and posted messages into real windows and checks what the window procedure
 * receives. Posted messages wait in the event queue and need the loop to run, while a sent one
 * returns the procedure's answer directly. Mouse, key, wheel, drop and menu events are handed to
 * the client widget and must arrive as packed words or payloads. Some tests read the recording
 * window's log; those that pass a procedure of their own must create the application first, which
 * the recording window does by itself.
 */
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include "gui_fixture.h"
#include "platform/gui/image.h"

namespace zenfir::gui {
namespace {

using test::pump;
using test::pump_until;
using test::RecordingWindow;

TEST(WindowMessages, PostedCommandCarriesACopyOfItsPayload) {
  RecordingWindow rec;
  {
    std::string line = "\"C:/movie one.avi\" -q";
    ASSERT_TRUE(post_command(*rec.window, 5180, line));
    line.assign(line.size(), 'X');  // the sender's text is overwritten and freed before delivery
  }
  std::vector<std::byte> bytes{std::byte{1}, std::byte{2}, std::byte{3}};
  ASSERT_TRUE(post_command(*rec.window, 900, bytes));
  // The byte payload gets the same treatment: emptied before delivery, it must still arrive with
  // three bytes.
  bytes.clear();
  EXPECT_TRUE(rec.of(kWmCommand).empty()) << "posting must not deliver at once";

  ASSERT_TRUE(pump_until([&] { return rec.of(kWmCommand).size() == 2; }));
  const auto commands = rec.of(kWmCommand);
  EXPECT_EQ(commands[0].wparam, 5180u);
  EXPECT_EQ(commands[0].lparam, 0);
  ASSERT_TRUE(std::holds_alternative<std::string>(commands[0].payload));
  EXPECT_EQ(std::get<std::string>(commands[0].payload), "\"C:/movie one.avi\" -q");
  ASSERT_TRUE(std::holds_alternative<std::vector<std::byte>>(commands[1].payload));
  EXPECT_EQ(std::get<std::vector<std::byte>>(commands[1].payload).size(), 3u);
  EXPECT_EQ(commands[1].wparam, 900u);
}

TEST(WindowMessages, SendIsSynchronousAndPostKeepsOrder) {
  std::vector<uint32_t> order;
  test::application();
  auto w = Window::create({}, [&](Window&, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    // Messages below kWmUser come from the window's own life and would disturb the recorded order.
    if (msg >= kWmUser) order.push_back(static_cast<uint32_t>(wp));
    return msg == kWmUser + 1 ? 77 : 0;
  });
  // Five posts are queued first, yet the later send overtakes them, so 100 leads the list. The
  // posts then follow in the order they were made.
  for (uintptr_t i = 0; i < 5; ++i) post_message(*w, kWmUser, i);
  EXPECT_EQ(send_message(*w, kWmUser + 1, 100), 77);
  ASSERT_TRUE(pump_until([&] { return order.size() == 6; }));
  EXPECT_EQ(order, (std::vector<uint32_t>{100, 0, 1, 2, 3, 4}));
}

TEST(WindowMessages, MessagesToADestroyedWindowAreDropped) {
  int delivered = 0;
  test::application();
  auto w = Window::create({}, [&](Window& self, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
    if (msg == kWmCommand) ++delivered;
    return self.default_procedure(msg, wp, lp);
  });
  // The handle is kept by value because it must outlive the window; a pointer would dangle after
  // the reset.
  const WindowHandle h = w->handle();
  ASSERT_TRUE(post_command(h, 1));
  w.reset();  // gone while the command is queued
  EXPECT_EQ(find_window(h), nullptr);
  // A post to a dead handle is refused at once, while the one already queued is dropped without
  // reaching the procedure, which the pumping below shows.
  EXPECT_FALSE(post_command(h, 2));
  pump(30);
  EXPECT_EQ(delivered, 0);
}

TEST(WindowMessages, CloseDestroysByDefaultButTheProcedureMayKeepTheWindow) {
  bool keep = true;
  std::vector<uint32_t> seen;
  test::application();
  auto w = Window::create({}, [&](Window& self, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
    seen.push_back(msg);
    // Returning 0 without calling default_procedure is what keeps the window: destruction is the
    // default handling of kWmClose.
    if (msg == kWmClose && keep) return 0;
    return self.default_procedure(msg, wp, lp);
  });
  w->show();
  // Closing the widget is turned into kWmClose, so the procedure and not the toolkit decides the
  // outcome.
  w->top_widget()->close();
  EXPECT_TRUE(w->alive());
  keep = false;
  w->top_widget()->close();
  EXPECT_FALSE(w->alive());
  EXPECT_NE(std::find(seen.begin(), seen.end(), kWmDestroy), seen.end());
}

TEST(WindowMessages, TimersDeliverTimerMessagesUntilKilled) {
  RecordingWindow rec;
  ASSERT_TRUE(rec.window->set_timer(7, 5));
  ASSERT_TRUE(rec.window->set_timer(9, 5));
  ASSERT_TRUE(pump_until([&] {
    int sevens = 0, nines = 0;
    // Timers 7 and 9 are the ones set here, so an id other than 7 counts as 9. Two messages from
    // each show that the timers repeat.
    for (const auto& r : rec.of(kWmTimer)) (r.wparam == 7 ? sevens : nines)++;
    return sevens >= 2 && nines >= 2;
  }));
  EXPECT_TRUE(rec.window->kill_timer(7));
  EXPECT_TRUE(rec.window->kill_timer(9));
  // The first kill removed the timer, so a second one finds nothing and reports false.
  EXPECT_FALSE(rec.window->kill_timer(9));
  // Cleared after both kills. The 40 ms that follow are eight periods of 5 ms, enough for a
  // surviving timer to show up.
  rec.log.clear();
  pump(40);
  EXPECT_TRUE(rec.of(kWmTimer).empty());
}

TEST(WindowMessages, DroppedFilesArriveAsAPathList) {
  WindowOptions options;
  options.accept_files = true;
  RecordingWindow rec(options);
  rec.window->show();
  QMimeData mime;
  // The third URL is not a local file and has no path to hand over, so the list received has two
  // entries.
  mime.setUrls({QUrl::fromLocalFile("/tmp/a b.avi"), QUrl::fromLocalFile("/tmp/日本語.wav"),
                QUrl("https://example.invalid/remote.avi")});
  // As the window system does it: the drag enters (and is accepted) before the drop.
  QDragEnterEvent enter(QPoint(12, 34), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(rec.window->client_widget(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(12, 34), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(rec.window->client_widget(), &drop);
  // Waited for, since the message need not have reached the procedure when sendEvent returns.
  ASSERT_TRUE(pump_until([&] { return !rec.of(kWmDropFiles).empty(); }));
  const auto r = rec.of(kWmDropFiles).front();
  EXPECT_EQ(x_from_lparam(r.lparam), 12);
  EXPECT_EQ(y_from_lparam(r.lparam), 34);
  ASSERT_TRUE(std::holds_alternative<FileList>(r.payload));
  EXPECT_EQ(std::get<FileList>(r.payload), (FileList{"/tmp/a b.avi", "/tmp/日本語.wav"}));
}

TEST(WindowMessages, MouseAndWheelUseClientCoordinatesAndKeyFlags) {
  RecordingWindow rec;
  rec.window->show();
  QWidget* client = rec.window->client_widget();
  const QPointF at(15, 25);
  // Button messages carry the client point but the wheel message the screen point, so both are
  // needed.
  const QPointF global = client->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  QCoreApplication::sendEvent(client, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(client, &release);
  QMouseEvent right(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
  QCoreApplication::sendEvent(client, &right);
  // The angle delta of -120 is one notch toward the user; the pixel delta is left empty.
  QWheelEvent wheel(at, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(client, &wheel);

  const auto down = rec.of(kWmLButtonDown);
  ASSERT_EQ(down.size(), 1u);
  // The pressed button counts itself in the flags, next to the modifier.
  EXPECT_EQ(down[0].wparam, kMkLButton | kMkShift);
  EXPECT_EQ(x_from_lparam(down[0].lparam), 15);
  EXPECT_EQ(y_from_lparam(down[0].lparam), 25);
  ASSERT_EQ(rec.of(kWmLButtonUp).size(), 1u);
  // On release the button is no longer held, so its flag is absent and nothing remains.
  EXPECT_EQ(rec.of(kWmLButtonUp)[0].wparam, 0u);
  ASSERT_EQ(rec.of(kWmRButtonDown).size(), 1u);
  EXPECT_EQ(rec.of(kWmRButtonDown)[0].wparam, kMkRButton | kMkControl);
  const auto wheels = rec.of(kWmMouseWheel);
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(wheel_delta_from_wparam(wheels[0].wparam), -kWheelDelta);
  EXPECT_EQ(x_from_lparam(wheels[0].lparam), static_cast<int>(global.x()));  // wheel points are on the screen
}

TEST(WindowMessages, KeysArriveAsVirtualKeysAndAltMakesThemSystemKeys) {
  RecordingWindow rec;
  rec.window->show();
  QWidget* client = rec.window->client_widget();
  QKeyEvent ctrl_o(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier, QString(), false);
  QCoreApplication::sendEvent(client, &ctrl_o);
  QKeyEvent alt_x(QEvent::KeyPress, Qt::Key_X, Qt::AltModifier, QString(), false);
  QCoreApplication::sendEvent(client, &alt_x);
  // The keypad modifier turns + into the numpad key, and the final true marks the press as
  // auto-repeat.
  QKeyEvent pad_plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, "+", true);
  QCoreApplication::sendEvent(client, &pad_plus);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_O, Qt::ControlModifier, QString(), false);
  QCoreApplication::sendEvent(client, &up);

  const auto downs = rec.of(kWmKeyDown);
  // Alt+X is missing here because Alt makes a key press arrive as kWmSysKeyDown; counted as a
  // plain key it would make three.
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].wparam, static_cast<uintptr_t>('O'));
  EXPECT_EQ(downs[1].wparam, static_cast<uintptr_t>(kVkAdd));
  EXPECT_EQ(static_cast<uint32_t>(downs[1].lparam) >> 30, 1u) << "auto-repeat sets the previous-state bit";
  ASSERT_EQ(rec.of(kWmSysKeyDown).size(), 1u);
  EXPECT_EQ(rec.of(kWmSysKeyDown)[0].wparam, static_cast<uintptr_t>('X'));
  ASSERT_EQ(rec.of(kWmKeyUp).size(), 1u);
  // Bit 31 is the release flag.
  EXPECT_EQ(static_cast<uint32_t>(rec.of(kWmKeyUp)[0].lparam) >> 31, 1u);
}

TEST(WindowMessages, ContextMenuRequestCarriesTheScreenPoint) {
  RecordingWindow rec;
  rec.window->show();
  QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(5, 6), QPoint(105, 206));
  QCoreApplication::sendEvent(rec.window->client_widget(), &mouse);
  // A keyboard request has no pointer position, so x arrives as -1 even though the event says 0,
  // 0.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
  QCoreApplication::sendEvent(rec.window->client_widget(), &key);
  const auto menus = rec.of(kWmContextMenu);
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].wparam, rec.window->handle());
  EXPECT_EQ(x_from_lparam(menus[0].lparam), 105);
  EXPECT_EQ(y_from_lparam(menus[0].lparam), 206);
  EXPECT_EQ(x_from_lparam(menus[1].lparam), -1);
}

TEST(WindowMessages, ClientSizeAndSizeNotification) {
  RecordingWindow rec;
  // The recorder skips kWmSize by default; an empty ignore list lets it into the log.
  rec.ignored.clear();
  rec.window->show();
  rec.window->set_client_size(320, 200);
  pump(10);
  EXPECT_EQ(rec.window->client_rect(), (Rect{0, 0, 320, 200}));
  const auto sizes = rec.of(kWmSize);
  ASSERT_FALSE(sizes.empty());
  // Showing the window may report a size too, so the last report is the one compared.
  EXPECT_EQ(x_from_lparam(sizes.back().lparam), 320);
  EXPECT_EQ(y_from_lparam(sizes.back().lparam), 200);
}

}  // namespace
}  // namespace zenfir::gui

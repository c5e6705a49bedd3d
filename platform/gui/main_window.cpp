/*
 * Wraps one top-level window showing a picture, an optional menu bar and a progress bar, and
 * records it as the window that boxes are centred on. The record is a handle in g_main_window,
 * written through set_main_window(), cleared by the destructor and looked up afresh on each
 * main_window() call. centred_position() uses whatever window it is given and falls back to the
 * screen.
 */
#include "platform/gui/main_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "resources/resource_types.h"

namespace zenfir::gui {
namespace {
WindowHandle g_main_window = 0;
}

std::unique_ptr<MainWindow> MainWindow::create(const WindowOptions& options, const MenuResource* menu,
                                               WindowProcedure procedure) {
  std::unique_ptr<MainWindow> m(new MainWindow);
  m->window_ = Window::create(options, std::move(procedure));
  if (menu) m->window_->set_menu_bar(Menu::from_resource(*menu, Menu::Kind::bar));
  set_main_window(m->window_.get());
  return m;
}

MainWindow::~MainWindow() {
  // Another window may have been registered since, and its handle must then stay. window_ is still
  // usable here, as members are destroyed after this body.
  if (window_ && g_main_window == window_->handle()) g_main_window = 0;
}

// Four strips surround dest: with an 800x600 client and dest (100, 50)-(700, 550), they are rows
// 0..50 and 550..600 at full width, then columns 0..100 and 700..800 beside the picture. Where
// dest reaches past a client edge, min/max make that strip empty.
void MainWindow::show_picture(const ImageView& image, const Rect& dest, bool smooth, uint32_t background_rgb) {
  Window& w = *window_;
  const Rect client = w.client_rect();
  // Margins only, so the picture is not drawn over a fresh background first (no flicker).
  w.fill_rect({client.left, client.top, client.right, std::max(client.top, dest.top)}, background_rgb);
  w.fill_rect({client.left, std::min(client.bottom, dest.bottom), client.right, client.bottom}, background_rgb);
  w.fill_rect({client.left, dest.top, std::max(client.left, dest.left), dest.bottom}, background_rgb);
  w.fill_rect({std::min(client.right, dest.right), dest.top, client.right, dest.bottom}, background_rgb);
  w.draw_image(image, Rect{0, 0, image.width, image.height}, dest, smooth);
}

void MainWindow::clear_picture(uint32_t background_rgb) { window_->fill_rect(window_->client_rect(), background_rgb); }

void MainWindow::show_progress(int done, int total) {
  QWidget* client = window_ ? window_->client_widget() : nullptr;
  if (!client) return;
  if (total <= 0) {
    if (progress_) progress_->hide();
    return;
  }
  // Created on first use, and again if the client widget took the old bar with it, since the
  // QPointer then reads null.
  if (!progress_) {
    progress_ = new QProgressBar(client);
    progress_->setObjectName(QStringLiteral("output_progress"));
    progress_->setTextVisible(true);
  }
  constexpr int kHeight = 16;
  progress_->setGeometry(0, std::max(0, client->height() - kHeight), client->width(), kHeight);
  progress_->setRange(0, total);
  // QProgressBar ignores values outside its range, so the range is set first and done is clamped:
  // 120 of 100 shows as 100.
  progress_->setValue(std::clamp(done, 0, total));
  progress_->show();
  progress_->raise();
}

bool MainWindow::progress_visible() const { return progress_ && progress_->isVisible(); }

Window* main_window() {
  Window* w = find_window(g_main_window);
  return w && w->alive() ? w : nullptr;
}

void set_main_window(Window* window) { g_main_window = window ? window->handle() : 0; }

Point centred_position(const Window* over, int width, int height) {
  QRect area;
  QScreen* screen = nullptr;
  if (over && over->top_widget()) {
    const Rect f = over->frame_rect();
    area = QRect(f.left, f.top, f.width(), f.height());
    screen = over->top_widget()->screen();
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect screen_area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  if (area.isEmpty()) area = screen_area;
  // A frame at left 100, 800 wide, puts a 300-wide box at 100 + 250 = 350.
  int x = area.left() + (area.width() - width) / 2;
  int y = area.top() + (area.height() - height) / 2;
  // Never off the top or left of the screen, where the title bar would be unreachable.
  x = std::max(x, screen_area.left());
  y = std::max(y, screen_area.top());
  return {x, y};
}

}  // namespace zenfir::gui

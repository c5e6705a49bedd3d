/*
 * Moves text and bitmaps between the program and Qt's clipboard, converting between UTF-8 and
 * QString and between ImageView or OwnedImage and QImage. A missing clipboard or unsuitable
 * content is reported as false or an empty optional.
 */
#include "platform/gui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/gui/image_convert.h"

namespace zenfir::gui {

bool set_clipboard_text(std::string_view utf8) {
  QClipboard* c = QGuiApplication::clipboard();
  if (!c) return false;
  c->setText(QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())));
  return true;
}

std::optional<std::string> clipboard_text() {
  QClipboard* c = QGuiApplication::clipboard();
  const QMimeData* mime = c ? c->mimeData() : nullptr;
  if (!mime || !mime->hasText()) return std::nullopt;
  return mime->text().toStdString();
}

bool set_clipboard_image(const ImageView& image) {
  QClipboard* c = QGuiApplication::clipboard();
  // Converted before the clipboard is touched, so an image that cannot be converted leaves the
  // previous content in place.
  const QImage q = to_qimage(image);
  if (!c || q.isNull()) return false;
  c->setImage(q);
  return true;
}

bool clipboard_has_image() {
  QClipboard* c = QGuiApplication::clipboard();
  const QMimeData* mime = c ? c->mimeData() : nullptr;
  return mime && mime->hasImage();
}

std::optional<OwnedImage> clipboard_image() {
  QClipboard* c = QGuiApplication::clipboard();
  if (!c) return std::nullopt;
  const QImage q = c->image();
  if (q.isNull()) return std::nullopt;
  return from_qimage(q);
}

}  // namespace zenfir::gui

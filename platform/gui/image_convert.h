#pragma once

// ImageView <-> QImage.  Internal to the gui library.

#include <QImage>
#include <QRect>

#include "platform/gui/image.h"

namespace zenfir::gui {

// The part `source` (row 0 = top row as displayed) of the image as a 32-bit QImage;
// `source` is clipped to the image.  Null image for an invalid view or an empty part.
QImage to_qimage(const ImageView& image, const QRect& source);
inline QImage to_qimage(const ImageView& image) { return to_qimage(image, QRect(0, 0, image.width, image.height)); }

// Any QImage as a 24-bit bottom-up bitmap (alpha dropped).
OwnedImage from_qimage(const QImage& image);

}  // namespace zenfir::gui

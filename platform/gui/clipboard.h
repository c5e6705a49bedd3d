#pragma once

// Clipboard: text and bitmap images.

#include <optional>
#include <string>
#include <string_view>

#include "platform/gui/image.h"

namespace zenfir::gui {

bool set_clipboard_text(std::string_view utf8);
std::optional<std::string> clipboard_text();

bool set_clipboard_image(const ImageView& image);
bool clipboard_has_image();
// The clipboard's image as a 24-bit bottom-up bitmap.
std::optional<OwnedImage> clipboard_image();

}  // namespace zenfir::gui

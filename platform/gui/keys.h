#pragma once

// Translation of the toolkit's key events into virtual-key numbers and key-message
// lParam values.

#include <cstdint>

namespace zenfir::gui {

// The virtual key for a Qt key code (Qt::Key), or 0 when there is none.  `keypad` is true
// when the key came from the numeric keypad (digits become kVkNumpad0.., operators their
// keypad codes).  Punctuation maps by the key that carries it on a Japanese keyboard ('@' -> 0xC0,
// ':' -> 0xBA, ';' -> 0xBB, '!' -> '1').
int virtual_key_from_qt(int qt_key, bool keypad);

// lParam of kWmKeyDown/kWmKeyUp: repeat count 1, scan code in bits 16..23, bit 30 = the key
// was already down (auto-repeat or key up), bit 31 = key up.
intptr_t key_lparam(uint32_t scan_code, bool auto_repeat, bool key_up);

}  // namespace zenfir::gui

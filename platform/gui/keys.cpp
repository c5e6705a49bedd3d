/*
 * Translates Qt key codes into virtual-key numbers and packs the details of a keystroke into a
 * message parameter. A lookup tries the keypad table first when the key comes from the keypad,
 * then the contiguous ranges of digits, letters and function keys, and last a table of single
 * keys. The two functions share no state and can be called in any order.
 */
#include "platform/gui/keys.h"

#include <Qt>

#include "platform/gui/messages.h"

namespace zenfir::gui {
namespace {

// One table row. Several Qt keys may lead to one virtual key, so the tables work in this direction
// only; a Qt key appears once per table, so the order of rows does not matter.
struct KeyPair {
  int qt;
  int vk;
};

// Keys whose number does not follow from a range.
constexpr KeyPair kNamedKeys[] = {
    {Qt::Key_Backspace, kVkBack},   {Qt::Key_Tab, kVkTab},        {Qt::Key_Backtab, kVkTab},
    {Qt::Key_Return, kVkReturn},    {Qt::Key_Enter, kVkReturn},   {Qt::Key_Shift, kVkShift},
    {Qt::Key_Control, kVkControl},  {Qt::Key_Alt, kVkMenu},       {Qt::Key_AltGr, kVkMenu},
    {Qt::Key_Pause, kVkPause},      {Qt::Key_CapsLock, kVkCapital}, {Qt::Key_Escape, kVkEscape},
    {Qt::Key_Space, kVkSpace},      {Qt::Key_PageUp, kVkPrior},   {Qt::Key_PageDown, kVkNext},
    {Qt::Key_End, kVkEnd},          {Qt::Key_Home, kVkHome},      {Qt::Key_Left, kVkLeft},
    {Qt::Key_Up, kVkUp},            {Qt::Key_Right, kVkRight},    {Qt::Key_Down, kVkDown},
    {Qt::Key_Insert, kVkInsert},    {Qt::Key_Delete, kVkDelete},  {Qt::Key_NumLock, kVkNumLock},
    {Qt::Key_ScrollLock, kVkScroll}, {Qt::Key_Print, 0x2C},       {Qt::Key_Menu, 0x5D},
    // Punctuation by the character on the key of a Japanese keyboard, unshifted or
    // shifted, as that keyboard's virtual keys number them.
    {Qt::Key_Minus, kVkOemMinus},    {Qt::Key_Equal, kVkOemMinus},
    {Qt::Key_AsciiCircum, kVkOem7},  {Qt::Key_AsciiTilde, kVkOem7},
    {Qt::Key_Backslash, kVkOem5},    {Qt::Key_yen, kVkOem5},        {Qt::Key_Bar, kVkOem5},
    {Qt::Key_At, kVkOem3},           {Qt::Key_QuoteLeft, kVkOem3},
    {Qt::Key_BracketLeft, kVkOem4},  {Qt::Key_BraceLeft, kVkOem4},
    {Qt::Key_Semicolon, kVkOemPlus}, {Qt::Key_Plus, kVkOemPlus},
    {Qt::Key_Colon, kVkOem1},        {Qt::Key_Asterisk, kVkOem1},
    {Qt::Key_BracketRight, kVkOem6}, {Qt::Key_BraceRight, kVkOem6},
    {Qt::Key_Comma, kVkOemComma},    {Qt::Key_Less, kVkOemComma},
    {Qt::Key_Period, kVkOemPeriod},  {Qt::Key_Greater, kVkOemPeriod},
    {Qt::Key_Slash, kVkOem2},        {Qt::Key_Question, kVkOem2},
    {Qt::Key_Underscore, kVkOem102},  // the key left of right Shift ("ろ")
    // Shifted digits of a Japanese keyboard.
    {Qt::Key_Exclam, '1'}, {Qt::Key_QuoteDbl, '2'}, {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'}, {Qt::Key_Ampersand, '6'}, {Qt::Key_Apostrophe, '7'},
    {Qt::Key_ParenLeft, '8'}, {Qt::Key_ParenRight, '9'},
};

// Searched only for keypad keys, because the same Qt code means another key elsewhere: Key_Plus is
// kVkAdd here but kVkOemPlus on the main keys. With NumLock off, keypad Home still gives
// kVkNumpad0 + 7, so callers see a digit key and not kVkHome.
constexpr KeyPair kKeypadKeys[] = {
    {Qt::Key_Asterisk, kVkMultiply}, {Qt::Key_Plus, kVkAdd},     {Qt::Key_Minus, kVkSubtract},
    {Qt::Key_Period, kVkDecimal},    {Qt::Key_Comma, kVkDecimal}, {Qt::Key_Slash, kVkDivide},
    {Qt::Key_Enter, kVkReturn},      {Qt::Key_Return, kVkReturn},
    // Keypad with NumLock off.
    {Qt::Key_Insert, kVkNumpad0},    {Qt::Key_End, kVkNumpad0 + 1}, {Qt::Key_Down, kVkNumpad0 + 2},
    {Qt::Key_PageDown, kVkNumpad0 + 3}, {Qt::Key_Left, kVkNumpad0 + 4}, {Qt::Key_Clear, kVkNumpad0 + 5},
    {Qt::Key_Right, kVkNumpad0 + 6}, {Qt::Key_Home, kVkNumpad0 + 7}, {Qt::Key_Up, kVkNumpad0 + 8},
    {Qt::Key_PageUp, kVkNumpad0 + 9}, {Qt::Key_Delete, kVkDecimal},
};

}  // namespace

// Returns 0 for a key that no range or table knows, so callers must treat 0 as no key.
int virtual_key_from_qt(int qt_key, bool keypad) {
  // This must come before the digit range below, or keypad 5 would return kVk0 + 5 instead of
  // kVkNumpad0 + 5. A keypad key missing from the table falls through to the general lookup.
  if (keypad) {
    if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return kVkNumpad0 + (qt_key - Qt::Key_0);
    for (const auto& k : kKeypadKeys)
      if (k.qt == qt_key) return k.vk;
  }
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return kVk0 + (qt_key - Qt::Key_0);
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return kVkA + (qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return kVkF1 + (qt_key - Qt::Key_F1);
  for (const auto& k : kNamedKeys)
    if (k.qt == qt_key) return k.vk;
  return 0;
}

// Follows the layout of a Windows keystroke message: a repeat count of 1 in the low word, the scan
// code in bits 16 to 23, the previous key state in bit 30 and the release flag in bit 31. Scan
// code 0x1E gives 0x001E0001 when pressed, 0x401E0001 on repeat and 0xC01E0001 on release.
intptr_t key_lparam(uint32_t scan_code, bool auto_repeat, bool key_up) {
  // Only the low 8 bits of the scan code are kept, so a larger one cannot spill into the flag
  // bits.
  uint32_t lp = 1u | ((scan_code & 0xFFu) << 16);
  // A key being released was down before, so a release sets this bit as a repeat does.
  if (auto_repeat || key_up) lp |= 1u << 30;
  if (key_up) lp |= 1u << 31;
  // Going through int32_t extends the sign where intptr_t has 64 bits, so a release gives a
  // negative value there too.
  return static_cast<intptr_t>(static_cast<int32_t>(lp));
}

}  // namespace zenfir::gui

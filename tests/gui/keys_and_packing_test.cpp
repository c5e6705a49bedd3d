/*
 * Pins the bit layout of window-message parameters and the mapping from Qt key codes to virtual
 * keys. Every expectation is a literal or a named constant, and packing is checked both ways, so a
 * matching mistake in packer and unpacker still shows. The tests call free functions only and
 * create no application or event loop.
 */
#include <gtest/gtest.h>

#include <Qt>

#include "platform/gui/keys.h"
#include "platform/gui/messages.h"

namespace zenfir::gui {
namespace {

TEST(MessagePacking, CoordinatesSurviveAsSigned16BitHalves) {
  struct Case {
    int x, y;
    uint32_t packed;
  };
  // x fills the low 16 bits and y the high 16: for (-5, 7), -5 becomes 0xFFFB and 7 becomes
  // 0x0007, giving 0x0007FFFB.
  const Case cases[] = {
      {0, 0, 0x00000000u},      {10, 20, 0x0014000Au},     {-1, -1, 0xFFFFFFFFu},
      {-5, 7, 0x0007FFFBu},     {32767, -32768, 0x80007FFFu}, {640, 480, 0x01E00280u},
  };
  for (const auto& c : cases) {
    const intptr_t lp = make_lparam(c.x, c.y);
    // The cast drops the upper half of a 64-bit value, so the comparison holds whether or not the
    // packer extends the sign.
    EXPECT_EQ(static_cast<uint32_t>(lp), c.packed) << c.x << "," << c.y;
    // Unpacking has to sign-extend: 0xFFFB must come back as -5, not 65531.
    EXPECT_EQ(x_from_lparam(lp), c.x);
    EXPECT_EQ(y_from_lparam(lp), c.y);
  }
}

TEST(MessagePacking, WheelDeltaIsTheSignedHighWord) {
  // As an unsigned half, -120 is 65416.
  EXPECT_EQ(wheel_delta_from_wparam(make_wparam(kMkShift, static_cast<uint16_t>(-120))), -120);
  EXPECT_EQ(wheel_delta_from_wparam(make_wparam(0, 240)), 240);
  // A negative delta must not spill into the key flags of the low word.
  EXPECT_EQ(loword(make_wparam(kMkShift, static_cast<uint16_t>(-120))), kMkShift);
}

TEST(KeyTranslation, QtKeysBecomeVirtualKeys) {
  struct Case {
    int qt;
    bool keypad;
    int vk;
  };
  // The punctuation rows follow the Japanese layout, where ')' is Shift+9 and '@', ':' and '^'
  // have keys of their own.
  const Case cases[] = {
      {Qt::Key_A, false, 'A'},          {Qt::Key_Z, false, 'Z'},
      {Qt::Key_0, false, '0'},          {Qt::Key_9, false, '9'},
      {Qt::Key_0, true, kVkNumpad0},    {Qt::Key_5, true, kVkNumpad0 + 5},
      {Qt::Key_Plus, true, kVkAdd},     {Qt::Key_Minus, true, kVkSubtract},
      {Qt::Key_Plus, false, kVkOemPlus}, {Qt::Key_Minus, false, kVkOemMinus},
      {Qt::Key_Enter, true, kVkReturn}, {Qt::Key_Return, false, kVkReturn},
      {Qt::Key_F1, false, kVkF1},       {Qt::Key_F12, false, kVkF1 + 11},
      {Qt::Key_Left, false, kVkLeft},   {Qt::Key_PageDown, false, kVkNext},
      {Qt::Key_Home, false, kVkHome},   {Qt::Key_Escape, false, kVkEscape},
      {Qt::Key_Space, false, kVkSpace}, {Qt::Key_Delete, false, kVkDelete},
      {Qt::Key_Control, false, kVkControl}, {Qt::Key_Shift, false, kVkShift},
      {Qt::Key_Alt, false, kVkMenu},
      // Shift+1 arrives as '!': the key is still '1'.
      {Qt::Key_Exclam, false, '1'},     {Qt::Key_ParenRight, false, '9'},
      {Qt::Key_At, false, kVkOem3},    {Qt::Key_Colon, false, kVkOem1},
      {Qt::Key_Semicolon, false, kVkOemPlus}, {Qt::Key_AsciiCircum, false, kVkOem7},
      {Qt::Key_Underscore, false, kVkOem102}, {Qt::Key_yen, false, kVkOem5},
      {Qt::Key_Slash, true, kVkDivide}, {Qt::Key_Asterisk, true, kVkMultiply},
      {Qt::Key_Home, true, kVkNumpad0 + 7},  // keypad 7 with NumLock off
      {Qt::Key_unknown, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(virtual_key_from_qt(c.qt, c.keypad), c.vk) << std::hex << c.qt << (c.keypad ? " keypad" : "");
}

TEST(KeyTranslation, KeyMessageLParamFlags) {
  const auto down = static_cast<uint32_t>(key_lparam(0x1E, false, false));
  EXPECT_EQ(down & 0xFFFF, 1u);                // repeat count
  EXPECT_EQ((down >> 16) & 0xFF, 0x1Eu);       // scan code
  EXPECT_EQ(down >> 30, 0u);                   // first press
  // The shift leaves bits 30 and 31: bit 30 says the key was already down, bit 31 that it is going
  // up, so a release sets both.
  EXPECT_EQ(static_cast<uint32_t>(key_lparam(0x1E, true, false)) >> 30, 1u);  // held down
  EXPECT_EQ(static_cast<uint32_t>(key_lparam(0x1E, false, true)) >> 30, 3u);  // released
}

}  // namespace
}  // namespace zenfir::gui

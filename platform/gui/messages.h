#pragma once

// Numbered window messages, virtual-key numbers and parameter packing.
// The numbers are those plug-ins already know from the classic desktop API, so that a
// filter's window procedure can receive our messages unchanged.  Qt-free on purpose:
// engine code that only forwards messages can include it without the toolkit.

#include <cstdint>

namespace zenfir::gui {

// Window messages.
inline constexpr uint32_t kWmCreate = 0x0001;
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmMove = 0x0003;          // lParam: client area's screen x, y
inline constexpr uint32_t kWmSize = 0x0005;          // wParam: kSize*, lParam: client width, height
inline constexpr uint32_t kWmActivate = 0x0006;
inline constexpr uint32_t kWmSetFocus = 0x0007;
inline constexpr uint32_t kWmKillFocus = 0x0008;
inline constexpr uint32_t kWmPaint = 0x000F;         // draw into the window's surface now
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmShowWindow = 0x0018;    // wParam: 1 shown, 0 hidden
inline constexpr uint32_t kWmContextMenu = 0x007B;   // wParam: window handle, lParam: screen x, y (-1,-1 from keyboard)
inline constexpr uint32_t kWmKeyDown = 0x0100;       // wParam: virtual key, lParam: repeat/scan/flags
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmChar = 0x0102;          // wParam: UTF-32 code point
inline constexpr uint32_t kWmSysKeyDown = 0x0104;    // key down while Alt is held
inline constexpr uint32_t kWmSysKeyUp = 0x0105;
inline constexpr uint32_t kWmCommand = 0x0111;       // wParam: MAKEWPARAM(id, code), lParam: control handle or 0
inline constexpr uint32_t kWmTimer = 0x0113;         // wParam: timer id
inline constexpr uint32_t kWmHScroll = 0x0114;       // wParam: MAKEWPARAM(code, position), lParam: control handle
inline constexpr uint32_t kWmVScroll = 0x0115;
inline constexpr uint32_t kWmMouseMove = 0x0200;     // wParam: kMk* flags, lParam: client x, y (signed 16 bits each)
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr uint32_t kWmRButtonDown = 0x0204;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kWmRButtonDblClk = 0x0206;
inline constexpr uint32_t kWmMButtonDown = 0x0207;
inline constexpr uint32_t kWmMButtonUp = 0x0208;
inline constexpr uint32_t kWmMouseWheel = 0x020A;    // wParam: MAKEWPARAM(kMk*, delta), lParam: screen x, y
inline constexpr uint32_t kWmSizing = 0x0214;
inline constexpr uint32_t kWmMoving = 0x0216;
inline constexpr uint32_t kWmEnterSizeMove = 0x0231;
inline constexpr uint32_t kWmExitSizeMove = 0x0232;
inline constexpr uint32_t kWmDropFiles = 0x0233;     // lParam: drop point (client x, y); paths in the message payload
inline constexpr uint32_t kWmUser = 0x0400;

// kWmSize wParam.
inline constexpr uintptr_t kSizeRestored = 0;
inline constexpr uintptr_t kSizeMinimized = 1;
inline constexpr uintptr_t kSizeMaximized = 2;

// Mouse key-state flags (wParam of mouse messages).
inline constexpr uintptr_t kMkLButton = 0x0001;
inline constexpr uintptr_t kMkRButton = 0x0002;
inline constexpr uintptr_t kMkShift = 0x0004;
inline constexpr uintptr_t kMkControl = 0x0008;
inline constexpr uintptr_t kMkMButton = 0x0010;

// One notch of the wheel.
inline constexpr int kWheelDelta = 120;

// kWmCommand notification codes (HIWORD of wParam).
inline constexpr uint16_t kBnClicked = 0;
inline constexpr uint16_t kCommandFromAccelerator = 1;
inline constexpr uint16_t kEnSetFocus = 0x0100;
inline constexpr uint16_t kEnKillFocus = 0x0200;
inline constexpr uint16_t kEnChange = 0x0300;
inline constexpr uint16_t kCbnSelChange = 1;
inline constexpr uint16_t kLbnSelChange = 1;

// kWmHScroll codes of a slider (LOWORD of wParam).
inline constexpr uint16_t kTbLineUp = 0;
inline constexpr uint16_t kTbLineDown = 1;
inline constexpr uint16_t kTbPageUp = 2;
inline constexpr uint16_t kTbPageDown = 3;
inline constexpr uint16_t kTbThumbPosition = 4;
inline constexpr uint16_t kTbThumbTrack = 5;
inline constexpr uint16_t kTbTop = 6;
inline constexpr uint16_t kTbBottom = 7;
inline constexpr uint16_t kTbEndTrack = 8;

// Virtual-key numbers.
inline constexpr int kVkBack = 0x08;
inline constexpr int kVkTab = 0x09;
inline constexpr int kVkReturn = 0x0D;
inline constexpr int kVkShift = 0x10;
inline constexpr int kVkControl = 0x11;
inline constexpr int kVkMenu = 0x12;  // Alt
inline constexpr int kVkPause = 0x13;
inline constexpr int kVkCapital = 0x14;
inline constexpr int kVkEscape = 0x1B;
inline constexpr int kVkSpace = 0x20;
inline constexpr int kVkPrior = 0x21;
inline constexpr int kVkNext = 0x22;
inline constexpr int kVkEnd = 0x23;
inline constexpr int kVkHome = 0x24;
inline constexpr int kVkLeft = 0x25;
inline constexpr int kVkUp = 0x26;
inline constexpr int kVkRight = 0x27;
inline constexpr int kVkDown = 0x28;
inline constexpr int kVkInsert = 0x2D;
inline constexpr int kVkDelete = 0x2E;
inline constexpr int kVk0 = 0x30;  // '0'..'9' are 0x30..0x39
inline constexpr int kVkA = 0x41;  // 'A'..'Z' are 0x41..0x5A
inline constexpr int kVkNumpad0 = 0x60;  // ..0x69
inline constexpr int kVkMultiply = 0x6A;
inline constexpr int kVkAdd = 0x6B;
inline constexpr int kVkSubtract = 0x6D;
inline constexpr int kVkDecimal = 0x6E;
inline constexpr int kVkDivide = 0x6F;
inline constexpr int kVkF1 = 0x70;  // ..F24 = 0x87
inline constexpr int kVkNumLock = 0x90;
inline constexpr int kVkScroll = 0x91;
inline constexpr int kVkOem1 = 0xBA;       // ;:
inline constexpr int kVkOemPlus = 0xBB;    // =+
inline constexpr int kVkOemComma = 0xBC;   // ,<
inline constexpr int kVkOemMinus = 0xBD;   // -_
inline constexpr int kVkOemPeriod = 0xBE;  // .>
inline constexpr int kVkOem2 = 0xBF;       // /?
inline constexpr int kVkOem3 = 0xC0;       // `~
inline constexpr int kVkOem4 = 0xDB;       // [{
inline constexpr int kVkOem5 = 0xDC;       // \|
inline constexpr int kVkOem6 = 0xDD;       // ]}
inline constexpr int kVkOem102 = 0xE2;     // the extra key of Japanese and European keyboards
inline constexpr int kVkOem7 = 0xDE;       // '"

// Parameter packing as the documented messages do it.
constexpr uint16_t loword(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t hiword(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr uintptr_t make_wparam(uint16_t low, uint16_t high) {
  return static_cast<uintptr_t>(low) | (static_cast<uintptr_t>(high) << 16);
}
// Coordinates travel as signed 16-bit halves of a 32-bit value (negative x stays negative
// when read back with x_from_lparam).
constexpr intptr_t make_lparam(int x, int y) {
  return static_cast<intptr_t>(static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint16_t>(x)) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16)));
}
constexpr int x_from_lparam(intptr_t lp) { return static_cast<int16_t>(static_cast<uint32_t>(lp) & 0xFFFF); }
constexpr int y_from_lparam(intptr_t lp) { return static_cast<int16_t>((static_cast<uint32_t>(lp) >> 16) & 0xFFFF); }
constexpr int wheel_delta_from_wparam(uintptr_t wp) { return static_cast<int16_t>(hiword(wp)); }

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// left/top inclusive, right/bottom exclusive, as window rectangles are usually given.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace zenfir::gui

// Input injection and the queries the tools make about the pointer and the screen.
//
// The engine builds InputRecords exactly in the form the tools define (mouse flags, normalised
// absolute coordinates, scan codes) and hands each one to Send, one record per call. A backend
// turns the record into real input; the fake one records it. All methods are safe from any
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace pw::platform {

enum class InputType : std::uint32_t { Mouse = 0, Keyboard = 1 };

// Mouse flags.
inline constexpr std::uint32_t kMouseMove = 0x0001;
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseRightDown = 0x0008;
inline constexpr std::uint32_t kMouseRightUp = 0x0010;
inline constexpr std::uint32_t kMouseMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseXDown = 0x0080;
inline constexpr std::uint32_t kMouseXUp = 0x0100;
inline constexpr std::uint32_t kMouseWheel = 0x0800;
inline constexpr std::uint32_t kMouseHWheel = 0x1000;
inline constexpr std::uint32_t kMouseAbsolute = 0x8000;
// Keyboard flags.
inline constexpr std::uint32_t kKeyExtended = 0x0001;
inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyScanCode = 0x0008;

struct InputRecord {
  InputType type = InputType::Mouse;
  std::uint32_t flags = 0;
  std::int32_t dx = 0;  // mouse: delta, or 0..65535 normalised when absolute
  std::int32_t dy = 0;
  std::uint32_t mouseData = 0;  // wheel delta (as signed), or X button number 1/2
  std::uint16_t vk = 0;         // keyboard: always 0, the scan code carries the key
  std::uint16_t scanCode = 0;
  std::uint32_t time = 0;        // always 0
  std::uintptr_t extraInfo = 0;  // always 0

  bool operator==(const InputRecord&) const = default;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct ScreenSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class Input {
 public:
  virtual ~Input() = default;
  virtual void Send(const InputRecord& record) = 0;
  virtual Point CursorPos() = 0;
  virtual ScreenSize PrimaryScreenSize() = 0;
  // Scan code of a virtual key (0 when it has none).
  virtual std::uint16_t ScanCodeOf(std::uint32_t vk) = 0;
  virtual std::uint32_t DoubleClickTimeMs() = 0;
  // Releases every key and mouse button this injector pressed and has not released yet, so
  // that nothing stays held down when the program ends. Wheel notches hold nothing.
  virtual void ReleaseHeld() = 0;
  // Called before a recording starts. A backend that cannot ask where the pointer is and
  // follows it itself puts it where it believes it is (an absolute move), so that the positions
  // recorded from then on are the true ones, and answers true; others do nothing and answer
  // false.
  virtual bool SettlePointer() { return false; }
  // Types `utf8` as text, character by character, whatever keys the layout puts them on: each
  // character is pressed and released with the modifiers it needs, and characters the layout
  // has no key for are typed in the backend's own way. Nothing stays held afterwards. Line
  // breaks type Return and tabs Tab; other control characters and malformed bytes are passed
  // over. False when this desktop cannot type text at all (nothing was sent).
  virtual bool TypeText(const std::string& utf8) {
    (void)utf8;
    return false;
  }
};

}  // namespace pw::platform

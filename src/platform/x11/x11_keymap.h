// Virtual-key codes <-> keysyms <-> keycodes for the active keyboard layout, and the display
// names of keys. Private to the X11 backend.
//
// Thread-safe: every method takes the internal mutex. Reload after a MappingNotify.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mutex.h"

namespace pw::platform::x11 {

class Keymap {
 public:
  // Reads the keyboard mapping of `display` (the caller's connection; not kept) and asks the
  // server to report changes of it on that connection.
  void Load(Display* display);
  // Handles a layout-change event read from that connection; true when it was one.
  bool HandleEvent(Display* display, XEvent& event);

  // 0 when the keycode has no virtual key.
  std::uint32_t VkOf(unsigned keycode) const;
  // The keycode that types `vk`; 0 when none.
  unsigned KeycodeOf(std::uint32_t vk) const;
  // Every keycode whose virtual key is `vk` (what a grab of the key must cover).
  std::vector<unsigned> KeycodesOf(std::uint32_t vk) const;
  // "F8", "Space", "Ctrl", "Page Up", "A", ...; empty when the key has no name.
  std::string NameOf(std::uint32_t vk) const;

 private:
  void Reload(Display* display);

  int xkbEventBase_ = -1;  // set by Load
  mutable Mutex mutex_;
  std::array<std::uint32_t, 256> vkOfKeycode_ PW_GUARDED_BY(mutex_){};
  std::array<unsigned, 256> keycodeOfVk_ PW_GUARDED_BY(mutex_){};
  std::array<unsigned long, 256> keysymOfKeycode_ PW_GUARDED_BY(mutex_){};  // level 0 of group 1
};

}  // namespace pw::platform::x11

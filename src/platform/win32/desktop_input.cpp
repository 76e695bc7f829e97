// Input injection with SendInput, one record per call, and the key names of the active layout
// (GetKeyNameTextW). A key record carries the scan code the engine chose and, beside it, the
// virtual-key code that scan code stands for on this layout, so that a receiver that looks at
// the virtual key (and a system that does not fill it in itself) sees the right key.
#include <windows.h>

#include "platform/input.h"
#include "platform/keys.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

std::string LayoutKeyName(std::uint32_t vk) {
  UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC_EX);
  if (scan == 0) return {};
  LONG lParam = static_cast<LONG>((scan & 0xff) << 16);
  if ((scan & 0xff00) == 0xe000) lParam |= 1 << 24;  // extended key
  wchar_t name[64];
  const int n = GetKeyNameTextW(lParam, name, 64);
  if (n <= 0) return {};
  return win32::Narrow(std::wstring_view(name, static_cast<std::size_t>(n)));
}

class SendInputInjector final : public Input {
 public:
  void Send(const InputRecord& record) override {
    INPUT in{};
    if (record.type == InputType::Mouse) {
      in.type = INPUT_MOUSE;
      in.mi.dx = record.dx;
      in.mi.dy = record.dy;
      in.mi.mouseData = record.mouseData;
      in.mi.dwFlags = record.flags;
      in.mi.time = record.time;
      in.mi.dwExtraInfo = record.extraInfo;
    } else {
      in.type = INPUT_KEYBOARD;
      in.ki.wScan = record.scanCode;
      in.ki.dwFlags = record.flags;
      in.ki.time = record.time;
      in.ki.dwExtraInfo = record.extraInfo;
      in.ki.wVk = record.vk;
      if (in.ki.wVk == 0 && (record.flags & kKeyScanCode)) {
        UINT scan = record.scanCode;
        if (record.flags & kKeyExtended) scan |= 0xe000;
        in.ki.wVk = static_cast<WORD>(MapVirtualKeyW(scan, MAPVK_VSC_TO_VK_EX));
      }
    }
    SendInput(1, &in, sizeof in);
  }

  Point CursorPos() override {
    POINT p{};
    GetCursorPos(&p);
    return Point{p.x, p.y};
  }

  ScreenSize PrimaryScreenSize() override {
    return ScreenSize{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }

  std::uint16_t ScanCodeOf(std::uint32_t vk) override {
    return static_cast<std::uint16_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  }

  std::uint32_t DoubleClickTimeMs() override { return GetDoubleClickTime(); }
};

}  // namespace

std::unique_ptr<Input> CreateSystemInput() {
  SetKeyNameSource(LayoutKeyName);
  return std::make_unique<SendInputInjector>();
}

}  // namespace pw::platform

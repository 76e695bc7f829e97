// Input injection with SendInput, one record per call, and the key names of the active layout
// (GetKeyNameTextW). A key record carries the scan code the engine chose and, beside it, the
// virtual-key code that scan code stands for on this layout, so that a receiver that looks at
// the virtual key (and a system that does not fill it in itself) sees the right key.
#include <windows.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "win32_desktop.h"
#include "win32_util.h"

namespace pw::platform::win32 {
namespace {

// Mouse buttons as their down flag (and, for the X buttons, which one).
using HeldButton = std::pair<std::uint32_t, std::uint32_t>;

constexpr struct {
  std::uint32_t down;
  std::uint32_t up;
} kButtons[] = {{kMouseLeftDown, kMouseLeftUp},
                {kMouseRightDown, kMouseRightUp},
                {kMouseMiddleDown, kMouseMiddleUp},
                {kMouseXDown, kMouseXUp}};

class SendInputInjector final : public Injector {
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
    std::lock_guard lock(mutex_);
    if (SendInput(1, &in, sizeof in) == 1) Track(record);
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

  // Each UTF-16 unit goes out as a Unicode key event (a pair for characters beyond the BMP),
  // which needs no key on the layout; line breaks press Return and tabs Tab, as a key would.
  bool TypeText(const std::string& utf8) override {
    const std::wstring wide = Widen(utf8);
    std::vector<INPUT> batch;
    batch.reserve(wide.size() * 2);
    auto add = [&batch](WORD vk, WORD scan, DWORD flags) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = vk;
      in.ki.wScan = scan;
      in.ki.dwFlags = flags;
      batch.push_back(in);
    };
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const wchar_t c = wide[i];
      if (c == L'\r' && i + 1 < wide.size() && wide[i + 1] == L'\n') continue;
      if (c == L'\n' || c == L'\r' || c == L'\t') {
        const WORD vk = c == L'\t' ? VK_TAB : VK_RETURN;
        const WORD scan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        add(vk, scan, 0);
        add(vk, scan, KEYEVENTF_KEYUP);
        continue;
      }
      if (c < 0x20 || c == 0x7F) continue;
      add(0, static_cast<WORD>(c), KEYEVENTF_UNICODE);
      add(0, static_cast<WORD>(c), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
    }
    std::lock_guard lock(mutex_);
    for (INPUT& in : batch) SendInput(1, &in, sizeof in);
    return true;
  }

  void ReleaseHeld() override {
    std::lock_guard lock(mutex_);
    for (const InputRecord& held : HeldReleases()) {
      INPUT in{};
      if (held.type == InputType::Mouse) {
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = held.flags;
        in.mi.mouseData = held.mouseData;
      } else {
        in.type = INPUT_KEYBOARD;
        in.ki.wScan = held.scanCode;
        in.ki.wVk = held.vk;
        in.ki.dwFlags = held.flags;
      }
      SendInput(1, &in, sizeof in);
    }
    keys_.clear();
    buttons_.clear();
  }

  std::string LayoutName(std::uint32_t vk) override {
    UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC_EX);
    if (scan == 0) return {};
    LONG lParam = static_cast<LONG>((scan & 0xff) << 16);
    // The navigation block shares its scan codes with the numeric keypad; only the extended
    // bit tells them apart, and the layout does not always report it (wine never does), so it
    // is set for those keys whatever the layout says: "Page Up", not the keypad's "9".
    const bool navigation = (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE;
    if (navigation || (scan & 0xff00) == 0xe000) lParam |= 1 << 24;  // extended key
    wchar_t name[64];
    const int n = GetKeyNameTextW(lParam, name, 64);
    if (n <= 0) return {};
    return Narrow(std::wstring_view(name, static_cast<std::size_t>(n)));
  }

 private:
  // What was pressed and not released; guarded by mutex_ with the sending itself.
  void Track(const InputRecord& r) {
    if (r.type == InputType::Keyboard) {
      const auto key = std::make_pair(r.scanCode, r.flags & (kKeyExtended | kKeyScanCode));
      if (r.flags & kKeyUp)
        keys_.erase(std::make_pair(key, r.vk));
      else
        keys_.insert(std::make_pair(key, r.vk));
      return;
    }
    for (const auto& b : kButtons) {
      const std::uint32_t which = b.down == kMouseXDown ? r.mouseData : 0;
      if (r.flags & b.down) buttons_.insert(HeldButton{b.down, which});
      if (r.flags & b.up) buttons_.erase(HeldButton{b.down, which});
    }
  }

  std::vector<InputRecord> HeldReleases() const {
    std::vector<InputRecord> out;
    for (const auto& [key, vk] : keys_) {
      InputRecord r;
      r.type = InputType::Keyboard;
      r.scanCode = key.first;
      r.vk = vk;
      r.flags = key.second | kKeyUp;
      out.push_back(r);
    }
    for (const HeldButton& b : buttons_) {
      for (const auto& entry : kButtons) {
        if (entry.down != b.first) continue;
        InputRecord r;
        r.flags = entry.up;
        r.mouseData = b.second;
        out.push_back(r);
      }
    }
    return out;
  }

  std::mutex mutex_;
  std::set<std::pair<std::pair<std::uint16_t, std::uint32_t>, std::uint16_t>> keys_;
  std::set<HeldButton> buttons_;
};

}  // namespace

std::unique_ptr<Injector> CreateInjector() { return std::make_unique<SendInputInjector>(); }

}  // namespace pw::platform::win32

// Global input observation with the low-level hooks (WH_KEYBOARD_LL, WH_MOUSE_LL) on the input
// thread, raw mouse motion (WM_INPUT, physical devices only) and the session's lock notices
// (WTSRegisterSessionNotification), all on a message-only window of that thread.
//
// The hooks see every event before any program does and can swallow it by returning 1. They
// swallow only what the sink asks to and the current GrabSet allows, as on every desktop; a
// release whose press was swallowed is swallowed with it. Injected input (any program's
// SendInput, ours included) is told apart by LLKHF_INJECTED / LLMHF_INJECTED.
#include <windows.h>
#include <wtsapi32.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "platform/process.h"
#include "platform/system.h"
#include "win32_desktop.h"
#include "win32_util.h"

namespace pw::platform::win32 {
namespace {

constexpr UINT kGrabUpdateMessage = WM_APP + 1;
constexpr UINT_PTR kGrabTimer = 1;
constexpr UINT kGrabRefreshMs = 5;

class OwnWindowQuery final : public WindowQuery {
 public:
  bool IsOwnWindowAt(Point p) override {
    HWND hwnd = WindowFromPoint(POINT{p.x, p.y});
    if (!hwnd) return false;
    HWND root = GetAncestor(hwnd, GA_ROOT);
    DWORD pid = 0;
    GetWindowThreadProcessId(root ? root : hwnd, &pid);
    if (pid == 0) return false;
    if (pid == GetCurrentProcessId()) return true;
    const std::string own = ExecutablePath();
    const std::string other = ExecutablePathOfProcess(static_cast<int>(pid));
    return win32::SameExecutablePath(own, other);
  }
};

class HookCapture;
// The hook procedures get no context pointer: the one running capture is reached through this,
// set and cleared by Run on the input thread.
std::atomic<HookCapture*> running{nullptr};

class HookCapture final : public InputCapture {
 public:
  void Run(CaptureSink& sink) override {
    threadId_ = GetCurrentThreadId();
    sink_ = &sink;
    grabs_ = sink.WantedGrabs();
    HookCapture* expected = nullptr;
    if (!running.compare_exchange_strong(expected, this)) return;  // one capture per process

    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PulsewrightInput";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
    if (window_) {
      RAWINPUTDEVICE mouse{0x01, 0x02, RIDEV_INPUTSINK, window_};  // generic desktop, mouse
      RegisterRawInputDevices(&mouse, 1, sizeof mouse);
      WTSRegisterSessionNotification(window_, NOTIFY_FOR_THIS_SESSION);
      SetTimer(window_, kGrabTimer, kGrabRefreshMs, nullptr);
    }
    HINSTANCE module = GetModuleHandleW(nullptr);
    HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardProc, module, 0);
    HHOOK mouseHook = SetWindowsHookExW(WH_MOUSE_LL, MouseProc, module, 0);
    ready_.store(true);
    if (quitRequested_.load()) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kGrabUpdateMessage) {
        grabs_ = sink_->WantedGrabs();
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }

    if (keyboard) UnhookWindowsHookEx(keyboard);
    if (mouseHook) UnhookWindowsHookEx(mouseHook);
    if (window_) {
      WTSUnRegisterSessionNotification(window_);
      DestroyWindow(window_);
      window_ = nullptr;
    }
    running.store(nullptr);
    ready_.store(false);
  }

  void RequestGrabUpdate() override {
    if (ready_.load()) PostThreadMessageW(threadId_, kGrabUpdateMessage, 0, 0);
  }

  void RequestQuit() override {
    quitRequested_.store(true);
    if (ready_.load()) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  }

  // Another program's hotkey never takes an event from a low-level hook, which runs first.
  std::vector<std::uint32_t> HotkeyConflicts() override { return {}; }

 private:
  bool Grabbed(bool key, std::uint32_t code) const {
    if (key) {
      return grabs_.allKeys ||
             std::find(grabs_.keys.begin(), grabs_.keys.end(), code) != grabs_.keys.end();
    }
    return std::find(grabs_.buttons.begin(), grabs_.buttons.end(), code) != grabs_.buttons.end();
  }

  // The sink's verdict on a press, kept for its release.
  bool Decide(bool key, std::uint32_t code, bool press, bool wantsSwallow) {
    std::set<std::uint32_t>& held = key ? swallowedKeys_ : swallowedButtons_;
    if (press) {
      const bool swallow = wantsSwallow && Grabbed(key, code);
      if (swallow)
        held.insert(code);
      else
        held.erase(code);
      return swallow;
    }
    return held.erase(code) > 0 || (wantsSwallow && Grabbed(key, code));
  }

  static LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
    HookCapture* self = running.load();
    if (code == HC_ACTION && self) {
      const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
      const bool press = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
      KeyHookEvent e{k->vkCode, press, (k->flags & LLKHF_INJECTED) != 0};
      const bool wants = self->sink_->OnKey(e);
      if (self->Decide(true, k->vkCode, press, wants)) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam) {
    HookCapture* self = running.load();
    if (code == HC_ACTION && self) {
      const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
      MouseHookEvent e;
      e.point = Point{m->pt.x, m->pt.y};
      e.injected = (m->flags & LLMHF_INJECTED) != 0;
      bool press = true;
      switch (wParam) {
        case WM_MOUSEMOVE: e.action = MouseAction::Move; break;
        case WM_LBUTTONDOWN:
          e.action = MouseAction::ButtonDown;
          e.button = 1;
          break;
        case WM_LBUTTONUP:
          e.action = MouseAction::ButtonUp;
          e.button = 1;
          press = false;
          break;
        case WM_RBUTTONDOWN:
          e.action = MouseAction::ButtonDown;
          e.button = 2;
          break;
        case WM_RBUTTONUP:
          e.action = MouseAction::ButtonUp;
          e.button = 2;
          press = false;
          break;
        case WM_MBUTTONDOWN:
          e.action = MouseAction::ButtonDown;
          e.button = 4;
          break;
        case WM_MBUTTONUP:
          e.action = MouseAction::ButtonUp;
          e.button = 4;
          press = false;
          break;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
          e.action = wParam == WM_XBUTTONDOWN ? MouseAction::ButtonDown : MouseAction::ButtonUp;
          e.button = HIWORD(m->mouseData) == XBUTTON1 ? 5 : 6;
          press = wParam == WM_XBUTTONDOWN;
          break;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
          e.action = wParam == WM_MOUSEWHEEL ? MouseAction::Wheel : MouseAction::HWheel;
          e.wheelDelta = static_cast<short>(HIWORD(m->mouseData));
          break;
        default: return CallNextHookEx(nullptr, code, wParam, lParam);
      }
      OwnWindowQuery windows;
      const bool wants = self->sink_->OnMouse(e, windows);
      if (e.button != 0 && self->Decide(false, e.button, press, wants)) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    HookCapture* self = running.load();
    if (self) {
      switch (msg) {
        case WM_TIMER:
          if (wParam == kGrabTimer) self->grabs_ = self->sink_->WantedGrabs();
          return 0;
        case WM_INPUT: self->OnRawInput(reinterpret_cast<HRAWINPUT>(lParam)); break;
        case WM_WTSSESSION_CHANGE:
          if (wParam == WTS_SESSION_LOCK || wParam == WTS_CONSOLE_DISCONNECT ||
              wParam == WTS_REMOTE_DISCONNECT) {
            self->sink_->OnSessionLocked();
          } else if (wParam == WTS_SESSION_UNLOCK || wParam == WTS_CONSOLE_CONNECT ||
                     wParam == WTS_REMOTE_CONNECT) {
            self->sink_->OnSessionUnlocked();
          }
          return 0;
        default: break;
      }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  void OnRawInput(HRAWINPUT handle) {
    RAWINPUT raw{};
    UINT size = sizeof raw;
    if (GetRawInputData(handle, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)) == UINT(-1)) {
      return;
    }
    // Injected motion has no device; only physical devices count.
    if (raw.header.dwType != RIM_TYPEMOUSE || raw.header.hDevice == nullptr) return;
    const RAWMOUSE& m = raw.data.mouse;
    if (m.lLastX == 0 && m.lLastY == 0) return;
    sink_->OnRawMotion(RawMotionEvent{m.lLastX, m.lLastY, (m.usFlags & MOUSE_MOVE_ABSOLUTE) != 0});
  }

  // Set once at the start of Run; the rest belongs to the input thread.
  DWORD threadId_ = 0;
  CaptureSink* sink_ = nullptr;
  HWND window_ = nullptr;
  GrabSet grabs_;
  std::set<std::uint32_t> swallowedKeys_;
  std::set<std::uint32_t> swallowedButtons_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> quitRequested_{false};
};

}  // namespace

std::unique_ptr<InputCapture> CreateCapture() { return std::make_unique<HookCapture>(); }

}  // namespace pw::platform::win32

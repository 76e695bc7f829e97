// The tray icon in Windows' notification area (Shell_NotifyIconW). A hidden window of the UI
// thread receives the icon's notices: a right click (or the context-menu key) opens the model's
// menu there and hands the chosen entry to `onCommand`; a left click (or Enter on the icon) is
// the model's activate command. When Explorer starts again (it broadcasts "TaskbarCreated") the
// icon is added again. While something runs, the icon carries a red dot.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "win32_desktop.h"
#include "win32_util.h"

namespace pw::platform::win32 {
namespace {

constexpr wchar_t kTrayWindowClass[] = L"PulsewrightTray";
constexpr UINT kIconId = 1;
constexpr UINT kNotify = WM_APP + 0x41;

// A copy of `icon` with a red dot in its lower right quarter, drawn into its own pixels (alpha
// included, so the dot is opaque on any taskbar colour). Null when the icon cannot be read.
HICON WithBusyMarker(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return nullptr;
  BITMAP bm{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  const int w = bm.bmWidth;
  const int h = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
  HICON out = nullptr;
  if (info.hbmColor && w > 0 && h > 0) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    HDC dc = GetDC(nullptr);
    if (GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(h), pixels.data(), &bi, DIB_RGB_COLORS) ==
        h) {
      bool alpha = false;
      for (std::uint32_t p : pixels) alpha = alpha || (p >> 24) != 0;
      if (!alpha) {
        for (std::uint32_t& p : pixels) p |= 0xff000000u;  // an icon without alpha is opaque
      }
      const int r = std::max(2, w / 5);
      const int cx = w - r - 1;
      const int cy = h - r - 1;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                   static_cast<std::size_t>(x)] = 0xffd32f2fu;
          }
        }
      }
      void* bits = nullptr;
      HBITMAP color = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);  // all 0: the colours' alpha decides
      if (color && bits && mask) {
        std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
        ICONINFO made{};
        made.fIcon = TRUE;
        made.hbmColor = color;
        made.hbmMask = mask;
        out = CreateIconIndirect(&made);
      }
      if (color) DeleteObject(color);
      if (mask) DeleteObject(mask);
    }
    ReleaseDC(nullptr, dc);
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

class Win32Tray final : public TrayIcon {
 public:
  Win32Tray(TrayCommandFn onCommand, std::function<void()> shownChanged,
            std::shared_ptr<std::atomic<bool>> shown)
      : onCommand_(std::move(onCommand)),
        shownChanged_(std::move(shownChanged)),
        shown_(std::move(shown)),
        taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Win32Tray::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTrayWindowClass;
    RegisterClassW(&wc);
    // A hidden top-level window: message-only windows hear no broadcasts (TaskbarCreated).
    hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                            nullptr, wc.hInstance, nullptr);
    if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    HINSTANCE self = GetModuleHandleW(nullptr);
    idle_ = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(108), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXSMICON),
                                          GetSystemMetrics(SM_CYSMICON), 0));
    if (!idle_) idle_ = LoadIconW(nullptr, IDI_APPLICATION);
    busy_ = WithBusyMarker(idle_);
  }

  ~Win32Tray() override {
    if (added_) {
      NOTIFYICONDATAW nid = Base();
      Shell_NotifyIconW(NIM_DELETE, &nid);
    }
    SetShown(false, false);
    if (hwnd_) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
    if (busy_) DestroyIcon(busy_);
  }

  void Show(const TrayModel& model) override {
    if (haveModel_ && model == model_) return;
    model_ = model;
    haveModel_ = true;
    Apply(added_ ? NIM_MODIFY : NIM_ADD);
  }
  bool Shown() const override { return shown_->load(); }

 private:
  NOTIFYICONDATAW Base() const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kIconId;
    return nid;
  }

  void Apply(DWORD how) {
    if (!hwnd_) return;
    NOTIFYICONDATAW nid = Base();
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    nid.uCallbackMessage = kNotify;
    nid.hIcon = model_.busy && busy_ ? busy_ : idle_;
    // The tooltip names the program and says what runs (at most 127 characters).
    std::string tip = model_.title;
    if (!model_.tooltip.empty() && tip.find(model_.tooltip) == std::string::npos) {
      tip += "\n" + model_.tooltip;
    }
    const std::wstring wide = Widen(tip).substr(0, std::size(nid.szTip) - 1);
    std::copy(wide.begin(), wide.end(), nid.szTip);
    bool ok = Shell_NotifyIconW(how, &nid) != FALSE;
    if (!ok && how == NIM_MODIFY) ok = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
    if (ok && how == NIM_ADD) {
      nid.uVersion = NOTIFYICON_VERSION_4;
      Shell_NotifyIconW(NIM_SETVERSION, &nid);
    }
    if (how == NIM_ADD || !ok) added_ = ok;
    SetShown(added_, true);
  }

  void SetShown(bool now, bool tell) {
    if (shown_->exchange(now) != now && tell && shownChanged_) shownChanged_();
  }

  void OpenMenu() {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (const TrayMenuEntry& e : model_.menu) {
      if (e.separator) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      } else {
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(e.command), Widen(e.label).c_str());
      }
    }
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if its window is in the foreground.
    SetForegroundWindow(hwnd_);
    const int chosen = static_cast<int>(TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, hwnd_, nullptr));
    PostMessageW(hwnd_, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen != 0 && onCommand_) onCommand_(chosen);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == kNotify) {
      // Version 4: the notice in the low word; earlier versions: the mouse message itself.
      switch (LOWORD(lParam)) {
        case WM_CONTEXTMENU:
        case WM_RBUTTONUP: self->OpenMenu(); return 0;
        case NIN_SELECT:
        case NIN_KEYSELECT:
        case WM_LBUTTONUP:
          if (self->model_.activateCommand != 0 && self->onCommand_) {
            self->onCommand_(self->model_.activateCommand);
          }
          return 0;
        default: return 0;
      }
    }
    if (self && msg == self->taskbarCreated_ && self->taskbarCreated_ != 0) {
      self->added_ = false;
      if (self->haveModel_) self->Apply(NIM_ADD);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  TrayCommandFn onCommand_;
  std::function<void()> shownChanged_;
  std::shared_ptr<std::atomic<bool>> shown_;
  UINT taskbarCreated_;
  HWND hwnd_ = nullptr;
  HICON idle_ = nullptr;
  HICON busy_ = nullptr;
  TrayModel model_;
  bool haveModel_ = false;
  bool added_ = false;
};

}  // namespace

std::unique_ptr<TrayIcon> CreateTrayIcon(TrayCommandFn onCommand,
                                         std::function<void()> shownChanged,
                                         std::shared_ptr<std::atomic<bool>> shown) {
  return std::make_unique<Win32Tray>(std::move(onCommand), std::move(shownChanged),
                                     std::move(shown));
}

}  // namespace pw::platform::win32

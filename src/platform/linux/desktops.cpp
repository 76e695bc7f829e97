// The desktop backends linked into this build, and the Wayland desktop's assembly from the
// kernel-mode input and the GTK windows.
#include "platform/desktop.h"
#include "platform/desktop_choice.h"
#include "platform/gtk/gtk_ui.h"
#include "platform/system.h"
#include "platform/wayland/evdev_keys.h"
#include "platform/wayland/evdev_linux.h"
#include "platform/wayland/kernel_mode.h"
#include "platform/wayland/no_capture.h"
#include "platform/wayland/portal_mode.h"
#include "platform/wayland/protocol_mode.h"
#include "platform/x11/x11_backend.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace pw::platform {
namespace {

class EvdevKeyNames final : public KeyNames {
 public:
  std::string LayoutName(std::uint32_t vk) override { return wayland::EvdevKeyName(vk); }
};

// What the three Wayland desktops share: GTK for the page and the windows (other programs'
// windows are out of reach of a Wayland client; XWayland's still answer), the kernel's key
// names, and a record that says a client can neither place its windows nor learn whose window
// lies under a point.
class WaylandDesktop : public Desktop {
 public:
  std::string Name() const override { return "wayland"; }
  DesktopCapabilities Capabilities() const override {
    DesktopCapabilities caps;
    caps.trayIcon = trayShown_->load();  // a StatusNotifierItem works on Wayland as well
    caps.ownWindowAtPoint = false;       // the compositor does not say whose window is where
    caps.placeWindows = false;           // nor lets a client place its windows
    return caps;
  }
  bool StartUi() override { return gtk::StartUi(); }
  KeyNames& Keys() override { return keys_; }
  std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options) override {
    return gtk::CreateWebView(options);
  }
  WindowServices& Windows() override { return windows_; }
  DialogServices& Dialogs() override { return dialogs_; }
  std::unique_ptr<TrayIcon> CreateTrayIcon(TrayCommandFn onCommand,
                                           std::function<void()> shownChanged) override {
    return gtk::CreateTrayIcon(std::move(onCommand), std::move(shownChanged), trayShown_);
  }

 private:
  EvdevKeyNames keys_;
  x11::DesktopWindows windows_;
  gtk::Dialogs dialogs_;
  std::shared_ptr<std::atomic<bool>> trayShown_ = std::make_shared<std::atomic<bool>>(false);
};

// How the user gets the full mode, for the notices of the modes without the input devices.
std::string FullModeHint() {
  return "For the full mode, once: sudo install -m 0644 " + ExecutableDir() +
         "/70-pulsewright-input.rules /etc/udev/rules.d/ && echo uinput | sudo tee "
         "/etc/modules-load.d/uinput.conf && sudo usermod -aG input $USER, then restart the "
         "computer.";
}

// Kernel mode: the event nodes grabbed and relayed, uinput for injection, GTK for the windows.
class WaylandKernelDesktop final : public WaylandDesktop {
 public:
  WaylandKernelDesktop() : pair_(wayland::CreateKernelInput()) {
    gtk::PrepareEnvironment();  // constructed at start-up, before any thread
  }

  Input& Injector() override { return *pair_.input; }
  InputCapture& Observer() override { return *pair_.capture; }
  HotkeyGrabber& Hotkeys() override { return *pair_.capture; }

 private:
  wayland::KernelInputPair pair_;  // constant after construction
};

// Protocol mode: the compositor's virtual keyboard and pointer, sway's key bindings for the
// hotkeys (where sway runs), GTK for the windows. Nothing of other programs' input is seen.
class WaylandProtocolDesktop final : public WaylandDesktop {
 public:
  WaylandProtocolDesktop()
      : pair_(wayland::CreateProtocolInput()), swayHotkeys_(wayland::SwayIpcAvailable()) {}

  DesktopCapabilities Capabilities() const override {
    DesktopCapabilities caps = WaylandDesktop::Capabilities();
    caps.swallowSingleKey = swayHotkeys_;  // without sway no hotkey works at all
    caps.observeInput = false;
    return caps;
  }
  std::string Notice() const override {
    return std::string(
               "Wayland without access to the input devices: clicks and keys go through "
               "the compositor") +
           (swayHotkeys_ ? ", hotkeys are sway key bindings" : ", there are no global hotkeys") +
           ", and other programs' input cannot be recorded. " + FullModeHint();
  }
  Input& Injector() override { return *pair_.input; }
  InputCapture& Observer() override { return *pair_.capture; }
  HotkeyGrabber& Hotkeys() override { return *pair_.capture; }

 private:
  wayland::ProtocolInputPair pair_;  // constant after construction
  const bool swayHotkeys_;
};

// Portal mode (GNOME, KDE): the desktop portal's remote desktop session for injection, once the
// user allowed it, and its global shortcuts for the hotkeys where it has them; nothing of other
// programs' input is seen. The session is opened
// on first need, so a panel process, which injects nothing, never asks the user (and never uses
// up the single-use restore token of the main process).
class WaylandPortalDesktop final : public WaylandDesktop {
 public:
  WaylandPortalDesktop() : shortcuts_(wayland::GlobalShortcutsPortalAvailable()) {
    if (shortcuts_) {
      capture_ = wayland::CreatePortalHotkeys();
    } else {
      capture_ = std::make_unique<wayland::NoCapture>();
    }
  }

  void SetDataFolder(const std::string& path) override { dataFolder_ = path; }
  DesktopCapabilities Capabilities() const override {
    DesktopCapabilities caps = WaylandDesktop::Capabilities();
    caps.swallowSingleKey = shortcuts_;  // without global shortcuts no hotkey works at all
    caps.observeInput = false;
    return caps;
  }
  std::string Notice() const override {
    // The portal asks the user on the first start; give them time to answer before the page
    // says how things stand.
    wayland::PortalInput& input = Portal();
    input.WaitSettled(30000);
    return "Wayland without access to the input devices: " + input.Status() +
           (shortcuts_
                ? " Hotkeys are the desktop's global shortcuts where it binds them (GNOME 43 "
                  "offers none, KDE 5.27 binds none for a program outside a sandbox)."
                : " There are no global hotkeys.") +
           " Bind pulsewright --toggle=auto (or keyspam, record, play) to keys in the desktop's "
           "own shortcut settings." +
           " Other programs' input cannot be recorded. " + FullModeHint();
  }
  Input& Injector() override { return Portal(); }
  InputCapture& Observer() override { return *capture_; }
  HotkeyGrabber& Hotkeys() override { return *capture_; }

 private:
  wayland::PortalInput& Portal() const {
    std::call_once(portalOnce_, [this] {
      // Without a data folder the permission is not kept: the user is asked on every start.
      portal_ = wayland::CreatePortalInput(
          dataFolder_.empty() ? std::string() : dataFolder_ + "/remote-desktop.token");
    });
    return *portal_;
  }

  std::string dataFolder_;  // set by the shell before the first use
  mutable std::once_flag portalOnce_;
  mutable std::unique_ptr<wayland::PortalInput> portal_;  // set once, under portalOnce_
  const bool shortcuts_;
  std::unique_ptr<InputCapture> capture_;  // constant after construction
};

}  // namespace

std::vector<DesktopKind> AvailableDesktops() {
  std::vector<DesktopKind> kinds{DesktopKind::X11};
  // Kernel mode where the devices are accessible, else the compositor's protocols where it
  // offers them, else the desktop portal's remote desktop; otherwise the session is served
  // through XWayland.
  // The portal is asked only on a Wayland display: elsewhere it would only cost a bus
  // connection (and its thread) for nothing.
  const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  if (wayland::KernelInputAccessible() || wayland::ProtocolInjectionAvailable() ||
      (waylandDisplay && *waylandDisplay && wayland::RemoteDesktopPortalAvailable())) {
    kinds.push_back(DesktopKind::Wayland);
  }
  return kinds;
}

std::unique_ptr<Desktop> OpenDesktop(DesktopKind kind) {
  if (kind == DesktopKind::Wayland) {
    if (wayland::KernelInputAccessible()) return std::make_unique<WaylandKernelDesktop>();
    if (wayland::ProtocolInjectionAvailable() || !wayland::RemoteDesktopPortalAvailable()) {
      return std::make_unique<WaylandProtocolDesktop>();
    }
    return std::make_unique<WaylandPortalDesktop>();
  }
  return x11::OpenDesktop();
}

std::unique_ptr<Desktop> OpenChosenDesktop(const DesktopChoice& choice) {
  if (choice.forceGdkX11) SetEnv("GDK_BACKEND", "x11");
  return OpenDesktop(choice.kind);
}

}  // namespace pw::platform

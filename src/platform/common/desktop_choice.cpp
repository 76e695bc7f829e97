#include <algorithm>

#include "platform/desktop.h"
#include "platform/desktop_choice.h"

namespace pw::platform {
namespace {

bool Has(const std::vector<DesktopKind>& available, DesktopKind kind) {
  return std::find(available.begin(), available.end(), kind) != available.end();
}

bool Set(const std::optional<std::string>& v) { return v && !v->empty(); }

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The session says Wayland, or says nothing while a Wayland display is announced.
bool IsWaylandSession(const DesktopEnvironment& env) {
  if (Set(env.sessionType)) return Lower(*env.sessionType) == "wayland";
  return Set(env.waylandDisplay);
}

constexpr char kXWaylandOnly[] =
    "Pulsewright runs through XWayland on this Wayland session: only programs running under "
    "XWayland receive its input and have their input seen.";

}  // namespace

const char* DesktopKindName(DesktopKind kind) {
  switch (kind) {
    case DesktopKind::Wayland: return "wayland";
    case DesktopKind::Win32: return "win32";
    case DesktopKind::X11: break;
  }
  return "x11";
}

DesktopChoice ChooseDesktop(const DesktopEnvironment& env,
                            const std::vector<DesktopKind>& available) {
  DesktopChoice choice;
  // The Windows build's only desktop; the variables below describe Linux sessions.
  if (Has(available, DesktopKind::Win32)) {
    choice.kind = DesktopKind::Win32;
    return choice;
  }
  const bool waylandSession = IsWaylandSession(env);
  std::optional<DesktopKind> wanted;
  if (Set(env.override)) {
    const std::string value = Lower(*env.override);
    if (value == "x11") {
      wanted = DesktopKind::X11;
    } else if (value == "wayland") {
      wanted = DesktopKind::Wayland;
    } else {
      choice.error = "PULSEWRIGHT_DESKTOP is \"" + *env.override + "\"; it must be x11 or wayland.";
      return choice;
    }
    if (!Has(available, *wanted)) {
      choice.error = std::string("PULSEWRIGHT_DESKTOP asks for ") + DesktopKindName(*wanted) +
                     ", which this build of Pulsewright does not include.";
      return choice;
    }
  } else if (waylandSession && Has(available, DesktopKind::Wayland)) {
    wanted = DesktopKind::Wayland;
  } else {
    wanted = DesktopKind::X11;
  }
  choice.kind = *wanted;
  if (choice.kind == DesktopKind::X11 && waylandSession) {
    // Our own windows must be X11 windows too, or the X11 backend could neither find nor
    // place them.
    choice.forceGdkX11 = !(env.gdkBackend && *env.gdkBackend == "x11");
    choice.notice = Set(env.display)
                        ? kXWaylandOnly
                        : "This Wayland session has no XWayland (DISPLAY is not set), and this "
                          "build of Pulsewright can only work through X11.";
  }
  return choice;
}

std::vector<std::string> MissingFeatures(const DesktopCapabilities& caps) {
  struct Row {
    bool DesktopCapabilities::*member;
    const char* text;
  };
  // The consequence for the user of each missing capability.
  static constexpr Row kRows[] = {
      {&DesktopCapabilities::globalPointerSpace,
       "Clicks at a fixed screen position and recorded mouse paths may land elsewhere"},
      {&DesktopCapabilities::swallowSingleKey,
       "Hotkeys also reach the program that has the keyboard focus"},
      {&DesktopCapabilities::ownWindowAtPoint,
       "Clicks on Pulsewright's own windows may be recorded into macros"},
      {&DesktopCapabilities::placeWindows,
       "Windows cannot be put back where they were, and panels do not follow a drag"},
      {&DesktopCapabilities::injectedInputToldApart,
       "Input sent by other programs may be recorded as yours"},
      {&DesktopCapabilities::observeInput,
       "Recording, and picking a point by clicking, see no input meant for other programs"},
      {&DesktopCapabilities::trayIcon,
       "There is no tray icon: this desktop shows no status notifier tray"},
  };
  // Where nothing is recorded at all, what recording would get wrong is not worth a line.
  auto aboutRecording = [](const Row& r) {
    return r.member == &DesktopCapabilities::ownWindowAtPoint ||
           r.member == &DesktopCapabilities::injectedInputToldApart;
  };
  std::vector<std::string> out;
  for (const Row& r : kRows) {
    if (!caps.observeInput && aboutRecording(r)) continue;
    if (!(caps.*r.member)) out.emplace_back(r.text);
  }
  return out;
}

}  // namespace pw::platform

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "build_config.h"
#include "panels/panels.h"
#include "platform/desktop.h"
#include "platform/desktop_choice.h"
#include "platform/files.h"
#include "platform/system.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/modes.h"
#include "shell/session_bus.h"
#include "updater/updater.h"

int main(int argc, char** argv) {
  pw::platform::RemoveUnsafeEnvironment();
  // Without a session bus address, GLib would start a private bus of its own ("autolaunch")
  // the first time anything asks for the session bus. Such a bus carries none of the desktop's
  // signals, outlives the program as a stray daemon, and its start can block every thread that
  // asks for the bus (the window's toolkit included). Asking then fails at once instead.
  pw::platform::SetEnvIfUnset("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  // Without a bus the toolkit's settings store warns on every write (a file chooser closing is
  // one); with one, the desktop's own store stays in use.
  if (pw::SessionBusMissing(pw::platform::GetEnv("DBUS_SESSION_BUS_ADDRESS"),
                            [](const std::string& path) { return pw::platform::FileExists(path); })) {
    pw::platform::SetEnvIfUnset("GSETTINGS_BACKEND", "memory");
  }

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const pw::CommandLine cl = pw::ParseCommandLine(args);
  if (cl.manifestOverride) pw::manifestOverride = *cl.manifestOverride;

  switch (cl.request) {
    case pw::CommandLineRequest::UsageError:
      std::fprintf(stderr, "pulsewright: %s needs its value after \"=\", as in %s=FILE\n%s",
                   cl.usageOption.c_str(), cl.usageOption.c_str(),
                   "Try 'pulsewright --help' for the options.\n");
      return 2;
    case pw::CommandLineRequest::Help: std::fputs(pw::UsageText().c_str(), stdout); return 0;
    case pw::CommandLineRequest::Version:
      std::printf("Pulsewright %s (%s)\n", pw::build::kOwnVersion, pw::build::kTier);
      return 0;
    case pw::CommandLineRequest::None: break;
  }

  switch (cl.mode) {
    case pw::CommandLineMode::SelfTest: return pw::RunSelfTestMode(cl.modeValue);
    case pw::CommandLineMode::Theme: return pw::RunThemeMode(cl.modeValue);
    case pw::CommandLineMode::Macro: return pw::RunMacroMode(cl.modeValue);
    case pw::CommandLineMode::Scan: return pw::RunScanMode(cl.modeValue);
    case pw::CommandLineMode::None: break;
  }
  // Asking a running instance needs no desktop of its own.
  if (cl.control != pw::ControlRequest::None) return pw::RunControlMode(cl.control, cl.controlTool);

  // The one desktop of this process, chosen before any toolkit or display is touched.
  const pw::platform::DesktopChoice choice = pw::platform::ChooseDesktop(
      pw::platform::CurrentDesktopEnvironment(), pw::platform::AvailableDesktops());
  if (!choice.error.empty()) {
    std::fprintf(stderr, "Pulsewright: %s\n", choice.error.c_str());
    return 2;
  }
  if (choice.forceGdkX11) pw::platform::SetEnv("GDK_BACKEND", "x11");
  const std::unique_ptr<pw::platform::Desktop> desktop = pw::platform::OpenDesktop(choice.kind);

  if (cl.child) {
    // The panel process reads the same page as the main window.
    const pw::PanelPageSource page{
        [](const std::string& exeDir) {
          pw::PageFile f = pw::LoadPageHtml(exeDir);
          return pw::PanelPageSource::Page{f.ok, std::move(f.text)};
        },
        &pw::InlineVendorScripts};
    return pw::RunPanelProcess(*desktop, cl.childLaunchText, page);
  }
  std::string notice = choice.notice;
  if (const std::string own = desktop->Notice(); !own.empty()) {
    notice += (notice.empty() ? "" : " ") + own;
  }
  return pw::RunInteractive(*desktop, notice);
}

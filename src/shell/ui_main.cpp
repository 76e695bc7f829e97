// The window module's entry: everything of the program that needs a desktop (the main window
// and its page, the panels' processes, the input engine), loaded by main only when no
// command-line mode answered.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "panels/panels.h"
#include "persistence/data_folder.h"
#include "platform/desktop.h"
#include "platform/desktop_choice.h"
#include "platform/system.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/ui_module.h"
#include "updater/updater.h"

extern "C" int PulsewrightUiMain(int argc, char** argv) {
  // The module keeps its own copy of the program's objects: the manifest override is set
  // here again, for this copy.
  const std::vector<std::string> args = pw::platform::ProgramArguments(argc, argv);
  const pw::CommandLine cl = pw::ParseCommandLine(args);
  if (cl.manifestOverride) pw::manifestOverride = *cl.manifestOverride;

  // The one desktop of this process, chosen before any toolkit or display is touched.
  const pw::platform::DesktopChoice choice = pw::platform::ChooseDesktop(
      pw::platform::CurrentDesktopEnvironment(), pw::platform::AvailableDesktops());
  if (!choice.error.empty()) {
    std::fprintf(stderr, "Pulsewright: %s\n", choice.error.c_str());
    return 2;
  }
  const std::unique_ptr<pw::platform::Desktop> desktop = pw::platform::OpenChosenDesktop(choice);
  desktop->SetDataFolder(pw::DataFolderPath());

  if (cl.child) {
    // The panel process reads the same page as the main window.
    const pw::PanelPageSource page{[](const std::string& exeDir) {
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

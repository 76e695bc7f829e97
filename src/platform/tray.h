// The program's icon in the desktop's tray: a title and tooltip that say which tools run, a
// marker on the icon while any does, and a menu whose entries come back as command numbers.
//
// The shell decides what the icon says and what each entry does (TrayModel); a backend only
// shows the model and reports the entry the user chose. The icon is only seen while the desktop
// has a tray host; without one, the icon stays absent without any error, and it appears once a
// host turns up.
//
// Threads: a TrayIcon is created, updated and destroyed on the UI thread, and `onCommand` runs
// there too. Shown() may be asked from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pw::platform {

struct TrayMenuEntry {
  std::string label;  // empty with `separator`
  int command = 0;    // what `onCommand` receives when the entry is chosen
  bool separator = false;
  bool operator==(const TrayMenuEntry&) const = default;
};

struct TrayModel {
  std::string title;        // the icon's name, as hosts list it
  std::string tooltip;      // one line: what runs
  bool busy = false;        // something runs: the icon carries a marker
  int activateCommand = 0;  // a click on the icon itself (0: none)
  std::vector<TrayMenuEntry> menu;
  bool operator==(const TrayModel&) const = default;
};

using TrayCommandFn = std::function<void(int command)>;

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Replaces what the icon shows; a model equal to the last one costs nothing.
  virtual void Show(const TrayModel& model) = 0;
  // A tray host has taken the icon.
  virtual bool Shown() const = 0;
};

}  // namespace pw::platform

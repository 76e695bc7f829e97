// How the program was installed, as this system records installations: for this user or for
// every user of the machine, and where. The updater asks before it starts an installer, so that
// the new version replaces the running one in the same scope.
//
// One free function, safe from any thread. Reading never fails: a record that cannot be read
// counts as no record.
//
// Where the answer comes from:
//   Linux    the desktop entry Pulsewright.desktop in the user's data home's applications/
//            folder (per user) and in /usr/share/applications (per machine); its Path= key of
//            the [Desktop Entry] group is the location. Paths match without trailing "/";
//            letter case counts.
//   Windows  the installer's uninstall key under HKEY_CURRENT_USER (per user) and
//            HKEY_LOCAL_MACHINE, 64-bit view (per machine), value InstallLocation. Paths match
//            without trailing separators, "/" and "\" alike, letter case ignored.
#pragma once

#include <string>

namespace pw::platform {

// One scope's record of an installation.
struct InstallRecord {
  bool exists = false;  // the system holds a record for this scope
  // The folder it names, in the core's "/" form; empty when it names none.
  std::string location;
  // That folder is the running executable's, compared the way this system compares paths.
  bool holdsExecutable = false;
};

struct InstallRecords {
  InstallRecord user;     // installed for this user only
  InstallRecord machine;  // installed for every user of the machine
};

InstallRecords ReadInstallRecords();

}  // namespace pw::platform

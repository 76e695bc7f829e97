// Where the file chooser opens.
#pragma once

#include <functional>
#include <string>

namespace pw::platform {

// The desktop's documents folder (the XDG one, `documents`, empty when the desktop names none)
// when it is a folder, else "~/Documents" when that exists, else the home folder: a program
// started from the menu or a build folder has a working directory that means nothing to the
// user, and desktops without a user-dirs file name no documents folder although one exists.
inline std::string ChooserStartFolder(const std::string& documents, const std::string& home,
                                      const std::function<bool(const std::string&)>& isFolder) {
  if (!documents.empty() && isFolder(documents)) return documents;
  if (!home.empty()) {
    const std::string inHome = home + (home.back() == '/' ? "" : "/") + "Documents";
    if (isFolder(inHome)) return inHome;
  }
  return home;
}

}  // namespace pw::platform

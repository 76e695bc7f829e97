// PostScriptToPage: has a script evaluated in the main page on the UI thread. Any thread may
// call it. It does nothing (and returns false) until the shell has connected it to the main
// window's host, and again after the host is gone.
#pragma once

#include <functional>
#include <string>

namespace pw {

// Copies `script` and hands it to the connected sink; false when none is connected.
bool PostScriptToPage(const std::string& script);

// The shell connects the main window's host (dispatch, then evaluate) and disconnects it, with
// an empty function, before the host is destroyed.
void SetPageScriptSink(std::function<void(const std::string& script)> sink);

}  // namespace pw

// The UI thread's host: one top-level window with its page, and the message loop.
//
// Shaped like the webview library: create, set title and size, bind named functions, evaluate
// script, dispatch work onto the UI thread, set HTML, run and terminate. Every method except
// Dispatch and Terminate must be called on the UI thread (the thread that created the host);
// Dispatch and Terminate are safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pw::platform {

class WebView {
 public:
  // A synchronous binding receives the page's arguments as one JSON array text and returns the
  // reply text, which the page parses with JSON.parse (empty: undefined).
  using SyncFn = std::function<std::string(const std::string& args)>;

  virtual ~WebView() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetSize(int width, int height) = 0;
  virtual void Bind(const std::string& name, SyncFn fn) = 0;
  virtual void Eval(const std::string& script) = 0;
  virtual void SetHtml(const std::string& html) = 0;
  virtual void Dispatch(std::function<void()> fn) = 0;
  virtual void Run() = 0;        // until the window closes, Terminate, SIGTERM or SIGINT
  virtual void Terminate() = 0;
};

struct WebViewOptions {
  bool devTools = false;
};

// Null when no display can be opened.
std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options);

}  // namespace pw::platform

namespace pw::platform {

// Finds the first top-level window of any process whose title satisfies `matches`; restores
// it if minimised and brings it to the foreground. False when none was found.
bool RaiseExistingMainWindow(const std::function<bool(const std::string& title)>& matches);

}  // namespace pw::platform

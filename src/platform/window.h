// The UI thread's host: one top-level window with its page, and the message loop.
//
// Shaped like the webview library: create, set title and size, bind named functions
// (synchronously, or asynchronously with a call id that is resolved later), evaluate script,
// dispatch work onto the UI thread, set HTML, run and terminate. On top of that the window
// operations the shell needs: geometry, keep-above, minimise/maximise, raising, the work area of
// the monitor, the program's icons, and notice of a settled move or resize.
//
// Threads: every method must be called on the UI thread (the thread that created the host),
// except Dispatch, Resolve and Terminate, which are safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pw::platform {

// A rectangle in root-window (screen) pixels.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int bottom() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

class WebView {
 public:
  // A synchronous binding receives the page's arguments as one JSON array text and returns the
  // reply text, which the page parses with JSON.parse (empty: undefined; invalid: rejected).
  using SyncFn = std::function<std::string(const std::string& args)>;
  // An asynchronous binding receives a call id and the arguments and returns at once; the call
  // is answered later with Resolve(id, ...), from any thread.
  using AsyncFn = std::function<void(const std::string& id, const std::string& args)>;

  virtual ~WebView() = default;

  // --- page host (webview library shape) ---
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;
  // Client (page area) size; the window is sized around it.
  virtual void SetSize(int width, int height) = 0;
  virtual void Bind(const std::string& name, SyncFn fn) = 0;
  virtual void BindAsync(const std::string& name, AsyncFn fn) = 0;
  // status 0 resolves the page's Promise with JSON.parse(result); anything else rejects it with
  // `result` as the message. An unknown or already answered id is ignored.
  virtual void Resolve(const std::string& id, int status, const std::string& result) = 0;
  virtual void Eval(const std::string& script) = 0;
  virtual void SetHtml(const std::string& html) = 0;
  virtual void Dispatch(std::function<void()> fn) = 0;
  virtual void Run() = 0;  // until the window closes, Terminate, SIGTERM, SIGINT or SIGHUP
  virtual void Terminate() = 0;

  // --- window behaviour ---
  // Outer rectangle, frame included. Right after SetSize it already reflects the new size.
  virtual Rect OuterRect() = 0;
  // Outer rectangle of the window in its normal (not maximised, not minimised) state.
  virtual Rect NormalRect() = 0;
  virtual bool IsMaximized() = 0;
  // Outer top-left corner / outer size; nothing else changes.
  virtual void Move(int x, int y) = 0;
  virtual void SetOuterSize(int width, int height) = 0;
  virtual void SetKeepAbove(bool on) = 0;
  virtual bool KeepAbove() = 0;
  virtual void Maximize() = 0;
  virtual void Minimize() = 0;
  // Restores a minimised window, raises it and gives it the keyboard focus.
  virtual void BringToForeground() = 0;
  // Work area of the monitor nearest to the window; nullopt when unknown.
  virtual std::optional<Rect> WorkAreaNearest() = 0;
  // The program's own icons (big and small), from its resources.
  virtual void ApplyWindowIcons() = 0;
  // Called on the UI thread when a move or resize of the window has settled, and once when the
  // window is being destroyed.
  virtual void OnGeometrySettled(std::function<void()> fn) = 0;
  virtual void OnDestroy(std::function<void()> fn) = 0;
};

struct WebViewOptions {
  bool devTools = false;
  // The window stays off the screen until the first BringToForeground, so that its frame and
  // place can be set before the desktop first shows it. Hosts that cannot wait ignore it.
  bool startHidden = false;
};

enum class FileDialogKind { Open, Save };

}  // namespace pw::platform

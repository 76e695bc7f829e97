// A headless desktop for unit tests: scripted physical input goes in, and what the program asks
// of the desktop (injection, grabs, window and dialog calls) is recorded for the test to read.
// No display, toolkit or X server is involved.
//
// Threads: the observer's Run loop runs on the thread that calls it (a test's input thread);
// Push*, RequestQuit, RequestGrabUpdate, HotkeyConflicts and the inspection calls are safe from
// any thread. The window and dialog services are UI-thread objects like the real ones: tests
// call them from one thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fake_platform.h"
#include "fake_webview.h"
#include "platform/desktop.h"

namespace pw::platform::fake {

// Layout names from a table.
class FakeKeyNames final : public KeyNames {
 public:
  std::string LayoutName(std::uint32_t vk) override {
    std::lock_guard lock(mutex_);
    auto it = names_.find(vk);
    return it == names_.end() ? std::string() : it->second;
  }
  void Set(std::uint32_t vk, std::string name) {
    std::lock_guard lock(mutex_);
    names_[vk] = std::move(name);
  }

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::string> names_;
};

// What the observer delivers to its sink, and what the sink answered.
struct SessionLock {};
struct SessionUnlock {};
using ScriptedInput =
    std::variant<KeyHookEvent, MouseHookEvent, RawMotionEvent, SessionLock, SessionUnlock>;
struct Delivered {
  ScriptedInput input;
  bool swallowed = false;  // always false for raw motion and the session lock and unlock
  GrabSet grabsAfter;      // the sink's WantedGrabs after handling it
};

// The observer and grabber: Run hands every pushed event to the sink in order, asks for the grab
// set after each, and returns once RequestQuit is called and the queue is empty.
class FakeCapture final : public InputCapture, private WindowQuery {
 public:
  void Run(CaptureSink& sink) override {
    // The sink may call back into the desktop (HotkeyConflicts, the grab request), so it is
    // never called with the lock held.
    GrabSet first = sink.WantedGrabs();
    std::unique_lock lock(mutex_);
    grabs_ = std::move(first);
    running_ = true;
    idle_.notify_all();
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || !queue_.empty() || grabUpdate_; });
      if (grabUpdate_) {
        grabUpdate_ = false;
        lock.unlock();
        GrabSet wanted = sink.WantedGrabs();
        lock.lock();
        grabs_ = std::move(wanted);
        ++grabUpdates_;
      }
      if (queue_.empty()) {
        idle_.notify_all();
        if (quit_) break;
        continue;
      }
      ScriptedInput in = std::move(queue_.front());
      queue_.pop_front();
      handling_ = true;
      lock.unlock();
      bool swallowed = false;
      if (auto* k = std::get_if<KeyHookEvent>(&in)) {
        swallowed = sink.OnKey(*k);
      } else if (auto* m = std::get_if<MouseHookEvent>(&in)) {
        swallowed = sink.OnMouse(*m, *this);
      } else if (auto* r = std::get_if<RawMotionEvent>(&in)) {
        sink.OnRawMotion(*r);
      } else if (std::holds_alternative<SessionLock>(in)) {
        sink.OnSessionLocked();
      } else {
        sink.OnSessionUnlocked();
      }
      GrabSet after = sink.WantedGrabs();
      lock.lock();
      grabs_ = after;
      delivered_.push_back({std::move(in), swallowed, std::move(after)});
      handling_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
    running_ = false;
    // Like a real backend, the grabs go with the loop.
    grabs_ = GrabSet{};
    idle_.notify_all();
  }
  void RequestGrabUpdate() override {
    std::lock_guard lock(mutex_);
    grabUpdate_ = true;
    wake_.notify_all();
  }
  void RequestQuit() override {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
  }
  std::vector<std::uint32_t> HotkeyConflicts() override {
    std::lock_guard lock(mutex_);
    return conflicts_;
  }

  // --- scripting ---
  void Push(ScriptedInput in) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(in));
    wake_.notify_all();
  }
  // Blocks until Run has started and handled everything pushed so far.
  void WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ && queue_.empty() && !handling_; });
  }
  void SetConflicts(std::vector<std::uint32_t> codes) {
    std::lock_guard lock(mutex_);
    conflicts_ = std::move(codes);
  }
  // Points at which IsOwnWindowAt answers true.
  void SetOwnWindowAt(std::function<bool(Point)> own) {
    std::lock_guard lock(mutex_);
    own_ = std::move(own);
  }

  // --- inspection ---
  std::vector<Delivered> DeliveredInput() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }
  GrabSet CurrentGrabs() {
    std::lock_guard lock(mutex_);
    return grabs_;
  }
  int GrabUpdates() {
    std::lock_guard lock(mutex_);
    return grabUpdates_;
  }

 private:
  bool IsOwnWindowAt(Point p) override {
    std::function<bool(Point)> own;
    {
      std::lock_guard lock(mutex_);
      own = own_;
    }
    return own && own(p);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<ScriptedInput> queue_;
  std::vector<Delivered> delivered_;
  GrabSet grabs_;
  std::vector<std::uint32_t> conflicts_;
  std::function<bool(Point)> own_;
  bool running_ = false;
  bool handling_ = false;  // an event is with the sink
  bool quit_ = false;
  bool grabUpdate_ = false;
  int grabUpdates_ = 0;
};

// Window services over a scripted screen: monitors, this process's hosts by title, other
// processes' windows, and the pointer; every call that changes something is recorded.
class FakeWindows final : public WindowServices {
 public:
  struct Monitor {
    Rect geometry;
    Rect workArea;
  };
  std::vector<Monitor> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  int primaryScreenHeight = 1080;
  std::map<std::string, WebView*> ownWindows;  // by exact title
  std::vector<FakeWebView*> hosts;             // the desktop's own, found by their title
  std::map<std::string, Rect> foreignWindows;  // other processes', by exact title
  std::vector<std::string> raisable;           // titles RaiseExistingMainWindow can find
  std::optional<Point> pointer = Point{0, 0};
  bool pointerCanBeTaken = true;

  // Recorded calls.
  std::vector<WebView*> madeFrameless;
  std::vector<std::string> raised;
  int pointerCaptures = 0;
  int pointerReleases = 0;
  PointerCaptureHandlers capture;  // the handlers of the current capture

  WebView* FindOwnWindow(const std::string& title) override {
    auto it = ownWindows.find(title);
    if (it != ownWindows.end()) return it->second;
    for (FakeWebView* host : hosts) {
      if (host->Title() == title) return host;
    }
    return nullptr;
  }
  std::optional<Rect> WorkAreaContaining(int x, int y) override {
    for (const Monitor& m : monitors) {
      const Rect& g = m.geometry;
      if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) return m.workArea;
    }
    return std::nullopt;
  }
  int PrimaryScreenHeight() override { return primaryScreenHeight; }
  void MakeFrameless(WebView& view) override { madeFrameless.push_back(&view); }
  std::optional<Point> PointerPosition() override { return pointer; }
  bool CapturePointer(WebView&, PointerCaptureHandlers handlers) override {
    if (!pointerCanBeTaken) return false;
    ++pointerCaptures;
    capture = std::move(handlers);
    return true;
  }
  void ReleasePointerCapture(WebView&) override {
    ++pointerReleases;
    capture = {};
  }
  std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle) override {
    if (!foreignWindows.count(exactTitle)) return nullptr;
    return std::make_unique<Foreign>(*this, exactTitle);
  }
  bool RaiseExistingMainWindow(const std::function<bool(const std::string&)>& matches) override {
    for (const std::string& t : raisable) {
      if (matches(t)) {
        raised.push_back(t);
        return true;
      }
    }
    return false;
  }

 private:
  // Follows the table, so a test can move or remove the window during a drag.
  class Foreign final : public ForeignWindow {
   public:
    Foreign(FakeWindows& w, std::string title) : w_(w), title_(std::move(title)) {}
    std::optional<Rect> CurrentRect() override {
      auto it = w_.foreignWindows.find(title_);
      if (it == w_.foreignWindows.end()) return std::nullopt;
      return it->second;
    }

   private:
    FakeWindows& w_;
    std::string title_;
  };
};

// Dialogs answered from a script; what was shown is recorded.
class FakeDialogs final : public DialogServices {
 public:
  struct FileRequest {
    FileDialogKind kind;
    std::string title;
    std::string suggestedName;
  };
  std::deque<std::optional<std::string>> fileAnswers;  // nullopt cancels; empty queue cancels
  std::vector<FileRequest> fileRequests;
  std::vector<std::pair<std::string, std::string>> messageBoxes;  // caption, text
  std::vector<std::string> openedUris;
  bool uriHandlerPresent = true;

  void ShowMessageBox(const std::string& caption, const std::string& text) override {
    messageBoxes.emplace_back(caption, text);
  }
  std::optional<std::string> ChooseFile(FileDialogKind kind, const std::string& title,
                                        const std::string& suggestedName) override {
    fileRequests.push_back({kind, title, suggestedName});
    if (fileAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(fileAnswers.front());
    fileAnswers.pop_front();
    return answer;
  }
  bool OpenUri(const std::string& uri) override {
    openedUris.push_back(uri);
    return uriHandlerPresent;
  }
};

// A tray icon that keeps every model it was shown; the test plays the host: Choose is a menu
// entry picked, SetShown a host taking the icon or letting it go.
class FakeTray final : public TrayIcon {
 public:
  FakeTray(TrayCommandFn onCommand, std::function<void()> shownChanged)
      : onCommand_(std::move(onCommand)), shownChanged_(std::move(shownChanged)) {}
  std::vector<TrayModel> shown;  // every Show that changed the model
  bool hostHasIt = false;
  std::function<void()> onGone;

  ~FakeTray() override {
    if (onGone) onGone();
  }
  void Show(const TrayModel& model) override {
    if (shown.empty() || !(shown.back() == model)) shown.push_back(model);
  }
  bool Shown() const override { return hostHasIt; }
  void Choose(int command) {
    if (onCommand_) onCommand_(command);
  }
  void SetShown(bool on) {
    if (std::exchange(hostHasIt, on) != on && shownChanged_) shownChanged_();
  }

 private:
  TrayCommandFn onCommand_;
  std::function<void()> shownChanged_;
};

class FakeDesktop final : public Desktop {
 public:
  explicit FakeDesktop(Clock& clock) : input(clock) {}

  FakeInput input;
  FakeCapture capture;
  FakeKeyNames keys;
  FakeWindows windows;
  FakeDialogs dialogs;
  DesktopCapabilities capabilities;
  bool uiAvailable = true;
  int uiStarts = 0;
  // The hosts alive now (the desktop owns none; the caller does, as with a real desktop).
  std::vector<FakeWebView*> created;
  // Set on each host as it is made, before the caller sees it.
  std::function<void(FakeWebView&)> onCreate;

  std::string Name() const override { return "fake"; }
  DesktopCapabilities Capabilities() const override { return capabilities; }
  bool StartUi() override {
    ++uiStarts;
    return uiAvailable;
  }
  Input& Injector() override { return input; }
  InputCapture& Observer() override { return capture; }
  HotkeyGrabber& Hotkeys() override { return capture; }
  KeyNames& Keys() override { return keys; }
  // Null until StartUi succeeded, as on a real desktop.
  std::unique_ptr<WebView> CreateWebView(const WebViewOptions&) override {
    if (!uiAvailable || uiStarts == 0) return nullptr;
    auto view = std::make_unique<FakeWebView>();
    FakeWebView* raw = view.get();
    created.push_back(raw);
    windows.hosts.push_back(raw);
    view->onGone = [this, raw] {
      std::erase(created, raw);
      std::erase(windows.hosts, raw);
    };
    if (onCreate) onCreate(*view);
    return view;
  }
  WindowServices& Windows() override { return windows; }
  DialogServices& Dialogs() override { return dialogs; }

  // The tray icon: none where `trayOffered` is false. `tray` is the one alive now.
  bool trayOffered = true;
  FakeTray* tray = nullptr;
  std::unique_ptr<TrayIcon> CreateTrayIcon(TrayCommandFn onCommand,
                                           std::function<void()> shownChanged) override {
    if (!trayOffered || uiStarts == 0) return nullptr;
    auto icon = std::make_unique<FakeTray>(std::move(onCommand), std::move(shownChanged));
    tray = icon.get();
    icon->onGone = [this] { tray = nullptr; };
    return icon;
  }
};

}  // namespace pw::platform::fake

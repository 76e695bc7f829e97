// Helpers for the X11 input tests and benches: the engine with its real backend in this
// process, a focused test window, the user's "physical" input (XTest device events on the
// Xvfb keyboard and mouse) and a raw-event listener that sees what reaches the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/capture.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "platform/x11/x11_backend.h"

struct _XDisplay;

namespace pw::test {

std::int64_t SteadyNs();

// EngineState with events, the system injector and capture, and every engine thread running.
class EngineHarness {
 public:
  EngineHarness();
  ~EngineHarness();
  EngineState s;
  std::unique_ptr<platform::x11::Injector> input;
  std::unique_ptr<platform::InputCapture> capture;
  std::vector<UnifiedEvent> Events();

 private:
  std::unique_ptr<EngineDeps> deps_;
  std::vector<std::jthread> threads_;
};

// A window at (0, 0) that has the keyboard focus and records what it receives.
class TestWindow {
 public:
  explicit TestWindow(int width = 400, int height = 300, long netWmPid = 0);
  ~TestWindow();
  struct Received {
    int type;  // KeyPress, KeyRelease, ButtonPress, ButtonRelease
    unsigned detail;
  };
  // Reads what has arrived so far.
  std::vector<Received> Drain();
  bool Got(int type, unsigned detail);
  unsigned long window() const { return window_; }

 private:
  ::_XDisplay* d_ = nullptr;
  unsigned long window_ = 0;
  std::vector<Received> seen_;
};

// The user's hands: device events from the Xvfb keyboard and mouse, which arrive with those
// devices as source (unlike plain XTest input, which comes from the XTEST devices).
class PhysicalInput {
 public:
  PhysicalInput();
  ~PhysicalInput();
  bool ok() const { return keyboard_ && mouse_; }
  unsigned Keycode(unsigned long keysym);
  void Key(unsigned keycode, bool press);
  void Tap(unsigned keycode);
  void Button(unsigned button, bool press);
  void Click(unsigned button);
  void MoveTo(int x, int y);
  // Moves to each point in turn (by each step, when `relative`), sent in one go: the server
  // handles them back to back.
  void MoveThrough(const std::vector<std::pair<int, int>>& points, bool relative = false);
  void MoveBy(int dx, int dy);
  // Plain XTest, as any other automation program sends it (counts as injected).
  void InjectedKey(unsigned keycode, bool press);
  void Sync();

 private:
  ::_XDisplay* d_ = nullptr;
  void* keyboard_ = nullptr;  // XDevice*
  void* mouse_ = nullptr;
};

// Raw key/button/motion events of every device as the server reports them, with the time of
// arrival; `injected` is true for the XTEST devices.
class RawListener {
 public:
  struct Event {
    int evtype;  // XI_RawKeyPress, ...
    int detail;
    bool injected;
    double x, y;  // raw valuators 0 and 1 when present
    std::int64_t at;
  };
  RawListener();
  ~RawListener();
  std::vector<Event> Events();
  std::size_t Count(int evtype, int detail, bool injected);
  void Clear();

 private:
  void Loop();
  ::_XDisplay* d_ = nullptr;
  int opcode_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<int> xtest_;
  std::jthread thread_;
};

// A window over the given area that keeps every button press it gets: where, when and which
// button (X numbering: 1 left, 2 middle, 3 right). It does not take the focus.
class ClickBoard {
 public:
  struct Press {
    int x, y;
    unsigned long time;  // server milliseconds
    unsigned button;
  };
  explicit ClickBoard(int width = 1024, int height = 768);
  ~ClickBoard();
  // Everything pressed so far.
  const std::vector<Press>& Drain();

 private:
  ::_XDisplay* d_ = nullptr;
  unsigned long w_ = 0;
  std::vector<Press> presses_;
};

// A focused window whose own thread reads its key presses as they arrive, as an editor would:
// the text is what XLookupString gives for each press, with the modifiers in force.
class TextWindow {
 public:
  TextWindow();
  ~TextWindow();
  bool ok() const { return d_ != nullptr; }
  std::string Text();
  void Clear();
  // Waits until the text read so far is `want` (or a few seconds have passed).
  std::string WaitFor(const std::string& want);

 private:
  void Loop();
  ::_XDisplay* d_ = nullptr;
  unsigned long window_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

}  // namespace pw::test

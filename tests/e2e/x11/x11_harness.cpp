#include "x11_harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstring>

namespace pw::test {

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// --- EngineHarness -------------------------------------------------------------------------

EngineHarness::EngineHarness() {
  {
    MutexLock lock(s.profilesMutex);
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  s.qpcFrequency = platform::kQpcFrequency;
  CreateEngineEvents(s);
  input = platform::x11::CreateInjector();
  capture = platform::x11::CreateCapture();
  platform::SetKeyNameSource(input.get());
  deps_ = std::make_unique<EngineDeps>(EngineDeps{platform::SystemClock(), *input});
  EngineDeps& deps = *deps_;
  threads_.emplace_back([this, &deps] { AutoClickerThread(s, deps); });
  threads_.emplace_back([this, &deps] { KeySpamThread(s, deps); });
  threads_.emplace_back([this, &deps] { InputThread(s, deps, *capture); });
  threads_.emplace_back([this, &deps] { PlayerThread(s, deps); });
  threads_.emplace_back([this, &deps] { EngineThread(s, deps); });
  // The capture selects its events and takes its grabs asynchronously.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

EngineHarness::~EngineHarness() {
  s.running = false;
  capture->RequestQuit();
  SignalEvent(s.quitEvent);
  threads_.clear();
  platform::SetKeyNameSource(nullptr);
  CloseEngineEvents(s);
}

std::vector<UnifiedEvent> EngineHarness::Events() {
  MutexLock lock(s.profilesMutex);
  return s.profiles.empty() ? std::vector<UnifiedEvent>{} : s.profiles[0].events;
}

// --- TestWindow ----------------------------------------------------------------------------

TestWindow::TestWindow(int width, int height, long netWmPid) {
  d_ = XOpenDisplay(nullptr);
  if (!d_) return;
  XSetWindowAttributes attrs{};
  attrs.event_mask =
      KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  window_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWEventMask, &attrs);
  if (netWmPid > 0) {
    const unsigned long pid = static_cast<unsigned long>(netWmPid);
    XChangeProperty(d_, window_, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  XMapRaised(d_, window_);
  XEvent ev;
  do {
    XNextEvent(d_, &ev);
  } while (ev.type != MapNotify);
  XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
  XSync(d_, False);
}

TestWindow::~TestWindow() {
  if (d_) XCloseDisplay(d_);
}

std::vector<TestWindow::Received> TestWindow::Drain() {
  if (!d_) return seen_;
  while (XPending(d_)) {
    XEvent ev;
    XNextEvent(d_, &ev);
    if (ev.type == KeyPress || ev.type == KeyRelease) {
      seen_.push_back({ev.type, ev.xkey.keycode});
    } else if (ev.type == ButtonPress || ev.type == ButtonRelease) {
      seen_.push_back({ev.type, ev.xbutton.button});
    }
  }
  return seen_;
}

bool TestWindow::Got(int type, unsigned detail) {
  for (const auto& r : Drain()) {
    if (r.type == type && r.detail == detail) return true;
  }
  return false;
}

// --- PhysicalInput -------------------------------------------------------------------------

PhysicalInput::PhysicalInput() {
  d_ = XOpenDisplay(nullptr);
  if (!d_) return;
  int count = 0;
  XDeviceInfo* list = XListInputDevices(d_, &count);
  for (int i = 0; i < count; ++i) {
    const char* name = list[i].name ? list[i].name : "";
    if (std::strcmp(name, "Xvfb keyboard") == 0 && !keyboard_) {
      keyboard_ = XOpenDevice(d_, list[i].id);
    } else if (std::strcmp(name, "Xvfb mouse") == 0 && !mouse_) {
      mouse_ = XOpenDevice(d_, list[i].id);
    }
  }
  if (list) XFreeDeviceList(list);
}

PhysicalInput::~PhysicalInput() {
  if (!d_) return;
  if (keyboard_) XCloseDevice(d_, static_cast<XDevice*>(keyboard_));
  if (mouse_) XCloseDevice(d_, static_cast<XDevice*>(mouse_));
  XCloseDisplay(d_);
}

unsigned PhysicalInput::Keycode(unsigned long keysym) { return XKeysymToKeycode(d_, keysym); }

void PhysicalInput::Key(unsigned keycode, bool press) {
  XTestFakeDeviceKeyEvent(d_, static_cast<XDevice*>(keyboard_), keycode, press ? True : False,
                          nullptr, 0, CurrentTime);
  XFlush(d_);
}

void PhysicalInput::Tap(unsigned keycode) {
  Key(keycode, true);
  Key(keycode, false);
}

void PhysicalInput::Button(unsigned button, bool press) {
  XTestFakeDeviceButtonEvent(d_, static_cast<XDevice*>(mouse_), button, press ? True : False,
                             nullptr, 0, CurrentTime);
  XFlush(d_);
}

void PhysicalInput::Click(unsigned button) {
  Button(button, true);
  Button(button, false);
}

void PhysicalInput::MoveTo(int x, int y) {
  int axes[2] = {x, y};
  XTestFakeDeviceMotionEvent(d_, static_cast<XDevice*>(mouse_), False, 0, axes, 2, CurrentTime);
  XFlush(d_);
}

void PhysicalInput::MoveThrough(const std::vector<std::pair<int, int>>& points, bool relative) {
  for (const auto& [x, y] : points) {
    int axes[2] = {x, y};
    XTestFakeDeviceMotionEvent(d_, static_cast<XDevice*>(mouse_), relative ? True : False, 0, axes,
                               2, CurrentTime);
  }
  XFlush(d_);
}

void PhysicalInput::MoveBy(int dx, int dy) {
  int axes[2] = {dx, dy};
  XTestFakeDeviceMotionEvent(d_, static_cast<XDevice*>(mouse_), True, 0, axes, 2, CurrentTime);
  XFlush(d_);
}

void PhysicalInput::InjectedKey(unsigned keycode, bool press) {
  XTestFakeKeyEvent(d_, keycode, press ? True : False, CurrentTime);
  XFlush(d_);
}

void PhysicalInput::Sync() { XSync(d_, False); }

// --- RawListener ---------------------------------------------------------------------------

RawListener::RawListener() {
  d_ = XOpenDisplay(nullptr);
  if (!d_) return;
  int ev = 0, err = 0;
  XQueryExtension(d_, "XInputExtension", &opcode_, &ev, &err);
  int major = 2, minor = 2;
  XIQueryVersion(d_, &major, &minor);
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(d_, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (info[i].name && std::strstr(info[i].name, "XTEST")) xtest_.push_back(info[i].deviceid);
  }
  XIFreeDeviceInfo(info);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
  XSync(d_, False);
  thread_ = std::jthread([this] { Loop(); });
}

RawListener::~RawListener() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (d_) XCloseDisplay(d_);
}

void RawListener::Loop() {
  const int fd = ConnectionNumber(d_);
  while (!stop_) {
    while (XPending(d_)) {
      XEvent ev;
      XNextEvent(d_, &ev);
      const std::int64_t at = SteadyNs();
      if (ev.type != GenericEvent || ev.xcookie.extension != opcode_) continue;
      if (!XGetEventData(d_, &ev.xcookie)) continue;
      auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
      Event e{ev.xcookie.evtype, raw->detail, false, 0, 0, at};
      for (int id : xtest_) e.injected |= id == raw->sourceid;
      const double* v = raw->raw_values;
      for (int axis = 0; axis < raw->valuators.mask_len * 8; ++axis) {
        if (!XIMaskIsSet(raw->valuators.mask, axis)) continue;
        if (axis == 0) e.x = *v;
        if (axis == 1) e.y = *v;
        ++v;
      }
      XFreeEventData(d_, &ev.xcookie);
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    }
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 5);
  }
}

std::vector<RawListener::Event> RawListener::Events() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t RawListener::Count(int evtype, int detail, bool injected) {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& e : events_)
    n += e.evtype == evtype && e.detail == detail && e.injected == injected;
  return n;
}

void RawListener::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

ClickBoard::ClickBoard(int width, int height) {
  d_ = XOpenDisplay(nullptr);
  XSetWindowAttributes attrs{};
  attrs.event_mask = ButtonPressMask | StructureNotifyMask;
  w_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                     CWEventMask, &attrs);
  XMapRaised(d_, w_);
  XEvent ev;
  do {
    XNextEvent(d_, &ev);
  } while (ev.type != MapNotify);
  XSync(d_, False);
}

ClickBoard::~ClickBoard() { XCloseDisplay(d_); }

const std::vector<ClickBoard::Press>& ClickBoard::Drain() {
  XSync(d_, False);
  while (XPending(d_)) {
    XEvent ev;
    XNextEvent(d_, &ev);
    if (ev.type == ButtonPress) {
      presses_.push_back(
          {ev.xbutton.x_root, ev.xbutton.y_root, ev.xbutton.time, ev.xbutton.button});
    }
  }
  return presses_;
}

namespace {

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

TextWindow::TextWindow() {
  d_ = XOpenDisplay(nullptr);
  if (!d_) return;
  XSetWindowAttributes attrs{};
  attrs.event_mask = KeyPressMask | StructureNotifyMask;
  window_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, 300, 200, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWEventMask, &attrs);
  XMapRaised(d_, window_);
  XEvent ev;
  do {
    XNextEvent(d_, &ev);
  } while (ev.type != MapNotify);
  XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
  XSync(d_, False);
  thread_ = std::thread([this] { Loop(); });
}

TextWindow::~TextWindow() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (d_) XCloseDisplay(d_);
}

std::string TextWindow::Text() {
  std::lock_guard lock(mutex_);
  return text_;
}

void TextWindow::Clear() {
  std::lock_guard lock(mutex_);
  text_.clear();
}

std::string TextWindow::WaitFor(const std::string& want) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Text() != want && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Text();
}

void TextWindow::Loop() {
  while (!stop_) {
    if (XPending(d_) == 0) {
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, 20);
      continue;
    }
    XEvent ev;
    XNextEvent(d_, &ev);
    if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
    if (ev.type != KeyPress) continue;
    char buf[16];
    KeySym sym = NoSymbol;
    XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
    std::uint32_t cp = 0;
    if (sym == XK_Return) {
      cp = '\n';
    } else if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) {
      cp = static_cast<std::uint32_t>(sym);
    } else if ((sym & 0xFF000000) == 0x01000000) {
      cp = static_cast<std::uint32_t>(sym & 0x00FFFFFF);
    } else {
      continue;  // Shift and other keys without a character
    }
    std::lock_guard lock(mutex_);
    AppendUtf8(text_, cp);
  }
}

}  // namespace pw::test

// The Win32 desktop end to end, run by scripts/test-windows inside a wine virtual desktop that
// covers the Xvfb screen. The engine runs on the real Win32 desktop object (hooks, SendInput);
// the user's keys come from outside wine (XTest from the script), so they reach the hooks as not
// injected. A second low-level hook, installed before the engine's, watches what the engine lets
// through and what it injects, as a program on the desktop would see it (wine's SendInput makes
// no X events, so the watching is done inside wine).
//
// The script and this program talk through files in FOLDER: this program writes "press NAME"
// into FOLDER/request and waits for FOLDER/pressed. Each check prints "PASS name" or
// "FAIL name: why"; the exit code is the number of failures.
//   win32_desktop_e2e FOLDER
#include <windows.h>
// windows.h names a function of its own OpenDesktop (a macro for OpenDesktopW).
#undef OpenDesktop

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/desktop.h"
#include "platform/desktop_choice.h"
#include "platform/platform.h"

namespace {

using namespace pw;

constexpr std::uint32_t kVkF6 = 0x75, kVkA = 0x41, kVkB = 0x42;

struct Seen {
  bool key;
  std::uint32_t code;  // vk, or the mouse message
  std::uint32_t scan;
  bool press;
  bool injected;
};

// The watcher's hooks; guarded by seenMutex.
std::mutex seenMutex;
std::vector<Seen> seen;

LRESULT CALLBACK WatchKeys(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    std::lock_guard lock(seenMutex);
    seen.push_back({true, k->vkCode, k->scanCode, wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN,
                    (k->flags & LLKHF_INJECTED) != 0});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK WatchMouse(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam != WM_MOUSEMOVE) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    std::lock_guard lock(seenMutex);
    seen.push_back(
        {false, static_cast<std::uint32_t>(wParam), 0, true, (m->flags & LLMHF_INJECTED) != 0});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::size_t Count(bool key, std::uint32_t code, bool press, bool injected, std::size_t from = 0) {
  std::lock_guard lock(seenMutex);
  std::size_t n = 0;
  for (std::size_t i = from; i < seen.size(); ++i) {
    const Seen& e = seen[i];
    if (e.key == key && e.code == code && e.press == press && e.injected == injected) ++n;
  }
  return n;
}

// Injected key presses by scan code (wine delivers scan-code input with virtual key 0).
std::size_t InjectedScan(std::uint32_t scan, std::size_t from) {
  std::lock_guard lock(seenMutex);
  std::size_t n = 0;
  for (std::size_t i = from; i < seen.size(); ++i) {
    if (seen[i].key && seen[i].injected && seen[i].press && seen[i].scan == scan) ++n;
  }
  return n;
}

std::size_t SeenSize() {
  std::lock_guard lock(seenMutex);
  return seen.size();
}

template <typename Fn>
bool WaitFor(Fn fn, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (fn()) return true;
    Sleep(10);
  }
  return fn();
}

std::string folder;

// Asks the script to press a key from outside and waits until it has.
bool Press(const std::string& name) {
  const std::string pressed = folder + "/pressed";
  DeleteFileA(pressed.c_str());
  { std::ofstream(folder + "/request.tmp", std::ios::binary) << "press " << name << "\n"; }
  MoveFileExA((folder + "/request.tmp").c_str(), (folder + "/request").c_str(),
              MOVEFILE_REPLACE_EXISTING);
  const bool done = WaitFor(
      [&] { return GetFileAttributesA(pressed.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000);
  Sleep(150);  // the key's way through the X server, wine and the hooks
  return done;
}

int failures = 0;
void Check(const char* name, bool ok, const std::string& why = {}) {
  if (ok) {
    std::printf("PASS %s\n", name);
  } else {
    std::printf("FAIL %s: %s\n", name, why.c_str());
    ++failures;
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  folder = argv[1];

  // The watcher first: hooks installed later are called first, so this one sees only what the
  // engine's hook passes on.
  std::atomic<DWORD> watcherId{0};
  std::thread watcher([&watcherId] {
    watcherId = GetCurrentThreadId();
    HHOOK k = SetWindowsHookExW(WH_KEYBOARD_LL, WatchKeys, GetModuleHandleW(nullptr), 0);
    HHOOK m = SetWindowsHookExW(WH_MOUSE_LL, WatchMouse, GetModuleHandleW(nullptr), 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    UnhookWindowsHookEx(k);
    UnhookWindowsHookEx(m);
  });
  Sleep(200);

  // The engine on the Win32 desktop, as the program runs it (without its window).
  std::unique_ptr<platform::Desktop> desktop = platform::OpenDesktop(platform::DesktopKind::Win32);
  auto state = std::make_unique<EngineState>();
  EngineState* s = state.get();
  {
    MutexLock lock(s->profilesMutex);
    s->profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  s->qpcFrequency = platform::kQpcFrequency;
  CreateEngineEvents(*s);
  platform::SetKeyNameSource(&desktop->Keys());
  EngineDeps deps{platform::SystemClock(), desktop->Injector()};
  std::vector<std::jthread> threads;
  threads.emplace_back([&] { AutoClickerThread(*s, deps); });
  threads.emplace_back([&] { InputThread(*s, deps, desktop->Observer()); });
  threads.emplace_back([&] { PlayerThread(*s, deps); });
  threads.emplace_back([&] { EngineThread(*s, deps); });
  Sleep(300);

  // 1. A physical F6 starts the auto-clicker and is swallowed; its clicks arrive injected.
  const auto t0 = std::chrono::steady_clock::now();
  Press("F6");
  Check("physical F6 starts the auto-clicker",
        WaitFor([&] { return s->autoClicking.load(); }, 3000));
  const bool clicked = WaitFor([&] { return Count(false, WM_LBUTTONDOWN, true, true) >= 5; }, 3000);
  Check("its clicks arrive injected", clicked,
        std::to_string(Count(false, WM_LBUTTONDOWN, true, true)) + " injected left presses");
  Press("F6");
  Check("a second F6 stops it", WaitFor([&] { return !s->autoClicking.load(); }, 3000));
  Sleep(200);
  const std::size_t after = Count(false, WM_LBUTTONDOWN, true, true);
  Sleep(300);
  Check("no clicks after the stop", Count(false, WM_LBUTTONDOWN, true, true) == after);
  Check("F6 never reaches other programs",
        Count(true, kVkF6, true, false) == 0 && Count(true, kVkF6, false, false) == 0,
        std::to_string(Count(true, kVkF6, true, false)) + " presses seen");
  const double clickSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  // 2. F8 records the user's keys (which other programs still get), F8 stops, F7 plays them.
  Press("F8");
  Check("F8 starts recording", WaitFor([&] { return s->recording.load(); }, 3000));
  Press("a");
  Press("b");
  Check("keys being recorded still reach other programs",
        Count(true, kVkA, true, false) >= 1 && Count(true, kVkB, true, false) >= 1);
  Press("F8");
  Check("a second F8 stops recording", WaitFor([&] { return !s->recording.load(); }, 3000));
  std::vector<std::uint32_t> recordedKeys;
  {
    MutexLock lock(s->profilesMutex);
    for (const UnifiedEvent& e : s->profiles[0].events) {
      if (e.kind == EventKind::Key && e.down == 1) recordedKeys.push_back(e.vk);
    }
  }
  Check("the recording holds A and B, and no hotkey",
        recordedKeys == std::vector<std::uint32_t>{kVkA, kVkB},
        std::to_string(recordedKeys.size()) + " key presses recorded");
  const std::size_t beforePlay = SeenSize();
  Press("F7");
  const UINT scanA = MapVirtualKeyW(kVkA, MAPVK_VK_TO_VSC),
             scanB = MapVirtualKeyW(kVkB, MAPVK_VK_TO_VSC);
  const bool played = WaitFor(
      [&] { return InjectedScan(scanA, beforePlay) >= 1 && InjectedScan(scanB, beforePlay) >= 1; },
      5000);
  Check("F7 plays the keys back, injected", played);
  WaitFor([&] { return !s->playing.load(); }, 5000);

  std::printf("figures: %.1f s for the clicker checks, %zu events watched\n", clickSeconds,
              SeenSize());

  s->running = false;
  desktop->Observer().RequestQuit();
  SignalEvent(s->quitEvent);
  threads.clear();
  desktop->Injector().ReleaseHeld();
  platform::SetKeyNameSource(nullptr);
  PostThreadMessageW(watcherId, WM_QUIT, 0, 0);
  watcher.join();
  return failures;
}

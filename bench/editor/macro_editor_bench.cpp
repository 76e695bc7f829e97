// The macro editor at 100,000 events, as the page drives it: opening (the first page of rows
// with the totals), range edits sent as operations (scale and shift of half the recording,
// deleting 10,000 events, removing pauses) and their undo. Beside them, measured in the same
// run: a plain copy of the whole list and the whole list as page text (what an editor without
// paging would send on every change).
//
// Usage: bench_macro_editor [events]   (default 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bridge/macro_editor.h"

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Fill(pw::EngineState& s, int n) {
  s.profiles.assign(1, pw::Profile{"Bench", "", {}});
  auto& events = s.profiles[0].events;
  events.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    pw::UnifiedEvent e;
    e.kind = static_cast<pw::EventKind>(i % 5);
    // Every 100th event follows a pause of 3 s, the rest come every 10 ms.
    e.time = i * 0.01 + (i / 100) * 3.0;
    e.x = (i * 37) % 2560;
    e.y = (i * 91) % 1440;
    e.mouseFlags = e.kind == pw::EventKind::MouseButton ? 2 : 0;
    e.vk = e.kind == pw::EventKind::Key ? 65 + i % 26 : 0;
    e.down = e.kind == pw::EventKind::Key ? static_cast<std::uint8_t>(i & 1) : 0;
    e.wheelDelta = e.kind == pw::EventKind::Wheel ? -120 : 0;
    events.push_back(e);
  }
}

// Median of `runs` timings of `f`, each on a fresh recording when `fresh` is set.
double Median(int runs, const std::function<void()>& f, const std::function<void()>& reset = {}) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    if (reset) reset();
    const auto start = Clock::now();
    f();
    t.push_back(Ms(Clock::now() - start));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
  const std::string half = std::to_string(n / 2);
  const std::string quarter = std::to_string(n / 4);
  pw::EngineState s;
  pw::MacroHistory h;
  auto reset = [&] {
    Fill(s, n);
    h = pw::MacroHistory();
  };
  reset();
  std::size_t replyBytes = 0;
  const int runs = 9;

  std::printf("macro editor, %d events (median of %d runs)\n", n, runs);
  const double open = Median(runs, [&] { replyBytes = pw::GetMacroEvents(s, h, "0,200").size(); });
  std::printf("  open: first 200 rows + totals   %9.3f ms  (%zu bytes to the page)\n", open,
              replyBytes);
  const double scroll = Median(runs, [&] { pw::GetMacroEvents(s, h, half + ",200"); });
  std::printf("  scroll: 200 rows in the middle  %9.3f ms\n", scroll);

  struct Op {
    const char* what;
    std::string arg;
  } ops[] = {
      {"scale the second half by 1.5", "scale," + half + "," + std::to_string(n) + ",1.5"},
      {"shift from the middle by 2 s", "shift," + half + ",2"},
      {"delete 10,000 events",
       "delete," + quarter + "," + std::to_string(n / 4 + std::min(10000, n / 2))},
      {"remove pauses over 1 s", "trimGaps,1"},
      {"set one delay", "delay," + half + ",0.5"},
  };
  for (const Op& op : ops) {
    std::string reply;
    const double edit = Median(
        runs, [&] { reply = pw::EditMacro(s, h, op.arg); }, reset);
    if (reply.rfind("{\"ok\":true", 0) != 0) {
      std::printf("  %s: refused: %s\n", op.what, reply.c_str());
      return 1;
    }
    const double undo = Median(
        runs, [&] { pw::EditMacro(s, h, "undo"); },
        [&] {
          reset();
          pw::EditMacro(s, h, op.arg);
        });
    std::printf("  edit: %-28s %9.3f ms, undo %7.3f ms  (%zu bytes to the page)\n", op.what, edit,
                undo, reply.size());
  }

  // Reference: what the same work costs when the whole list moves.
  std::vector<pw::UnifiedEvent> copy;
  const double copyMs = Median(runs, [&] { copy = s.profiles[0].events; });
  std::size_t wholeBytes = 0;
  const double whole = Median(runs, [&] {
    wholeBytes = 0;
    for (int off = 0; off < n; off += static_cast<int>(pw::kMacroPageMaxRows)) {
      wholeBytes += pw::GetMacroEvents(
                        s, h, std::to_string(off) + "," + std::to_string(pw::kMacroPageMaxRows))
                        .size();
    }
  });
  std::printf("  reference: copy of the whole list %7.3f ms\n", copyMs);
  std::printf("  reference: whole list as page text %6.3f ms  (%zu bytes)\n", whole, wholeBytes);
  return 0;
}

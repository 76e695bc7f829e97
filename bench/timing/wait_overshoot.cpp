// How late a 1 ms WaitAny time-out and a 1 ms sleep wake up, with the tool threads' timer
// slack. Prints median and p99 overshoot in microseconds.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"

using namespace pw::platform;

namespace {

struct Stats {
  double median, p99, max;
};

Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 99 / 100], v.back()};
}

template <typename F>
Stats Measure(int rounds, F wait) {
  std::vector<double> over;
  over.reserve(rounds);
  Clock& clock = SystemClock();
  for (int i = 0; i < rounds; ++i) {
    std::int64_t start = clock.Now();
    wait();
    over.push_back(static_cast<double>(clock.Now() - start - 1'000'000) / 1000.0);
  }
  return Summarise(over);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  UseFineTimerSlack();
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  Stats w = Measure(rounds, [&] { WaitAny(own, quit, 1'000'000); });
  Stats s = Measure(rounds, [&] { SystemClock().SleepFor(1'000'000); });
  std::printf("1 ms overshoot over %d rounds (microseconds)\n", rounds);
  std::printf("  WaitAny time-out : median %7.1f  p99 %7.1f  max %8.1f\n", w.median, w.p99, w.max);
  std::printf("  sleep            : median %7.1f  p99 %7.1f  max %8.1f\n", s.median, s.p99, s.max);
  std::printf("  target: median below 100 us -> %s\n",
              (w.median < 100 && s.median < 100) ? "met" : "NOT met");
  return 0;
}

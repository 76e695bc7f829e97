// Test double of the platform: a scripted clock and an input sink that records every injected
// record with the clock's time. Safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/mutex.h"

namespace pw::platform::fake {

// Time moves only when a test advances it or a sleep is requested (a sleep advances the clock
// by its length and returns at once).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start = 1'000'000'000) : now_(start) {}
  std::int64_t Now() override { return now_.load(); }
  void SleepFor(std::int64_t ns) override {
    if (ns > 0) now_.fetch_add(ns);
  }
  void SleepUntil(std::int64_t deadline) override {
    std::int64_t cur = now_.load();
    while (cur < deadline && !now_.compare_exchange_weak(cur, deadline)) {}
  }
  void Advance(std::int64_t ns) { now_.fetch_add(ns); }
  void Set(std::int64_t t) { now_.store(t); }
  // The wall clock moves with the counter, from a time the test may set.
  std::int64_t WallMs() override { return wallAtZero_.load() + now_.load() / 1'000'000; }
  void SetWallMs(std::int64_t ms) { wallAtZero_.store(ms - now_.load() / 1'000'000); }

 private:
  std::atomic<std::int64_t> now_;
  std::atomic<std::int64_t> wallAtZero_{1'767'225'600'000};  // 2026-01-01 00:00 UTC at 0
};

struct SentRecord {
  InputRecord record;
  std::int64_t time;
};

class FakeInput final : public Input {
 public:
  explicit FakeInput(Clock& clock) : clock_(clock) {}

  void Send(const InputRecord& record) override {
    MutexLock lock(mutex_);
    sent_.push_back({record, clock_.Now()});
    Track(record);
  }
  Point CursorPos() override {
    MutexLock lock(mutex_);
    return cursor_;
  }
  ScreenSize PrimaryScreenSize() override {
    MutexLock lock(mutex_);
    return screen_;
  }
  std::uint16_t ScanCodeOf(std::uint32_t vk) override {
    MutexLock lock(mutex_);
    auto it = scanCodes_.find(vk);
    if (it != scanCodes_.end()) return it->second;
    // Default: a stable made-up code per key, 0 for mouse buttons.
    return (vk >= 1 && vk <= 6) ? 0 : static_cast<std::uint16_t>(vk + 8);
  }
  std::uint32_t DoubleClickTimeMs() override { return doubleClickMs_.load(); }
  // Sends a release record for every key (by scan code) and button still held.
  void ReleaseHeld() override {
    MutexLock lock(mutex_);
    for (std::uint16_t scan : std::exchange(heldKeys_, {})) {
      InputRecord r;
      r.type = InputType::Keyboard;
      r.flags = kKeyScanCode | kKeyUp;
      r.scanCode = scan;
      sent_.push_back({r, clock_.Now()});
    }
    for (auto [upFlag, data] : std::exchange(heldButtons_, {})) {
      InputRecord r;
      r.flags = upFlag;
      r.mouseData = data;
      sent_.push_back({r, clock_.Now()});
    }
  }

  bool TypeText(const std::string& utf8) override {
    MutexLock lock(mutex_);
    if (!typesText_) return false;
    typed_.push_back({utf8, clock_.Now()});
    return true;
  }

  // Scripting and inspection.
  struct TypedText {
    std::string text;
    std::int64_t time;
  };
  std::vector<TypedText> Typed() {
    MutexLock lock(mutex_);
    return typed_;
  }
  void SetTypesText(bool on) {
    MutexLock lock(mutex_);
    typesText_ = on;
  }
  void SetCursor(Point p) {
    MutexLock lock(mutex_);
    cursor_ = p;
  }
  void SetScreen(ScreenSize s) {
    MutexLock lock(mutex_);
    screen_ = s;
  }
  void SetScanCode(std::uint32_t vk, std::uint16_t code) {
    MutexLock lock(mutex_);
    scanCodes_[vk] = code;
  }
  void SetDoubleClickTimeMs(std::uint32_t ms) { doubleClickMs_.store(ms); }
  // As a backend that follows the pointer itself: each recording start settles it (counted).
  bool SettlePointer() override { return settles_.load() ? (++settled_, true) : false; }
  void SetSettles(bool on) { settles_.store(on); }
  int Settled() const { return settled_.load(); }
  std::vector<SentRecord> Sent() {
    MutexLock lock(mutex_);
    return sent_;
  }
  std::vector<InputRecord> Records() {
    MutexLock lock(mutex_);
    std::vector<InputRecord> out;
    out.reserve(sent_.size());
    for (auto& s : sent_) out.push_back(s.record);
    return out;
  }
  void Clear() {
    MutexLock lock(mutex_);
    sent_.clear();
  }

 private:
  void Track(const InputRecord& r) PW_REQUIRES(mutex_) {
    if (r.type == InputType::Keyboard) {
      if (r.flags & kKeyUp) {
        heldKeys_.erase(r.scanCode);
      } else {
        heldKeys_.insert(r.scanCode);
      }
      return;
    }
    static constexpr std::pair<std::uint32_t, std::uint32_t> kButtons[] = {
        {kMouseLeftDown, kMouseLeftUp},
        {kMouseRightDown, kMouseRightUp},
        {kMouseMiddleDown, kMouseMiddleUp},
        {kMouseXDown, kMouseXUp}};
    for (auto [down, up] : kButtons) {
      const std::uint32_t data = up == kMouseXUp ? r.mouseData : 0;
      if (r.flags & down) heldButtons_.insert({up, data});
      if (r.flags & up) heldButtons_.erase({up, data});
    }
  }

  Clock& clock_;
  Mutex mutex_;
  std::set<std::uint16_t> heldKeys_ PW_GUARDED_BY(mutex_);  // scan codes
  // Release flag and mouse data of each held button.
  std::set<std::pair<std::uint32_t, std::uint32_t>> heldButtons_ PW_GUARDED_BY(mutex_);
  std::vector<SentRecord> sent_ PW_GUARDED_BY(mutex_);
  std::vector<TypedText> typed_ PW_GUARDED_BY(mutex_);
  bool typesText_ PW_GUARDED_BY(mutex_) = true;
  std::atomic<bool> settles_{false};
  std::atomic<int> settled_{0};
  Point cursor_ PW_GUARDED_BY(mutex_){};
  ScreenSize screen_ PW_GUARDED_BY(mutex_){1920, 1080};
  std::unordered_map<std::uint32_t, std::uint16_t> scanCodes_ PW_GUARDED_BY(mutex_);
  std::atomic<std::uint32_t> doubleClickMs_{500};
};

}  // namespace pw::platform::fake

// The key spammer: its thread, one cycle, its three request handlers and the target list.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/handlers.h"
#include "engine/tools.h"

namespace pw::detail {
namespace {

// The slot's scan code, looked up again only when the slot now holds another key.
void RefreshSlot(EngineDeps& deps, KeySpamLocal& local, std::size_t slot, std::uint32_t vk) {
  if (local.cachedKey[slot] == vk) return;
  local.cachedKey[slot] = vk;
  local.cachedScan[slot] = deps.input.ScanCodeOf(vk);
  local.cachedExtended[slot] = IsExtendedKey(vk);
}

void SendSlot(EngineDeps& deps, const KeySpamLocal& local, std::size_t slot, bool press) {
  deps.input.Send(KeyRecord(local.cachedScan[slot], local.cachedExtended[slot], press));
}

std::string CurrentText(const EngineState& s) {
  MutexLock lock(s.keySpamTextMutex);
  return s.keySpamText;
}

// Whether a start has anything to send: the text in text mode, the key list otherwise.
bool HasSomethingToSend(const EngineState& s) {
  if (s.keySpamTextOn.load()) return !CurrentText(s).empty();
  return s.keySpamTargetCount.load() > 0;
}

}  // namespace

CycleResult RunKeySpamCycle(EngineState& s, EngineDeps& deps, KeySpamLocal& local) {
  if (!s.keySpamming.load()) {
    if (const std::int32_t n = s.keySpamCount.exchange(0); n != 0) s.keySpamLast = n;
    local.run.active = false;
    s.keySpamCountdownMs = 0;  // a stop during the countdown cancels the start
    return {CycleOutcome::Idle, 0};
  }
  if (BeginRunIfNew(s, deps, s.keySpamRunId, 2, local.run)) {
    local.run.start +=
        StartDelayNs(s.keySpamStartDelayMs.load(), s.keySpamStartAtMs.load(), deps.clock);
  }
  if (const auto wait = CountdownWait(local.run, deps.clock.Now(), s.keySpamCountdownMs)) {
    return {CycleOutcome::Worked, *wait};
  }
  const std::int64_t limitMs = s.keySpamStopAfterMs.load();
  if ((s.keySpamRepeatMode.load() == 0 && s.keySpamCount.load() >= s.keySpamRepeatTimes.load()) ||
      TimeLimitReached(limitMs, local.run, deps.clock.Now())) {
    s.keySpamming = false;
    ReleaseKeySpamTargets(s, deps.input);
    return {CycleOutcome::Again, 0};
  }
  const int n = std::min(s.keySpamTargetCount.load(), kKeySpamSlots);
  if (s.keySpamTextOn.load()) {
    // The whole text is one cycle: a message typed again and again, each time complete. A text
    // emptied, or a desktop that cannot type text, ends the run rather than counting nothing.
    const std::string text = CurrentText(s);
    if (text.empty() || !deps.input.TypeText(text)) {
      s.keySpamming = false;
      s.noKeysToPress.fetch_add(1);
      return {CycleOutcome::Again, 0};
    }
  } else if (n < 1) {
    s.keySpamming = false;
    return {CycleOutcome::Again, 0};
  } else if (s.keySpamChord.load()) {
    for (int i = 0; i < n; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      RefreshSlot(deps, local, slot, s.keySpamTargets[slot].load());
      SendSlot(deps, local, slot, true);
    }
    for (int i = 0; i < n; ++i) SendSlot(deps, local, static_cast<std::size_t>(i), false);
  } else {
    if (local.rotation >= n || local.rotation < 0) local.rotation = 0;
    const auto slot = static_cast<std::size_t>(local.rotation);
    RefreshSlot(deps, local, slot, s.keySpamTargets[slot].load());
    SendSlot(deps, local, slot, true);
    SendSlot(deps, local, slot, false);
    local.rotation = (local.rotation + 1) % n;
  }
  s.keySpamCount.fetch_add(1);
  const std::int64_t interval =
      VariedIntervalNs(ToolIntervalNs(s.keySpamHours.load(), s.keySpamMinutes.load(),
                                      s.keySpamSeconds.load(), s.keySpamMillis.load()),
                       s.keySpamJitterMs.load(), local.run.rng);
  return {CycleOutcome::Worked,
          IntervalWithinLimit(limitMs, local.run, deps.clock.Now(), interval)};
}

void AddKeySpamTarget(EngineState& s, std::uint32_t vk) {
  const int n = s.keySpamTargetCount.load();
  if (n < 0 || n >= kKeySpamCap) return;  // a fourth key is dropped
  s.keySpamTargets[static_cast<std::size_t>(n)] = vk;
  s.keySpamTargetCount = n + 1;
  s.keySpamTargetKey = s.keySpamTargets[0].load();
  SaveToolSettingsToProfile(s);
}

void KeySpamToggle(EngineState& s, EngineDeps& deps) {
  if (s.keySpamming.load()) {
    s.keySpamming = false;
    ReleaseKeySpamTargets(s, deps.input);
  } else if (HasSomethingToSend(s)) {
    if (FastStartWaits(s, FastTool::KeySpam)) return;
    s.keySpamRunId.fetch_add(1);
    s.keySpamming = true;
  } else {
    s.noKeysToPress.fetch_add(1);
  }
  SignalEvent(s.keySpamEvent);
}

void KeySpamStart(EngineState& s, EngineDeps&) {
  if (s.keySpamming.load()) return;
  if (!HasSomethingToSend(s)) {
    s.noKeysToPress.fetch_add(1);
    return;
  }
  if (FastStartWaits(s, FastTool::KeySpam)) return;
  s.keySpamRunId.fetch_add(1);
  s.keySpamming = true;
  SignalEvent(s.keySpamEvent);
}

void KeySpamStop(EngineState& s, EngineDeps& deps) {
  if (!s.keySpamming.exchange(false)) return;
  ReleaseKeySpamTargets(s, deps.input);
  SignalEvent(s.keySpamEvent);
}

}  // namespace pw::detail

namespace pw {

void KeySpamThread(EngineState& s, EngineDeps& deps) {
  detail::KeySpamLocal local;
  detail::RunPeriodicTool(s, deps, *s.keySpamEvent,
                          [&] { return detail::RunKeySpamCycle(s, deps, local); });
}

namespace {

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values beyond
// U+10FFFF.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

bool SetKeySpamText(EngineState& s, std::string_view utf8) {
  if (utf8.size() > kKeySpamTextCap || !IsUtf8(utf8)) return false;
  MutexLock lock(s.keySpamTextMutex);
  s.keySpamText.assign(utf8);
  return true;
}

std::string KeySpamText(const EngineState& s) {
  MutexLock lock(s.keySpamTextMutex);
  return s.keySpamText;
}

void RemoveKeySpamTargetAt(EngineState& s, int index) {
  const int n = std::min(s.keySpamTargetCount.load(), kKeySpamSlots);
  if (index < 0 || index >= n) return;
  for (int i = index; i + 1 < n; ++i) {
    s.keySpamTargets[static_cast<std::size_t>(i)] =
        s.keySpamTargets[static_cast<std::size_t>(i + 1)].load();
  }
  s.keySpamTargetCount = n - 1;  // the old last slot keeps its stale value
  if (n - 1 > 0) {
    s.keySpamTargetKey = s.keySpamTargets[0].load();
    SaveToolSettingsToProfile(s);
    return;
  }
  SaveToolSettingsToProfile(s);
  if (n == 1 && s.keySpamming.load()) RaiseRequest(s, s.reqKeySpamStop);
}

void RemoveKeySpamTarget(EngineState& s, const std::string& cleanedArg) {
  // Decimal with leading blanks and a sign, trailing text ignored; no digits or out of range:
  // not a number.
  const char* text = cleanedArg.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return;
  RemoveKeySpamTargetAt(s, static_cast<int>(value));
}

}  // namespace pw

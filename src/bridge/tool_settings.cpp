#include "bridge/tool_settings.h"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/engine.h"
#include "engine/hotkey_slots.h"
#include "engine/tool_settings_text.h"
#include "platform/keys.h"
#include "text/json_text.h"
#include "text/number_text.h"

namespace pw {
namespace {

// The first `n` fields as integers, or nullopt when there are fewer or one does not convert:
// the caller then stores nothing, so the page never leaves a half-applied update behind.
template <std::size_t N>
std::optional<std::array<std::int32_t, N>> LeadingInts(const std::string& cleanedArg) {
  const std::vector<std::string> parts = SplitOn(cleanedArg, ',');
  if (parts.size() < N) return std::nullopt;
  std::array<std::int32_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto v = ParseInt32(parts[i]);
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

// Exactly `n` fields, each "1" or "0"; nullopt otherwise.
template <std::size_t N>
std::optional<std::array<bool, N>> Flags(const std::string& cleanedArg) {
  const std::vector<std::string> parts = SplitOn(cleanedArg, ',');
  if (parts.size() != N) return std::nullopt;
  std::array<bool, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (parts[i] != "1" && parts[i] != "0") return std::nullopt;
    out[i] = parts[i] == "1";
  }
  return out;
}

}  // namespace

std::string GetSettingsJson(const EngineState& s) {
  std::string out = "{";
  out.reserve(480);
  AppendJsonNumber(out, "sh", s.autoHours.load());
  AppendJsonNumber(out, "sm", s.autoMinutes.load());
  AppendJsonNumber(out, "ss", s.autoSeconds.load());
  AppendJsonNumber(out, "sms", s.autoMillis.load());
  AppendJsonNumber(out, "sbtn", s.autoButton.load());
  AppendJsonNumber(out, "stype", s.autoClickType.load());
  AppendJsonNumber(out, "rptMode", s.autoRepeatMode.load());
  AppendJsonNumber(out, "rptTimes", s.autoRepeatTimes.load());
  AppendJsonNumber(out, "locMode", s.autoLocationMode.load());
  AppendJsonNumber(out, "fixedX", s.autoFixedX.load());
  AppendJsonNumber(out, "fixedY", s.autoFixedY.load());
  AppendJsonFlag(out, "tmv", s.trackMoves.load());
  AppendJsonFlag(out, "tclk", s.trackClicks.load());
  AppendJsonFlag(out, "tscr", s.trackScroll.load());
  AppendJsonFlag(out, "tkey", s.trackKeys.load());
  AppendJsonFlag(out, "trel", s.trackRelative.load());
  out += "\"tspd\":";
  AppendG6(out, static_cast<double>(s.playSpeed.load()));
  out += ',';
  AppendJsonFlag(out, "tloop", s.playLoop.load());
  AppendJsonNumber(out, "tloopMs", s.playLoopDelayMs.load());
  AppendJsonNumber(out, "ksh", s.keySpamHours.load());
  AppendJsonNumber(out, "ksm", s.keySpamMinutes.load());
  AppendJsonNumber(out, "kss", s.keySpamSeconds.load());
  AppendJsonNumber(out, "ksms", s.keySpamMillis.load());
  AppendJsonNumber(out, "ksRptMode", s.keySpamRepeatMode.load());
  AppendJsonNumber(out, "ksRptTimes", s.keySpamRepeatTimes.load());
  AppendJsonFlag(out, "holdAuto", s.holdAuto.load());
  AppendJsonFlag(out, "holdKeySpam", s.holdKeySpam.load());
  out.back() = '}';
  return out;
}

void UpdateSpammer(EngineState& s, const std::string& cleanedArg) {
  auto v = LeadingInts<9>(cleanedArg);
  if (!v) return;
  s.autoHours = (*v)[0];
  s.autoMinutes = (*v)[1];
  s.autoSeconds = (*v)[2];
  s.autoMillis = (*v)[3];
  s.autoButton = (*v)[4];
  s.autoClickType = (*v)[5];
  s.autoRepeatMode = (*v)[6];
  s.autoRepeatTimes = (*v)[7];
  s.autoLocationMode = (*v)[8];
  SaveToolSettingsToProfile(s);
}

void UpdateKeySpam(EngineState& s, const std::string& cleanedArg) {
  auto v = LeadingInts<6>(cleanedArg);
  if (!v) return;
  s.keySpamHours = (*v)[0];
  s.keySpamMinutes = (*v)[1];
  s.keySpamSeconds = (*v)[2];
  s.keySpamMillis = (*v)[3];
  s.keySpamRepeatMode = (*v)[4];
  s.keySpamRepeatTimes = (*v)[5];
  SaveToolSettingsToProfile(s);
}

void SetKeySpamChordMode(EngineState& s, const std::string& cleanedArg) {
  s.keySpamChord = cleanedArg == "1";
  SaveToolSettingsToProfile(s);
}

void PickLocation(EngineState& s) { s.pickingLocation = true; }
void CancelPickLocation(EngineState& s) { s.pickingLocation = false; }

void SetRecordFilters(EngineState& s, const std::string& cleanedArg) {
  auto f = Flags<5>(cleanedArg);
  if (!f) return;
  s.trackMoves = (*f)[0];
  s.trackClicks = (*f)[1];
  s.trackScroll = (*f)[2];
  s.trackKeys = (*f)[3];
  s.trackRelative = (*f)[4];
}

void SetPlaybackOptions(EngineState& s, const std::string& cleanedArg) {
  const std::vector<std::string> parts = SplitOn(cleanedArg, ',');
  if (parts.size() != 3) return;
  auto speed = ParseFloat(parts[0]);
  auto delay = ParseInt32(parts[2]);
  // A speed of 0 or below (or not a number) would stall or reverse the player.
  if (!speed || !std::isfinite(*speed) || *speed <= 0.0f) return;
  if (parts[1] != "1" && parts[1] != "0") return;
  if (!delay || *delay < 0) return;
  s.playSpeed = *speed;
  s.playLoop = parts[1] == "1";
  s.playLoopDelayMs = *delay;
}

void SetHoldOptions(EngineState& s, const std::string& cleanedArg) {
  auto f = Flags<2>(cleanedArg);
  if (!f) return;
  s.holdAuto = (*f)[0];
  s.holdKeySpam = (*f)[1];
}

std::string GetPlaybackJson(const EngineState& s) {
  std::string out = "{";
  out.reserve(200);
  AppendJsonFlag(out, "playing", s.playing.load());
  AppendJsonFlag(out, "paused", s.playing.load() && s.playPaused.load());
  AppendJsonNumber(out, "event", s.playEventIndex.load());
  AppendJsonNumber(out, "events", s.playEventCount.load());
  AppendJsonNumber(out, "elapsedMs", s.playElapsedMs.load());
  AppendJsonNumber(out, "totalMs", s.playTotalMs.load());
  AppendJsonNumber(out, "pass", s.playPassNumber.load());
  AppendJsonNumber(out, "repeat", s.playRepeatTimes.load());
  AppendJsonFlag(out, "loop", s.playLoop.load());
  const HotkeySlot& pauseSlot = HotkeySlotOf(kReassignPause);
  const std::uint32_t pause = (s.*pauseSlot.member).load();
  AppendJsonKey(out, pauseSlot.storedName);
  out += JsonQuote(pause == 0 ? std::string() : platform::KeyDisplayName(pause));
  // The wait of a delayed start still to come, in milliseconds.
  out += ",\"countdownMs\":";
  out += std::to_string(s.playing.load() ? s.playCountdownMs.load() : 0);
  out += '}';
  return out;
}

void SetPlayRepeat(EngineState& s, const std::string& cleanedArg) {
  if (ApplySessionOptionsStrict(s, "playRepeat=" + cleanedArg)) SaveToolSettingsToProfile(s);
}

std::string GetTimingJson(const EngineState& s) {
  std::string out = "{";
  out.reserve(200);
  AppendJsonNumber(out, "autoJitterMs", s.autoJitterMs.load());
  AppendJsonNumber(out, "keySpamJitterMs", s.keySpamJitterMs.load());
  AppendJsonNumber(out, "offsetRadius", s.autoOffsetRadius.load());
  AppendJsonNumber(out, "holdMs", s.autoHoldMs.load());
  AppendJsonNumber(out, "autoStopAfterMs", s.autoStopAfterMs.load());
  AppendJsonNumber(out, "keySpamStopAfterMs", s.keySpamStopAfterMs.load());
  out += "\"seed\":";
  out += JsonQuote(std::to_string(s.timingSeed.load()));
  out += '}';
  return out;
}

void SetTiming(EngineState& s, const std::string& cleanedArg) {
  static constexpr const char* kNames[] = {"autoJitterMs", "keySpamJitterMs", "autoOffsetRadius",
                                           "autoHoldMs",   "autoStopAfterMs", "keySpamStopAfterMs",
                                           "timingSeed"};
  const std::vector<std::string> parts = SplitOn(cleanedArg, ',');
  if (parts.size() != std::size(kNames)) return;
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += ',';
    text += kNames[i];
    text += '=';
    text += parts[i];
  }
  if (ApplySessionOptionsStrict(s, text)) SaveToolSettingsToProfile(s);
}

namespace {

struct StartDelayOf {
  const char* tool;
  const char* delayName;
  const char* atName;
  std::atomic<std::int64_t> EngineState::*delay;
  std::atomic<std::int64_t> EngineState::*at;
};
constexpr StartDelayOf kStartDelays[] = {
    {"auto", "autoStartDelayMs", "autoStartAtMs", &EngineState::autoStartDelayMs,
     &EngineState::autoStartAtMs},
    {"keyspam", "keySpamStartDelayMs", "keySpamStartAtMs", &EngineState::keySpamStartDelayMs,
     &EngineState::keySpamStartAtMs},
    {"play", "playStartDelayMs", "playStartAtMs", &EngineState::playStartDelayMs,
     &EngineState::playStartAtMs},
};

}  // namespace

std::string GetStartDelaysJson(const EngineState& s) {
  std::string out = "{";
  for (const StartDelayOf& d : kStartDelays) {
    AppendJsonKey(out, d.tool);
    out += '{';
    AppendJsonNumber(out, "delayMs", (s.*d.delay).load());
    AppendJsonNumber(out, "atMs", (s.*d.at).load());
    out.back() = '}';
    out += ',';
  }
  out.back() = '}';
  return out;
}

void SetStartDelay(EngineState& s, const std::string& cleanedArg) {
  const std::vector<std::string> parts = SplitOn(cleanedArg, ',');
  if (parts.size() != 3) return;
  for (const StartDelayOf& d : kStartDelays) {
    if (parts[0] != d.tool) continue;
    const std::string text =
        std::string(d.delayName) + "=" + parts[1] + "," + d.atName + "=" + parts[2];
    if (ApplySessionOptionsStrict(s, text)) SaveToolSettingsToProfile(s);
  }
}

std::string GetClickSequenceJson(const EngineState& s) {
  std::string out = "{";
  AppendJsonFlag(out, "on", s.autoSequenceOn.load());
  AppendJsonFlag(out, "picking", s.pickingSequence.load() != 0);
  AppendJsonNumber(out, "cap", kClickSequenceCap);
  out += "\"points\":[";
  bool first = true;
  for (const SequencePoint& p : ClickSequence(s)) {
    if (!first) out += ',';
    first = false;
    out += '{';
    AppendJsonNumber(out, "x", p.x);
    AppendJsonNumber(out, "y", p.y);
    AppendJsonNumber(out, "button", p.button);
    out.back() = '}';
  }
  out += "]}";
  return out;
}

void SetClickSequenceOn(EngineState& s, const std::string& cleanedArg) {
  if (cleanedArg != "1" && cleanedArg != "0") return;
  s.autoSequenceOn = cleanedArg == "1";
  SaveToolSettingsToProfile(s);
}

void PickSequencePoint(EngineState& s, const std::string& cleanedArg) {
  auto button = ParseExactInt32(cleanedArg);
  if (!button || *button < 0 || *button > 2) return;
  if (s.clickSequenceCount.load() >= kClickSequenceCap) return;
  s.pickingSequence = static_cast<std::uint32_t>(*button + 1);
}

void RemoveSequencePoint(EngineState& s, const std::string& cleanedArg) {
  if (auto index = ParseExactInt32(cleanedArg)) {
    RemoveSequencePointAt(s, *index);
    SaveToolSettingsToProfile(s);
  }
}

void SetSequencePointButtonFromPage(EngineState& s, const std::string& cleanedArg) {
  const std::vector<std::string> parts = SplitOn(cleanedArg, ',');
  if (parts.size() != 2) return;
  auto index = ParseExactInt32(parts[0]);
  auto button = ParseExactInt32(parts[1]);
  if (!index || !button) return;
  SetSequencePointButton(s, *index, *button);
  SaveToolSettingsToProfile(s);
}

std::string GetKeySpamTextJson(const EngineState& s) {
  std::string out = "{";
  AppendJsonFlag(out, "on", s.keySpamTextOn.load());
  AppendJsonNumber(out, "cap", static_cast<std::int64_t>(kKeySpamTextCap));
  out += "\"text\":";
  out += JsonQuote(KeySpamText(s));
  out += '}';
  return out;
}

void SetKeySpamTextFromPage(EngineState& s, const std::string& cleanedArg) {
  // "on,text": the text percent-encoded, since the page's quotes and brackets do not survive
  // the trip. A bad flag, encoding or text changes nothing.
  const std::size_t comma = cleanedArg.find(',');
  if (comma == std::string::npos) return;
  const std::string flag = cleanedArg.substr(0, comma);
  if (flag != "0" && flag != "1") return;
  const auto text = DecodeTextValue(std::string_view(cleanedArg).substr(comma + 1));
  if (!text || !SetKeySpamText(s, *text)) return;
  s.keySpamTextOn = flag == "1";
  SaveToolSettingsToProfile(s);
}

void ClearClickSequence(EngineState& s) {
  s.clickSequenceCount = 0;
  s.pickingSequence = 0;
  SaveToolSettingsToProfile(s);
}

}  // namespace pw

#include "bridge/status_report.h"

#include "engine/capture.h"
#include "engine/engine.h"
#include "engine/hotkey_slots.h"
#include "persistence/data_folder.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "text/json_text.h"

namespace pw {

PanelRegistry panelProcesses;

namespace {

void KeyName(std::string& out, std::string_view key, std::uint32_t code) {
  AppendJsonKey(out, key);
  out += JsonQuote(platform::KeyDisplayName(code));
  out += ',';
}

// The undo test of a continued recording, read with profilesMutex already held by the caller
// (the engine's own CanUndoContinue takes the lock itself, and the status must read the count
// and the undo test under one hold of it).
bool CanUndoContinueLocked(const EngineState& s) PW_REQUIRES(s.profilesMutex) {
  const std::int32_t cur = s.currentProfile.load();
  if (s.restoreProfile != cur || s.recording.load() || s.playing.load()) return false;
  if (cur < 0 || cur >= static_cast<std::int32_t>(s.profiles.size())) return false;
  return s.profiles[static_cast<std::size_t>(cur)].events == s.snapshotEvents;
}

}  // namespace

std::vector<std::string> ReapEndedPanels(EngineState& s, PanelRegistry& panels) {
  std::vector<std::string> ended;
  for (auto it = panels.begin(); it != panels.end();) {
    if (!it->second || it->second->HasEnded()) {
      ended.push_back(it->first);
      it = panels.erase(it);
    } else {
      ++it;
    }
  }
  if (!ended.empty()) s.panelHover = false;
  return ended;
}

std::vector<std::uint32_t> HotkeyConflictCodes(const EngineState& s) { return HotkeyConflicts(s); }

std::string BuildStatusJson(EngineState& s, const std::vector<std::string>& restore) {
  std::string out;
  out.reserve(512);
  out += "{\"state\":";
  if (s.recording.load()) {
    out += "\"Recording\",";
  } else if (s.playing.load()) {
    out += "\"Playing\",";
  } else {
    out += "\"Idle\",";
  }
  AppendJsonKey(out, "count");
  const std::int32_t cur = s.currentProfile.load();
  std::size_t count = 0;
  if (cur >= 0 && cur < static_cast<std::int32_t>(s.profiles.size())) {
    count = s.profiles[static_cast<std::size_t>(cur)].events.size();
  }
  out += std::to_string(count);
  out += ',';
  // Panel names are ours (the page's fixed panel ids), written as they are.
  AppendJsonKey(out, "restore");
  out += '[';
  for (std::size_t i = 0; i < restore.size(); ++i) {
    if (i) out += ',';
    out += '"';
    out += restore[i];
    out += '"';
  }
  out += "],";
  for (const HotkeySlot& h : kHotkeySlots) {
    if (h.inTrackerStatus) KeyName(out, h.storedName, (s.*h.member).load());
  }
  AppendJsonFlag(out, "lockOn", s.hotkeyLockOn.load());
  AppendJsonFlag(out, "unlocked", s.unlocked.load());
  AppendJsonKey(out, "keySpamTargets");
  out += '[';
  std::int32_t targets = s.keySpamTargetCount.load();
  if (targets < 0) targets = 0;
  if (targets > kKeySpamSlots) targets = kKeySpamSlots;
  for (std::int32_t i = 0; i < targets; ++i) {
    if (i) out += ',';
    out +=
        JsonQuote(platform::KeyDisplayName(s.keySpamTargets[static_cast<std::size_t>(i)].load()));
  }
  out += "],";
  AppendJsonFlag(out, "keySpamChord", s.keySpamChord.load());
  AppendJsonNumber(out, "ksCap", kKeySpamCap);
  AppendJsonKey(out, "reassigning");
  out += '"';
  out += ReassignSlotName(s.reassignSlot.load());
  out += "\",";
  AppendJsonFlag(out, "panelHover", s.panelHover.load());
  AppendJsonFlag(out, "autoClicking", s.autoClicking.load());
  AppendJsonFlag(out, "keySpamming", s.keySpamming.load());
  AppendJsonFlag(out, "canUndoContinue", CanUndoContinueLocked(s));
  AppendJsonKey(out, "hotkeyConflicts");
  out += '[';
  bool first = true;
  for (std::uint32_t code : HotkeyConflictCodes(s)) {
    if (!first) out += ',';
    first = false;
    out += std::to_string(code);
  }
  out += "],";
  // The running tools' counts, for the page's live counters; both read 0 while a tool is idle.
  AppendJsonNumber(out, "autoClickCount", s.autoClickCount.load());
  AppendJsonNumber(out, "keySpamCount", s.keySpamCount.load());
  // The final counts of the last finished runs: the live counts drop to 0 once a tool stops,
  // often before the page has read them.
  AppendJsonNumber(out, "autoClickLast", s.autoClickLast.load());
  AppendJsonNumber(out, "keySpamLast", s.keySpamLast.load());
  AppendJsonNumber(out, "nothingToPlay", s.nothingToPlay.load());
  AppendJsonNumber(out, "noKeysToPress", s.noKeysToPress.load());
  AppendJsonFlag(out, "picking", s.pickingLocation.load());
  AppendJsonFlag(out, "canUndoRecord", CanUndoRecordLocked(s));
  // A captured key another slot holds, waiting for the page's answer.
  const std::uint32_t conflictSlot = s.conflictSlot.load();
  const std::uint32_t conflictCode = s.conflictCode.load();
  const std::uint32_t holder =
      conflictSlot != kReassignNone ? HotkeySlotHolding(s, conflictCode, conflictSlot) : 0;
  AppendJsonKey(out, "conflict");
  if (conflictSlot != kReassignNone && holder != kReassignNone) {
    out += "{\"slot\":\"";
    out += ReassignSlotName(conflictSlot);
    out += "\",\"holder\":\"";
    out += ReassignSlotName(holder);
    out += "\",";
    KeyName(out, "key", conflictCode);
    out.back() = '}';
  } else {
    out += "null";
  }
  // Playback progress for scripts reading the status: the event and pass reached, the time
  // into the pass; all 0 while nothing plays. The repeat count and loop are the settings.
  out += ',';
  const bool playing = s.playing.load();
  AppendJsonNumber(out, "playEvent", playing ? s.playEventIndex.load() : 0);
  AppendJsonNumber(out, "playEvents", playing ? s.playEventCount.load() : 0);
  AppendJsonNumber(out, "playPass", playing ? s.playPassNumber.load() : 0);
  AppendJsonNumber(out, "playRepeat", s.playRepeatTimes.load());
  AppendJsonFlag(out, "playLoop", s.playLoop.load());
  AppendJsonNumber(out, "playElapsedMs", playing ? s.playElapsedMs.load() : 0);
  AppendJsonNumber(out, "playTotalMs", playing ? s.playTotalMs.load() : 0);
  AppendJsonFlag(out, "playPaused", playing && s.playPaused.load());
  // A started tool waiting for its delayed start: the milliseconds left, 0 when none waits.
  AppendJsonNumber(out, "autoCountdownMs", s.autoClicking.load() ? s.autoCountdownMs.load() : 0);
  AppendJsonNumber(out, "keySpamCountdownMs",
                   s.keySpamming.load() ? s.keySpamCountdownMs.load() : 0);
  AppendJsonNumber(out, "playCountdownMs", playing ? s.playCountdownMs.load() : 0);
  out.back() = '}';
  return out;
}

std::string GetTrackerStatus(EngineState& s, PanelRegistry& panels) {
  std::string json;
  {
    MutexLock lock(s.profilesMutex);
    const std::vector<std::string> ended = ReapEndedPanels(s, panels);
    json = BuildStatusJson(s, ended);
  }
  // For outside readers only; a failure to write is nobody's business but theirs. The page asks
  // several times a second: the file is rewritten only when its text changes (compared with
  // the file itself, so a file someone removed or altered is put right on the next call). It is
  // replaced whole like the other files of the data folder, so a reader never sees half a
  // report and a symbolic link or FIFO planted there is neither followed nor waited on.
  const std::string path = StatusFilePath();
  if (platform::ReadWholeFile(path) != json) platform::WriteFileReplacing(path, json);
  return json;
}

void TerminatePanelProcesses(PanelRegistry& panels) {
  for (auto& [name, proc] : panels) {
    if (proc) proc->Terminate();
  }
  panels.clear();
}

std::string DesktopInfoJson(const std::string& name, const platform::DesktopCapabilities& caps,
                            const std::string& notice) {
  std::string out = "{\"desktop\":" + JsonQuote(name) + ",\"missing\":[";
  const std::vector<std::string> missing = platform::MissingFeatures(caps);
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i) out += ",";
    out += JsonQuote(missing[i]);
  }
  out += "],\"notice\":" + JsonQuote(notice) + "}";
  return out;
}

}  // namespace pw

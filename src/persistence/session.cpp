#include "persistence/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/tool_settings_text.h"
#include "persistence/data_folder.h"
#include "persistence/event_line.h"
#include "persistence/macro_file.h"
#include "platform/files.h"
#include "text/fields.h"
#include "text/number_text.h"

namespace pw {

SessionStore sessionStore;

namespace {

constexpr std::string_view kSettingsTag = "SETTINGS:";
constexpr std::string_view kCurrentTag = "CURRENT:";
// Options added after the first release: a line that older loaders skip, as they skip every
// line between the current-profile line and the first profile.
constexpr std::string_view kOptionsTag = "OPTIONS:";
constexpr std::string_view kProfileTag = "PROFILE:";
constexpr std::string_view kProfileSettingsTag = "PROFILESETTINGS:";
constexpr std::string_view kLineEnd = "\r\n";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string PathOf(const SessionStore& store) {
  if (!store.path.empty()) return store.path;
  return DataFolderPath() + "/session.dat";
}

std::string FolderOf(const std::string& path) {
  const auto cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// Makes sure every snapshot buffer can take the given number of events without allocating, and
// touches the new memory, so that the copy under profilesMutex is a plain memory copy.
void GrowSnapshot(std::vector<Profile>& snapshot, const std::vector<std::size_t>& sizes) {
  if (snapshot.size() < sizes.size()) snapshot.resize(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto& events = snapshot[i].events;
    if (events.capacity() >= sizes[i]) continue;
    std::vector<UnifiedEvent> fresh;
    fresh.resize(sizes[i] + sizes[i] / 8 + 1024);
    fresh.clear();
    events.swap(fresh);
  }
}

void NoteLockHold(SessionStore& store, std::chrono::steady_clock::duration held) {
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(held).count();
  std::int64_t seen = store.longestLockNs.load();
  while (ns > seen && !store.longestLockNs.compare_exchange_weak(seen, ns)) {}
}

// Clears the owner mark when a save ends, whichever way it ends.
struct OwnerMark {
  explicit OwnerMark(SessionStore& store) : store_(store) {
    store_.saveOwner.store(std::this_thread::get_id());
  }
  ~OwnerMark() { store_.saveOwner.store(std::thread::id{}); }
  SessionStore& store_;
};

}  // namespace

bool BuildSessionText(EngineState& s, SessionStore& store, std::string& out) {
  out.clear();
  out += kSettingsTag;
  out += BuildSessionSettings(s);
  out += kLineEnd;

  std::size_t count = 0;
  std::int32_t current = 0;
  std::size_t totalEvents = 0;
  for (int attempt = 0;; ++attempt) {
    if (!s.profilesMutex.try_lock()) return false;
    MutexLock lock(s.profilesMutex, AdoptLock{});
    const auto start = std::chrono::steady_clock::now();
    count = s.profiles.size();
    bool fits = store.snapshot.size() >= count;
    for (std::size_t i = 0; fits && i < count; ++i) {
      fits = store.snapshot[i].events.capacity() >= s.profiles[i].events.size();
    }
    if (!fits && attempt < 2) {
      // Grow the buffers with the mutex released, then try again.
      std::vector<std::size_t> sizes(count);
      for (std::size_t i = 0; i < count; ++i) sizes[i] = s.profiles[i].events.size();
      NoteLockHold(store, std::chrono::steady_clock::now() - start);
      lock.Unlock();
      GrowSnapshot(store.snapshot, sizes);
      continue;
    }
    if (store.snapshot.size() < count) store.snapshot.resize(count);
    totalEvents = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Profile& from = s.profiles[i];
      Profile& to = store.snapshot[i];
      to.name = from.name;
      to.settings = from.settings;
      to.events.assign(from.events.begin(), from.events.end());
      totalEvents += from.events.size();
    }
    current = s.currentProfile.load();
    NoteLockHold(store, std::chrono::steady_clock::now() - start);
    break;
  }

  out.reserve(out.size() + 64 + count * 160 + totalEvents * 40);
  out += kCurrentTag;
  AppendInt(out, current);
  out += kLineEnd;
  // Without a changed option the file is exactly what the first release wrote.
  if (const std::string options = BuildSessionOptions(s); !options.empty()) {
    out += kOptionsTag;
    out += options;
    out += kLineEnd;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Profile& p = store.snapshot[i];
    out += kProfileTag;
    out += p.name;
    out += kLineEnd;
    if (!p.settings.empty()) {
      out += kProfileSettingsTag;
      out += p.settings;
      out += kLineEnd;
    }
    for (const UnifiedEvent& e : p.events) {
      AppendEventLine(out, e);
      out += kLineEnd;
    }
  }
  return true;
}

bool ApplySessionText(EngineState& s, std::string_view text, std::size_t* unreadableLines) {
  std::size_t unreadable = 0;
  LineReader lines(WithoutUtf8Bom(text));
  std::string_view line;
  if (!lines.Next(line) || !StartsWith(line, kSettingsTag)) return false;
  ApplySessionSettings(s, line.substr(kSettingsTag.size()));

  std::int32_t wanted = 0;
  if (lines.Next(line)) {
    if (StartsWith(line, kCurrentTag)) {
      wanted = ParseInt32(line.substr(kCurrentTag.size())).value_or(0);
    } else if (!line.empty()) {
      ++unreadable;
    }
  }

  std::vector<Profile> table;
  while (lines.Next(line)) {
    if (StartsWith(line, kProfileTag)) {
      table.push_back(Profile{std::string(line.substr(kProfileTag.size())), {}, {}});
    } else if (table.empty() && StartsWith(line, kOptionsTag)) {
      ApplySessionOptions(s, line.substr(kOptionsTag.size()));
    } else if (line.empty()) {
      continue;
    } else if (table.empty()) {
      ++unreadable;
    } else if (StartsWith(line, kProfileSettingsTag)) {
      table.back().settings = std::string(line.substr(kProfileSettingsTag.size()));
    } else if (UnifiedEvent e; ParseEventLine(line, e)) {
      table.back().events.push_back(e);
    } else {
      ++unreadable;
    }
  }
  if (unreadableLines) *unreadableLines = unreadable;
  if (table.empty()) return false;

  // A file from before profiles kept their own options has them on the options line only:
  // every profile then starts with what the session had, as it did when they were shared. A
  // file written since always has them with the current profile when they are not defaults.
  const bool ownOptions = std::any_of(table.begin(), table.end(), [](const Profile& p) {
    return ProfileSettingsHaveOptions(p.settings);
  });
  if (const std::string options = BuildProfileOptions(s); !ownOptions && !options.empty()) {
    for (Profile& p : table) {
      if (!p.settings.empty()) p.settings += "," + options;
    }
  }

  MutexLock lock(s.profilesMutex);
  s.profiles.swap(table);
  const bool valid = wanted >= 0 && static_cast<std::size_t>(wanted) < s.profiles.size();
  s.currentProfile = valid ? wanted : 0;
  Profile& current = s.profiles[static_cast<std::size_t>(s.currentProfile.load())];
  if (current.settings.empty()) current.settings = BuildProfileSettings(s);
  return true;
}

namespace {

// Coordinated universal time, to the second: 20261218-194501Z.
std::string TimeStamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

// Before the first write of the run replaces the file the load found: a good one becomes the
// backup (a failure there costs nothing that is not in memory), one read badly is kept under a
// name of its own. False when that could not be done; the file must then stay as it is.
bool KeepWhatWasThere(SessionStore& store, const std::string& path) PW_REQUIRES(store.saveMutex) {
  switch (store.found) {
    case SessionStore::Found::Nothing: return true;
    case SessionStore::Found::Good: platform::CopyFileTo(path, path + ".bak"); break;
    case SessionStore::Found::Unreadable: {
      const std::string base = path + ".unreadable-" + TimeStamp();
      std::string aside = base;
      for (int n = 2; platform::FileExists(aside) || platform::IsRegularFile(aside); ++n) {
        if (n > 99) return false;
        aside = base + "-" + std::to_string(n);
      }
      // A copy keeps the file in place should the write fail; a file we may not read (another
      // user's) can still be moved out of the way.
      if (!platform::CopyFileTo(path, aside) && !platform::MoveFileTo(path, aside)) return false;
      break;
    }
  }
  store.found = SessionStore::Found::Nothing;
  return true;
}

}  // namespace

SaveResult SaveSessionTo(EngineState& s, SessionStore& store) {
  // A crash inside a save runs the crash-time save on the same thread; waiting for ourselves
  // would hang the dying process. The file on disk is still the previous whole session.
  if (store.saveOwner.load() == std::this_thread::get_id()) return SaveResult::Reentered;
  MutexLock guard(store.saveMutex);
  OwnerMark mark(store);

  std::string text;
  if (!BuildSessionText(s, store, text)) return SaveResult::Busy;
  const std::string path = PathOf(store);
  if (text == store.lastWritten && platform::FileSize(path) == text.size()) {
    return SaveResult::Unchanged;
  }
  if (!KeepWhatWasThere(store, path)) return SaveResult::WriteFailed;
  if (!platform::WriteFileAtomically(path, text)) {
    // The data folder may have been removed while running; make it again once.
    if (platform::FileExists(FolderOf(path)) || !platform::CreateFolders(FolderOf(path)) ||
        !platform::WriteFileAtomically(path, text)) {
      return SaveResult::WriteFailed;
    }
  }
  store.lastWritten = std::move(text);
  return SaveResult::Written;
}

bool LoadSessionFrom(EngineState& s, const std::string& path) {
  auto text = platform::ReadWholeFile(path);
  if (!text) return false;
  return ApplySessionText(s, *text);
}

bool LoadSessionInto(EngineState& s, SessionStore& store) {
  const std::string path = PathOf(store);
  auto keep = [&store](SessionStore::Found found) {
    MutexLock guard(store.saveMutex);
    store.found = found;
  };
  const auto text = platform::ReadOwnFile(path);
  if (!text) {
    // Someone else's file, or one that cannot be read now: not loaded, and not lost either.
    keep(platform::IsRegularFile(path) && platform::FileSize(path).value_or(0) > 0
             ? SessionStore::Found::Unreadable
             : SessionStore::Found::Nothing);
    return false;
  }
  std::size_t unreadable = 0;
  const bool loaded = ApplySessionText(s, *text, &unreadable);
  if (!loaded) {
    keep(WithoutUtf8Bom(*text).empty() ? SessionStore::Found::Nothing
                                       : SessionStore::Found::Unreadable);
  } else {
    keep(unreadable > 0 ? SessionStore::Found::Unreadable : SessionStore::Found::Good);
  }
  return loaded;
}

std::string SessionPath(const SessionStore& store) { return PathOf(store); }

}  // namespace pw

// The session file: the live tool settings, macro options and hotkeys, and the profile table
// with every profile's settings and events. Rewritten whole by SaveSession (autosave every
// 5 s, shutdown, crash handler, before an update installs).
//
// What was on disk before this run's first save is never lost: a session that loaded whole is
// kept as "<session>.bak", one that loaded with lines it could not read (or did not load at all)
// as "<session>.unreadable-<UTC date and time>".
//
// Durability: a save writes a temporary file beside the session file, flushes it to disk and
// renames it over the old one, so the file on disk is always either the old or the new
// session, whole. Saves from several threads are serialised; a save that finds profilesMutex
// busy gives up (the next autosave tries again). The profile table is copied under the mutex
// and formatted after it is released, so a long recording never stalls the input thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "platform/mutex.h"

namespace pw {

// Where the session lives and the state of its writer. One per process (`sessionStore`); tests
// make their own.
struct SessionStore {
  std::string path;  // set once at start-up by the session migration

  // What the start-up load found at `path`, until the first save has kept it aside.
  enum class Found {
    Nothing,     // no file, or nothing worth keeping (empty, not a regular file)
    Good,        // a session read whole: kept as the backup
    Unreadable,  // lines that could not be read, or not readable as a session: kept aside
  };
  Mutex saveMutex;                                        // serialises writers
  Found found PW_GUARDED_BY(saveMutex) = Found::Nothing;  // set by LoadSessionInto
  std::atomic<std::thread::id>
      saveOwner{};  // thread inside a save, so a crash inside one does not wait on itself
  std::string lastWritten PW_GUARDED_BY(saveMutex);        // text of the last write
  std::vector<Profile> snapshot PW_GUARDED_BY(saveMutex);  // reused copy buffers

  // Longest time one save held profilesMutex, in nanoseconds (shown by the benchmark).
  std::atomic<std::int64_t> longestLockNs{0};
};

extern SessionStore sessionStore;

enum class SaveResult {
  Written,
  Unchanged,    // byte-identical to the last write and the file is still there
  Busy,         // profilesMutex was held by someone else
  WriteFailed,  // the file could not be written; the old one is untouched
  Reentered,    // this thread is already inside a save (a crash during a save)
};

// The whole session text, as SaveSession writes it. Takes profilesMutex with a try-lock and
// returns false when it is busy. The caller holds store.saveMutex.
bool BuildSessionText(EngineState& s, SessionStore& store, std::string& out)
    PW_REQUIRES(store.saveMutex);
// Applies a session text: false (and nothing of the profile table changed) when it has no
// settings line first or no profile. Bad event lines are skipped one by one; with
// `unreadableLines`, the number of lines that carried something but could not be read.
bool ApplySessionText(EngineState& s, std::string_view text,
                      std::size_t* unreadableLines = nullptr);

SaveResult SaveSessionTo(EngineState& s, SessionStore& store);
// The store's path, or the data folder's session.dat when the migration has not set one.
std::string SessionPath(const SessionStore& store);
bool LoadSessionFrom(EngineState& s, const std::string& path);
// Start-up: loads the store's session file (only a regular file of this user) and notes in
// `store.found` what the first save must keep. False when nothing was loaded.
bool LoadSessionInto(EngineState& s, SessionStore& store);

}  // namespace pw

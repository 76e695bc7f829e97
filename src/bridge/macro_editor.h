// The macro editor's page functions: a paged read of the current profile's events and one
// function for every edit, undo and redo. The page never receives or sends the whole list.
// Any thread: the main page's editor calls these on the UI thread, a detached panel's arrive on
// the pipe server's thread, and both touch the events and the history only under profilesMutex.
#pragma once

#include <memory>
#include <string>

#include "engine/engine_state.h"
#include "engine/macro_edit.h"

namespace pw {

// Rows one read returns at most.
inline constexpr std::size_t kMacroPageMaxRows = 1000;

// getMacroEvents "offset,count":
// {"count":N,"duration":D,"canUndo":B,"canRedo":B,"busy":"","offset":O,
//  "rows":[[kind,time,x,y,mouseFlags,vk,down,wheelDelta],...]}
std::string GetMacroEvents(EngineState& s, MacroHistory& history, const std::string& cleanedArg);

// editMacro "op,numbers...": the totals as above without rows plus "ok", and "error" with a
// sentence for the user when nothing changed. The operations and their numbers:
//   delete,first,last            insert,at,kind,time,x,y,mouseFlags,vk,down,wheelDelta
//   delay,index,seconds          position,index,x,y
//   shift,first,seconds          scale,first,last,factor
//   trimGaps,seconds             undo          redo
// Ranges are [first, last) in event indexes.
std::string EditMacro(EngineState& s, MacroHistory& history, const std::string& cleanedArg);

// The one undo history of the recording being edited, shared by the main page's editor and a
// detached panel's, so that either undoes what the other did.
std::shared_ptr<MacroHistory> SharedMacroHistory();

}  // namespace pw

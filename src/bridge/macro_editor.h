// The macro editor's page functions: a paged read of the current profile's events and one
// function for every edit, undo and redo. The page never receives or sends the whole list.
// UI thread only.
#pragma once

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

}  // namespace pw

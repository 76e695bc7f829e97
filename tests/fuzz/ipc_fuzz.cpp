// The IPC message dispatcher: what a panel process sends, message by message, applied to one
// EngineState as the pipe server applies it. Input: messages, each a two-byte length (cut to
// the 511 bytes a message may have) and its bytes. Afterwards the tool settings must still be
// ones the tools can run with, and no reassignment a panel may not start.
#include "engine/engine.h"
#include "engine/hotkey_slots.h"
#include "fuzz_support.h"
#include "panels/panels.h"

namespace {

// A panel may start the reassignment of the slots its pages show, never the lock key's.
bool PanelMayStart(std::uint32_t slot) {
  for (const pw::HotkeySlot& h : pw::kHotkeySlots) {
    if (h.slot == slot) return h.panelMayReassign;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pw::EngineState s;
  pw::CreateEngineEvents(s);
  std::size_t at = 0;
  for (int messages = 0; at + 2 <= size && messages < 64; ++messages) {
    std::size_t length = (data[at] | (data[at + 1] << 8)) % (pw::kMaxPipeMessage + 1);
    at += 2;
    length = std::min(length, size - at);
    pw::HandlePipeMessage(s, pw::fuzz::Text(data + at, length));
    at += length;

    PW_FUZZ_CHECK(s.keySpamTargetCount >= 0 && s.keySpamTargetCount <= pw::kKeySpamCap);
    PW_FUZZ_CHECK(s.reassignSlot == pw::kReassignNone || PanelMayStart(s.reassignSlot));
  }
  pw::CloseEngineEvents(s);
  return 0;
}

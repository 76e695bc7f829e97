// Macro files: a profile name, an optional settings line and one event per line, in the line
// formats of the session file. Reading one changes nothing in the engine state.
//
// Any thread may call these; they touch only their arguments and the file. The parser takes
// text (ReadMacroText); ReadMacroFile has the platform read the file in one call that hands the
// parser its text piece by piece, so memory use is the events plus the longest line, which is
// capped. A leading UTF-8 byte-order mark is dropped; a file with a UTF-16 one is converted as
// it is read. Failures are one of the fixed texts below; bad event lines are dropped (counted
// where the caller asks, MacroLineFaults) and bad settings groups silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"

namespace pw {

inline constexpr char kMacroOpenError[] = "Couldn't open that macro file.";
inline constexpr char kMacroNameError[] = "That macro file is missing its profile name.";
// A file that starts with a UTF-16 byte-order mark is read as UTF-16; these refuse one that
// breaks off inside a character, and a first line holding NUL bytes (UTF-16 without its mark,
// or no text at all).
inline constexpr char kMacroUtf16Error[] =
    "That macro file is UTF-16 text with a broken character; save it again as UTF-8.";
inline constexpr char kMacroNulError[] =
    "That macro file is not UTF-8 text: its first line holds NUL bytes (UTF-16 without its "
    "byte-order mark?); save it again as UTF-8.";
// The longest line a macro file may hold (the line end not counted); a file with a longer one
// is refused with kMacroOpenError.
inline constexpr std::size_t kMacroMaxLineBytes = 16 << 20;

// The lines of a macro file that could not be read: lines after the name (and the settings line)
// that are neither blank nor an event. Line numbers count from 1.
struct MacroLineFaults {
  std::uint64_t count = 0;
  std::uint64_t firstLine = 0;  // 0 when count is 0
};

// "3 lines could not be read (the first is line 7) and were left out.", for the command line and
// the page's import review alike.
std::string MacroLineFaultsText(const MacroLineFaults& faults);

// Reads a macro file into `out`; returns the error text (empty on success, even when no event
// line was valid). `out.settings` is the "SETTINGS:" line converted to a profile settings text
// over the live tools of `engineState`, empty when there is none.
[[nodiscard]] std::string ReadMacroFile(const std::string& path, Profile& out);

// The same, converting over `liveProfileSettings` (a profile settings text) instead.
[[nodiscard]] std::string ReadMacroFile(const std::string& path, Profile& out,
                                        const std::string& liveProfileSettings);
// The first form, also telling which lines could not be read.
[[nodiscard]] std::string ReadMacroFile(const std::string& path, Profile& out,
                                        MacroLineFaults& faults);

// Reads a macro file by the rules of ReadMacroFile without keeping its events: their number
// and the lines that could not be read, in the memory of one piece of the file and its longest
// line. With `acceptPipes` the path may name a pipe (the command line's /dev/stdin or <(...)).
// The lines of a large piece are parsed on up to `threads` threads, the calling one included.
[[nodiscard]] std::string CountMacroFileEvents(const std::string& path, std::uint64_t& events,
                                               MacroLineFaults& faults, bool acceptPipes,
                                               unsigned threads = 1);

// The same two, for the text of a macro file; an unreadable file is the caller's to report.
[[nodiscard]] std::string ReadMacroText(std::string_view text, Profile& out);
[[nodiscard]] std::string ReadMacroText(std::string_view text, Profile& out,
                                        const std::string& liveProfileSettings);

// Takes the key events of a macro text as ReadMacroKeys finds them, and its tool switches, which
// start or stop a tool when the macro plays: a scan of the keys reports them.
class MacroKeySink {
 public:
  virtual void Key(const UnifiedEvent& event) = 0;
  // A tool switch (kind ToolToggle), in file order with the keys; ignored unless overridden.
  virtual void ToolSwitch(const UnifiedEvent&) {}
  void Take(const UnifiedEvent& event) {
    if (event.kind == EventKind::Key)
      Key(event);
    else
      ToolSwitch(event);
  }

 protected:
  ~MacroKeySink() = default;
};

// Reads the text of a macro file by the rules of ReadMacroFile, with the same error texts, but
// hands each valid key event (and tool switch) to `sink` in file order instead of keeping the
// events: what a scan
// of the keys needs, in one pass and without memory growing with the file. The text may come in
// pieces of any size (Feed), lines running across them. A line whose first field is plainly
// another kind is passed over without being parsed. When the text turns out to be refused, the
// keys handed on before count for nothing.
//
// With `threads` above 1, the lines of a large piece are parsed on `threads - 1` threads of the
// reader's own (started on first need, ended with it) while the calling thread hands on the
// keys of the piece before; `sink` is still called on the thread that calls Feed, in file
// order. One reader is used by one thread at a time.
class MacroKeyReader {
 public:
  explicit MacroKeyReader(MacroKeySink& sink, unsigned threads = 1);
  MacroKeyReader(const MacroKeyReader&) = delete;
  MacroKeyReader& operator=(const MacroKeyReader&) = delete;
  ~MacroKeyReader();

  // False once the text is refused; later pieces are then ignored.
  bool Feed(std::string_view piece);
  // After the last piece: the error text, empty when the text is a macro.
  [[nodiscard]] std::string Finish();

 private:
  class Workers;
  void Line(std::string_view line);
  void Lines(std::string_view lines);  // whole lines after the first two
  void Flush();                        // hands on the keys parsed by the helpers

  MacroKeySink& sink_;
  unsigned threads_ = 1;
  std::unique_ptr<Workers> workers_;
  // The keys the helpers found in the last round, handed on while they parse the next one.
  std::vector<std::vector<UnifiedEvent>> parsed_;
  std::string carry_;  // the start of a line that runs on into the next piece
  std::size_t count_ = 0;
  bool named_ = false;
  bool tooLong_ = false;
};

// The same over a whole text.
[[nodiscard]] std::string ReadMacroKeys(std::string_view text, MacroKeySink& sink);
// The same over a file, read by the platform in one call that hands the text on piece by piece
// as ReadMacroFile's is: the same error texts, whatever happens to the file.
// `acceptPipes` as for CountMacroFileEvents.
[[nodiscard]] std::string ReadMacroFileKeys(const std::string& path, MacroKeySink& sink,
                                            unsigned threads = 1, bool acceptPipes = false);

// A session settings text (36 fields) turned into a profile settings text (20 fields): the
// auto-clicker group and the key-spammer group are taken from `sessionSettings` only when every
// field of the group is an exact integer; everything else comes from `liveProfileSettings`.
std::string MacroSettingsToProfileSettings(std::string_view sessionSettings,
                                           std::string_view liveProfileSettings);

// One event line: kind, time, x, y, mouseFlags, vk, down, wheelDelta, comma-separated, each a
// decimal number with leading blanks and a sign allowed and trailing text ignored. False when a
// field is missing, does not convert, is out of range, or the time is not a finite number.
bool ParseEventLine(std::string_view line, UnifiedEvent& out);

}  // namespace pw

#include "bridge/macro_editor.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "text/json_text.h"
#include "text/number_text.h"

namespace pw {
namespace {

// Times go out with microseconds, the resolution of a recording.
void AppendSeconds(std::string& out, double v) {
  char buf[40];
  int len = std::snprintf(buf, sizeof buf, "%.6f", v);
  while (len > 1 && buf[len - 1] == '0') --len;
  if (len > 1 && buf[len - 1] == '.') --len;
  out.append(buf, static_cast<std::size_t>(len));
}

void AppendTotals(std::string& out, const MacroEditorView& v) {
  AppendJsonNumber(out, "count", static_cast<std::int64_t>(v.count));
  AppendJsonKey(out, "duration");
  AppendSeconds(out, v.duration);
  out += ',';
  AppendJsonFlag(out, "canUndo", v.canUndo);
  AppendJsonFlag(out, "canRedo", v.canRedo);
  AppendJsonKey(out, "busy");
  out += JsonQuote(v.busy);
}

std::optional<std::size_t> Index(const std::string& text) {
  auto v = ParseExactInt32(text);
  if (!v || *v < 0) return std::nullopt;
  return static_cast<std::size_t>(*v);
}

std::optional<double> Number(const std::string& text) {
  auto v = ParseDouble(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<std::int32_t> Int(const std::string& text) { return ParseExactInt32(text); }

MacroEdit Make(MacroEditOp op, std::size_t first, std::size_t last = 0, double value = 0.0,
               std::int32_t x = 0, std::int32_t y = 0) {
  MacroEdit e;
  e.op = op;
  e.first = first;
  e.last = last;
  e.value = value;
  e.x = x;
  e.y = y;
  return e;
}

// The operation's numbers into `edit`; false when a field is missing or not a number.
bool ParseEdit(const std::vector<std::string>& p, MacroEdit& edit) {
  const std::string& op = p[0];
  auto fields = [&p](std::size_t n) { return p.size() == n + 1; };
  if (op == "delete" && fields(2)) {
    auto a = Index(p[1]), b = Index(p[2]);
    if (!a || !b) return false;
    edit = Make(MacroEditOp::Delete, *a, *b);
    return true;
  }
  if (op == "insert" && fields(9)) {
    auto at = Index(p[1]);
    auto kind = Int(p[2]);
    auto time = Number(p[3]);
    auto x = Int(p[4]), y = Int(p[5]), flags = Int(p[6]), vk = Int(p[7]), down = Int(p[8]),
         wheel = Int(p[9]);
    if (!at || !kind || !time || !x || !y || !flags || !vk || !down || !wheel) return false;
    if (*kind < 0 || *kind > 5 || *flags < 0 || *vk < 0 || *down < 0 || *down > 255) return false;
    edit.op = MacroEditOp::Insert;
    edit.first = *at;
    edit.event = {static_cast<EventKind>(*kind),
                  *time,
                  *x,
                  *y,
                  static_cast<std::uint32_t>(*flags),
                  static_cast<std::uint32_t>(*vk),
                  static_cast<std::uint8_t>(*down),
                  *wheel};
    return true;
  }
  if (op == "delay" && fields(2)) {
    auto i = Index(p[1]);
    auto v = Number(p[2]);
    if (!i || !v) return false;
    edit = Make(MacroEditOp::SetDelay, *i, 0, *v);
    return true;
  }
  if (op == "position" && fields(3)) {
    auto i = Index(p[1]);
    auto x = Int(p[2]), y = Int(p[3]);
    if (!i || !x || !y) return false;
    edit = Make(MacroEditOp::SetPosition, *i, 0, 0.0, *x, *y);
    return true;
  }
  if (op == "shift" && fields(2)) {
    auto i = Index(p[1]);
    auto v = Number(p[2]);
    if (!i || !v) return false;
    edit = Make(MacroEditOp::Shift, *i, 0, *v);
    return true;
  }
  if (op == "scale" && fields(3)) {
    auto a = Index(p[1]), b = Index(p[2]);
    auto v = Number(p[3]);
    if (!a || !b || !v) return false;
    edit = Make(MacroEditOp::Scale, *a, *b, *v);
    return true;
  }
  if (op == "trimGaps" && fields(1)) {
    auto v = Number(p[1]);
    if (!v) return false;
    edit = Make(MacroEditOp::TrimGaps, 0, 0, *v);
    return true;
  }
  return false;
}

}  // namespace

std::string GetMacroEvents(EngineState& s, MacroHistory& history, const std::string& cleanedArg) {
  const std::vector<std::string> p = SplitOn(cleanedArg, ',');
  std::size_t offset = 0, count = 200;
  if (p.size() == 2) {
    offset = Index(p[0]).value_or(0);
    count = std::min(Index(p[1]).value_or(count), kMacroPageMaxRows);
  }
  const MacroEditorView v = ReadMacroPage(s, history, offset, count);
  std::string out = "{";
  AppendTotals(out, v);
  out += ',';
  AppendJsonNumber(out, "offset", static_cast<std::int64_t>(v.offset));
  out += "\"rows\":[";
  out.reserve(out.size() + v.rows.size() * 32);
  for (std::size_t i = 0; i < v.rows.size(); ++i) {
    const UnifiedEvent& e = v.rows[i];
    if (i) out += ',';
    out += '[';
    AppendInt(out, static_cast<std::int64_t>(e.kind));
    out += ',';
    AppendSeconds(out, e.time);
    for (std::int64_t n : {std::int64_t{e.x}, std::int64_t{e.y}, std::int64_t{e.mouseFlags},
                           std::int64_t{e.vk}, std::int64_t{e.down}, std::int64_t{e.wheelDelta}}) {
      out += ',';
      AppendInt(out, n);
    }
    out += ']';
  }
  out += "]}";
  return out;
}

std::string EditMacro(EngineState& s, MacroHistory& history, const std::string& cleanedArg) {
  const std::vector<std::string> p = SplitOn(cleanedArg, ',');
  MacroHistoryStep step = MacroHistoryStep::Edit;
  MacroEdit edit;
  std::string error;
  if (p.size() == 1 && p[0] == "undo") {
    step = MacroHistoryStep::Undo;
  } else if (p.size() == 1 && p[0] == "redo") {
    step = MacroHistoryStep::Redo;
  } else if (p.empty() || !ParseEdit(p, edit)) {
    error = "That edit is not understood.";
  }
  MacroEditorView v;
  if (error.empty()) {
    error = EditCurrentMacro(s, history, step, edit, v);
  } else {
    v = ReadMacroPage(s, history, 0, 0);
  }
  std::string out = "{";
  AppendJsonFlag(out, "ok", error.empty());
  if (!error.empty()) {
    AppendJsonKey(out, "error");
    out += JsonQuote(error);
    out += ',';
  }
  AppendTotals(out, v);
  out += '}';
  return out;
}

std::shared_ptr<MacroHistory> SharedMacroHistory() {
  static const std::shared_ptr<MacroHistory> history = std::make_shared<MacroHistory>();
  return history;
}

}  // namespace pw

#include "engine/tool_settings_text.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/hotkey_slots.h"
#include "text/fields.h"
#include "text/number_text.h"

namespace pw {
namespace {

// One field of a settings text and the EngineState member it maps to.
struct Field {
  enum class Type { I32, U32, Bool, Float, Zero } type;
  std::atomic<std::int32_t> EngineState::*i32 = nullptr;
  std::atomic<std::uint32_t> EngineState::*u32 = nullptr;
  std::atomic<bool> EngineState::*flag = nullptr;
  std::atomic<float> EngineState::*real = nullptr;
};

constexpr Field I(std::atomic<std::int32_t> EngineState::*m) { return {Field::Type::I32, m}; }
constexpr Field U(std::atomic<std::uint32_t> EngineState::*m) {
  return {Field::Type::U32, nullptr, m};
}
constexpr Field B(std::atomic<bool> EngineState::*m) {
  return {Field::Type::Bool, nullptr, nullptr, m};
}
constexpr Field F(std::atomic<float> EngineState::*m) {
  return {Field::Type::Float, nullptr, nullptr, nullptr, m};
}
constexpr Field Zero() { return {Field::Type::Zero}; }
// A hotkey's field: the member its slot sets.
consteval Field Hotkey(std::uint32_t slot) { return U(HotkeySlotOf(slot).member); }

using S = EngineState;

// The auto-clicker block shared by both texts.
#define PW_AUTO_FIELDS                                                                            \
  I(&S::autoHours), I(&S::autoMinutes), I(&S::autoSeconds), I(&S::autoMillis), I(&S::autoButton), \
      I(&S::autoClickType), I(&S::autoRepeatMode), I(&S::autoRepeatTimes),                        \
      I(&S::autoLocationMode), I(&S::autoFixedX), I(&S::autoFixedY)
#define PW_KEYSPAM_FIELDS                                                                  \
  I(&S::keySpamHours), I(&S::keySpamMinutes), I(&S::keySpamSeconds), I(&S::keySpamMillis), \
      I(&S::keySpamRepeatMode), I(&S::keySpamRepeatTimes)

// Session fields 1-23 (field 22 is always 0), 24-31, then 33-36 around the list in 32.
const Field kSessionGroup1[] = {PW_AUTO_FIELDS,       B(&S::trackMoves),     B(&S::trackClicks),
                                B(&S::trackScroll),   B(&S::trackKeys),      B(&S::trackRelative),
                                F(&S::playSpeed),     B(&S::playLoop),       I(&S::playLoopDelayMs),
                                Hotkey(kReassignRec), Hotkey(kReassignPlay), Zero(),
                                Hotkey(kReassignAuto)};
const Field kSessionGroup2[] = {PW_KEYSPAM_FIELDS, Hotkey(kReassignKeySpamHotkey),
                                U(&S::keySpamTargetKey)};
const Field kSessionTail[] = {B(&S::holdAuto), B(&S::holdKeySpam), Hotkey(kReassignUnlock)};

// Profile fields 1-18; the list and chord follow.
const Field kProfileFields[] = {PW_AUTO_FIELDS, PW_KEYSPAM_FIELDS, U(&S::keySpamTargetKey)};

#undef PW_AUTO_FIELDS
#undef PW_KEYSPAM_FIELDS

void AppendField(std::string& out, const EngineState& s, const Field& f) {
  switch (f.type) {
    case Field::Type::I32: AppendInt(out, (s.*f.i32).load()); break;
    case Field::Type::U32: AppendInt(out, (s.*f.u32).load()); break;
    case Field::Type::Bool: out.push_back((s.*f.flag).load() ? '1' : '0'); break;
    case Field::Type::Float: AppendG6(out, static_cast<double>((s.*f.real).load())); break;
    case Field::Type::Zero: out.push_back('0'); break;
  }
}

template <std::size_t N>
void AppendFields(std::string& out, const EngineState& s, const Field (&fields)[N]) {
  for (const Field& f : fields) {
    AppendField(out, s, f);
    out.push_back(',');
  }
}

// Stores one field; false when it does not convert (booleans always do: only "1" is true).
bool StoreField(EngineState& s, const Field& f, std::string_view text) {
  switch (f.type) {
    case Field::Type::I32:
      if (auto v = ParseInt32(text)) {
        (s.*f.i32).store(*v);
        return true;
      }
      return false;
    case Field::Type::U32:
      if (auto v = ParseUInt32(text)) {
        (s.*f.u32).store(*v);
        return true;
      }
      return false;
    case Field::Type::Bool: (s.*f.flag).store(text == "1"); return true;
    case Field::Type::Float:
      if (auto v = ParseFloat(text)) {
        (s.*f.real).store(*v);
        return true;
      }
      return false;
    case Field::Type::Zero: return true;
  }
  return false;
}

// Stores fields[i] from parts[first + i] one by one; the first failure ends the group.
template <std::size_t N>
bool StoreGroup(EngineState& s, const Field (&fields)[N],
                const std::vector<std::string_view>& parts, std::size_t first) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!StoreField(s, fields[i], parts[first + i])) return false;
  }
  return true;
}

void SetSingleTarget(EngineState& s) {
  s.keySpamTargets[0] = s.keySpamTargetKey.load();
  s.keySpamTargetCount = 1;
  s.keySpamChord = false;
}

// One option of the options text: its name, its member, and the values it accepts.
struct Option {
  std::string_view name;
  std::atomic<std::int32_t> EngineState::*i32 = nullptr;
  std::atomic<std::int64_t> EngineState::*i64 = nullptr;
  std::atomic<std::uint32_t> EngineState::*u32 = nullptr;
  std::atomic<std::uint64_t> EngineState::*u64 = nullptr;
  std::atomic<bool> EngineState::*flag = nullptr;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::uint64_t def = 0;  // the default, which is not written
};

// The ranges keep every derived time (milliseconds times 10^6) far from overflowing.
constexpr std::int64_t kMaxMs = 100'000'000'000;
// A wall-clock start time: up to the year 9999.
constexpr std::int64_t kMaxWallMs = 253'402'300'799'000;
const Option kOptions[] = {
    {"playRepeat", &S::playRepeatTimes, nullptr, nullptr, nullptr, nullptr, 1, 1'000'000, 1},
    {HotkeySlotOf(kReassignPause).storedName, nullptr, nullptr, HotkeySlotOf(kReassignPause).member,
     nullptr, nullptr, 0, 255},
    {"autoJitterMs", &S::autoJitterMs, nullptr, nullptr, nullptr, nullptr, 0, 86'400'000},
    {"keySpamJitterMs", &S::keySpamJitterMs, nullptr, nullptr, nullptr, nullptr, 0, 86'400'000},
    {"autoOffsetRadius", &S::autoOffsetRadius, nullptr, nullptr, nullptr, nullptr, 0, 100'000},
    {"autoHoldMs", &S::autoHoldMs, nullptr, nullptr, nullptr, nullptr, 0, 60'000},
    {"autoStopAfterMs", nullptr, &S::autoStopAfterMs, nullptr, nullptr, nullptr, 0, kMaxMs},
    {"keySpamStopAfterMs", nullptr, &S::keySpamStopAfterMs, nullptr, nullptr, nullptr, 0, kMaxMs},
    {"timingSeed", nullptr, nullptr, nullptr, &S::timingSeed, nullptr, 0, 0},  // any 64-bit value
    {"autoSequenceOn", nullptr, nullptr, nullptr, nullptr, &S::autoSequenceOn, 0, 1},
    {"keySpamTextOn", nullptr, nullptr, nullptr, nullptr, &S::keySpamTextOn, 0, 1},
    {"autoStartDelayMs", nullptr, &S::autoStartDelayMs, nullptr, nullptr, nullptr, 0, kMaxMs},
    {"autoStartAtMs", nullptr, &S::autoStartAtMs, nullptr, nullptr, nullptr, 0, kMaxWallMs},
    {"keySpamStartDelayMs", nullptr, &S::keySpamStartDelayMs, nullptr, nullptr, nullptr, 0, kMaxMs},
    {"keySpamStartAtMs", nullptr, &S::keySpamStartAtMs, nullptr, nullptr, nullptr, 0, kMaxWallMs},
    {"playStartDelayMs", nullptr, &S::playStartDelayMs, nullptr, nullptr, nullptr, 0, kMaxMs},
    {"playStartAtMs", nullptr, &S::playStartAtMs, nullptr, nullptr, nullptr, 0, kMaxWallMs},
};

// The key spammer's text item. Its value is percent-encoded (every byte but letters and digits
// as %XX), so that commas, equals signs and line breaks in the text cannot split the line.
constexpr std::string_view kTextName = "keySpamText";

std::string EncodeTextValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> DecodeTextValue(std::string_view value) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int hi = hex(value[i + 1]), lo = hex(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
    i += 2;
  }
  return out;
}

namespace {

// The click sequence item: x:y:button per point, joined by "|".
constexpr std::string_view kSequenceName = "clickSequence";

std::string BuildSequenceValue(const EngineState& s) {
  std::string out;
  for (const SequencePoint& p : ClickSequence(s)) {
    if (!out.empty()) out.push_back('|');
    AppendInt(out, p.x);
    out.push_back(':');
    AppendInt(out, p.y);
    out.push_back(':');
    AppendInt(out, p.button);
  }
  return out;
}

// Points that do not read as three exact integers with a known button are dropped.
std::vector<SequencePoint> ParseSequenceValue(std::string_view text) {
  std::vector<SequencePoint> out;
  for (std::string_view item : SplitFields(text, '|')) {
    const std::vector<std::string_view> parts = SplitFields(item, ':');
    if (parts.size() != 3) continue;
    auto x = ParseExactInt32(parts[0]), y = ParseExactInt32(parts[1]),
         b = ParseExactInt32(parts[2]);
    if (!x || !y || !b || *b < 0 || *b > 2) continue;
    if (out.size() < static_cast<std::size_t>(kClickSequenceCap)) out.push_back({*x, *y, *b});
  }
  return out;
}

std::uint64_t OptionNow(const EngineState& s, const Option& o) {
  if (o.i32) return static_cast<std::uint64_t>(static_cast<std::int64_t>((s.*o.i32).load()));
  if (o.i64) return static_cast<std::uint64_t>((s.*o.i64).load());
  if (o.u32) return (s.*o.u32).load();
  if (o.flag) return (s.*o.flag).load() ? 1 : 0;
  return (s.*o.u64).load();
}

void AppendOption(std::string& out, const Option& o, std::uint64_t v) {
  out += o.name;
  out.push_back('=');
  if (o.u64) {
    out += std::to_string(v);
  } else {
    AppendInt(out, static_cast<std::int64_t>(v));
  }
}

// The value of an option's text, or nullopt when it does not convert or is out of range.
std::optional<std::uint64_t> OptionValue(const Option& o, std::string_view text) {
  if (o.u64) {
    // Digits only: a seed must come back exactly as it was written.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
      v = v * 10 + digit;
    }
    return v;
  }
  auto v = ParseInt64(text);
  if (!v || *v < o.min || *v > o.max) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

void StoreOption(EngineState& s, const Option& o, std::uint64_t v) {
  if (o.i32) (s.*o.i32).store(static_cast<std::int32_t>(v));
  if (o.i64) (s.*o.i64).store(static_cast<std::int64_t>(v));
  if (o.u32) (s.*o.u32).store(static_cast<std::uint32_t>(v));
  if (o.u64) (s.*o.u64).store(v);
  if (o.flag) (s.*o.flag).store(v == 1);
}

const Option* FindOption(std::string_view name) {
  for (const Option& o : kOptions) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

// Calls `each(option, value)` for every item; false as soon as one is unknown or bad, when
// `strict` (otherwise such items are passed over).
template <typename Each>
bool WalkOptions(std::string_view text, bool strict, Each each) {
  for (std::string_view item : SplitFields(text, ',')) {
    const std::size_t eq = item.find('=');
    const Option* o = eq == std::string_view::npos ? nullptr : FindOption(item.substr(0, eq));
    const auto v = o ? OptionValue(*o, item.substr(eq + 1)) : std::nullopt;
    if (!v) {
      if (strict) return false;
      continue;
    }
    each(*o, *v);
  }
  return true;
}

// The options each profile keeps; the pause hotkey and the timing seed belong to the session.
bool IsProfileOption(std::string_view name) {
  return name != HotkeySlotOf(kReassignPause).storedName && name != "timingSeed";
}

// Appends the items that differ from their defaults, each after a comma when `out` is not
// empty; only the profile's own with `profileOnly`.
void AppendOptions(std::string& out, const EngineState& s, bool profileOnly) {
  for (const Option& o : kOptions) {
    if (profileOnly && !IsProfileOption(o.name)) continue;
    const std::uint64_t v = OptionNow(s, o);
    if (v == o.def) continue;
    if (!out.empty()) out.push_back(',');
    AppendOption(out, o, v);
  }
  if (const std::string points = BuildSequenceValue(s); !points.empty()) {
    if (!out.empty()) out.push_back(',');
    out += kSequenceName;
    out.push_back('=');
    out += points;
  }
  if (const std::string typed = KeySpamText(s); !typed.empty()) {
    if (!out.empty()) out.push_back(',');
    out += kTextName;
    out.push_back('=');
    out += EncodeTextValue(typed);
  }
}

bool StartsWithItem(std::string_view item, std::string_view name) {
  return item.size() > name.size() && item.substr(0, name.size()) == name &&
         item[name.size()] == '=';
}

// Stores one name=value item when it is known and its value good; anything else is passed over.
void StoreOptionItem(EngineState& s, std::string_view item, bool profileOnly) {
  if (StartsWithItem(item, kSequenceName)) {
    SetClickSequence(s, ParseSequenceValue(item.substr(kSequenceName.size() + 1)));
    return;
  }
  if (StartsWithItem(item, kTextName)) {
    if (auto typed = DecodeTextValue(item.substr(kTextName.size() + 1))) SetKeySpamText(s, *typed);
    return;
  }
  const std::size_t eq = item.find('=');
  if (eq == std::string_view::npos) return;
  const Option* o = FindOption(item.substr(0, eq));
  if (!o || (profileOnly && !IsProfileOption(o->name))) return;
  if (const auto v = OptionValue(*o, item.substr(eq + 1))) StoreOption(s, *o, *v);
}

}  // namespace

std::string BuildSessionOptions(const EngineState& s) {
  std::string out;
  out.reserve(200);
  AppendOptions(out, s, false);
  return out;
}

void ApplySessionOptions(EngineState& s, std::string_view text) {
  for (std::string_view item : SplitFields(text, ',')) StoreOptionItem(s, item, false);
}

std::string BuildProfileOptions(const EngineState& s) {
  std::string out;
  AppendOptions(out, s, true);
  return out;
}

void ResetProfileOptions(EngineState& s) {
  for (const Option& o : kOptions) {
    if (IsProfileOption(o.name)) StoreOption(s, o, o.def);
  }
  SetClickSequence(s, {});
  SetKeySpamText(s, "");
}

bool ApplySessionOptionsStrict(EngineState& s, std::string_view text) {
  if (!WalkOptions(text, true, [](const Option&, std::uint64_t) {})) return false;
  WalkOptions(text, true, [&s](const Option& o, std::uint64_t v) { StoreOption(s, o, v); });
  return true;
}

std::string BuildKeySpamList(const EngineState& s) {
  std::string out;
  const std::int32_t count = std::clamp<std::int32_t>(s.keySpamTargetCount.load(), 0, kKeySpamCap);
  for (std::int32_t i = 0; i < count; ++i) {
    if (i) out.push_back('|');
    AppendInt(out, s.keySpamTargets[static_cast<std::size_t>(i)].load());
  }
  return out;
}

void ApplyKeySpamList(EngineState& s, std::string_view list) {
  std::int32_t taken = 0;
  for (std::string_view item : SplitFields(list, '|')) {
    if (taken >= kKeySpamCap) break;
    if (auto code = ParseUInt32(item)) s.keySpamTargets[static_cast<std::size_t>(taken++)] = *code;
  }
  s.keySpamTargetCount = taken;
}

std::string BuildSessionSettings(const EngineState& s) {
  std::string out;
  out.reserve(128);
  AppendFields(out, s, kSessionGroup1);
  AppendFields(out, s, kSessionGroup2);
  out += BuildKeySpamList(s);
  out.push_back(',');
  out.push_back(s.keySpamChord.load() ? '1' : '0');
  for (const Field& f : kSessionTail) {
    out.push_back(',');
    AppendField(out, s, f);
  }
  return out;
}

void ApplySessionSettings(EngineState& s, std::string_view text) {
  const std::vector<std::string_view> parts = SplitFields(text, ',');
  const std::size_t n = parts.size();
  if (n < 23) return;
  StoreGroup(s, kSessionGroup1, parts, 0);
  if (n >= 31) StoreGroup(s, kSessionGroup2, parts, 23);
  if (n < 33) {
    SetSingleTarget(s);
  } else {
    ApplyKeySpamList(s, parts[31]);
    s.keySpamChord = parts[32] == "1";
  }
  if (n >= 35) {
    StoreField(s, kSessionTail[0], parts[33]);
    StoreField(s, kSessionTail[1], parts[34]);
  }
  if (n >= 36) StoreField(s, kSessionTail[2], parts[35]);
  RepairHotkeys(s);
}

std::string BuildProfileSettings(const EngineState& s) {
  std::string out;
  out.reserve(96);
  AppendFields(out, s, kProfileFields);
  out += BuildKeySpamList(s);
  out.push_back(',');
  out.push_back(s.keySpamChord.load() ? '1' : '0');
  // The profile's own options follow as name=value fields 21 on; a reader that knows only the
  // 20 fields reads those and ignores the rest. At their defaults nothing follows.
  if (const std::string options = BuildProfileOptions(s); !options.empty()) {
    out.push_back(',');
    out += options;
  }
  return out;
}

void ApplyProfileSettings(EngineState& s, std::string_view text) {
  const std::vector<std::string_view> parts = SplitFields(text, ',');
  if (parts.size() < 18) return;
  StoreGroup(s, kProfileFields, parts, 0);
  if (parts.size() >= 20) {
    ApplyKeySpamList(s, parts[18]);
    s.keySpamChord = parts[19] == "1";
  } else {
    SetSingleTarget(s);
  }
  // An option the text does not name is at its default in this profile.
  ResetProfileOptions(s);
  for (std::size_t i = 20; i < parts.size(); ++i) StoreOptionItem(s, parts[i], true);
}

bool ProfileSettingsHaveOptions(std::string_view text) {
  return SplitFields(text, ',').size() > kProfileSettingsFields;
}

void SaveToolSettingsToProfile(EngineState& s) {
  std::string text = BuildProfileSettings(s);
  MutexLock lock(s.profilesMutex);
  const std::int32_t current = s.currentProfile.load();
  if (current >= 0 && static_cast<std::size_t>(current) < s.profiles.size()) {
    s.profiles[static_cast<std::size_t>(current)].settings = std::move(text);
  }
}

}  // namespace pw

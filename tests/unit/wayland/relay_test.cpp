// Grab-and-relay on fake kernel devices: what reaches the compositor (the mirror), what the
// hooks see, and that nothing stays held or grabbed on any way out.
#include "platform/wayland/kernel_relay.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fake_evdev.h"

namespace pw::platform::wayland {
namespace {

using fake::DeviceState;
using fake::FakeDevice;
using fake::FakeMirrorFactory;

constexpr std::uint32_t kVkF6 = 117, kVkA = 'A';

// Logs every hook call as text and swallows the keys and buttons it is told to.
struct LoggingSink final : CaptureSink {
  bool OnKey(const KeyHookEvent& e) override {
    log.push_back("key " + std::to_string(e.vk) + (e.press ? " down" : " up"));
    return e.press && swallowKeys.count(e.vk);
  }
  bool OnMouse(const MouseHookEvent& e, WindowQuery& windows) override {
    const char* names[] = {"move", "button down", "button up", "wheel", "hwheel"};
    std::string line = names[static_cast<int>(e.action)];
    if (e.button) line += " " + std::to_string(e.button);
    if (e.wheelDelta) line += " " + std::to_string(e.wheelDelta);
    line += " at " + std::to_string(e.point.x) + "," + std::to_string(e.point.y);
    if (windows.IsOwnWindowAt(e.point)) line += " own";
    log.push_back(line);
    return e.action == MouseAction::ButtonDown && swallowButtons.count(e.button);
  }
  void OnRawMotion(const RawMotionEvent& e) override {
    log.push_back("raw " + std::to_string(e.dx) + "," + std::to_string(e.dy));
  }
  void OnSessionLocked() override {}
  void OnSessionUnlocked() override {}
  GrabSet WantedGrabs() override { return {}; }

  std::set<std::uint32_t> swallowKeys{kVkF6};
  std::set<std::uint32_t> swallowButtons;
  std::vector<std::string> log;
};

using Frames = std::vector<std::vector<EvdevEvent>>;

EvdevEvent Key(std::uint16_t code, std::int32_t value) { return {EV_KEY, code, value}; }
EvdevEvent Rel(std::uint16_t code, std::int32_t value) { return {EV_REL, code, value}; }
constexpr EvdevEvent kSyn{EV_SYN, SYN_REPORT, 0};
constexpr EvdevEvent kScan{EV_MSC, MSC_SCAN, 0x70004};

struct Relay : testing::Test {
  Relay() { pointer.SetBounds({1000, 800}); }

  // Attaches a device with the given description and returns its state.
  std::shared_ptr<DeviceState> Plug(DeviceDescription d, std::set<std::uint16_t> held = {}) {
    auto state = std::make_shared<DeviceState>();
    state->held = std::move(held);
    id = relay.Attach(std::make_unique<FakeDevice>(std::move(d), state));
    return state;
  }
  void Feed(DeviceState& state, std::vector<EvdevEvent> events) {
    state.reads.push_back(std::move(events));
    relay.Service(id);
  }
  Frames Mirrored() const {
    return mirrors.created.empty() ? Frames{} : mirrors.created[0]->frames;
  }

  FakeMirrorFactory mirrors;
  LoggingSink sink;
  PointerPosition pointer;
  KernelRelay relay{mirrors, sink, pointer};
  int id = -1;
};

DeviceDescription WithSysname(DeviceDescription d, const char* sysname) {
  d.sysname = sysname;
  return d;
}

struct FrameCase {
  const char* what;
  bool mouse;
  std::set<std::uint32_t> swallowButtons;
  std::vector<std::vector<EvdevEvent>> reads;
  Frames mirrored;
  std::vector<std::string> hooks;
};

TEST_F(Relay, PassesOnWhatTheHooksDoNotSwallow) {
  const FrameCase cases[] = {
      {"an ordinary key reaches the compositor unchanged, scan codes aside",
       false,
       {},
       {{kScan, Key(KEY_A, 1), kSyn}, {kScan, Key(KEY_A, 0), kSyn}},
       {{Key(KEY_A, 1), kSyn}, {Key(KEY_A, 0), kSyn}},
       {"key 65 down", "key 65 up"}},
      {"a hotkey is swallowed with its auto-repeats and its release",
       false,
       {},
       {{kScan, Key(KEY_F6, 1), kSyn},
        {Key(KEY_F6, 2), kSyn},
        {Key(KEY_F6, 2), kSyn},
        {Key(KEY_F6, 0), kSyn}},
       {},
       {"key 117 down", "key 117 down", "key 117 down", "key 117 up"}},
      {"auto-repeats of a relayed key are relayed",
       false,
       {},
       {{Key(KEY_B, 1), kSyn}, {Key(KEY_B, 2), kSyn}, {Key(KEY_B, 0), kSyn}},
       {{Key(KEY_B, 1), kSyn}, {Key(KEY_B, 2), kSyn}, {Key(KEY_B, 0), kSyn}},
       {"key 66 down", "key 66 down", "key 66 up"}},
      {"a hotkey between ordinary keys leaves them alone",
       false,
       {},
       {{Key(KEY_A, 1), Key(KEY_F6, 1), kSyn}, {Key(KEY_F6, 0), Key(KEY_A, 0), kSyn}},
       {{Key(KEY_A, 1), kSyn}, {Key(KEY_A, 0), kSyn}},
       {"key 65 down", "key 117 down", "key 117 up", "key 65 up"}},
      {"a frame arriving in two reads is handled once it is whole",
       false,
       {},
       {{Key(KEY_C, 1)}, {kSyn}},
       {{Key(KEY_C, 1), kSyn}},
       {"key 67 down"}},
      {"keys without a virtual key pass without the hooks",
       false,
       {},
       {{Key(KEY_POWER, 1), kSyn}},
       {{Key(KEY_POWER, 1), kSyn}},
       {}},
      {"motion moves the followed pointer before a button of the same frame",
       true,
       {},
       {{Rel(REL_X, 5), Rel(REL_Y, -3), Key(BTN_LEFT, 1), kSyn}, {Key(BTN_LEFT, 0), kSyn}},
       {{Rel(REL_X, 5), Rel(REL_Y, -3), Key(BTN_LEFT, 1), kSyn}, {Key(BTN_LEFT, 0), kSyn}},
       {"raw 5,-3", "move at 105,97", "button down 1 at 105,97", "button up 1 at 105,97"}},
      {"a swallowed button keeps the motion beside it",
       true,
       {1},
       {{Rel(REL_X, 1), Key(BTN_LEFT, 1), kSyn}, {Key(BTN_LEFT, 0), kSyn}},
       {{Rel(REL_X, 1), kSyn}},
       {"raw 1,0", "move at 101,100", "button down 1 at 101,100", "button up 1 at 101,100"}},
      {"wheel notches reach the hooks in 120ths and the compositor unchanged",
       true,
       {},
       {{Rel(REL_WHEEL, -1), kSyn}, {Rel(REL_HWHEEL, 2), kSyn}},
       {{Rel(REL_WHEEL, -1), kSyn}, {Rel(REL_HWHEEL, 2), kSyn}},
       {"wheel -120 at 100,100", "hwheel 240 at 100,100"}},
      {"side buttons are the hooks' buttons 5 and 6",
       true,
       {},
       {{Key(BTN_SIDE, 1), Key(BTN_EXTRA, 1), kSyn}},
       {{Key(BTN_SIDE, 1), Key(BTN_EXTRA, 1), kSyn}},
       {"button down 5 at 100,100", "button down 6 at 100,100"}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMirrorFactory caseMirrors;
    LoggingSink caseSink;
    caseSink.swallowButtons = c.swallowButtons;
    PointerPosition casePointer;
    casePointer.SetBounds({1000, 800});
    casePointer.MoveTo({100, 100});
    KernelRelay caseRelay(caseMirrors, caseSink, casePointer);
    auto state = std::make_shared<DeviceState>();
    const int caseId = caseRelay.Attach(
        std::make_unique<FakeDevice>(c.mouse ? fake::Mouse() : fake::Keyboard(), state));
    ASSERT_TRUE(caseRelay.Grabbed(caseId));
    for (const auto& read : c.reads) {
      state->reads.push_back(read);
      caseRelay.Service(caseId);
    }
    ASSERT_EQ(caseMirrors.created.size(), 1u);
    EXPECT_EQ(caseMirrors.created[0]->frames, c.mirrored);
    EXPECT_EQ(caseSink.log, c.hooks);
  }
}

TEST_F(Relay, TheFateOfAKeyIsDecidedAtItsPress) {
  auto state = Plug(fake::Keyboard());
  Feed(*state, {Key(KEY_A, 1), kSyn});
  Feed(*state, {Key(KEY_F6, 1), kSyn});
  // The hotkeys change while both are down (a reassignment, the lock).
  sink.swallowKeys = {kVkA};
  Feed(*state, {Key(KEY_A, 0), kSyn});
  Feed(*state, {Key(KEY_F6, 0), kSyn});
  EXPECT_EQ(Mirrored(), (Frames{{Key(KEY_A, 1), kSyn}, {Key(KEY_A, 0), kSyn}}));
  EXPECT_EQ(relay.Figures().swallowed, 2u);
  EXPECT_EQ(relay.Figures().relayed, 2u);
  EXPECT_EQ(relay.Figures().seen, 4u);
}

TEST_F(Relay, MirrorCopiesTheDeviceUnderAnOwnName) {
  DeviceDescription d = fake::Mouse("Logitech USB Optical Mouse");
  d.vendor = 0x046d;
  d.abs = {AbsAxis{0, 0, 4095, 0, 0, 0}};
  Plug(d);
  ASSERT_EQ(mirrors.created.size(), 1u);
  const DeviceDescription& m = mirrors.created[0]->description;
  EXPECT_EQ(m.name, "Pulsewright relay: Logitech USB Optical Mouse");
  EXPECT_TRUE(IsOwnDevice(m));
  EXPECT_EQ(m.vendor, 0x046d);
  EXPECT_EQ(m.keys, d.keys);
  EXPECT_EQ(m.rels, d.rels);
  EXPECT_EQ(m.abs.size(), 1u);
}

TEST_F(Relay, LeavesAloneWhatItShouldNotTake) {
  DeviceDescription power;
  power.name = "Power Button";
  power.keys = {KEY_POWER};
  struct Case {
    const char* what;
    DeviceDescription d;
    bool mirrorFails;
  } cases[] = {
      {"our own injecting keyboard", fake::Keyboard("Pulsewright keyboard"), false},
      {"a mirror of ours", fake::Mouse("Pulsewright relay: USB mouse"), false},
      {"a device with neither keys nor a left button", power, false},
      {"a keyboard whose mirror cannot be made", fake::Keyboard(), true},
      {"a device this process made, whatever its name", WithSysname(fake::Mouse(), "input901"),
       false},
  };
  RememberOwnDevice("input901");
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMirrorFactory caseMirrors;
    caseMirrors.fail = c.mirrorFails;
    KernelRelay caseRelay(caseMirrors, sink, pointer);
    auto state = std::make_shared<DeviceState>();
    EXPECT_EQ(caseRelay.Attach(std::make_unique<FakeDevice>(c.d, state)), -1);
    EXPECT_FALSE(state->grabbed);
    EXPECT_TRUE(state->closed);
  }
  ForgetOwnDevice("input901");
}

// Anyone can name a device like ours: one whose kernel name this process did not make is the
// user's (or another program's) and is taken like any other, and so is one of ours once gone.
TEST_F(Relay, ADeviceNamedLikeOursIsTakenUnlessThisProcessMadeIt) {
  auto state = Plug(WithSysname(fake::Keyboard("Pulsewright keyboard"), "input902"));
  EXPECT_GE(id, 0);
  EXPECT_TRUE(relay.Grabbed(id));
  EXPECT_TRUE(state->grabbed);
  RememberOwnDevice("input903");
  ForgetOwnDevice("input903");
  EXPECT_FALSE(IsOwnDevice(WithSysname(fake::Mouse("Pulsewright mouse"), "input903")));
}

TEST_F(Relay, KeyHeldWhenTheGrabWouldStartDelaysIt) {
  // Enter still down from starting the program: the compositor saw its press and must see
  // its release.
  auto state = Plug(fake::Keyboard(), {KEY_ENTER});
  EXPECT_FALSE(relay.Grabbed(id));
  EXPECT_FALSE(state->grabbed);
  state->held.clear();
  Feed(*state, {Key(KEY_ENTER, 0), kSyn});
  EXPECT_TRUE(relay.Grabbed(id));
  EXPECT_TRUE(state->grabbed);
  // The release before the grab was the compositor's: neither the hooks nor the mirror had it.
  EXPECT_TRUE(sink.log.empty());
  EXPECT_TRUE(Mirrored().empty());
  Feed(*state, {Key(KEY_F6, 1), kSyn});
  EXPECT_EQ(sink.log, std::vector<std::string>{"key 117 down"});
}

TEST_F(Relay, KeyGoingDownDuringTheGrabLetsTheDeviceGoAgain) {
  auto state = std::make_shared<DeviceState>();
  state->heldAfterGrab = {KEY_LEFTSHIFT};
  id = relay.Attach(std::make_unique<FakeDevice>(fake::Keyboard(), state));
  EXPECT_FALSE(relay.Grabbed(id));
  EXPECT_FALSE(state->grabbed);
  state->held.clear();
  Feed(*state, {Key(KEY_LEFTSHIFT, 0), kSyn});
  EXPECT_TRUE(relay.Grabbed(id));
}

TEST_F(Relay, GrabHeldByAnotherProgramIsRetriedAndNothingIsRelayedMeanwhile) {
  auto state = std::make_shared<DeviceState>();
  state->refuseGrab = true;
  id = relay.Attach(std::make_unique<FakeDevice>(fake::Keyboard(), state));
  ASSERT_NE(id, -1);
  Feed(*state, {Key(KEY_A, 1), kSyn});
  EXPECT_FALSE(relay.Grabbed(id));
  EXPECT_TRUE(Mirrored().empty());
  state->refuseGrab = false;
  Feed(*state, {Key(KEY_A, 0), kSyn});
  EXPECT_TRUE(relay.Grabbed(id));
}

TEST_F(Relay, UnpluggedDeviceReleasesWhatItHeld) {
  auto state = Plug(fake::Keyboard());
  Feed(*state, {Key(KEY_A, 1), kSyn});
  Feed(*state, {Key(KEY_F6, 1), kSyn});
  sink.log.clear();
  state->gone = true;
  relay.Service(id);
  EXPECT_FALSE(relay.Attached(id));
  // The compositor had A from the mirror and gets its release; F6 it never had.
  EXPECT_EQ(Mirrored().back(), (std::vector<EvdevEvent>{Key(KEY_A, 0), kSyn}));
  EXPECT_TRUE(mirrors.created[0]->destroyed);
  EXPECT_TRUE(state->closed);
  // The hooks hear both releases, so their tables do not keep keys pressed forever.
  EXPECT_EQ(sink.log, (std::vector<std::string>{"key 65 up", "key 117 up"}));
}

TEST_F(Relay, ShutdownReleasesHeldKeysAndEndsEveryGrab) {
  auto keyboard = Plug(fake::Keyboard());
  const int keyboardId = id;
  Feed(*keyboard, {Key(KEY_LEFTSHIFT, 1), kSyn});
  auto mouse = Plug(fake::Mouse());
  Feed(*mouse, {Key(BTN_RIGHT, 1), kSyn});
  sink.log.clear();
  relay.Shutdown();
  EXPECT_FALSE(relay.Attached(keyboardId));
  EXPECT_FALSE(keyboard->grabbed);
  EXPECT_FALSE(mouse->grabbed);
  ASSERT_EQ(mirrors.created.size(), 2u);
  EXPECT_EQ(mirrors.created[0]->frames.back(),
            (std::vector<EvdevEvent>{Key(KEY_LEFTSHIFT, 0), kSyn}));
  EXPECT_EQ(mirrors.created[1]->frames.back(), (std::vector<EvdevEvent>{Key(BTN_RIGHT, 0), kSyn}));
  EXPECT_TRUE(mirrors.created[0]->destroyed);
  EXPECT_TRUE(mirrors.created[1]->destroyed);
  EXPECT_TRUE(sink.log.empty());
  relay.Shutdown();  // again: nothing left to do
}

TEST_F(Relay, LostEventsAreMadeGoodFromTheKeysStillHeld) {
  auto state = Plug(fake::Keyboard());
  Feed(*state, {Key(KEY_A, 1), kSyn});
  Feed(*state, {Key(KEY_S, 1), kSyn});
  // The kernel's buffer overran: A's release was lost, S is still down.
  state->held = {KEY_S};
  Feed(*state, {{EV_SYN, SYN_DROPPED, 0}, Key(KEY_D, 1), kSyn});
  EXPECT_EQ(Mirrored().back(), (std::vector<EvdevEvent>{Key(KEY_A, 0), kSyn}));
  Feed(*state, {Key(KEY_S, 0), kSyn});
  EXPECT_EQ(Mirrored().back(), (std::vector<EvdevEvent>{Key(KEY_S, 0), kSyn}));
}

TEST_F(Relay, FollowedPointerStaysOnTheScreen) {
  pointer.MoveTo({990, 10});
  auto state = Plug(fake::Mouse());
  Feed(*state, {Rel(REL_X, 50), Rel(REL_Y, -50), kSyn});
  EXPECT_EQ(pointer.Get(), (Point{999, 0}));
}

}  // namespace
}  // namespace pw::platform::wayland

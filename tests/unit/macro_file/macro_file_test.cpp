#include "persistence/macro_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "xvfb.h"

namespace pw {
namespace {

using test::TempDir;
using test::WriteFile;

const std::string kFixtures = std::string(PW_SOURCE_DIR) + "/tests/fixtures/macros/";

UnifiedEvent Ev(std::uint32_t kind, double time, std::int32_t x, std::int32_t y,
                std::uint32_t flags, std::uint32_t vk, std::uint8_t down, std::int32_t wheel) {
  UnifiedEvent e;
  e.kind = static_cast<EventKind>(kind);
  e.time = time;
  e.x = x;
  e.y = y;
  e.mouseFlags = flags;
  e.vk = vk;
  e.down = down;
  e.wheelDelta = wheel;
  return e;
}

class MacroFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_.path() + "/" + name;
    WriteFile(path, content);
    return path;
  }
  TempDir dir_;
};

TEST(ParseEventLine, FieldConversion) {
  struct Case {
    const char* line;
    bool ok;
    UnifiedEvent want;
  } cases[] = {
      {"3,1.5,0,0,0,65,1,0", true, Ev(3, 1.5, 0, 0, 0, 65, 1, 0)},
      {"0,12.3457,-5,1080,0,0,0,0", true, Ev(0, 12.3457, -5, 1080, 0, 0, 0, 0)},
      {" 3, +2.5e1,\t7, -8,+9, 65 ,5,-120", true, Ev(3, 25, 7, -8, 9, 65, 1, -120)},
      // Trailing text in a field is ignored, and fields past the eighth are too.
      {"3,1.5s,10px,0,0,65,1,0", true, Ev(3, 1.5, 10, 0, 0, 65, 1, 0)},
      {"3,1,0,0,0,65,1,0,extra,fields", true, Ev(3, 1, 0, 0, 0, 65, 1, 0)},
      {"3,1,0,0,-1,65,1,0", true, Ev(3, 1, 0, 0, 0xFFFFFFFFu, 65, 1, 0)},
      {"3,1,-2147483648,2147483647,4294967295,65,1,0", true,
       Ev(3, 1, INT32_MIN, INT32_MAX, 0xFFFFFFFFu, 65, 1, 0)},
      // Plain digits up to nine of them, and the ten-digit ones beside them.
      {"3,1,999999999,-999999999,999999999,65,2,-1", true,
       Ev(3, 1, 999999999, -999999999, 999999999, 65, 1, -1)},
      {"3,1,1234567890,-1234567890,1234567890,65,1,0", true,
       Ev(3, 1, 1234567890, -1234567890, 1234567890u, 65, 1, 0)},
      {"-1,1.2.3,0,0,0,-65,0,0", true, Ev(0xFFFFFFFFu, 1.2, 0, 0, 0, 0xFFFFFFBFu, 0, 0)},
      // Times of fifteen digits and of more read to the same nearest double.
      {"3,0.123456789012345,0,0,0,65,1,0", true, Ev(3, 0.123456789012345, 0, 0, 0, 65, 1, 0)},
      {"3,1234567890.123456789,0,0,0,65,1,0", true, Ev(3, 1234567890.123456789, 0, 0, 0, 65, 1, 0)},
      {"3,5.,0,0,0,65,1,0", true, Ev(3, 5, 0, 0, 0, 65, 1, 0)},
      {"3,-0.5,0,0,0,65,1,0", true, Ev(3, -0.5, 0, 0, 0, 65, 1, 0)},
      {"3,.5,0,0,0,65,1,0", true, Ev(3, 0.5, 0, 0, 0, 65, 1, 0)},
      {"3,1,0,0,0,65,1", false, {}},
      {"3,1,0,0,0,65,1,", false, {}},
      {"", false, {}},
      {"3,abc,0,0,0,65,1,0", false, {}},
      {"3,,0,0,0,65,1,0", false, {}},
      {"x,1,0,0,0,65,1,0", false, {}},
      {"3,1,0,0,0,65,one,0", false, {}},
      {"3,+-1,0,0,0,65,1,0", false, {}},
      {"3,1,2147483648,0,0,65,1,0", false, {}},
      {"3,1,0,0,4294967296,65,1,0", false, {}},
      {"3,1,0,0,0,99999999999999999999999,1,0", false, {}},
      {"3,1e400,0,0,0,65,1,0", false, {}},
      // A time that is not a finite number would stall playback and break the report order.
      {"3,nan,0,0,0,65,1,0", false, {}},
      {"3,-nan,0,0,0,65,1,0", false, {}},
      {"3,inf,0,0,0,65,1,0", false, {}},
      {"3,-Infinity,0,0,0,65,1,0", false, {}},
  };
  for (const Case& c : cases) {
    UnifiedEvent got;
    EXPECT_EQ(ParseEventLine(c.line, got), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.line;
    }
  }
}

TEST(MacroSettingsToProfileSettings, GroupsTakenOnlyWhenWhole) {
  const std::string live = "0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,70,70|71,1";
  const std::string full =
      "0,0,1,250,1,1,0,25,1,640,480,1,1,1,1,0,1.5,1,750,119,118,0,117,0,0,2,0,0,7,120,65,"
      "65|66|67,1,0,1,121";
  auto first = [&](int n) {
    std::string out;
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
      const std::size_t comma = full.find(',', at);
      out += full.substr(at, comma - at);
      if (i + 1 < n) out += ',';
      at = comma + 1;
    }
    return out;
  };
  auto replaceField = [&](std::string text, int field, const std::string& value) {
    std::size_t at = 0;
    for (int i = 1; i < field; ++i) at = text.find(',', at) + 1;
    const std::size_t end = text.find(',', at);
    return text.replace(at, end - at, value);
  };
  struct Case {
    const char* what;
    std::string session;
    std::string want;
  } cases[] = {
      {"all 36 fields", full, "0,0,1,250,1,1,0,25,1,640,480,0,0,2,0,0,7,65,65|66|67,1"},
      {"23 fields: list is the live single key, chord off", first(23),
       "0,0,1,250,1,1,0,25,1,640,480,0,0,0,5,1,10,70,70,0"},
      {"31 fields: list is the file's single key", first(31),
       "0,0,1,250,1,1,0,25,1,640,480,0,0,2,0,0,7,65,65,0"},
      {"32 fields", first(32), "0,0,1,250,1,1,0,25,1,640,480,0,0,2,0,0,7,65,65,0"},
      {"33 fields", first(33), "0,0,1,250,1,1,0,25,1,640,480,0,0,2,0,0,7,65,65|66|67,1"},
      {"22 fields change nothing", first(22), live},
      {"empty text changes nothing", "", live},
      {"field 5 is 2x", replaceField(full, 5, "2x"),
       "0,0,0,5,0,0,1,10,0,0,0,0,0,2,0,0,7,65,65|66|67,1"},
      {"field 1 out of range", replaceField(full, 1, "99999999999"),
       "0,0,0,5,0,0,1,10,0,0,0,0,0,2,0,0,7,65,65|66|67,1"},
      {"field 31 not a number", replaceField(full, 31, "A"),
       "0,0,1,250,1,1,0,25,1,640,480,0,0,0,5,1,10,70,65|66|67,1"},
      {"field 31 bad with 31 fields: list follows the live key", replaceField(first(31), 31, ""),
       "0,0,1,250,1,1,0,25,1,640,480,0,0,0,5,1,10,70,70,0"},
      {"chord is exactly 1", replaceField(full, 33, "true"),
       "0,0,1,250,1,1,0,25,1,640,480,0,0,2,0,0,7,65,65|66|67,0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MacroSettingsToProfileSettings(c.session, live), c.want) << c.what;
  }
}

// The parser takes text: a macro's text read as text and the same bytes read from a file give
// one result, whatever the line ends, marks, settings line or refusal.
TEST_F(MacroFileTest, TextAndFileReadAlike) {
  const std::string live = "0,0,0,5,0,0,1,10,0,0,0,0,0,2,0,0,7,65,65|66|67,1";
  const std::string tooLong = "n\n" + std::string(kMacroMaxLineBytes + 1, '7') + "\n";
  const std::string contents[] = {
      "Greeting\n3,0.5,0,0,0,72,1,0\n3,0.6,0,0,0,72,0,0\n",
      "\xEF\xBB\xBFGreeting\r\n3,0.5,0,0,0,72,1,0\r\n3,0.6,0,0,0,72,0,0",
      "named\nSETTINGS:0,0,1,250,1,1,0,25,1,640,480\n\n3,1,0,0,0,65,1,0\nnot an event\n",
      "",
      "\n3,1,0,0,0,65,1,0\n",
      tooLong,
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(0, 40));
    Profile fromText, fromFile;
    const std::string textError = ReadMacroText(content, fromText, live);
    EXPECT_EQ(ReadMacroFile(Write("same.txt", content), fromFile, live), textError);
    EXPECT_EQ(fromText.name, fromFile.name);
    EXPECT_EQ(fromText.settings, fromFile.settings);
    EXPECT_EQ(fromText.events, fromFile.events);
  }
  Profile p;
  EXPECT_EQ(ReadMacroText(tooLong, p, live), kMacroOpenError);
}

TEST_F(MacroFileTest, MissingNameIsRejected) {
  for (const char* content : {"", "\n", "\r\n", "\n3,1,0,0,0,65,1,0\n", "\r\nname\n"}) {
    Profile p;
    p.name = "stale";
    EXPECT_EQ(ReadMacroFile(Write("m.txt", content), p), kMacroNameError) << content;
    EXPECT_TRUE(p.name.empty());
    EXPECT_TRUE(p.events.empty());
  }
}

TEST_F(MacroFileTest, BadEventLinesAreSkipped) {
  Profile p;
  const std::string path =
      Write("m.txt",
            "My macro\n3,0.5,0,0,0,65,1,0\n3,0.7a,0,0,0,65,0,0\n3,x,0,0,0,66,1,0\n"
            "2,1.25,100,-200,2,0,0,0\n");
  EXPECT_EQ(ReadMacroFile(path, p), "");
  EXPECT_EQ(p.name, "My macro");
  EXPECT_EQ(p.settings, "");
  ASSERT_EQ(p.events.size(), 3u);  // "0.7a" converts as 0.7; "x" does not
  EXPECT_EQ(p.events[0], Ev(3, 0.5, 0, 0, 0, 65, 1, 0));
  EXPECT_EQ(p.events[2], Ev(2, 1.25, 100, -200, 2, 0, 0, 0));
}

TEST_F(MacroFileTest, NonFiniteTimesAreSkipped) {
  Profile p;
  const std::string path = Write("m.txt",
                                 "m\n3,nan,0,0,0,65,1,0\n3,1,0,0,0,65,1,0\n3,inf,0,0,0,65,0,0\n"
                                 "3,-inf,0,0,0,65,0,0\n3,NAN(1),0,0,0,65,0,0\n");
  EXPECT_EQ(ReadMacroFile(path, p), "");
  ASSERT_EQ(p.events.size(), 1u);
  EXPECT_EQ(p.events[0].time, 1.0);
}

TEST_F(MacroFileTest, NameOnlyAndNoValidLinesSucceed) {
  for (const char* content : {"only a name", "only a name\n", "n\ngarbage\n,,,\n"}) {
    Profile p;
    EXPECT_EQ(ReadMacroFile(Write("m.txt", content), p), "") << content;
    EXPECT_TRUE(p.events.empty());
  }
}

TEST_F(MacroFileTest, CrLfReadsLikeLf) {
  const std::string lf = test::ReadFile(kFixtures + "run_notepad.txt");
  ASSERT_FALSE(lf.empty());
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::string live = "0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0";
  Profile a, b;
  EXPECT_EQ(ReadMacroFile(Write("lf.txt", lf), a, live), "");
  EXPECT_EQ(ReadMacroFile(Write("crlf.txt", crlf), b, live), "");
  EXPECT_EQ(a.name, "Open Notepad");
  EXPECT_EQ(a.settings, "0,0,1,250,1,1,0,25,1,640,480,0,0,2,0,0,7,65,65|66|67,1");
  EXPECT_EQ(a.events.size(), 18u);
  EXPECT_EQ(b.name, a.name);
  EXPECT_EQ(b.settings, a.settings);
  EXPECT_EQ(b.events, a.events);
}

TEST_F(MacroFileTest, SettingsLine) {
  static constexpr char kDefaultProfileSettings[] = "0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0";
  struct Case {
    const char* content;
    const char* settings;
    std::size_t events;
  } cases[] = {
      // A settings line with unusable groups converts to the live tools' settings (here the
      // defaults of a fresh engine state).
      {"n\nSETTINGS:1,2,3\n3,1,0,0,0,65,1,0\n", kDefaultProfileSettings, 1},
      {"n\nSETTINGS:\n", kDefaultProfileSettings, 0},
      // Only the second line can be the settings line.
      {"n\n3,1,0,0,0,65,1,0\nSETTINGS:1,2,3\n", "", 1},
      {"n\n\nSETTINGS:1,2,3\n", "", 0},
      {"n\nsettings:1,2,3\n", "", 0},
      {"n\r\nSETTINGS:1,2\r\n", kDefaultProfileSettings, 0},
  };
  for (const Case& c : cases) {
    Profile p;
    EXPECT_EQ(ReadMacroFile(Write("m.txt", c.content), p), "") << c.content;
    EXPECT_EQ(p.settings, c.settings) << c.content;
    EXPECT_EQ(p.events.size(), c.events) << c.content;
  }
  // With a live text, a file without a settings line keeps its settings empty.
  Profile p;
  EXPECT_EQ(ReadMacroFile(Write("m.txt", "n\n3,1,0,0,0,65,1,0\n"), p, "0,0,0"), "");
  EXPECT_EQ(p.settings, "");
}

TEST_F(MacroFileTest, EmptyLinesAnywhereAndOneCrPerLine) {
  Profile p;
  const std::string path = Write(
      "m.txt", "name\r\r\n\n\r\n3,1,0,0,0,65,1,0\r\n\n\n3,2,0,0,0,65,0,0\r\r\n3,3,0,0,0,66,1,0");
  EXPECT_EQ(ReadMacroFile(path, p), "");
  EXPECT_EQ(p.name, "name\r");
  ASSERT_EQ(p.events.size(), 3u);  // "0\r" converts: the trailing CR is trailing text
  EXPECT_EQ(p.events[2].vk, 66u);  // the last line has no line end
}

TEST_F(MacroFileTest, UnopenablePathsGiveTheOpenError) {
  const std::string fifo = dir_.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // opening it for reading would block
  for (const std::string& path : {dir_.path() + "/missing.txt", std::string(), dir_.path(), fifo,
                                  std::string("/dev/zero"), dir_.path() + "/missing/child.txt"}) {
    Profile p;
    p.name = "stale";
    EXPECT_EQ(ReadMacroFile(path, p), kMacroOpenError) << path;
    EXPECT_TRUE(p.name.empty());
  }
}

TEST_F(MacroFileTest, BinaryFileIsReadWithoutHarm) {
  std::mt19937 rng(7);
  std::string junk(4 << 20, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  // A name line of its own, so that the whole file is walked (a NUL byte in the first line
  // would refuse the file as not being text).
  junk[0] = 'B';
  junk[1] = '\n';
  Profile p;
  EXPECT_EQ(ReadMacroFile(Write("bin", junk), p), "");
  EXPECT_EQ(p.name.substr(0, 1), "B");
  for (const UnifiedEvent& e : p.events) EXPECT_TRUE(std::isfinite(e.time));
}

TEST_F(MacroFileTest, LongLinesAndLinesAcrossReadChunks) {
  // Enough lines to cross several read chunks at arbitrary points, a name of 3 MB and an event
  // line whose last field trails 5 MB of text.
  std::string content(3 << 20, 'N');
  content += '\n';
  constexpr int kLines = 150000;
  for (int i = 0; i < kLines; ++i) {
    content += "3," + std::to_string(i) + ".5,0,0,0," + std::to_string(0x41 + i % 26) + ",1,0\n";
  }
  content += "3,1,0,0,0,65,1,7" + std::string(5 << 20, 'x') + "\n";
  content += std::string(2 << 20, '7') + "\n";  // digits too many for any field
  Profile p;
  EXPECT_EQ(ReadMacroFile(Write("long.txt", content), p), "");
  EXPECT_EQ(p.name.size(), 3u << 20);
  ASSERT_EQ(p.events.size(), static_cast<std::size_t>(kLines) + 1);
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(p.events[i].time, i + 0.5) << i;
    ASSERT_EQ(p.events[i].vk, static_cast<std::uint32_t>(0x41 + i % 26)) << i;
  }
  EXPECT_EQ(p.events.back().wheelDelta, 7);
}

// Peak resident memory of this process in KiB since the last ResetPeakMemory.
long PeakMemoryKiB() {
  const std::string status = test::ReadFile("/proc/self/status");
  const std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}
void ResetPeakMemory() { test::WriteFile("/proc/self/clear_refs", "5"); }

TEST_F(MacroFileTest, EndlessLineIsRefusedWithoutGrowingMemory) {
  // A name, then 256 MiB without a line end (a sparse file: no disk is used).
  const std::string path = Write("endless.txt", "name\n");
  std::filesystem::resize_file(path, 256u << 20);
  ResetPeakMemory();
  const long before = PeakMemoryKiB();
  ASSERT_GT(before, 0);
  Profile p;
  EXPECT_EQ(ReadMacroFile(path, p), kMacroOpenError);
  EXPECT_LT(PeakMemoryKiB() - before, 64 * 1024) << "KiB more at the peak";
  // Just under the cap is still a line.
  std::string content = "name\n3,0.5,0,0,0,65,1,0" + std::string(kMacroMaxLineBytes - 30, ' ');
  EXPECT_EQ(ReadMacroFile(Write("long.txt", content + "\n"), p), "");
  EXPECT_EQ(p.events.size(), 1u);
}

TEST_F(MacroFileTest, FileShrinkingWhileReadEndsCleanly) {
  std::string content = "shrinking\n";
  for (int i = 0; i < 400000; ++i) content += "3," + std::to_string(i) + ",0,0,0,65,1,0\n";
  const std::string path = Write("shrink.txt", content);
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    std::error_code ec;
    while (!stop.load()) {
      std::filesystem::resize_file(path, 1000, ec);
      std::filesystem::remove(path, ec);
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 5; ++round) {
    WriteFile(path, content);
    Profile p;
    const std::string error = ReadMacroFile(path, p);
    EXPECT_TRUE(error.empty() || error == kMacroOpenError) << error;
    EXPECT_LE(p.events.size(), 400000u);
  }
  stop = true;
  cutter.join();
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

struct KeyList final : MacroKeySink {
  void Key(const UnifiedEvent& e) override { keys.push_back(e); }
  std::vector<UnifiedEvent> keys;
};

// The key reader against the whole-file reader on the same text: the same error and the same
// key events, whole and fed in pieces of every size up to the line.
void ExpectKeysAsTheFileReaderReadsThem(const std::string& path, const std::string& text,
                                        const std::string& what) {
  Profile p;
  const std::string want = ReadMacroFile(path, p, "");
  std::vector<UnifiedEvent> wantKeys;
  for (const UnifiedEvent& e : p.events) {
    if (e.kind == EventKind::Key) wantKeys.push_back(e);
  }
  KeyList whole;
  EXPECT_EQ(ReadMacroKeys(text, whole), want) << what;
  // On an error the keys handed on so far count for nothing.
  if (want.empty()) {
    EXPECT_EQ(whole.keys, wantKeys) << what;
  }
  for (std::size_t step : {1, 2, 3, 7, 64}) {
    KeyList pieces;
    MacroKeyReader reader(pieces);
    for (std::size_t at = 0; at < text.size(); at += step) reader.Feed(text.substr(at, step));
    EXPECT_EQ(reader.Finish(), want) << what << ", pieces of " << step;
    if (want.empty()) {
      EXPECT_EQ(pieces.keys, wantKeys) << what << ", pieces of " << step;
    }
  }
}

TEST_F(MacroFileTest, KeyReaderReadsLikeTheFileReader) {
  const char* cases[] = {
      "",
      "\n",
      "name",
      "\xEF\xBB\xBF\n3,1,0,0,0,65,1,0\n",
      "\xEF\xBB\xBFname\r\n3,1,0,0,0,65,1,0\r\n",
      "name\nSETTINGS:3,1,0,0,0,65,1,0\n3,2,0,0,0,66,1,0",
      "name\n3,1,0,0,0,65,1,0\nSETTINGS:x\n",
      // Kinds written every way the general reading allows: only the key lines count.
      "name\n 3,1,0,0,0,65,1,0\n+3,1,0,0,0,66,1,0\n03,1,0,0,0,67,1,0\n3x,1,0,0,0,68,1,0\n"
      "3 ,1,0,0,0,69,1,0\n-3,1,0,0,0,70,1,0\n4294967299,1,0,0,0,71,1,0\n",
      "name\n0,1,0,0,0,65,1,0\n1,1,0,0,0,65,1,0\n2,1,0,0,0,65,1,0\n4,1,0,0,0,65,1,0\n"
      "5,1,0,0,0,65,1,0\n9,1,0,0,0,65,1,0\n",
      // Bad fields, odd times and codes.
      "name\n3,nan,0,0,0,65,1,0\n3,inf,0,0,0,65,1,0\n3,1e3,0,0,0,65,1,0\n3,.5,0,0,0,65,1,0\n"
      "3,1,0,0,0,65,1\n3,1,0,0,0,65,1,0,9\n3,1,0,0,0,-5,1,0\n3,1,0,0,0,4294967295,1,0\n"
      "3,1,0,0,0,65,7,0\n3,1,0,0,-1,65,1,0\n3,1,99999999999,0,0,65,1,0\n3,1,0,0,0,65,1,0 \n"
      "3,1,0,0,0,65,1,0\r\r\n\n\n3,0.1234567890123456789,0,0,0,65,1,0\n",
      "name\n3,1,0,0,0,65,1,0\n\r\n3,2,0,0,0,66,0,0\n3,3,0,0,0,67,1,0",
  };
  for (const char* c : cases) {
    const std::string text = c;
    ExpectKeysAsTheFileReaderReadsThem(Write("m.txt", text), text, "case: " + text);
  }
  // A generated mix of all of the above, long enough to run over many pieces.
  std::mt19937 rng(7);
  const char* fragments[] = {"3,", "0,", "2,",   " ",   "1",  "65",  "0",  ".", "5", "-",
                             ",",  "\n", "\r\n", "nan", "17", "160", "91", "e", "+", "x"};
  std::string text = "generated\n";
  for (int i = 0; i < 20000; ++i) text += fragments[rng() % (sizeof fragments / sizeof *fragments)];
  ExpectKeysAsTheFileReaderReadsThem(Write("g.txt", text), text, "generated");
}

TEST_F(MacroFileTest, KeyReaderOnSeveralThreadsReadsLikeTheFileReader) {
  // Large enough for the lines of each piece to be shared out, with every kind of line.
  std::mt19937 gen(11);
  auto rng = [&gen] { return static_cast<unsigned>(gen()); };
  const char* odd[] = {"",
                       "\r",
                       "# comment",
                       "3,1,0,0,0,65",
                       "3,nan,0,0,0,65,1,0",
                       " 3,2.5,0,0,0,66,1,0",
                       "+3,2.5,0,0,0,17,1,0",
                       "3,1,0,0,0,65,1,0,9"};
  std::string text = "threads\r\nSETTINGS:1,2,3\n";
  double t = 0;
  for (int i = 0; i < 60000; ++i) {
    t += 0.001 * static_cast<double>(rng() % 20);
    const unsigned r = rng() % 100;
    char line[96];
    if (r < 50) {
      std::snprintf(line, sizeof line, "0,%g,%u,%u,0,0,0,0", t, rng() % 1920, rng() % 1080);
    } else if (r < 90) {
      const unsigned vk = (rng() % 4) ? 0x41 + rng() % 26 : 0xA2 + rng() % 4;
      std::snprintf(line, sizeof line, "3,%g,0,0,0,%u,%u,0", t, vk, rng() % 2);
    } else {
      std::snprintf(line, sizeof line, "%s", odd[rng() % (sizeof odd / sizeof *odd)]);
    }
    text += line;
    text += (rng() % 10) ? "\n" : "\r\n";
  }
  text += "3,999,0,0,0,13,1,0";  // the last line has no line end
  Profile p;
  const std::string path = Write("big.txt", text);
  ASSERT_EQ(ReadMacroFile(path, p, ""), "");
  std::vector<UnifiedEvent> want;
  for (const UnifiedEvent& e : p.events) {
    if (e.kind == EventKind::Key) want.push_back(e);
  }
  ASSERT_GT(want.size(), 20000u);
  for (unsigned threads : {2u, 4u}) {
    for (std::size_t step : {std::size_t{65536 + 7}, std::size_t{300001}, text.size()}) {
      KeyList got;
      {
        MacroKeyReader reader(got, threads);
        for (std::size_t at = 0; at < text.size(); at += step)
          EXPECT_TRUE(reader.Feed(std::string_view(text).substr(at, step)));
        EXPECT_EQ(reader.Finish(), "");
      }
      EXPECT_EQ(got.keys, want) << threads << " threads, pieces of " << step;
    }
    KeyList fromFile;
    EXPECT_EQ(ReadMacroFileKeys(path, fromFile, threads), "");
    EXPECT_EQ(fromFile.keys, want) << threads << " threads, from the file";
  }
  KeyList none;
  EXPECT_EQ(ReadMacroFileKeys(path + ".missing", none, 4), kMacroOpenError);
  EXPECT_EQ(ReadMacroFileKeys(dir_.path(), none, 4), kMacroOpenError) << "a folder";
}

TEST_F(MacroFileTest, KeyReaderRefusesALineOverTheCap) {
  const std::string text =
      "name\n" + std::string(kMacroMaxLineBytes + 1, '3') + "\n3,1,0,0,0,65,1,0\n";
  KeyList keys;
  EXPECT_EQ(ReadMacroKeys(text, keys), kMacroOpenError);
  Profile p;
  EXPECT_EQ(ReadMacroFile(Write("long.txt", text), p, ""), kMacroOpenError);
  KeyList fitting;
  const std::string atCap = "name\n" + std::string(kMacroMaxLineBytes, ' ') + "\n3,1,0,0,0,65,1,0";
  EXPECT_EQ(ReadMacroKeys(atCap, fitting), "");
  EXPECT_EQ(fitting.keys.size(), 1u);
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

// The text as UTF-16 (little or big endian) with its byte-order mark; `text` is ASCII apart
// from the one character U+1F600, written as a surrogate pair wherever it stands.
std::string Utf16(const std::string& text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  auto unit = [&](std::uint16_t u) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, "\xF0\x9F\x98\x80") == 0) {
      unit(0xD83D);
      unit(0xDE00);
      i += 3;
    } else {
      unit(static_cast<unsigned char>(text[i]));
    }
  }
  return out;
}

// Lines that are no events are counted, with the first one's number, by the page's reading and
// by the command line's counting alike; the counting keeps no events and may use threads.
TEST_F(MacroFileTest, LinesThatCouldNotBeReadAreCountedWithTheFirstOne) {
  std::string big = "Big\nSETTINGS:0\n";
  for (int i = 0; i < 300000; ++i) {
    big += i % 100000 == 77 ? "garbled\n" : "3," + std::to_string(i) + ",0,0,0,65,1,0\n";
  }
  struct Case {
    const char* what;
    std::string text;
    std::uint64_t events, bad, first;
  } cases[] = {
      {"one garbled line", "Name\n0,1,2,3,0,0,0,0\ngarbled\n0,2,2,3,0,0,0,0\n", 2, 1, 3},
      {"blank lines are no fault", "Name\n\n\r\n0,1,2,3,0,0,0,0\n", 1, 0, 0},
      {"a settings line only on line 2", "N\n0,1,0,0,0,0,0,0\nSETTINGS:1\n", 1, 1, 3},
      {"the last line without its end", "N\r\nx,1\r\n0,1,0,0,0,0,0,0\r\nbad", 1, 2, 2},
      {"large, across pieces", big, 299997, 3, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("m.txt", c.text);
    Profile p;
    MacroLineFaults read;
    ASSERT_EQ(ReadMacroFile(path, p, read), "");
    EXPECT_EQ(p.events.size(), c.events);
    EXPECT_EQ(read.count, c.bad);
    EXPECT_EQ(read.firstLine, c.first);
    for (unsigned threads : {1u, 4u}) {
      std::uint64_t events = 0;
      MacroLineFaults counted;
      ASSERT_EQ(CountMacroFileEvents(path, events, counted, false, threads), "");
      EXPECT_EQ(events, c.events) << threads;
      EXPECT_EQ(counted.count, c.bad) << threads;
      EXPECT_EQ(counted.firstLine, c.first) << threads;
    }
  }
  EXPECT_EQ(MacroLineFaultsText({1, 3}), "1 line could not be read (line 3) and was left out.");
  EXPECT_EQ(MacroLineFaultsText({3, 80}),
            "3 lines could not be read (the first is line 80) and were left out.");
}

// A file with a UTF-16 byte-order mark is read as UTF-16, in either byte order, also where a
// character or a code unit runs across the pieces the file is read in; a broken one, or UTF-16
// without its mark, is refused with a reason instead of reading as a name and no events.
TEST_F(MacroFileTest, Utf16WithItsMarkIsReadAndOtherwiseRefusedWithAReason) {
  const std::string text = "Smile \xF0\x9F\x98\x80\r\n3,0.5,0,0,0,72,1,0\r\n3,0.6,0,0,0,72,0,0\r\n";
  // Long enough that the 1 MiB read pieces cut code units and surrogate pairs.
  std::string longText = "L\xF0\x9F\x98\x80\n";
  while (longText.size() < (3u << 19)) longText += "3,1,0,0,0,65,1,0\n\xF0\x9F\x98\x80\n";
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little endian" : "big endian");
    Profile p;
    ASSERT_EQ(ReadMacroFile(Write("u16.txt", Utf16(text, little)), p), "");
    EXPECT_EQ(p.name, "Smile \xF0\x9F\x98\x80");
    EXPECT_EQ(p.events.size(), 2u);
    std::uint64_t events = 0;
    MacroLineFaults faults;
    ASSERT_EQ(CountMacroFileEvents(Write("long16.txt", Utf16(longText, little)), events, faults,
                                   false, 4),
              "");
    Profile whole;
    MacroLineFaults wholeFaults;
    ASSERT_EQ(ReadMacroFile(Write("long8.txt", longText), whole, wholeFaults), "");
    EXPECT_EQ(events, whole.events.size());
    EXPECT_EQ(faults.count, wholeFaults.count);
    EXPECT_EQ(faults.firstLine, 3u);
  }
  const std::string utf16 = Utf16(text, true);
  struct Refused {
    const char* what;
    std::string bytes;
    const char* error;
  } refused[] = {
      {"a lone high surrogate", std::string("\xFF\xFE", 2) + std::string("N\0\x3D\xD8\n\0", 6),
       kMacroUtf16Error},
      {"a lone low surrogate", std::string("\xFF\xFE", 2) + std::string("N\0\x00\xDC", 4),
       kMacroUtf16Error},
      {"an odd byte at the end", utf16 + "x", kMacroUtf16Error},
      {"UTF-16 without its mark", utf16.substr(2), kMacroNulError},
      {"a NUL in the name", std::string("Na\0me\n", 6), kMacroNulError},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    const std::string path = Write("bad.txt", r.bytes);
    Profile p;
    EXPECT_EQ(ReadMacroFile(path, p), r.error);
    std::uint64_t events = 0;
    MacroLineFaults faults;
    EXPECT_EQ(CountMacroFileEvents(path, events, faults, false), r.error);
  }
  // NUL bytes after the first line are lines that could not be read, as before.
  Profile p;
  EXPECT_EQ(ReadMacroFile(Write("later.txt", std::string("N\n\0\0\n", 5)), p), "");
}

}  // namespace
}  // namespace pw

// Session files that load must save to a file that loads back the same (found by the session
// fuzzer).
#include <gtest/gtest.h>

#include "persistence/event_line.h"
#include "persistence/macro_file.h"
#include "persistence/session.h"

namespace pw {
namespace {

std::string Saved(EngineState& s) {
  SessionStore store;
  MutexLock guard(store.saveMutex);
  std::string text;
  EXPECT_TRUE(BuildSessionText(s, store, text));
  return text;
}

// Negative kind and key numbers load (read as int), and used to be written back unsigned,
// which the next load refused: the event was lost.
TEST(FuzzFindingsSession, EventsWithNegativeCodesSurviveASaveAndLoad) {
  const std::string lines[] = {"3,0.5,0,0,0,-4,1,0", "-1,1,2,3,4,5,0,6",
                               "3,2,0,0,4294967295,-2147483648,1,-2147483648"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    UnifiedEvent e;
    ASSERT_TRUE(ParseEventLine(line, e));
    std::string written;
    AppendEventLine(written, e);
    UnifiedEvent back;
    ASSERT_TRUE(ParseEventLine(written, back)) << written;
    EXPECT_EQ(back, e);

    EngineState s;
    ASSERT_TRUE(ApplySessionText(s, "SETTINGS:\nCURRENT:0\nPROFILE:P\n" + line + "\n"));
    const std::string first = Saved(s);
    EngineState again;
    ASSERT_TRUE(ApplySessionText(again, first));
    ASSERT_EQ(again.profiles.size(), 1u);
    ASSERT_EQ(again.profiles[0].events.size(), 1u);
    EXPECT_EQ(again.profiles[0].events[0], e);
    EXPECT_EQ(Saved(again), first);
  }
}

}  // namespace
}  // namespace pw

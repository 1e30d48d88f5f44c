// Client object slots over a long run: a slot whose generation has run out is retired (an
// old handle never matches a later object) and stays known to the process: retired slots
// are kept, not lost (the sanitizer build's leak check at the program's end holds the test
// to it; the handles of the test are gone by then).
#include <gtest/gtest.h>

#include <vector>

#include "platform/sqlclient.h"
#include "platform/sqlclient/internal.h"


namespace {

using sqlclient::Kind;

TEST(ObjectSlots, ASlotRetiredAfterItsLastGenerationIsKeptAndNeverMatchesAgain) {
  // One thread's released slots are reused at once, most recent first: the same slot goes
  // through all of its generations.
  SqlHandle first{0, nullptr};
  ASSERT_EQ(sqlclient::NewObject(Kind::kLookup, &first, [](SqlObject*) {}), 0);
  SqlObject* slot = first.object;
  ASSERT_EQ(sqlclient::ReleaseObject(first, Kind::kLookup), 0);
  std::vector<SqlHandle> seen{first};
  bool retired = false;
  for (int i = 0; i < 70000 && !retired; ++i) {
    SqlHandle h{0, nullptr};
    ASSERT_EQ(sqlclient::NewObject(Kind::kLookup, &h, [](SqlObject*) {}), 0);
    if (h.object != slot) {
      retired = true;  // the slot was not handed out again
    } else if (h.generation == 1 || h.generation == 65535) {
      seen.push_back(h);
    }
    ASSERT_EQ(sqlclient::ReleaseObject(h, Kind::kLookup), 0);
  }
  ASSERT_TRUE(retired);
  for (const SqlHandle& old : seen) EXPECT_FALSE(SqlHandleValid(old));
  EXPECT_EQ(sqlclient::ReleaseObject(first, Kind::kLookup), SQL_ST_STALE);
}

}  // namespace

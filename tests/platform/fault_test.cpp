// Fault guard: an exception leaving a guarded region becomes the region's status and an
// error record with its fixed message; a normal end returns the body's own result.
#include "platform/fault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/trace_capture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TEST(FaultFrame, NormalEndReturnsTheBodyResult) {
  FaultFrame withInt("Abend detected parsing Client Data");
  EXPECT_EQ(withInt.run([] { return 5; }), 5);
  EXPECT_FALSE(withInt.abended());

  int calls = 0;
  FaultFrame withVoid("Abend detected parsing Client Data");
  EXPECT_EQ(withVoid.run([&] { ++calls; }), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(withVoid.abended());
}

TEST(FaultFrame, ExceptionGivesTheStatusAndAnErrorRecord) {
  TraceCapture capture("fault:0x80");
  FaultFrame frame("Abend detected parsing Client Data");
  bool after = false;
  int rc = frame.run([&]() -> int {
    throw std::runtime_error("bad input");
    after = true;
    return 0;
  });
  EXPECT_EQ(rc, 8);
  EXPECT_TRUE(frame.abended());
  EXPECT_FALSE(after);
  EXPECT_THAT(capture.Lines(),
              ElementsAre(HasSubstr("Abend detected parsing Client Data (bad input)")));
}

TEST(FaultFrame, AnyThrownValueIsCaughtWithTheRegionsOwnStatus) {
  TraceCapture capture("fault:0x80");
  FaultFrame frame("System Error Request", 12);
  EXPECT_EQ(frame.run([] { throw 42; }), 12);
  EXPECT_TRUE(frame.abended());
  EXPECT_THAT(capture.Lines(), ElementsAre(::testing::EndsWith("System Error Request")));
}

TEST(FaultFrame, ErrorRecordFollowsTheTraceSetting) {
  TraceCapture capture("fault:0x40");  // no error level: nothing written, status still given
  FaultFrame frame("Abend detected");
  EXPECT_EQ(frame.run([] { throw std::logic_error("x"); }), 8);
  EXPECT_TRUE(capture.Lines().empty());
}

}  // namespace

// QW_Get setup: the default target and the catalog check of columns, attributes and filters.
#include <gtest/gtest.h>

#include <string>

#include "tests/requests/support/prs_fixture.h"

namespace {

// Parses the inside of a QW_Get and runs its setup, which adds a default target and checks names
// against the catalog. The helper parses first, because setup works on the parsed record, and
// leaves the setup result in the status member. Tests then read the changed record or the recorded
// error. Each run has a new record, so cases do not affect each other.
class GetSetup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseShippedAttributeFiles(); }
  std::unique_ptr<Parsed> run(const std::string& inner) {
    auto p = std::make_unique<Parsed>(Envelope("<QW_Get>" + inner + "</QW_Get>"));
    // Parsing must succeed even for unknown names; refusing those is left to the setup step.
    EXPECT_EQ(p->status, 0) << inner;
    status = WSQL_SetupGetMethod(&p->server, &p->record);
    return p;
  }
  int status = -1;
};

TEST_F(GetSetup, DefaultTarget) {
  auto plain = run("<table>UNKNOWN.TABLE</table>");
  EXPECT_EQ(status, 0);  // no columns, no filters: not checked at all
  ASSERT_EQ(plain->record.numParma, 1);
  EXPECT_STREQ(plain->record.parma[0].value, "*ALL");
  // This flag accompanies the added *ALL target and stays clear when the client names a target, as
  // the next request shows.
  EXPECT_EQ(plain->record.flags & 0x20000000u, 0x20000000u);

  auto targeted = run("<table>DEMO.DISK</table><target>N1</target>");
  EXPECT_EQ(targeted->record.numParma, 1);
  EXPECT_EQ(targeted->record.flags & 0x20000000u, 0u);

  std::string parma;
  // Ten parameters, P0 to P9, and no target: setup finds no room to add the default one and fails
  // with status 7.
  for (int i = 0; i < 10; ++i) parma += "<parma>P" + std::to_string(i) + ";v</parma>";
  auto full = run("<table>DEMO.DISK</table>" + parma);
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(full->server.isRequestErrorSet());
}

TEST_F(GetSetup, NamesCheckedAgainstTheCatalog) {
  // Names match without regard to case, and messages repeat them as the client sent them. The
  // write time is accepted as a column or attribute when history is requested, and refused as a
  // plain column without it. A start action skips the check, so its unknown table passes.
  struct Case {
    std::string inner;
    int status;
    const char* error;
  } cases[] = {
      {"<table>DEMO.DISK</table><column>usedmb</column><filter>STATE;EQ;1</filter>", 0, ""},
      {"<table>DEMO.DISK</table><column>NOPE</column>", 400, "QW_Get column \"NOPE\" Not Found."},
      {"<table>DEMO.DISK</table><column>writetime</column>", 400, "QW_Get column \"writetime\" Not Found."},
      {"<table>DEMO.DISK</table><history>Y</history><column>writetime</column>", 0, ""},
      {"<table>NO.TABLE</table><column>X</column>", 400, "QW_Get table \"NO.TABLE\" Not Found."},
      {"<object>demo_disk</object><attribute>Used_MB %</attribute>", 0, ""},
      {"<object>Demo_Disk</object><attribute>Disk Used %</attribute>", 400,
       "QW_Get attribute \"Disk Used %\" Not Found."},
      {"<object>Nope</object><attribute>X</attribute>", 400, "QW_Get object \"Nope\" Not Found."},
      {"<attribute>Demo_Disk.Used_MB</attribute><attribute>Demo_Disk.Write_Time</attribute>"
       "<history>yes</history>",
       0, ""},
      {"<table>DEMO.DISK</table><filter>NOPE;EQ;1</filter>", 400, "QW_Get filter column \"NOPE\" Not Found."},
      {"<object>Demo_Disk</object><afilter>Nope Attr;EQ;1</afilter>", 400,
       "QW_Get filter attribute \"Nope Attr\" Not Found."},
      {"<action>start</action><table>NEW.TABLE</table><column>X</column>", 0, ""},
  };
  for (const Case& c : cases) {
    auto p = run(c.inner);
    EXPECT_EQ(status, c.status) << c.inner;
    // Successful cases expect an empty text, so an error recorded alongside status 0 would fail
    // here as well.
    EXPECT_EQ(p->error(), c.error) << c.inner;
  }
}

TEST_F(GetSetup, AttributeNamesAreCleanedInPlace) {
  auto p = run("<object>Demo_Disk</object><attribute>Used_MB %</attribute><afilter>Disk_State;EQ;1</afilter>");
  ASSERT_EQ(status, 0);
  // The blank and percent sign are dropped from the record's own copy, so later steps see Used_MB.
  // The filter's attribute has nothing to remove and stays as it was.
  EXPECT_EQ(p->column(0), "Used_MB");
  EXPECT_STREQ(p->record.filters[0].column, "Disk_State");
}

}  // namespace

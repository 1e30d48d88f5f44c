// Numbers of request input (intv, expire) are read whole and range-checked: text that is
// not a number, or a number out of range, is refused instead of read as 0 or as whatever
// the conversion makes of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/util_number.h"
#include "tests/requests/support/prs_fixture.h"

namespace {

struct NumberCase {
  const char* text;
  bool ok;
  int32_t value;
};

// Texts of an xsd:int; blanks around the number are allowed.
const NumberCase kInt32Cases[] = {
    {"0", true, 0},
    {"60", true, 60},
    {"-5", true, -5},
    {"+7", true, 7},
    {" 42 ", true, 42},
    {"2147483647", true, INT32_MAX},
    {"-2147483648", true, INT32_MIN},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"99999999999999999999999", false, 0},
    {"", false, 0},
    {" ", false, 0},
    {"abc", false, 0},
    {"12abc", false, 0},
    {"1 2", false, 0},
    {"0x10", false, 0},
    {"- 5", false, 0},
    {"+", false, 0},
    {"1.5", false, 0},
};

TEST(RequestNumbers, ReadInt32) {
  for (const NumberCase& c : kInt32Cases) {
    int32_t value = -99;
    EXPECT_EQ(WSQL_ReadInt32(c.text, &value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : -99) << '"' << c.text << '"';
  }
  int32_t value = 0;
  EXPECT_FALSE(WSQL_ReadInt32(nullptr, &value));
}

TEST(RequestNumbers, SoapIntv) {
  for (const NumberCase& c : kInt32Cases) {
    if (*c.text == '\0' || std::string(c.text) == " ") continue;  // an empty element is an absent one
    Parsed p(Envelope(std::string("<QW_Get><table>T</table><intv>") + c.text + "</intv></QW_Get>"));
    if (c.ok) {
      EXPECT_EQ(p.status, 0) << c.text;
      EXPECT_EQ(p.record.intv, c.value) << c.text;
      EXPECT_FALSE(p.server.isRequestErrorSet()) << c.text;
    } else {
      EXPECT_EQ(p.status, 1) << c.text;
      EXPECT_EQ(p.error(), "Request has an invalid intv value.") << c.text;
    }
  }
}

class QueryNumbers : public QueryActions {
 protected:
  static void SetUpTestSuite() { UseShippedAttributeFiles(); }
};

TEST_F(QueryNumbers, QueryIntvOutOfRangeOrNotANumberIsRefused) {
  for (const char* intv : {"abc", "12abc", "2147483648", "-2147483649", "", "0x10"}) {
    Query q(hub.get(), std::string("action=start&table=X&intv=") + intv, WSQL_StartRequest);
    EXPECT_EQ(q.status, 1) << intv;
    EXPECT_NE(q.server.written.find("<TD>1</TD><TD>Unable to start request.</TD>"), std::string::npos) << intv;
  }
  // A number passes the items; the unknown table is what stops it then (5).
  for (const char* intv : {"5", "-2147483648"}) {
    Query q(hub.get(), std::string("action=start&table=X&intv=") + intv, WSQL_StartRequest);
    EXPECT_EQ(q.status, 5) << intv;
  }
}

TEST_F(QueryNumbers, SoapExpire) {
  struct Case {
    const char* expire;
    bool refused;
  } cases[] = {
      {"0", true},
      {"-1", true},
      {"abc", true},
      {"12abc", true},
      {"99999999999999999999999", true},  // out of range: once undefined, now refused
      {"5", false},
      {"1261231000000000", false},
  };
  for (const Case& c : cases) {
    std::string body =
        Envelope(std::string("<QW_Acknowledge><name>S</name><expire>") + c.expire + "</expire></QW_Acknowledge>");
    CaptureServer server;
    WSQL_Request_t record;
    WSQL_ClearRequest(&record);
    const char* action = nullptr;
    (void)WSQL_StartSoapRequest(&server, hub.get(), body.data(), static_cast<uint32_t>(body.size()), &record,
                                &action);  // the refusal is the recorded error
    std::string error = server.getErrorMessage() != nullptr ? server.getErrorMessage() : "";
    EXPECT_EQ(error == "Invalid QW_Alert expire value.", c.refused) << c.expire << ": " << error;
  }
}

}  // namespace

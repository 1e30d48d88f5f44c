// The request record's fixed 16-byte areas: kept whole at 16 characters, refused beyond.
#include <gtest/gtest.h>

#include <cstring>

#include "requests/prs_record.h"

namespace {

TEST(RequestRecord, FixedAreasKeepSixteenAndRefuseMore) {
  WSQL_Request_t record;
  WSQL_ClearRequest(&record);
  char out[WSQL_FIXED_TEXT + 1];
  EXPECT_EQ(WSQL_SetFixedText(record.userid, "abcdefghijklmnop"), 0);
  EXPECT_EQ(std::memcmp(record.userid, "abcdefghijklmnop", 16), 0);  // whole, not terminated
  EXPECT_STREQ(WSQL_FixedText(record.userid, out), "abcdefghijklmnop");
  EXPECT_EQ(record.password[0], '\0');  // nothing written past the area

  EXPECT_EQ(WSQL_SetFixedText(record.password, "abcdefghijklmnopq"), -1);
  EXPECT_STREQ(WSQL_FixedText(record.password, out), "");  // refused, not cut
  EXPECT_EQ(WSQL_SetFixedText(record.client, "127.0.0.1:5555", 9), 0);
  EXPECT_STREQ(WSQL_FixedText(record.client, out), "127.0.0.1");
  EXPECT_EQ(WSQL_SetFixedText(record.client, "short", 40), 0);  // a length past the text's end
  EXPECT_STREQ(WSQL_FixedText(record.client, out), "short");
  EXPECT_EQ(WSQL_SetFixedText(record.client, nullptr), 0);
  EXPECT_STREQ(WSQL_FixedText(record.client, out), "");
}

TEST(RequestRecord, MasksOfTheMethodBits) {
  EXPECT_EQ(WSQL_M_ALERT | WSQL_M_ACKNOWLEDGE | WSQL_M_RESET | WSQL_M_RESURFACE, WSQL_M_STATUS_MASK);
  EXPECT_EQ(WSQL_M_ACTIVATE | WSQL_M_DEACTIVATE, WSQL_M_ACTIVATION_MASK);
  EXPECT_EQ(WSQL_M_EMAIL | WSQL_M_EXPORT | WSQL_M_REDIRECT | WSQL_M_EXECUTE, WSQL_M_META_MASK);
  EXPECT_EQ(WSQL_M_SOAP_MASK & WSQL_M_LOGIN, 0u);
}

}  // namespace

// The bounded SQL writer and the check of client numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "requests/req_sqltext.h"

namespace {

TEST(SqlText, NeverWritesPastTheArea) {
  char area[16 + 4];
  std::memset(area, 'X', sizeof(area));
  WSQL_SqlText sql(area, 16);
  EXPECT_TRUE(sql.put("SELECT %s", "A"));
  EXPECT_FALSE(sql.put(" FROM %s", "TOO.LONG"));  // 8 + 14 > 15
  EXPECT_TRUE(sql.overflow());
  EXPECT_STREQ(area, "SELECT A");  // the piece that did not fit is not there
  EXPECT_FALSE(sql.put("x"));      // later pieces are refused
  for (size_t i = 16; i < sizeof(area); ++i) EXPECT_EQ(area[i], 'X');
}

TEST(SqlText, QuotesAreDoubledAndCounted) {
  char area[32];
  WSQL_SqlText sql(area, sizeof(area));
  EXPECT_TRUE(sql.putQuoted("a\"b", '"'));
  EXPECT_STREQ(area, "\"a\"\"b\"");
  char small[8];
  WSQL_SqlText tight(small, sizeof(small));
  EXPECT_FALSE(tight.putQuoted("\"\"\"", '"'));  // 8 characters once doubled and quoted
  EXPECT_STREQ(small, "");
}

TEST(SqlText, Numbers) {
  for (const char* yes : {"0", "-5", "+12", "3.25", ".5"}) EXPECT_TRUE(WSQL_IsNumber(yes)) << yes;
  for (const char* no : {"", "-", "1.2.3", "1 OR 1=1", "0x10", "1e5"}) EXPECT_FALSE(WSQL_IsNumber(no)) << no;
}

}  // namespace

// Result values longer than their descriptor entry's buffer: the result's own descriptor
// grows to the value, which is fetched whole (an expression's 4096 bytes are only where it
// starts; past 32767 bytes with its long length), and a value longer than a result column
// can hold fails the fetch instead of being cut or dropped.
#include <gtest/gtest.h>

#include <string>

#include "platform/sqlclient.h"
#include "platform/sqlclient/internal.h"
#include "tests/platform/sqlclient/support/pgdb.h"
#include "tests/support/test_hub_db.h"

namespace {

class LongValueTest : public ::testing::TestWithParam<TestBackEnd> {
 protected:
  LongValueTest() : holder_(MakeTestDatabase(GetParam())), db_(*holder_) {}
  void SetUp() override {
    ASSERT_EQ(db_.status(), 0);
    ASSERT_EQ(CreatePath(db_.serverPath().c_str(), DefaultLogin(), &path_), 0);
  }
  void TearDown() override {
    if (SqlHandleValid(stmt_)) ReleaseStatement(stmt_);
    if (SqlHandleValid(path_)) (void)DropPath(path_);
  }
  // A statement whose one row holds a text of `n` bytes ("0123456789" repeated, cut to n).
  static std::string longText(int n, const char* aggregate) {
    return "SELECT substr(" + repeated((n + 9) / 10, aggregate) + ", 1, " + std::to_string(n) + ") AS LIST, 7 AS AFTER";
  }
  // A scalar subquery: "0123456789" at least `pieces` times (once per row of a cross join
  // of the demo's 7 system-list rows).
  static std::string repeated(int pieces, const char* aggregate) {
    std::string from = " FROM Q7SRV.TNODELST t0";
    for (int k = 1, rows = 7; rows < pieces; ++k, rows *= 7) from += ", Q7SRV.TNODELST t" + std::to_string(k);
    return std::string("(SELECT ") + aggregate + "(\"0123456789\", \"\")" + from + ")";
  }
  static std::string expected(int n) {
    std::string text;
    while (static_cast<int>(text.size()) < n) text += "0123456789";
    return text.substr(0, static_cast<size_t>(n));
  }
  // Prepares, opens and fetches the first row of `text`: the fetch's status.
  int fetchFirst(const std::string& text) {
    int st = PrepareStatement(path_, text.c_str(), &stmt_);
    if (st == 0) st = CreateRequest(path_, &req_, 0, 0, nullptr, 0, 1, &stmt_, &resultRef_, 0);
    if (st == 0) st = GetOutputDescriptor(result_, &out_);
    if (st == 0) st = OpenRequest(req_, nullptr);
    if (st == 0) st = FetchRow(result_, out_);
    return st;
  }
  const char* aggregate() const { return GetParam() == TestBackEnd::kPostgres ? "string_agg" : "group_concat"; }

  std::unique_ptr<TestDatabase> holder_;
  TestDatabase& db_;
  SqlHandle path_{0, nullptr};
  SqlHandle stmt_{0, nullptr};
  SqlHandle req_{0, nullptr};
  SqlHandle result_{0, nullptr};
  SqlHandle* resultRef_ = &result_;
  SqlDescriptor* out_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(BackEnds, LongValueTest, ::testing::Values(TestBackEnd::kSqlite, TestBackEnd::kPostgres),
                         BackEndName);

TEST_P(LongValueTest, AValueLongerThanItsEntryIsFetchedWhole) {
  for (int n : {4096, 4097, 20786, 32767, 32768, 100000}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(fetchFirst(longText(n, aggregate())), 0);
    SqlVariable* list = SqlDescriptorEntry(out_, 0);
    EXPECT_EQ(SqlValueLength(list), n);
    EXPECT_EQ(list->length, n > 32767 ? 32767 : n);
    EXPECT_EQ(list->longLength, n > 32767 ? n : 0);
    EXPECT_EQ(std::string(list->data, static_cast<size_t>(SqlValueLength(list))), expected(n));
    EXPECT_EQ(list->data[n], '\0');
    // The entry after it is untouched by the longer value.
    SqlVariable* after = SqlDescriptorEntry(out_, 1);
    EXPECT_EQ(std::string(after->data, static_cast<size_t>(after->length)).substr(0, 1), "7");
    (void)DropRequest(req_);
    ReleaseStatement(stmt_);
    stmt_ = SqlHandle{0, nullptr};
  }
}

// The limits of growing: a varying text up to SQL_VALUE_MAX, a fixed one up to 32767, and
// only the result's own descriptor.
TEST(FitValueTest, GrowsToTheValueWithinTheLimits) {
  using sqlclient::FillText;
  using sqlclient::FitValue;
  using sqlclient::GrownValues;
  char area[9] = "";
  auto entry = [&area](int16_t type) {
    SqlVariable v{};
    v.type = type;
    v.maxLength = 8;
    v.data = area;
    return v;
  };
  GrownValues grown;
  SqlVariable v = entry(SQL_TYPE_VARCHAR);
  EXPECT_TRUE(FitValue(&v, 0, 8, false, &grown));
  EXPECT_EQ(v.data, area);  // it fits: nothing grows
  EXPECT_FALSE(FitValue(&v, 0, 9, false, nullptr));
  EXPECT_EQ(v.data, area);
  EXPECT_TRUE(FitValue(&v, 2, 9, false, &grown));
  EXPECT_NE(v.data, area);
  EXPECT_EQ(v.maxLength, 16);  // twice the old size
  ASSERT_EQ(grown.buffers.size(), 3u);
  EXPECT_EQ(v.data, grown.buffers[2].get());
  EXPECT_EQ(grown.bytes, 17u);
  EXPECT_TRUE(FitValue(&v, 2, SQL_VALUE_MAX, false, &grown));
  EXPECT_EQ(v.maxLength, 32767);
  EXPECT_EQ(v.longCapacity, SQL_VALUE_MAX);
  const std::string text(40000, 'x');
  FillText(&v, text.data(), 40000, false);
  EXPECT_EQ(SqlValueLength(&v), 40000);
  EXPECT_EQ(v.data[40000], '\0');
  FillText(&v, "short", 5, false);
  EXPECT_EQ(SqlValueLength(&v), 5);
  EXPECT_EQ(v.longLength, 0);
  EXPECT_FALSE(FitValue(&v, 2, SQL_VALUE_MAX + 1, false, &grown));
  // The buffers of one result together stay within their bound: a fourth long column
  // does not fit beside three others (the first is v's).
  SqlVariable more[3] = {entry(SQL_TYPE_VARCHAR), entry(SQL_TYPE_VARCHAR), entry(SQL_TYPE_VARCHAR)};
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(FitValue(&more[i], 3 + i, SQL_VALUE_MAX, false, &grown)) << i;
  EXPECT_FALSE(FitValue(&more[2], 5, SQL_VALUE_MAX, false, &grown));
  EXPECT_TRUE(FitValue(&more[2], 5, 1000, false, &grown));
  EXPECT_LE(grown.bytes, GrownValues::kGrownBytesMax);

  SqlVariable fixed = entry(SQL_TYPE_CHAR);
  EXPECT_TRUE(FitValue(&fixed, 0, 32767, true, &grown));
  EXPECT_EQ(fixed.maxLength, 32767);
  EXPECT_FALSE(FitValue(&fixed, 0, 32768, true, &grown));
  FillText(&fixed, "abc", 3, true);
  EXPECT_EQ(SqlValueLength(&fixed), 32767);  // blank padded
  EXPECT_EQ(fixed.data[3], ' ');
}

// The short values of later rows are written over the grown buffer as usual.
TEST_P(LongValueTest, RowsAfterALongValueKeepTheirOwnLengths) {
  std::string text = "SELECT substr(" + repeated(900, aggregate()) + ", 1, 9000) AS V UNION ALL SELECT \"short\"";
  ASSERT_EQ(fetchFirst(text), 0);
  SqlVariable* v = SqlDescriptorEntry(out_, 0);
  EXPECT_EQ(std::string(v->data, static_cast<size_t>(SqlValueLength(v))), expected(9000));
  ASSERT_EQ(FetchRow(result_, out_), 0);
  EXPECT_EQ(std::string(v->data, static_cast<size_t>(SqlValueLength(v))), "short");
  EXPECT_EQ(FetchRow(result_, out_), SQL_ST_END);
  (void)DropRequest(req_);
}

}  // namespace

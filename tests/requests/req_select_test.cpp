// The pieces of a SELECT statement that need no hub: FROM in its three forms, parameters
// and filter values by column type.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "requests/req_select.h"

namespace {

// The area starts uninitialised, so the result is only defined if the writer terminates it even
// when the piece writes nothing, as with zero parameters. Expected texts must stay under 256
// characters.
std::string Written(const std::function<void(WSQL_SqlText&)>& piece) {
  char area[256];
  WSQL_SqlText sql(area, sizeof(area));
  piece(sql);
  return area;
}

// Blanks are compared exactly. A node without HISTORY() leaves two blanks after the AT clause, and
// a requested WHERE ends in one blank, ready for the first condition. A quote within a node name
// is doubled.
TEST(SelectPieces, FromForms) {
  struct {
    const char* node;
    bool history, where;
    const char* sql;
  } cases[] = {
      {"", false, false, " FROM DEMO.DISK "},
      {"", true, false, " FROM DEMO.DISK HISTORY() "},
      {"", false, true, " FROM DEMO.DISK WHERE "},
      {"", true, true, " FROM DEMO.DISK HISTORY() WHERE "},
      {"RTEMS1", false, false, " FROM DEMO.DISK AT (\"RTEMS1\")  "},
      {"RTEMS1", true, true, " FROM DEMO.DISK AT (\"RTEMS1\") HISTORY() WHERE "},
      {"a\"b", false, true, " FROM DEMO.DISK AT (\"a\"\"b\")  WHERE "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](WSQL_SqlText& sql) { WSQL_PutFrom(sql, "DEMO.DISK", c.node, c.history, c.where); }), c.sql)
        << c.node << c.history << c.where;
  }
  // The list form spaces differently from the single-node form: with no nodes and no options it
  // ends in two blanks, not one. An empty list writes no AT clause at all.
  struct {
    std::vector<std::string> nodes;
    bool history, where;
    const char* sql;
  } all[] = {
      {{}, false, false, " FROM DEMO.DISK  "},
      {{}, true, true, " FROM DEMO.DISK HISTORY() WHERE "},
      {{"*HUB"}, false, false, " FROM DEMO.DISK AT (\"*HUB\")   "},
      {{"*HUB", "RT1", "RT2"}, false, true, " FROM DEMO.DISK AT (\"*HUB\",\"RT1\",\"RT2\")   WHERE "},
  };
  for (const auto& c : all) {
    EXPECT_EQ(
        Written([&](WSQL_SqlText& sql) { WSQL_PutFromNodes(sql, "DEMO.DISK", c.nodes, c.history, c.where); }), c.sql)
        << c.sql;
  }
}

TEST(SelectPieces, Parameters) {
  // The number after each pair is the length of the value: "V1" gives 2 and "" gives 0. A pair of
  // null pointers is written as two empty strings, not skipped.
  WSQL_Parma_t parma[3] = {{"K1", "V1"}, {"K\"2", ""}, {nullptr, nullptr}};
  EXPECT_EQ(Written([&](WSQL_SqlText& sql) { WSQL_PutParameters(sql, parma, 0); }), "");
  EXPECT_EQ(Written([&](WSQL_SqlText& sql) { WSQL_PutParameters(sql, parma, 1); }), " SYSTEM.PARMA(\"K1\", \"V1\", 2)");
  EXPECT_EQ(Written([&](WSQL_SqlText& sql) { WSQL_PutParameters(sql, parma, 3); }),
            " SYSTEM.PARMA(\"K1\", \"V1\", 2) AND SYSTEM.PARMA(\"K\"\"2\", \"\", 0) AND SYSTEM.PARMA(\"\", \"\", 0)");
}

TEST(SelectPieces, FilterValueByColumnType) {
  // A value stands bare only if it reads as a number and the column's type allows it. So 9000 on a
  // known integer column is bare, the same value on an unknown column is quoted, and "1 OR 1=1" is
  // quoted even on an integer column, which keeps it one literal. Constructed columns lose the
  // bare form when the action flag is set. National text gets the N prefix whether or not the
  // column is known.
  struct {
    int32_t type;
    const char* value;
    bool known, action;
    const char* sql;
  } cases[] = {
      {WSQL_TYPE_INTEGER, "9000", true, false, "9000"},
      {WSQL_TYPE_INTEGER, "-1.5", true, false, "-1.5"},
      {WSQL_TYPE_INTEGER, "1 OR 1=1", true, false, "\"1 OR 1=1\""},
      {WSQL_TYPE_INTEGER, "9000", false, false, "\"9000\""},
      {WSQL_TYPE_INTEGER, "9000", true, true, "9000"},
      {WSQL_TYPE_CONSTRUCTED, "9000", true, false, "9000"},
      {WSQL_TYPE_CONSTRUCTED, "9000", true, true, "\"9000\""},
      {WSQL_TYPE_NONE, "12", true, false, "12"},
      {WSQL_TYPE_CHAR, "12", true, false, "\"12\""},
      {WSQL_TYPE_CHAR, "a\"b", true, false, "\"a\"\"b\""},
      {WSQL_TYPE_NCHAR, "J\xc3\xbc", true, false, " N\"J\xc3\xbc\""},
      {WSQL_TYPE_NCHAR, "12", false, true, " N\"12\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](WSQL_SqlText& sql) { WSQL_PutFilterValue(sql, c.type, c.value, c.known, c.action); }), c.sql)
        << c.type << " " << c.value << c.known << c.action;
  }
}

}  // namespace

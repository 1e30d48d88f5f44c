// Statuses of the catalog's changes: a column the table's list cannot take is reported and
// left with its caller, the table and its lookups unchanged; adding and removing tables
// report what they did.
#include "catalog/cat.h"

#include <memory>

#include <gtest/gtest.h>

#include "platform/status.h"

namespace {

TEST(TableStatus, AColumnTheListCannotTakeStaysWithItsCallerAndIsNotFound) {
  WSQL_Table table("K.T", "Group", "k.atr");
  ASSERT_EQ(table.AppendColumn(new WSQL_Column("C1", "One", false)), 0);
  for (bool front : {false, true}) {
    auto refused = std::make_unique<WSQL_Column>("C2", "Two", false);
    LinkedListFailNextElements(1);
    int status = front ? table.InsertColumn(refused.get()) : table.AppendColumn(refused.get());
    EXPECT_EQ(status, WSQL_LIST_NO_ELEMENT) << (front ? "insert" : "append");
    EXPECT_EQ(table.GetColumn("C2"), nullptr);
    EXPECT_EQ(table.GetAttr("Two"), nullptr);
    EXPECT_EQ(table.Columns()->NumEntries(), 1u);
    EXPECT_NE(table.GetColumn("C1"), nullptr);
  }
  // The table takes the next one as usual.
  WSQL_Column* taken = new WSQL_Column("C2", "Two", false);
  ASSERT_EQ(table.AppendColumn(taken), 0);
  EXPECT_EQ(table.GetColumn("C2"), taken);
}

TEST(CatalogStatus, AddAndRemoveReportWhatTheyDid) {
  WSQL_Catalog catalog;
  auto* table = new WSQL_Table("K.T", "Group", "k.atr");
  std::unique_ptr<WSQL_Table> twin(new WSQL_Table("K.T", "Group", "k.atr"));
  struct Case {
    const char* what;
    int status;
    int expected;
  } cases[] = {
      {"add", catalog.AddTable(table), WSQL_ST_OK},
      {"add a second table of that name", catalog.AddTable(twin.get()), WSQL_ST_INVALID},
      {"add nothing", catalog.AddTable(nullptr), WSQL_ST_NO_STORAGE},
      {"remove", catalog.RemoveTable("K.T"), WSQL_ST_OK},
      {"remove it again", catalog.RemoveTable("K.T"), WSQL_ST_NOT_FOUND},
      {"remove no name", catalog.RemoveTable(nullptr), WSQL_ST_NOT_FOUND},
  };
  for (const Case& t : cases) EXPECT_EQ(t.status, t.expected) << t.what;
  EXPECT_EQ(catalog.GetTable("K.T"), nullptr);
}

}  // namespace

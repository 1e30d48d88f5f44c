// The catalog, its tables, columns and enumerations.
#include "catalog/cat.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/enum.h"
#include "tests/catalog/support/catalog_support.h"
#include "tests/support/trace_capture.h"

namespace {

// Ends each record with a newline, so a search text without one cannot match across two records,
// and a failure prints them one below the other.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Returns a new column for AppendColumn or InsertColumn; the tests do not delete it after handing
// it over. The type is set explicitly because a new column starts with type 2, not 452.
WSQL_Column* MakeColumn(const char* name, const char* attr, int32_t type = 452) {
  WSQL_Column* column = new WSQL_Column(name, attr, false);
  column->SetType(type);
  return column;
}

// Builds complete pairs in the order given, which matters because the first of two equal internal
// values wins. The list gets destroy_WSQL_Enum as its destroy function and so takes care of its
// entries.
LinkedList* MakeEnums(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  LinkedList* list = new LinkedList(destroy_WSQL_Enum);
  for (const auto& p : pairs) {
    // The constructor sets one half only, so the internal value is added by a separate call, whose
    // 0 confirms that the pair is complete.
    WSQL_Enum* e = new WSQL_Enum(p.first, nullptr);
    EXPECT_EQ(e->addVali(p.second), 0);
    EXPECT_EQ(list->AppendEntry(e), WSQL_LIST_OK);
  }
  return list;
}

// A catalog holding Q7SRV.TSITSTSH (object Situation_Status), Q7SRV.TNODELST,
// KXX.TSITSTSH (object Kxx_Status) and a table name without a '.'.
class CatalogLookups : public ::testing::Test {
 protected:
  // Runs before each test, so a test that removes tables does not disturb the others. Adding a
  // table uses ASSERT, since the lookups mean nothing without it; the order of the two columns
  // shows again in the description of the table.
  void SetUp() override {
    WSQL_Table* sit = new WSQL_Table("Q7SRV.TSITSTSH", "Situation_Status", "q7srv.atr");
    EXPECT_EQ(sit->AppendColumn(MakeColumn("SITNAME", "Situation_Name")), 0);
    EXPECT_EQ(sit->AppendColumn(MakeColumn("NODE", "Node")), 0);
    ASSERT_EQ(catalog.AddTable(sit), 0);
    ASSERT_EQ(catalog.AddTable(new WSQL_Table("Q7SRV.TNODELST", "", "Q7SRV.ATR")), 0);
    ASSERT_EQ(catalog.AddTable(new WSQL_Table("KXX.TSITSTSH", "Kxx_Status", "kxx.atr")), 0);
    ASSERT_EQ(catalog.AddTable(new WSQL_Table("PLAIN", "Plain_Group", "kxx.atr")), 0);
  }
  WSQL_Catalog catalog;
};

TEST_F(CatalogLookups, TableNamesMatchExactlyObjectNamesWithoutCase) {
  // The three lookups differ in what they compare: GetTable the whole qualified name,
  // GetUnqualifiedTable the part after the dot, both with case, and GetTableByObject the object
  // name without case. "Q7SRV.TSITSTS" and "Situation" show that the beginning of a name is no
  // match.
  struct Case {
    const char* lookup;
    const char* name;
    const char* found;  // table name, or null
  } cases[] = {
      {"GetTable", "Q7SRV.TSITSTSH", "Q7SRV.TSITSTSH"},
      {"GetTable", "q7srv.tsitstsh", nullptr},
      {"GetTable", "Q7SRV.TSITSTS", nullptr},
      {"GetTable", "", nullptr},
      {"GetTableByObject", "situation_status", "Q7SRV.TSITSTSH"},
      {"GetTableByObject", "Q7SRV.TNODELST", "Q7SRV.TNODELST"},  // empty object name: the table name
      {"GetTableByObject", "q7srv.tnodelst", "Q7SRV.TNODELST"},
      {"GetTableByObject", "Situation", nullptr},
      // The first in key order: KXX.TSITSTSH sorts before Q7SRV.TSITSTSH.
      {"GetUnqualifiedTable", "TSITSTSH", "KXX.TSITSTSH"},
      {"GetUnqualifiedTable", "TNODELST", "Q7SRV.TNODELST"},
      {"GetUnqualifiedTable", "tnodelst", nullptr},
      {"GetUnqualifiedTable", "PLAIN", "PLAIN"},
  };
  for (const Case& c : cases) {
    const std::string lookup = c.lookup;
    WSQL_Table* table = lookup == "GetTable"           ? catalog.GetTable(c.name)
                        : lookup == "GetTableByObject" ? catalog.GetTableByObject(c.name)
                                                       : catalog.GetUnqualifiedTable(c.name);
    // A name that must not be found has to give null. The other branch asserts a table first
    // because it is dereferenced right after.
    if (c.found == nullptr) {
      EXPECT_EQ(table, nullptr) << c.lookup << " " << c.name;
    } else {
      ASSERT_NE(table, nullptr) << c.lookup << " " << c.name;
      EXPECT_STREQ(table->TableName(), c.found) << c.lookup << " " << c.name;
    }
  }
  EXPECT_EQ(catalog.GetTable(nullptr), nullptr);
  // Without a dot the whole name is also the unqualified name, which is why GetUnqualifiedTable
  // finds PLAIN.
  EXPECT_STREQ(catalog.GetTable("PLAIN")->UnqualifiedTableName(), "PLAIN");
  EXPECT_STREQ(catalog.GetTable("Q7SRV.TNODELST")->ObjectName(), "Q7SRV.TNODELST");
}

TEST_F(CatalogLookups, AddingAnExistingNameLeavesTheTableWithTheCaller) {
  WSQL_Table* again = new WSQL_Table("Q7SRV.TSITSTSH", "Other", "x.atr");
  // Status 6 refuses the duplicate. The table already there stays, as its object name shows, and
  // does not become "Other".
  EXPECT_EQ(catalog.AddTable(again), 6);
  EXPECT_STREQ(catalog.GetTable("Q7SRV.TSITSTSH")->ObjectName(), "Situation_Status");
  delete again;  // still the caller's
  EXPECT_EQ(catalog.NumTables(), 4u);
}

TEST_F(CatalogLookups, RemovingTablesByNameAndByFile) {
  EXPECT_EQ(catalog.RemoveTable("Q7SRV.TNODELST"), 0);
  // Status 5 reports a name that is no longer there.
  EXPECT_EQ(catalog.RemoveTable("Q7SRV.TNODELST"), 5);
  // Unlike RemoveTable, removing by file gives 0 even if no table came from that file.
  EXPECT_EQ(catalog.RemoveAttributeFile("none.atr"), 0);
  EXPECT_EQ(catalog.RemoveAttributeFile("KXX.ATR"), 0);  // file names compare without case
  // Two tables carry kxx.atr, and one call removes both, so just the first table of the fixture is
  // left at the end.
  EXPECT_EQ(catalog.GetTable("KXX.TSITSTSH"), nullptr);
  EXPECT_EQ(catalog.GetTable("PLAIN"), nullptr);
  EXPECT_EQ(DescribeCatalog(catalog), "Q7SRV.TSITSTSH[Situation_Status]: SITNAME(Situation_Name,452) NODE(Node,452)");
}

// Names longer than the widths the catalog once had are kept whole: cutting a qualified name
// at 19 characters would make these two tables one, and a column name at 15 these two columns.
TEST(CatalogNames, LongNamesAreStoredWhole) {
  WSQL_Catalog catalog;
  // "APPLICATI.TABLENAME" is 9 + 1 + 9 = 19 characters, so these names differ only beyond that
  // point, in their 21st character.
  const char* first = "APPLICATI.TABLENAME01_DYNAMIC";
  const char* second = "APPLICATI.TABLENAME02_DYNAMIC";
  ASSERT_EQ(catalog.AddTable(new WSQL_Table(first, "", "DynamicObject")), 0);
  ASSERT_EQ(catalog.AddTable(new WSQL_Table(second, "", "DynamicObject")), 0);
  EXPECT_EQ(catalog.NumTables(), 2u);
  WSQL_Table* table = catalog.GetTable(first);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->TableName(), first);
  EXPECT_STREQ(table->UnqualifiedTableName(), "TABLENAME01_DYNAMIC");
  EXPECT_STREQ(table->ObjectName(), first);
  EXPECT_EQ(table->AppendColumn(MakeColumn("A_VERY_LONG_COLUMN_NAME_1", "A_VERY_LONG_COLUMN_NAME_1")), 0);
  EXPECT_EQ(table->AppendColumn(MakeColumn("A_VERY_LONG_COLUMN_NAME_2", "A_VERY_LONG_COLUMN_NAME_2")), 0);
  EXPECT_STREQ(table->GetColumn("a_very_long_column_name_2")->ColName(), "A_VERY_LONG_COLUMN_NAME_2");
  // "A_VERY_LONG_COL" is the first 15 characters of both column names. Finding nothing shows that
  // neither was stored in that shortened form.
  EXPECT_EQ(table->GetColumn("A_VERY_LONG_COL"), nullptr);
  const std::string file(400, 'f');
  // This table is in no catalog, so it can live on the stack.
  WSQL_Table longFile("X.Y", "", file.c_str());
  EXPECT_EQ(std::string(longFile.AttributeFilename()), file);
}

TEST(CatalogTables, ColumnLookupsTakeTheFirstInListOrder) {
  // The order of the steps matters: lookups come before the later appends and inserts, so a lookup
  // index kept from an earlier call must notice the change.
  WSQL_Table table("K.T", "G", "k.atr");
  EXPECT_EQ(table.AppendColumn(MakeColumn("C1", "Shared", 452)), 0);
  EXPECT_EQ(table.AppendColumn(MakeColumn("C2", "Shared", 496)), 0);
  EXPECT_EQ(table.AppendColumn(MakeColumn("C3", nullptr, 496)), 0);
  EXPECT_STREQ(table.GetAttr("shared")->ColName(), "C1");
  // C3 is the name of a column here, but GetAttr compares attribute names, and that column has
  // none.
  EXPECT_EQ(table.GetAttr("C3"), nullptr);  // no attribute name never matches
  EXPECT_EQ(table.GetAttr(nullptr), nullptr);
  EXPECT_STREQ(table.GetColumn("c2")->ColName(), "C2");
  EXPECT_EQ(table.GetColumn("C4"), nullptr);
  // InsertColumn puts a column ahead of earlier ones of its name.
  EXPECT_EQ(table.InsertColumn(MakeColumn("C2", "Front", 1022)), 0);
  EXPECT_STREQ(table.GetColumn("C2")->AttrName(), "Front");
  // A column appended after lookups is found by the next one.
  EXPECT_EQ(table.AppendColumn(MakeColumn("C4", "Late", 452)), 0);
  EXPECT_STREQ(table.GetAttr("late")->ColName(), "C4");
  EXPECT_EQ(table.InsertColumn(MakeColumn("C5", "Early", 452)), 0);
  // An insert after lookups must show too, as an append does; here the new column stands before
  // columns that were already found.
  EXPECT_STREQ(table.GetColumn("c5")->AttrName(), "Early");
  // The last inserted column stands first, the appended ones follow in the order they came, and a
  // missing attribute name is written as (null).
  EXPECT_EQ(DescribeTable(table), "K.T[G]: C5(Early,452) C2(Front,1022) C1(Shared,452) C2(Shared,496) C3((null),496) C4(Late,452)");
}

// A table that grows while it is looked up (a run-time table learning its columns) keeps
// lookup indexes whose room stays linear in its columns, and every column stays found.
TEST(CatalogTables, GrowingWhileLookedUpHoldsIndexRoomLinearInTheColumns) {
  WSQL_Table table("K.T", "G", "k.atr");
  // Large enough to tell linear from quadratic room: an index that took new room for all columns
  // at each lookup would add up 1 + 2 + ... + 3000, about 4.5 million places, while the bound
  // below is 12,000.
  constexpr int kColumns = 3000;
  for (int i = 0; i < kColumns; ++i) {
    const std::string name = "C" + std::to_string(i);
    EXPECT_EQ(table.AppendColumn(MakeColumn(name.c_str(), name.c_str())), 0);
    // The lookup after each append is the point of the test, because it makes the table keep its
    // index up to date 3000 times.
    ASSERT_NE(table.GetColumn(name.c_str()), nullptr) << name;
  }
  EXPECT_LE(table.IndexRoom(), 4u * kColumns);
  // A column put at the front is found first; the earlier ones stay found.
  EXPECT_EQ(table.InsertColumn(MakeColumn("C7", "Front")), 0);
  EXPECT_STREQ(table.GetColumn("c7")->AttrName(), "Front");
  EXPECT_STREQ(table.GetAttr("C2999")->ColName(), "C2999");
  // The bound is wider here, 18,000 places, since an insert at the front and a first lookup by
  // attribute name have come in between.
  EXPECT_LE(table.IndexRoom(), 6u * kColumns);
}

TEST(CatalogTables, ACopyHasColumnsOfItsOwn) {
  WSQL_Table original("K.T", "G", "k.atr");
  original.setDynamic(true);
  // The pointer is kept so that the original's column can be compared with the copy's after the
  // copy has been changed.
  WSQL_Column* state = MakeColumn("STATE", "State", 496);
  state->SetScale(2);
  state->SetEnums(MakeEnums({{"Online", "1"}, {"Offline", "0"}}));
  EXPECT_EQ(original.AppendColumn(state), 0);

  WSQL_Table copy(original);
  EXPECT_STREQ(copy.TableName(), "K.T");
  EXPECT_STREQ(copy.ObjectName(), "G");
  EXPECT_TRUE(copy.dynamicAdd());
  EXPECT_EQ(DescribeTable(copy), DescribeTable(original));
  // The copy is changed in two ways, by a new column and by another type on an old one. The checks
  // after that look at the original, which must show neither.
  EXPECT_EQ(copy.InsertColumn(MakeColumn("WRITETIME", "Write_Time")), 0);
  copy.GetColumn("STATE")->SetType(452);
  EXPECT_EQ(original.Columns()->NumEntries(), 1u);
  EXPECT_EQ(original.GetColumn("WRITETIME"), nullptr);
  EXPECT_EQ(state->GetType(), 496);
  EXPECT_NE(copy.GetColumn("STATE"), state);
  // The enumeration list is copied as well; with a shared one, a change through one table would
  // appear in the other.
  EXPECT_NE(copy.GetColumn("STATE")->Enums(), state->Enums());
  EXPECT_STREQ(copy.GetColumn("STATE")->GetEnumeration("0"), "Offline");
}

TEST(CatalogColumns, ConstructionAndEnumerations) {
  // The third argument marks the column as hidden.
  WSQL_Column column("COL", nullptr, true);
  EXPECT_EQ(column.GetType(), 2);
  EXPECT_EQ(column.GetScale(), 0);
  EXPECT_TRUE(column.Hidden());
  EXPECT_EQ(column.AttrName(), nullptr);
  EXPECT_FALSE(column.Enumerated());
  // Without enumerations the value is returned as it came, so a caller can show the result without
  // asking Enumerated first.
  EXPECT_STREQ(column.GetEnumeration("1"), "1");

  // The value 1 appears twice to show that the first pair wins: it gives "Yes" and not "Also yes".
  column.SetEnums(MakeEnums({{"Yes", "1"}, {"No", "0"}, {"Also yes", "1"}, {"Named", "on"}}));
  EXPECT_TRUE(column.Enumerated());
  // "ON" finds "on", as internal values match without case. "2" has no pair and comes back
  // unchanged, and so does "Yes", because external names are not looked up.
  const std::pair<const char*, const char*> cases[] = {
      {"1", "Yes"}, {"0", "No"}, {"ON", "Named"}, {"2", "2"}, {"", ""}, {"Yes", "Yes"},
  };
  for (const auto& c : cases) EXPECT_STREQ(column.GetEnumeration(c.first), c.second) << c.first;
  EXPECT_EQ(column.GetEnumeration(nullptr), nullptr);
}

TEST(CatalogEnums, HalvesAndStatuses) {
  // When both halves are passed, the external one is taken and the other dropped, which is why
  // addVali has to follow.
  WSQL_Enum external("Yes", "ignored");  // only one half is set
  EXPECT_STREQ(external.Vale(), "Yes");
  EXPECT_STREQ(external.Vali(), "");
  EXPECT_EQ(external.addVali("1"), 0);
  EXPECT_STREQ(external.Vali(), "1");

  WSQL_Enum internal(nullptr, "7");
  EXPECT_STREQ(internal.Vale(), "");
  EXPECT_STREQ(internal.Vali(), "7");
  // The add calls return 0 once both halves are there and 5 while one is missing. The value is
  // stored either way, so 5 reports an incomplete pair, not a refusal.
  EXPECT_EQ(internal.addVali("8"), 5);  // vale still missing; 7 is lost
  EXPECT_STREQ(internal.Vali(), "8");
  EXPECT_EQ(internal.addVale("Eight"), 0);

  WSQL_Enum neither("", nullptr);
  EXPECT_STREQ(neither.Vale(), "");
  EXPECT_STREQ(neither.Vali(), "");
  EXPECT_EQ(neither.addVale("x"), 5);

  // A half is kept to 79 characters; longer text is cut without a status, since a constructor
  // returns none.
  const std::string longText(200, 'v');
  WSQL_Enum cut(longText.c_str(), nullptr);
  EXPECT_EQ(std::string(cut.Vale()), std::string(79, 'v'));
  WSQL_Enum copy(external);
  EXPECT_STREQ(copy.Vale(), "Yes");
  EXPECT_STREQ(copy.Vali(), "1");
  // Null is accepted, so the function can be called without a check.
  destroy_WSQL_Enum(nullptr);
}

TEST(CatalogDump, WritesOneRecordPerTableAndColumn) {
  WSQL_Catalog catalog;
  WSQL_Table* table = new WSQL_Table("K.T", "G", "k.atr");
  EXPECT_EQ(table->AppendColumn(MakeColumn("C1", "A")), 0);
  EXPECT_EQ(table->AppendColumn(MakeColumn("C2", nullptr)), 0);
  ASSERT_EQ(catalog.AddTable(table), 0);
  ASSERT_EQ(catalog.AddTable(new WSQL_Table("K.U", "", "k.atr")), 0);
  TraceCapture trace("tab:0x04,col:0x04");
  // The brief dump has to come first: the test checks that it writes no column records, which a
  // full dump before it would have left in the trace.
  catalog.Dump(0);
  const std::string brief = Joined(trace.Lines());
  EXPECT_NE(brief.find("Table: K.T[G]"), std::string::npos) << brief;
  EXPECT_NE(brief.find("Table: K.U[K.U]"), std::string::npos) << brief;
  EXPECT_EQ(brief.find("-->"), std::string::npos) << brief;
  catalog.Dump(1);
  // These checks look only for texts that are present, so it does not matter whether the records
  // of the first dump are still among the lines.
  const std::string full = Joined(trace.Lines());
  EXPECT_NE(full.find("--> C1[A]"), std::string::npos) << full;
  // A column without an attribute name is written with empty brackets here, unlike the (null) of
  // DescribeTable.
  EXPECT_NE(full.find("--> C2[]"), std::string::npos) << full;
}

}  // namespace

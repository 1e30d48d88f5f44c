// The catalog under many threads: loading once under the once-control, and run-time
// additions of tables and columns while other threads look up and walk.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/atrp.h"
#include "catalog/cat.h"
#include "tests/catalog/support/catalog_support.h"
#include "tests/support/trace_capture.h"

namespace {

// Starts `count` threads running body(i) at once and waits for all of them.
template <class Body>
void RunTogether(int count, Body body) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      body(i);
    });
  }
  while (ready.load() < count) std::this_thread::yield();
  go.store(true);
  for (std::thread& t : threads) t.join();
}

// The only test of this program that reaches the process's catalog: the once-control can
// be passed only once per process.
TEST(CatalogThreads, LoadsOnceForManyThreads) {
  TempDirectory dir;
  std::string text = "appl MT\ntabl LOAD\n";
  for (int i = 0; i < 2000; ++i) text += "entr ATTR\nname Load.A" + std::to_string(i) + "\ncolu C" + std::to_string(i) + "\n";
  dir.AddFile("mt.atr", text);
  ScopedEnv location("QW_ATTRLIB", dir.path().c_str());
  ASSERT_EQ(WSQL_CatalogPtr.load(), nullptr);

  constexpr int kThreads = 16;
  std::vector<WSQL_Catalog*> seen(kThreads, nullptr);
  std::vector<size_t> columns(kThreads, 0);
  RunTogether(kThreads, [&](int i) {
    seen[i] = WSQL_GetCatalog();
    // Every caller waits for the whole load: the last column is already there.
    WSQL_Table* table = seen[i] != nullptr ? seen[i]->GetTable("MT.LOAD") : nullptr;
    columns[i] = table != nullptr && table->GetColumn("C1999") != nullptr ? table->Columns()->NumEntries() : 0;
  });
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_NE(seen[i], nullptr);
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(columns[i], 2000u) << "thread " << i;
  }
  EXPECT_TRUE(BaseOnceDone(&WSQL_InitOnce));
  EXPECT_EQ(WSQL_GetCatalog(), seen[0]);
  EXPECT_EQ(seen[0]->NumTables(), 1u);  // loaded once: a second scan would double the columns
}

// Request threads add dynamic tables and columns and set column types while others look
// tables up by each kind of name, walk column lists and copy tables.
TEST(CatalogThreads, RunTimeAdditionsAgainstLookupsAndWalks) {
  WSQL_Catalog catalog;
  for (int t = 0; t < 8; ++t) {
    const std::string name = "BASE.T" + std::to_string(t);
    WSQL_Table* table = new WSQL_Table(name.c_str(), ("Base_" + std::to_string(t)).c_str(), "base.atr");
    EXPECT_EQ(table->AppendColumn(new WSQL_Column("FIRST", "First", false)), 0);
    ASSERT_EQ(catalog.AddTable(table), 0);
  }
  constexpr int kWriters = 4;
  constexpr int kReaders = 4;
  constexpr int kRounds = 300;
  std::atomic<long> found{0};
  RunTogether(kWriters + kReaders, [&](int i) {
    if (i < kWriters) {
      for (int r = 0; r < kRounds; ++r) {
        // A dynamic table, as request building makes one for an unknown table name; the
        // loser of a race for one name destroys its own and takes the winner's.
        const std::string name = "DYN.TABLE_WITH_A_LONG_NAME_" + std::to_string(r % 50);
        WSQL_Table* table = catalog.GetTable(name.c_str());
        if (table == nullptr) {
          WSQL_Table* made = new WSQL_Table(name.c_str(), name.c_str(), "DynamicObject");
          made->setDynamic(true);
          if (catalog.AddTable(made) != 0) delete made;
          table = catalog.GetTable(name.c_str());
        }
        ASSERT_NE(table, nullptr);
        const std::string column = "RESULT_COLUMN_" + std::to_string(i) + "_" + std::to_string(r);
        EXPECT_EQ(table->AppendColumn(new WSQL_Column(column.c_str(), column.c_str(), false)), 0);
        // Result writing: a column type from the data server's description.
        WSQL_Table* base = catalog.GetTable(("BASE.T" + std::to_string(r % 8)).c_str());
        base->GetColumn("FIRST")->SetType(r % 2 == 0 ? 452 : 496);
        EXPECT_EQ(base->InsertColumn(new WSQL_Column(("EXTRA" + std::to_string(i)).c_str(), "Extra", false)), 0);
      }
    } else {
      for (int r = 0; r < kRounds; ++r) {
        const std::string n = std::to_string(r % 8);
        if (catalog.GetTable(("BASE.T" + n).c_str()) != nullptr) ++found;
        if (catalog.GetTableByObject(("base_" + n).c_str()) != nullptr) ++found;
        if (catalog.GetUnqualifiedTable(("T" + n).c_str()) != nullptr) ++found;
        catalog.GetUnqualifiedTable("TABLE_WITH_A_LONG_NAME_7");
        WSQL_Table* table = catalog.GetTable(("BASE.T" + n).c_str());
        WSQL_Column* first = table->GetColumn("first");
        const int32_t type = first->GetType();
        EXPECT_TRUE(type == 2 || type == 452 || type == 496) << type;
        EXPECT_EQ(table->GetAttr("First"), first);
        LinkedListIter walk(table->Columns());
        while (void* entry = walk.Next()) EXPECT_NE(static_cast<WSQL_Column*>(entry)->ColName(), nullptr);
        WSQL_Table copy(*table);  // the per-request history table
        EXPECT_NE(copy.GetColumn("FIRST"), nullptr);
        catalog.ForEachTable([](WSQL_Table* t) { return t->TableName()[0] != '\0'; });
      }
    }
  });
  EXPECT_EQ(found.load(), 3L * kReaders * kRounds);
  EXPECT_EQ(catalog.NumTables(), 8u + 50u);
  long dynamicColumns = 0;
  catalog.ForEachTable([&dynamicColumns](WSQL_Table* t) {
    if (t->dynamicAdd()) dynamicColumns += t->Columns()->NumEntries();
    return true;
  });
  EXPECT_EQ(dynamicColumns, static_cast<long>(kWriters) * kRounds);
}

// One table growing through many index replacements while other threads look its columns
// up: every column whose append has finished is found, by name and by attribute, and the
// first one always; the room of the indexes stays linear in the columns.
TEST(CatalogThreads, LookupsWhileATableGrows) {
  WSQL_Table table("DYN.GROWING", "Growing", "DynamicObject");
  constexpr int kAppenders = 2;
  constexpr int kReaders = 4;
  constexpr int kColumns = 2000;  // per appender
  std::atomic<int> appended[kAppenders] = {};
  std::atomic<long> misses{0};
  RunTogether(kAppenders + kReaders, [&](int i) {
    if (i < kAppenders) {
      for (int c = 0; c < kColumns; ++c) {
        const std::string name = "A" + std::to_string(i) + "_" + std::to_string(c);
        EXPECT_EQ(table.AppendColumn(new WSQL_Column(name.c_str(), ("Attr_" + name).c_str(), false)), 0);
        appended[i].store(c + 1);
      }
      return;
    }
    for (int r = 0; r < 3000; ++r) {
      const int owner = r % kAppenders;
      const int done = appended[owner].load();
      if (done == 0) continue;
      const int c = (r * 7919) % done;
      const std::string name = "A" + std::to_string(owner) + "_" + std::to_string(c);
      WSQL_Column* byName = table.GetColumn(name.c_str());
      WSQL_Column* byAttr = table.GetAttr(("attr_" + name).c_str());
      if (byName == nullptr || byAttr != byName) ++misses;
      if (appended[0].load() > 0 && table.GetColumn("a0_0") == nullptr) ++misses;
    }
  });
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(table.Columns()->NumEntries(), static_cast<uint32_t>(kAppenders * kColumns));
  EXPECT_LE(table.IndexRoom(), 4u * kAppenders * kColumns);
}

// Two parsers filling one catalog from the same file at once: each table exists once.
TEST(CatalogThreads, ParsersShareACatalog) {
  TempDirectory dir;
  std::string text;
  for (int t = 0; t < 20; ++t) {
    text += "entr ATTR\nappl PAR\ntabl T" + std::to_string(t) + "\nname G" + std::to_string(t) + ".A\ncolu C\n";
  }
  dir.AddFile("par.atr", text);
  WSQL_Catalog catalog;
  RunTogether(4, [&](int) {
    WSQL_AttrParser parser(&catalog);
    EXPECT_EQ(parser.parseDir(dir.path().c_str()), 0);
  });
  EXPECT_EQ(catalog.NumTables(), 20u);
  catalog.ForEachTable([](WSQL_Table* t) {
    EXPECT_EQ(t->Columns()->NumEntries(), 4u) << t->TableName();
    return true;
  });
}

}  // namespace

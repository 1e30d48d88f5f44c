// The shipped attribute files (attrlib/): they load, and they hold the tables and columns
// that the system itself reads and writes, with the types it relies on; and, once the hub
// schema exists, every table and column they describe exists there with a compatible type.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/atrp.h"
#include "tests/catalog/support/catalog_support.h"
#include "tests/support/trace_capture.h"

namespace {

// Loads the shipped attribute files into one catalog and compares the result with three other
// sources: a fixed list of names, the raw text of the same files, and the SQL of the hub schema.
// The tests share that catalog and its parse status and only read them. For the schema, ReadSchema
// joins the .sql files into one string, records the declared type of each table column, then
// derives view columns from the tables already read. Compatible weighs each catalog type code
// against the declared type. With no .sql file the schema test skips itself and the others still
// run.
const std::string kAttrlib = std::string(WEBSQL_SOURCE_DIR) + "/attrlib";
const std::string kSchema = std::string(WEBSQL_SOURCE_DIR) + "/schema";

class ShippedFiles : public ::testing::Test {
 protected:
  // Runs once before the tests of the suite, so the files are parsed a single time. The parser is
  // a local that ends here, while the catalog it filled lives on until TearDownTestSuite. The
  // status is stored rather than asserted; HoldEveryTableAndColumnTheSystemUses checks it.
  static void SetUpTestSuite() {
    catalog_ = new WSQL_Catalog();
    WSQL_AttrParser parser(catalog_);
    status_ = parser.parseDir(kAttrlib.c_str());
  }
  static void TearDownTestSuite() {
    delete catalog_;
    catalog_ = nullptr;
  }
  static WSQL_Catalog* catalog_;
  static int status_;
};
WSQL_Catalog* ShippedFiles::catalog_ = nullptr;
// Starts at -1 so that a suite whose parse was never reached cannot show the 0 that the first test
// expects.
int ShippedFiles::status_ = -1;

struct Needed {
  const char* table;
  std::vector<const char*> columns;  // columns the system names in its SQL
};

// An entry with an empty column list, such as Q7SRV.UTCTIME, still has to exist, hold at least one
// column and have an attribute group; only the checks by column name are left out.
const Needed kHubTables[] = {
    {"Q7SRV.TNODELST", {"NODE", "NODELIST", "AFFINITIES", "LOCFLAG", "LSTDATE", "LSTUSRPRF", "NODETYPE", "QIBCLASSID"}},
    {"Q7SRV.INODESTS", {"NODE", "THRUNODE", "Q7ONLINE", "ORIGINNODE", "PRODUCT", "AFFINITIES"}},
    {"Q7SRV.TSITSTSH",
     {"SITNAME", "ORIGINNODE", "ATOMIZE", "TYPE", "DELTASTAT", "RESULTS", "LCLTMSTMP", "GBLTMSTMP", "LOCFLAG", "NODE"}},
    {"Q7SRV.ISITSTSH",
     {"SITNAME", "ORIGINNODE", "ATOMIZE", "TYPE", "DELTASTAT", "RESULTS", "LCLTMSTMP", "GBLTMSTMP", "LOCFLAG", "NODE"}},
    {"Q7SRV.TOBJACCL", {"OBJNAME", "OBJCLASS", "NODEL", "OPERATION", "LSTUSRPRF", "QIBCLASSID", "LSTDATE"}},
    {"Q7SRV.CLACTLCL", {"ACTSECURE", "CLCMD"}},
    {"Q7SRV.CLACTRMT", {"ACTSECURE", "CLCMD"}},
    {"Q7SRV.TTMPLSIT", {"NAME", "TEMPLATE", "STATE"}},
    {"Q7SRV.TMANOBJS", {"NAME", "NODE", "TEMPLATE"}},
    {"Q7SRV.UTCTIME", {}},
    {"SYSTEM.SYSAPPLS", {"APPL_NAME", "VERSION", "LEVEL", "TIMESTAMP"}},
    {"SYSTEM.SYSTABLES", {"APPL_NAME", "TABL_NAME"}},
};

TEST_F(ShippedFiles, HoldEveryTableAndColumnTheSystemUses) {
  EXPECT_EQ(status_, 0);
  for (const Needed& needed : kHubTables) {
    WSQL_Table* table = catalog_->GetTable(needed.table);
    // Fatal, because the lines below dereference the table: the first missing table ends the test,
    // while the EXPECT checks let it go on to the next name.
    ASSERT_NE(table, nullptr) << needed.table;
    EXPECT_GT(table->Columns()->NumEntries(), 0u) << needed.table;
    EXPECT_STRNE(table->ObjectName(), table->TableName()) << needed.table << " has no attribute group";
    // The way back from the group name must end at the same table. If two tables carried one group
    // name, the lookup could return only one of them and the other would fail here.
    EXPECT_EQ(catalog_->GetTableByObject(table->ObjectName()), table) << "attribute group of " << needed.table;
    for (const char* name : needed.columns) {
      WSQL_Column* column = table->GetColumn(name);
      ASSERT_NE(column, nullptr) << needed.table << "." << name;
      ASSERT_NE(column->AttrName(), nullptr);
      // Readable attribute names: a letter first, not the column name itself.
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(column->AttrName()[0]))) << name;
      EXPECT_STRNE(column->AttrName(), column->ColName()) << needed.table << "." << name;
      // GetAttr returns the first column in list order with a matching name, so with two columns
      // named alike the later one gets the earlier one back and fails here.
      EXPECT_EQ(table->GetAttr(column->AttrName()), column) << "attribute names of " << needed.table
                                                           << " must be unique: " << column->AttrName();
      EXPECT_TRUE(column->GetType() == 452 || column->GetType() == 1022) << needed.table << "." << name;
      EXPECT_FALSE(column->Enumerated()) << "the system reads " << needed.table << "." << name << " as stored";
    }
  }
  // SQL building writes ATOMIZE as a national literal.
  EXPECT_EQ(catalog_->GetTable("Q7SRV.TSITSTSH")->GetColumn("ATOMIZE")->GetType(), 1022);
  EXPECT_EQ(catalog_->GetTable("Q7SRV.ISITSTSH")->GetColumn("ATOMIZE")->GetType(), 1022);
}

TEST_F(ShippedFiles, HoldTheDemoApplication) {
  WSQL_Table* disk = catalog_->GetTableByObject("Demo_Disk");
  WSQL_Table* process = catalog_->GetTableByObject("Demo_Process");
  ASSERT_NE(disk, nullptr);
  ASSERT_NE(process, nullptr);
  EXPECT_STREQ(disk->TableName(), "DEMO.DISK");
  EXPECT_STREQ(process->TableName(), "DEMO.PROCESS");
  WSQL_Column* state = disk->GetAttr("Disk_State");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->GetType(), 496);
  ASSERT_TRUE(state->Enumerated());
  EXPECT_STREQ(state->GetEnumeration("1"), "Online");
  EXPECT_STREQ(state->GetEnumeration("0"), "Offline");
  // A stored value with no enumeration entry comes back unchanged, so 9 stays 9.
  EXPECT_STREQ(state->GetEnumeration("9"), "9");
  WSQL_Column* cpu = process->GetAttr("CPU_Percent");
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->GetType(), 496);
  EXPECT_EQ(cpu->GetScale(), 2);
  EXPECT_EQ(process->GetAttr("User_Name")->GetType(), 1022);
}

TEST_F(ShippedFiles, EveryFileCreatesItsTablesAndNothingIsDropped) {
  // Every `entr` item of the shipped files becomes a column: count them per file.
  std::map<std::string, size_t> items;
  for (const auto& entry : std::filesystem::directory_iterator(kAttrlib)) {
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      // rfind with position 0 matches only at the start of the line, so an entr further along is
      // not counted. A file without such lines gets no key in the map at all.
      if (line.rfind("entr ", 0) == 0) ++items[entry.path().filename().string()];
    }
  }
  std::map<std::string, size_t> columns;
  catalog_->ForEachTable([&columns](WSQL_Table* table) {
    // Tables of one file add up under its name, which must equal the bare file name used as key
    // above. Adding 0 still creates a key, so a file whose tables all lack columns makes the maps
    // differ.
    columns[table->AttributeFilename()] += table->Columns()->NumEntries();
    return true;
  });
  EXPECT_EQ(columns, items);
}

// --- The hub schema ---------------------------------------------------------------------

struct SchemaTable {
  std::map<std::string, std::string> columns;  // column name -> declared type, upper case
  bool view = false;
};

std::string Upper(std::string text) {
  // The unsigned char parameter matters: toupper is undefined for negative values other than EOF,
  // which a plain char above 127 may become.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string Unquote(std::string name) {
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '"' || c == '`' || c == '[' || c == ']'; }),
             name.end());
  return name;
}

// Splits at commas outside parentheses. "A DECIMAL(9,2), B INT" gives two parts, since the comma
// in (9,2) is met at depth 1. The text after the last comma is always added, so an empty body
// yields one empty part, which the table loop of ReadSchema skips.
std::vector<std::string> SplitTopLevel(const std::string& body) {
  std::vector<std::string> parts;
  int depth = 0;
  std::string part;
  for (char c : body) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  // Text of blanks only must leave here, as substr throws when its start is npos.
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// Reads the CREATE TABLE and CREATE VIEW statements of every .sql file of the schema.
std::map<std::string, SchemaTable> ReadSchema(const std::vector<std::filesystem::path>& files) {
  // All files go into one string, so a view can name a table from another file. Each line is cut
  // at its "--" comment before joining, otherwise the comment would swallow what follows; the
  // space added in place of the line break keeps words apart and lets " FROM " match at a line
  // start.
  std::string sql;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) sql += line.substr(0, line.find("--")) + " ";
  }
  std::map<std::string, SchemaTable> tables;
  // Group 1 is the name, either quoted as a whole or bare with its dots. The match ends just after
  // the opening parenthesis, so the column list starts at the end of the match.
  const std::regex table(R"(CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?("[^"]+"|[A-Za-z0-9_.]+)\s*\()", std::regex::icase);
  for (std::sregex_iterator it(sql.begin(), sql.end(), table), end; it != end; ++it) {
    size_t pos = static_cast<size_t>(it->position(0) + it->length(0));
    // The opening parenthesis is already consumed, hence depth 1. The loop ends one past the
    // closing one: for "(A INT)" starting at 0, pos is 1 and close ends at 7, so the body has 7 -
    // 1 - 1 = 5 characters, "A INT".
    int depth = 1;
    size_t close = pos;
    for (; close < sql.size() && depth > 0; ++close) {
      if (sql[close] == '(') ++depth;
      if (sql[close] == ')') --depth;
    }
    SchemaTable& t = tables[Unquote((*it)[1].str())];
    for (const std::string& raw : SplitTopLevel(sql.substr(pos, close - 1 - pos))) {
      std::string def = Trimmed(raw);
      std::string first = Upper(def.substr(0, def.find_first_of(" \t\r\n")));
      // Table constraints stand in the same list as columns and are told apart by their first
      // word; kept, they would become columns named PRIMARY or CHECK.
      if (first.empty() || first == "PRIMARY" || first == "UNIQUE" || first == "CONSTRAINT" || first == "FOREIGN" ||
          first == "CHECK") {
        continue;
      }
      std::string rest = Trimmed(def.substr(std::min(def.size(), first.size())));
      // The type ends at a blank or a parenthesis: "NODE CHAR(32)" is stored as NODE with CHAR.
      // Names are kept in upper case, so the catalog's column names must be in upper case to be
      // found.
      t.columns[Unquote(first)] = Upper(rest.substr(0, rest.find_first_of(" \t\r\n(")));
    }
  }
  // Views: the select list up to a top-level FROM (a view may have none); a column is
  // named by its alias or its last name part, and typed by the base table when it has one.
  const std::regex view(R"(CREATE\s+VIEW\s+(?:IF\s+NOT\s+EXISTS\s+)?("[^"]+"|[A-Za-z0-9_.]+)\s+AS\s+SELECT\s)",
                        std::regex::icase);
  for (std::sregex_iterator it(sql.begin(), sql.end(), view), end; it != end; ++it) {
    const size_t start = static_cast<size_t>(it->position(0) + it->length(0));
    const std::string statement = sql.substr(start, sql.find(';', start) - start);
    const std::string upper = Upper(statement);
    size_t from = std::string::npos;
    int depth = 0;
    for (size_t pos = 0; pos < upper.size(); ++pos) {
      if (upper[pos] == '(') ++depth;
      if (upper[pos] == ')') --depth;
      // Only a FROM at depth 0 ends the select list; one inside a subquery in parentheses is
      // passed over. The upper case copy has the same length as the statement, so the position
      // found here holds for both.
      if (depth == 0 && upper.compare(pos, 6, " FROM ") == 0) {
        from = pos;
        break;
      }
    }
    SchemaTable& v = tables[Unquote((*it)[1].str())];
    v.view = true;
    SchemaTable base;
    if (from != std::string::npos) {
      std::string rest = Trimmed(statement.substr(from + 6));
      // Tables were all read by the loop above, but a view based on another view finds it only if
      // that view came earlier in the text. An unknown base leaves no columns to take types from.
      auto known = tables.find(Unquote(rest.substr(0, rest.find_first_of(" \t\r\n"))));
      if (known != tables.end()) base = known->second;
    }
    const std::string list = Trimmed(statement.substr(0, from));
    if (list == "*") {
      v.columns = base.columns;
      continue;
    }
    for (const std::string& raw : SplitTopLevel(list)) {
      const std::string expr = Upper(Trimmed(raw));
      // The name is what follows the last blank or dot: T.NODE gives NODE, and COUNT(*) AS TOTAL
      // gives TOTAL. A name that the base lacks gets an empty type, which Compatible accepts.
      const size_t cut = expr.find_last_of(" .");
      const std::string name = Unquote(cut == std::string::npos ? expr : expr.substr(cut + 1));
      auto known = base.columns.find(name);
      v.columns[name] = known != base.columns.end() ? known->second : "";
    }
  }
  return tables;
}

bool Compatible(int32_t code, const std::string& declared) {
  if (declared.empty()) return true;  // a view column computed from an expression
  // A substring test, so INTEGER, SMALLINT and BIGINT all count as integer, as VARCHAR does as
  // text. Codes other than 496, 452 and 1022 are not checked.
  const bool integer = declared.find("INT") != std::string::npos;
  const bool text = declared.find("CHAR") != std::string::npos || declared.find("TEXT") != std::string::npos ||
                    declared.find("CLOB") != std::string::npos;
  if (code == 496) return integer;
  if (code == 452 || code == 1022) return text;
  return true;
}

TEST_F(ShippedFiles, MatchTheHubSchema) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error_code overload a missing directory gives an empty range instead of an exception,
  // and the test reaches the skip below.
  for (const auto& entry : std::filesystem::directory_iterator(kSchema, error)) {
    if (entry.path().extension() == ".sql") files.push_back(entry.path());
  }
  if (files.empty()) {
    GTEST_SKIP() << "no hub schema yet (no .sql file in " << kSchema
                 << "): the attribute files are checked against it once the data server's schema is in the tree";
  }
  // Directory order is unspecified; sorting fixes the order in which statements are read, on which
  // views over views depend.
  std::sort(files.begin(), files.end());
  const std::map<std::string, SchemaTable> schema = ReadSchema(files);
  catalog_->ForEachTable([&schema](WSQL_Table* table) {
    const std::string name = table->TableName();
    auto found = schema.find(name);
    if (found == schema.end()) {
      // ADD_FAILURE does not return, so one run reports all missing tables. An ASSERT macro would
      // not compile here, as it returns void from a lambda that returns bool.
      ADD_FAILURE() << name << " is not in the hub schema";
      return true;
    }
    LinkedListIter it(table->Columns());
    while (void* entry = it.Next()) {
      const WSQL_Column* column = static_cast<const WSQL_Column*>(entry);
      auto declared = found->second.columns.find(column->ColName());
      if (declared == found->second.columns.end()) {
        ADD_FAILURE() << name << "." << column->ColName() << " is not in the hub schema";
      } else {
        EXPECT_TRUE(Compatible(column->GetType(), declared->second))
            << name << "." << column->ColName() << ": type " << column->GetType() << " against " << declared->second;
      }
    }
    return true;
  });
}

}  // namespace

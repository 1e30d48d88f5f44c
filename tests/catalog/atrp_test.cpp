// The attribute-file parser: keyword dispatch, the item rules, enumeration pairs, the
// directory scan, and files written badly.
#include "catalog/atrp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/catalog/support/catalog_support.h"
#include "tests/support/trace_capture.h"

namespace {

// Parses `text` as the one attribute file "case.atr" into a catalog of its own.
struct ParsedFile {
  // The parser is given a pointer to this catalog; keeping it here lets a test look tables up
  // after the parser and the directory are gone.
  WSQL_Catalog catalog;
  // No test expects -99, so a result that was not filled in cannot pass for a status of the
  // parser.
  int rc = -99;
  std::string description;
};

// Goes through a real file, so that opening, line reading and keyword dispatch run together as
// they do in a directory scan. The results go to the caller's struct because some tests need the
// catalog itself and not just its description.
void ParseText(const std::string& text, ParsedFile* out) {
  TempDirectory dir;
  dir.AddFile("case.atr", text);
  WSQL_AttrParser parser(&out->catalog);
  out->rc = parser.parseFile(dir.path().c_str(), "case.atr");
  out->description = DescribeCatalog(out->catalog);
}

// Takes a std::string so that texts with NUL bytes arrive whole. The status is checked with EXPECT
// because the ASSERT macros return without a value and do not compile in a function that returns
// one.
std::string Describe(const std::string& text) {
  ParsedFile parsed;
  ParseText(text, &parsed);
  EXPECT_EQ(parsed.rc, 0);
  return parsed.description;
}

// One row of the table below. In `expected` a table reads application.table[object]:
// COLUMN(attribute,type), followed where present by a scale as s2 and by enumeration pairs as
// {Yes=1}; tables are separated by " | ". So "appl KXX", "tabl KXXDSK", "name KXX_DISK.Disk_Name",
// "colu DSKNAME" and "type 2" give KXX.KXXDSK[KXX_DISK]: DSKNAME(Disk_Name,452), and an item
// without a type line shows 0.
struct ItemCase {
  // Becomes part of the test's name once other characters are replaced, so two rows must still
  // differ after that.
  const char* name;
  const char* text;
  const char* expected;  // DescribeCatalog of the result
};

// Rows build on each other by changing one line of a small item, so a new rule is best added as a
// pair of rows that differ in that line alone. The skip rows show a count at work: "name
// KXX_GROUP.Attr.Sub" is one skip, which drops the item for KXX but not for Q7SRV, where the
// attribute becomes AttrSub; with "entr HIDDEN" added there are two skips and Q7SRV loses the item
// too. The entry kind GROUP is dropped even for Q7SRV.
const ItemCase kItemCases[] = {
    {"two items with enumerations",
     "appl KXX\ntabl KXXDSK\nentr ATTR\nname KXX_DISK.Disk_Name\ncolu DSKNAME\ntype 2\n"
     "entr ATTR\nname KXX_DISK.Disk_State\ncolu STATE\ntype 1\nvale Online\nvali 1\n"
     "vale Offline\nvali 0\n",
     "KXX.KXXDSK[KXX_DISK]: DSKNAME(Disk_Name,452) STATE(Disk_State,496,{Online=1,Offline=0})"},
    {"no entr line: the last name and colu win",
     "appl KXX\ntabl T1\nname G.First\ncolu C1\nname G.Second\ncolu C2\n", "KXX.T1[G]: C2(Second,0)"},
    {"upper-case first letter is no keyword", "appl KXX\ntabl T1\nentr ATTR\ncolu C1\nName G.Upper\n", ""},
    {"letters 2 to 4 fold to lower case", "appl KXX\ntabl T1\nentr ATTR\ncolu C1\nnAME G.Mixed\n",
     "KXX.T1[G]: C1(Mixed,0)"},
    {"four letters decide the keyword", "appl KXX\ntabl T1\nentr ATTR\nname G.Origin\ncolumns ORIGINNODE\n",
     "KXX.T1[G]: ORIGINNODE(Origin,0)"},
    {"a keyword without a blank is ignored", "appl KXX\ntabl T1\nentr ATTR\ncolu C1\nname G.Kept\nname\n",
     "KXX.T1[G]: C1(Kept,0)"},
    {"a keyword with a blank has an empty value", "appl KXX\ntabl T1\nentr ATTR\ncolu C1\nname G.Kept\nname \n",
     ""},
    {"a second dot drops the item", "appl KXX\ntabl T1\nentr ATTR\nname KXX_GROUP.Attr.Sub\ncolu C1\n", ""},
    {"a second dot is one skip, which Q7SRV keeps",
     "appl Q7SRV\ntabl T1\nentr ATTR\nname KXX_GROUP.Attr.Sub\ncolu C1\n", "Q7SRV.T1[KXX_GROUP]: C1(AttrSub,0)"},
    {"a second dot and HIDDEN are two skips", "appl Q7SRV\ntabl T1\nentr HIDDEN\nname G.A.B\ncolu C1\n", ""},
    {"HIDDEN is kept for Q7SRV", "appl Q7SRV\ntabl T1\nentr HIDDEN\nname G.A\ncolu C1\n", "Q7SRV.T1[G]: C1(A,0)"},
    {"HIDDEN is kept for ZRU in any case", "appl zru\ntabl T1\nentr HIDDEN\nname G.A\ncolu C1\n",
     "ZRU.T1[G]: C1(A,0)"},
    {"HIDDEN drops the item elsewhere", "appl KXX\ntabl T1\nentr HIDDEN\nname G.A\ncolu C1\n", ""},
    {"another entry kind drops it everywhere", "appl Q7SRV\ntabl T1\nentr GROUP\nname G.A\ncolu C1\n", ""},
    {"the entry kind ignores case", "appl KXX\ntabl T1\nentr attr\nname G.A\ncolu C1\n", "KXX.T1[G]: C1(A,0)"},
    {"opgr 0 drops an ordinary item", "appl KXX\ntabl T1\nentr ATTR\nname G.A\ncolu C1\nopgr 0\n", ""},
    {"opgr 0 keeps a YTE item", "appl YTE\ntabl T1\nentr ATTR\nname G.A\ncolu C1\nopgr 0\n", "YTE.T1[G]: C1(A,0)"},
    {"opgr 0 keeps a Q7SRV item", "appl Q7SRV\ntabl T1\nentr ATTR\nname G.A\ncolu C1\nopgr 0\n",
     "Q7SRV.T1[G]: C1(A,0)"},
    {"opgr 3 keeps it", "appl KXX\ntabl T1\nentr ATTR\nname G.A\ncolu C1\nopgr 3\n", "KXX.T1[G]: C1(A,0)"},
    {"a table name ends at its first blank", "appl Q7SRV\ntabl TNODELST extra\nentr ATTR\nname G.A\ncolu C1\n",
     "Q7SRV.TNODELST[G]: C1(A,0)"},
    {"names keep their first characters",
     "appl APPLICATION\ntabl abcdefghijklmn\nentr ATTR\nname G.A\ncolu column_name_x\n",
     "APPLICATI.ABCDEFGHIJK[G]: COLUMN_NAME(A,0)"},
    {"two items of one table, in file order",
     "appl KXX\ntabl T1\nentr ATTR\nname G.Zeta\ncolu Z\nentr ATTR\nname G.Alpha\ncolu A\n",
     "KXX.T1[G]: Z(Zeta,0) A(Alpha,0)"},
    {"later items inherit application, table and object",
     "appl KXX\ntabl T1\nentr ATTR\nname G.A\ncolu C1\nentr ATTR\nname B\ncolu C2\n"
     "entr ATTR\ntabl T2\nname H.C\ncolu C3\n",
     "KXX.T1[G]: C1(A,0) C2(B,0) | KXX.T2[H]: C3(C,0)"},
    {"an object name of its own or the table's", "appl KXX\ntabl T1\nentr ATTR\nname Plain\ncolu C1\n",
     "KXX.T1[KXX.T1]: C1(Plain,0)"},
    {"attribute names are cleaned", "appl KXX\ntabl T1\nentr ATTR\nname G.Disk Used %\ncolu C1\n",
     "KXX.T1[G]: C1(DiskUsed,0)"},
    {"an attribute of non-letters is never complete", "appl KXX\ntabl T1\nentr ATTR\nname G.123\ncolu C1\n", ""},
    {"one pair", "appl KXX\ntabl T1\nentr ATTR\nname G.A\ncolu C1\nvale Yes\nvali 1\n", "KXX.T1[G]: C1(A,0,{Yes=1})"},
    {"a pair in the other order", "appl KXX\ntabl T1\nentr ATTR\nname G.A\ncolu C1\nvali 1\nvale Yes\n",
     "KXX.T1[G]: C1(A,0,{Yes=1})"},
    {"two halves of a kind discard the pair",
     "appl KXX\ntabl T1\nentr ATTR\nname G.A\ncolu C1\nvale Yes\nvale No\nvali 1\n", "KXX.T1[G]: C1(A,0)"},
    {"a half pair does not reach the next item",
     "appl KXX\ntabl T1\nentr ATTR\nname G.A\ncolu C1\nvale Yes\nentr ATTR\nname G.B\ncolu C2\nvali 1\n",
     "KXX.T1[G]: C1(A,0) C2(B,0)"},
    {"type 1 and 4 are integers", "appl K\ntabl T\nentr ATTR\nname G.A\ncolu A\ntype 1\nentr ATTR\nname G.B\ncolu B\ntype 4\n",
     "K.T[G]: A(A,496) B(B,496)"},
    {"type 3 to 9 are characters", "appl K\ntabl T\nentr ATTR\nname G.A\ncolu A\ntype 3\nentr ATTR\nname G.B\ncolu B\ntype 9\n",
     "K.T[G]: A(A,452) B(B,452)"},
    {"type 10 is national", "appl K\ntabl T\nentr ATTR\nname G.A\ncolu A\ntype 10\n", "K.T[G]: A(A,1022)"},
    {"type 0, 11, -1 and text keep the type",
     "appl K\ntabl T\nentr ATTR\nname G.A\ncolu A\ntype 1\ntype 0\ntype 11\ntype -1\ntype x\n", "K.T[G]: A(A,496)"},
    {"a scale", "appl K\ntabl T\nentr ATTR\nname G.A\ncolu A\ntype 1\nscal 2\n", "K.T[G]: A(A,496,s2)"},
    {"a scale beyond what an integer shows is ignored",
     "appl K\ntabl T\nentr ATTR\nname G.A\ncolu A\nscal 2\nscal 2147483648\n", "K.T[G]: A(A,0,s2)"},
    {"carriage returns end lines too", "appl KXX\r\ntabl T1 \r\nentr ATTR\r\nname G.A\r\ncolu C1\r\n",
     "KXX.T1[G]: C1(A,0)"},
    {"the last line needs no newline", "appl KXX\ntabl T1\nentr ATTR\nname G.A\ncolu C1", "KXX.T1[G]: C1(A,0)"},
    {"leading blanks of values are skipped, tabs are kept", "appl    KXX\ntabl T1\nentr ATTR\nname G.A\ncolu \tC1\n",
     "KXX.T1[G]: \tC1(A,0)"},
    {"keywords with empty values", "entr ATTR\nappl \ntabl \nname G.A\ncolu C1\ntype \nslng \nscal \nvale \nvali \n",
     ".[G]: C1(A,0)"},
    {"keywords without values are ignored",
     "appl K\ntabl T\nentr ATTR\nname G.A\ncolu C1\nentr\nappl\ntabl\nname\ncolu\ntype\nslng\nscal\nvale\nvali\nopgr\n",
     "K.T[G]: C1(A,0)"},
    {"short and unknown lines are ignored", "appl K\ntabl T\nentr ATTR\nna\n\n   \n# comment\nname G.A\nzzzz 1\ncolu C1\n",
     "K.T[G]: C1(A,0)"},
};

// Needs no members: the test parses its row into a new catalog, so rows cannot influence one
// another.
class ItemRules : public ::testing::TestWithParam<ItemCase> {};

// Describe also demands status 0, so the rows whose item is dropped state that dropping an item is
// not a parse error.
TEST_P(ItemRules, BuildTheCatalog) {
  EXPECT_EQ(Describe(GetParam().text), GetParam().expected);
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name and refuses
// duplicates, hence the generator. For example "opgr 0 keeps a YTE item" becomes
// opgr_0_keeps_a_YTE_item.
INSTANTIATE_TEST_SUITE_P(Parser, ItemRules, ::testing::ValuesIn(kItemCases),
                         [](const ::testing::TestParamInfo<ItemCase>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p != '\0'; ++p) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char may hold.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// The first entr completes nothing, each later one the item before it, the end of the file
// the last; an incomplete item keeps collecting lines.
TEST(Parser, ItemsCompleteAtTheNextEntryAndAtTheEnd) {
  // Feeds lines straight to parse, without a file, so the test decides when doPending runs and can
  // look at the item between the steps.
  WSQL_Catalog catalog;
  WSQL_AttrParser parser(&catalog);
  std::vector<std::string> lines = {"appl KXX", "tabl T1", "colu C1"};
  // parse takes a char* and may change the text, as it does when it folds keyword letters, so the
  // lines are strings of the test's own and not literals.
  for (std::string& line : lines) EXPECT_EQ(parser.parse(&line[0]), 0);
  EXPECT_EQ(parser.doPending(), 5);  // no attribute name yet: nothing is reset
  // The column survives the failed attempt. That is what lets the name line below complete the
  // same item.
  EXPECT_EQ(parser.currentItem().column, "C1");
  std::string name = "name G.A";
  parser.parse(&name[0]);
  EXPECT_EQ(parser.doPending(), 0);
  EXPECT_EQ(DescribeCatalog(catalog), "KXX.T1[G]: C1(A,0)");
  // Completion clears what belongs to one item but keeps the application and the object name.
  // Later items of a file rely on this when they leave out their appl line or name an attribute
  // without its object.
  EXPECT_EQ(parser.currentItem().column, "");
  // No slng line was given; 4 is the length an item has after the reset.
  EXPECT_EQ(parser.currentItem().length, 4);
  EXPECT_EQ(parser.currentItem().application, "KXX");
  EXPECT_EQ(parser.currentItem().objectName, "G");
}

// Handlers are reached through the keyword table, so a subclass's override is called.
class RecordingParser : public WSQL_AttrParser {
 public:
  using WSQL_AttrParser::WSQL_AttrParser;
  // Records the value first and then passes it on, so the normal handling of the column still
  // takes place. The string is a copy, which later changes to the buffer cannot reach.
  int doColumn(char* value) override {
    columns.emplace_back(value);
    return WSQL_AttrParser::doColumn(value);
  }
  // Does not call the base handler. The bar separates the line as parse left it from the value
  // found in it, so one comparison covers both.
  int handleUnknownElement(char* line, char* value) override {
    unknown.emplace_back(std::string(line) + "|" + value);
    return 0;
  }
  std::vector<std::string> columns;
  std::vector<std::string> unknown;
};

TEST(Parser, OverriddenHandlersAreCalled) {
  WSQL_Catalog catalog;
  RecordingParser parser(&catalog);
  // "cOLU C2" counts as colu because letters two to four are folded, while "COLU C3" keeps its
  // capital C and goes to the unknown handler. The single "x" is too short for a keyword and
  // reaches neither handler.
  std::vector<std::string> lines = {"colu  C1", "cOLU C2", "COLU C3", "ghost  value", "x"};
  for (std::string& line : lines) parser.parse(&line[0]);
  EXPECT_EQ(parser.columns, (std::vector<std::string>{"C1", "C2"}));
  // "Colu": the first letter is compared as written; the others were folded in place.
  EXPECT_EQ(parser.unknown, (std::vector<std::string>{"Colu C3|C3", "ghost  value|value"}));
}

TEST(Parser, StreamOperationsReportTheirState) {
  // A null catalog is enough here, since opening, reading and closing a file add no tables.
  WSQL_AttrParser parser(nullptr);
  std::string line;
  // Status 2 means that no file is open, for reading as well as for closing.
  EXPECT_EQ(parser.getLine(&line), 2);
  EXPECT_EQ(parser.closeFile(), 2);
  // Status 8 means that the file cannot be opened; parseFile reports the same status in the scan
  // tests.
  EXPECT_EQ(parser.openFile("/nonexistent/websql/x.atr"), 8);
  TempDirectory dir;
  // The second line has no newline on purpose: it must still be delivered with status 0, and the
  // end of the file is reported as 5 by the call after it.
  const std::string path = dir.AddFile("one.atr", "first\nsecond");
  ASSERT_EQ(parser.openFile(path.c_str()), 0);
  EXPECT_EQ(parser.getLine(&line), 0);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(parser.getLine(&line), 0);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(parser.getLine(&line), 5);
  EXPECT_EQ(parser.closeFile(), 0);
  // The first close leaves the parser without a file, so the second one is back at status 2.
  EXPECT_EQ(parser.closeFile(), 2);
}

// `length` limits how much of `in` is looked at; -1 stands for the whole text.
struct TrimCase {
  const char* in;
  int length;
  const char* out;
};

TEST(Parser, TrimRemovesBlanksAndLineEnds) {
  // With length 4, "ab  cd " is seen as "ab  " and trimmed to "ab", so the rest of the text is cut
  // off as well. Tabs count as content, and blanks, carriage returns and newlines at the end are
  // removed in whatever order they come.
  const TrimCase cases[] = {
      {"  abc  ", -1, "abc"},     {"abc\r\n", -1, "abc"}, {"   ", -1, ""},
      {"\tabc\t", -1, "\tabc\t"}, {"ab  cd ", 4, "ab"},   {"", -1, ""},
      {" a b ", -1, "a b"},       {"x\n\r \n", -1, "x"},
  };
  for (const TrimCase& c : cases) {
    // trim takes a modifiable char*, so it works on a string of this round, which must live until
    // the comparison is done.
    std::string text = c.in;
    EXPECT_STREQ(WSQL_AttrParser::trim(&text[0], c.length), c.out) << '"' << c.in << '"';
  }
  std::string mixed = "aBc-xY9";
  EXPECT_STREQ(WSQL_AttrParser::toUpper(&mixed[0]), "ABC-XY9");
}

TEST(Parser, ConvertAttrKeepsAnIdentifier) {
  // Characters before the first letter are dropped; after it letters, digits and underscores stay
  // and the rest goes. "__9a_b" thus loses "__9" but keeps its inner underscore, and "2nd-Value"
  // loses the 2 and the hyphen. The two bytes above 127 in the sixth value count as no letters.
  const std::pair<const char*, const char*> cases[] = {
      {"Disk Used %", "DiskUsed"}, {"2nd-Value", "ndValue"}, {"_x", "x"}, {"123", ""},
      {"", ""},                    {"Write_Time", "Write_Time"}, {"a\xC3\xA9z", "az"}, {"__9a_b", "a_b"},
  };
  for (const auto& c : cases) {
    std::string text = c.first;
    // The status is 0 even when nothing is left, as for "123". A caller has to look at the text
    // itself to notice that no name remains.
    EXPECT_EQ(WSQL_ConvertAttr(&text[0]), 0);
    EXPECT_STREQ(text.c_str(), c.second) << c.first;
  }
  EXPECT_EQ(WSQL_ConvertAttr(nullptr), 0);
}

TEST(ParserLocation, ChooseTheVariableAndTheDirectory) {
  // A null value stands for a variable that is not set. QW_ATTRLIB goes before ATTRLIB, and with
  // neither set the directory is ".", while ATTRLIB is still the variable reported.
  struct Case {
    const char* qw;
    const char* attrlib;
    const char* env;
    const char* dir;
  } cases[] = {
      {"/a", "/b", "QW_ATTRLIB", "/a"},
      {nullptr, "/b", "ATTRLIB", "/b"},
      {nullptr, nullptr, "ATTRLIB", "."},
      {"", "/b", "QW_ATTRLIB", ""},
  };
  for (const Case& c : cases) {
    // Both variables are given in every round and before the parser is made, so the environment of
    // the test run cannot decide the result.
    ScopedEnv qw("QW_ATTRLIB", c.qw);
    ScopedEnv attrlib("ATTRLIB", c.attrlib);
    WSQL_AttrParser parser(nullptr);
    EXPECT_STREQ(parser.getDefaultEnv(), c.env);
    EXPECT_EQ(parser.getDefaultDir(), c.dir);
    std::string full;
    // A null directory means the default one; the next check shows that a given directory replaces
    // it. The text is built in `full`, which has to outlive the use of the returned pointer.
    EXPECT_EQ(std::string(parser.getFullName(&full, nullptr, "f.atr")), std::string(c.dir) + "/f.atr");
    EXPECT_STREQ(parser.getFullName(&full, "/x", "f.atr"), "/x/f.atr");
  }
}

TEST(ParserLocation, ParseDirReadsEveryDirectoryTheVariableNames) {
  TempDirectory one, two;
  one.AddFile("one.atr", "appl K\ntabl ONE\nentr ATTR\nname G.A\ncolu C1\n");
  two.AddFile("two.atr", "appl K\ntabl TWO\nentr ATTR\nname H.B\ncolu C2\n");
  // The variable may name several directories separated by colons, and parseDir(nullptr) scans
  // them one after the other.
  ScopedEnv qw("QW_ATTRLIB", (one.path() + ":" + two.path()).c_str());
  WSQL_Catalog catalog;
  WSQL_AttrParser parser(&catalog);
  EXPECT_EQ(parser.parseDir(nullptr), 0);
  EXPECT_EQ(DescribeCatalog(catalog), "K.ONE[G]: C1(A,0) | K.TWO[H]: C2(B,0)");
  // The table remembers the bare file name without its directory, so files of the same name in two
  // directories cannot be told apart by it.
  EXPECT_STREQ(catalog.GetTable("K.ONE")->AttributeFilename(), "one.atr");
  EXPECT_STREQ(catalog.GetTable("K.TWO")->AttributeFilename(), "two.atr");
}

TEST(ParserScan, ReadsOnlyAttributeFilesAndAppendsRepeatedColumns) {
  TempDirectory dir;
  // The same item goes into three files, so the number of C1 columns tells how many of them were
  // read, and the order of the scan does not matter.
  const std::string item = "appl K\ntabl T\nentr ATTR\nname G.A\ncolu C1\n";
  dir.AddFile("a.atr", item);
  dir.AddFile("B_ATR.txt", item);        // "ATR" in the name: read
  dir.AddFile("c.Atr", item);            // neither spelling: not read
  dir.AddFile("notes.txt", "appl K\ntabl NOTES\nentr ATTR\nname G.A\ncolu C1\n");
  WSQL_Catalog catalog;
  WSQL_AttrParser parser(&catalog);
  EXPECT_EQ(parser.parseDir(dir.path().c_str()), 0);
  // Two columns mean a.atr and B_ATR.txt. A third would come from c.Atr, a table K.NOTES from
  // notes.txt. A repeated definition is appended and does not replace the earlier one.
  EXPECT_EQ(DescribeCatalog(catalog), "K.T[G]: C1(A,0) C1(A,0)");
}

TEST(ParserScan, AnUnlistableDirectoryLeavesAnEmptyCatalog) {
  WSQL_Catalog catalog;
  WSQL_AttrParser parser(&catalog);
  // Just a status other than 0 is required; its value is left open.
  EXPECT_NE(parser.parseDir("/nonexistent/websql/attrlib"), 0);
  EXPECT_EQ(catalog.NumTables(), 0u);
}

TEST(ParserScan, UnreadableFilesAreSkippedAndTheRestIsKept) {
  TempDirectory dir;
  dir.AddFile("a.atr", "appl K\ntabl A\nentr ATTR\nname G.A\ncolu C1\n");
  const std::string locked = dir.AddFile("b.atr", "appl K\ntabl B\nentr ATTR\nname G.A\ncolu C1\n");
  dir.AddFile("c.atr", "appl K\ntabl C\nentr ATTR\nname G.A\ncolu C1\n");
  // The name matches the scan's rule although a directory holds no lines. It must not keep the
  // scan from reaching the files around it.
  ASSERT_EQ(::mkdir((dir.path() + "/d.atr").c_str(), 0700), 0);  // a directory by an attribute name
  ::chmod(locked.c_str(), 0);
  // Root can read the file whatever its mode, so the checks on table K.B are made only if the mode
  // really denies access.
  const bool lockHolds = ::access(locked.c_str(), R_OK) != 0;  // not when running as root
  WSQL_Catalog catalog;
  WSQL_AttrParser parser(&catalog);
  (void)parser.parseDir(dir.path().c_str());  // the status of the last file; the tables are checked
  // Both neighbours of the locked file are checked because the order in which a directory lists
  // its files is not fixed.
  EXPECT_NE(catalog.GetTable("K.A"), nullptr);
  EXPECT_NE(catalog.GetTable("K.C"), nullptr);
  if (lockHolds) {
    EXPECT_EQ(catalog.GetTable("K.B"), nullptr);
    EXPECT_EQ(parser.parseFile(dir.path().c_str(), "b.atr"), 8);
  }
  EXPECT_EQ(parser.parseFile(dir.path().c_str(), "missing.atr"), 8);
}

// A line longer than any fixed buffer is read whole: its tail is never taken for a line.
TEST(ParserBadInput, LongLinesAreReadWhole) {
  // With a 1024-byte line buffer the tail "colu EVIL" would start a line of its own.
  const std::string padded = "name G.Attr" + std::string(1012, ' ') + "colu EVIL";
  // Guards the arithmetic of the padding: "name G.Attr" has 11 characters, and 11 + 1012 = 1023,
  // the most a 1024-byte buffer holds beside its terminator.
  ASSERT_EQ(padded.find("colu EVIL"), 1023u);
  // The long line is one name value. Cleaning the attribute takes out the blanks, which joins Attr
  // and coluEVIL, and the column stays C1.
  EXPECT_EQ(Describe("appl K\ntabl T\nentr ATTR\ncolu C1\n" + padded + "\n"), "K.T[G]: C1(AttrcoluEVIL,0)");

  // The object name is kept to 79 characters, yet the attribute A behind the 300 letters is still
  // found, so the name is split at its dot before it is cut.
  const std::string object(300, 'O');
  EXPECT_EQ(Describe("appl K\ntabl T\nentr ATTR\ncolu C1\nname " + object + ".A\n"),
            "K.T[" + std::string(79, 'O') + "]: C1(A,0)");
}

TEST(ParserBadInput, OverlongAndBinaryLinesAreSkippedWhole) {
  // Were this line cut instead of skipped, its beginning would rename the attribute Before.
  const std::string huge = "name G." + std::string(WSQL_AttrParser::kMaxLine + 10, 'x');
  std::string text = "appl K\ntabl T\nentr ATTR\nname G.Before\ncolu C1\n" + huge + "\n";
  // The length is given because a string built from the literal alone would end at the NUL: 7
  // characters, the NUL, 9 characters and the newline make 18. Neither half may count, or C1 would
  // turn into C2 or EVIL.
  text += std::string("colu C2\0colu EVIL\n", 18);
  // The literal is split after \xFE because the A and f of "After" are hexadecimal digits and
  // would be read as part of the escape.
  text += "entr ATTR\nname G.\xFF\xFE" "After\ncolu C3\n";
  text += std::string("\0\0\0", 3);  // binary tail without a newline
  EXPECT_EQ(Describe(text), "K.T[G]: C1(Before,0) C3(After,0)");
}

// Application and table are named once and inherited by the 10000 items, so they all land in one
// table. The last column and the first attribute are then looked up to show that both ends of the
// list are reachable.
TEST(ParserBadInput, TenThousandItemsInOneFile) {
  std::string text = "appl BIG\ntabl MANY\n";
  for (int i = 0; i < 10000; ++i) {
    text += "entr ATTR\nname Group.Attr" + std::to_string(i) + "\ncolu C" + std::to_string(i) + "\ntype 1\n";
  }
  ParsedFile parsed;
  ParseText(text, &parsed);
  EXPECT_EQ(parsed.rc, 0);
  WSQL_Table* table = parsed.catalog.GetTable("BIG.MANY");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Columns()->NumEntries(), 10000u);
  ASSERT_NE(table->GetColumn("C9999"), nullptr);
  EXPECT_STREQ(table->GetColumn("C9999")->AttrName(), "Attr9999");
  // The lookup is in lower case although the file says Attr0, as attribute names match without
  // case; type 1 is stored as 496.
  EXPECT_EQ(table->GetAttr("attr0")->GetType(), 496);
}

// An item without name and column never completes, so repeated entr lines and the end of the file
// add nothing, and the status is still 0.
TEST(ParserBadInput, EmptyAndBlankFiles) {
  EXPECT_EQ(Describe(""), "");
  EXPECT_EQ(Describe("\n\n\n"), "");
  EXPECT_EQ(Describe(std::string(5000, '\n')), "");
  EXPECT_EQ(Describe("entr ATTR\nentr ATTR\nentr ATTR"), "");
}


// What was skipped shows in the trace: unreadable files, skipped lines, unknown types,
// invalid attribute names and scales out of range.
TEST(ParserBadInput, TheTraceSaysWhatWasSkipped) {
  TempDirectory dir;
  // The seven lines here are numbers 1 to 7 of the file, so the two bad lines added next are 8 and
  // 9, as the expected messages say. Adding a line means changing those numbers.
  std::string text = "appl K\ntabl T\nentr ATTR\nname G.A.B\ncolu C1\ntype 12\nscal 40\n";
  // The count 9 keeps the NUL inside the literal. The second line is one character beyond the
  // longest allowed.
  text += std::string("bad\0line\n", 9) + std::string(WSQL_AttrParser::kMaxLine + 1, 'x') + "\n";
  dir.AddFile("bad.atr", text);
  // Capturing starts before the parser runs, and both trace units are named because the messages
  // are spread over them.
  TraceCapture trace("atrp:0x81,atrpitem:0x80");
  WSQL_Catalog catalog;
  WSQL_AttrParser parser(&catalog);
  // Bad lines and values are reported in the trace alone; the file as a whole still parses with 0.
  EXPECT_EQ(parser.parseFile(dir.path().c_str(), "bad.atr"), 0);
  EXPECT_EQ(parser.parseFile(dir.path().c_str(), "missing.atr"), 8);
  std::string all;
  for (const std::string& line : trace.Lines()) all += line + "\n";
  // The texts are searched in the joined trace, so their order and the rest of each record are
  // free. "Invalid attribute - A.B" shows the part after the first dot of G.A.B, and errno 2 is
  // ENOENT for the missing file.
  for (const char* expected : {"Invalid attribute - A.B", "Unknown column type K.T type=12",
                               "Scale 40 of K.T column C1 is above 18, ignored",
                               "Line 8 of bad.atr skipped: it holds a NUL byte", "Line 9 of bad.atr skipped: it is too long",
                               "Skipped 2 lines of", "Unable to open", "missing.atr, errno=2"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  }
}

}  // namespace

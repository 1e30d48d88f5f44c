// The typed description of one table (?wsdl&table=NAME): which query strings ask for it,
// the row type made from the table's columns (names as the row writer writes them, XML
// Schema types from the catalog), and what is answered for names the catalog does not hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/cat.h"
#include "catalog/col.h"
#include "catalog/tab.h"
#include "foundation/xmlxp.h"
#include "requests/prs_wsdl.h"
#include "tests/requests/support/prs_fixture.h"

namespace {

// The element declarations of the typed Row of the tables' namespace: name to type, in
// order; `all` tells whether they stand in an xsd:all.
struct RowType {
  std::vector<std::pair<std::string, std::string>> elements;
  bool all = false;
  int status = -1;
};

RowType ParseRow(const std::string& description) {
  RowType row;
  WGX_XML doc;
  row.status = doc.parseMessage(description.data(), static_cast<uint32_t>(description.size()));
  if (row.status != 0 || doc.getArray("xsd:complexType", nullptr) != WGX_XML_OK) return row;
  do {
    WGX_DOMNode* type = doc.getSelected();
    const char* name = nullptr;
    const char* target = nullptr;
    if (type->getAttribute("name", &name) != 0 || std::string(name) != "Row") continue;
    if (type->getParent()->getAttribute("targetNamespace", &target) != 0 ||
        std::string(target) != WSQL_WSDL_TABLES_NS) {
      continue;
    }
    WGX_DOMNode* group = type->firstChildNode();
    row.all = std::string(group->getName()) == "xsd:all";
    for (WGX_DOMNode* e = group->firstChildNode(); e != nullptr; e = e->nextSibling()) {
      const char* n = nullptr;
      const char* t = "";
      if (e->getAttribute("name", &n) != 0) continue;
      (void)e->getAttribute("type", &t);
      row.elements.emplace_back(n, t);
    }
  } while (doc.nextNode() == WGX_XML_OK);
  return row;
}

// The process's catalog, read from the shipped attribute files.
WSQL_Catalog* Catalog() {
  UseShippedAttributeFiles();
  return WSQL_GetCatalog();
}

std::string TypeOf(const RowType& row, const std::string& name) {
  for (const auto& e : row.elements) {
    if (e.first == name) return e.second;
  }
  return "(none)";
}

TEST(TableDescription, WhichQueriesAskForIt) {
  struct Case {
    const char* query;
    bool asks;
    const char* table;  // what WSQL_WsdlTableName gives, or null when it gives nothing
  } cases[] = {
      {"wsdl", true, nullptr},
      {"wsdl&table=DEMO.DISK", true, "DEMO.DISK"},
      {"WSDL&table=Q7SRV.TNODELST", true, "Q7SRV.TNODELST"},
      {"wsdl&table=Demo%5FDisk", true, "Demo_Disk"},
      {"wsdl&table=a%26b%3C", true, "a&b<"},
      {"wsdl&table=", false, nullptr},
      {"wsdl&table=A&x=1", false, nullptr},
      {"wsdl&TABLE=A", false, nullptr},
      {"wsdl&x=1", false, nullptr},
      {"wsdlx&table=A", false, nullptr},
      {"table=A&wsdl", false, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WSQL_IsWsdlRequest(c.query), c.asks) << c.query;
    std::string table = "unset";
    EXPECT_EQ(WSQL_WsdlTableName(c.query, &table), c.table != nullptr) << c.query;
    if (c.table != nullptr) {
      EXPECT_EQ(table, c.table) << c.query;
    }
  }
  std::string table;
  EXPECT_FALSE(WSQL_WsdlTableName(nullptr, &table));
}

// Types by the catalog's columns: integers, scaled integers, enumerated integers, texts and
// timestamps; the rows take their columns in any order, RC answers a statement without rows.
TEST(TableDescription, RowsTypedFromTheCatalog) {
  WSQL_Catalog* catalog = Catalog();
  ASSERT_NE(catalog, nullptr);
  struct Case {
    const char* table;
    const char* element;
    const char* type;
  } cases[] = {
      {"DEMO.PROCESS", "Process_ID", "xsd:long"},   {"DEMO.PROCESS", "CPU_Percent", "xsd:decimal"},
      {"DEMO.PROCESS", "Memory_KB", "xsd:long"},    {"DEMO.PROCESS", "Process_Name", "xsd:string"},
      {"DEMO.PROCESS", "Timestamp", "xsd:string"},  {"DEMO.DISK", "Disk_State", "xsd:string"},
      {"DEMO.DISK", "Size_MB", "xsd:long"},         {"DEMO.DISK", "RC", "xsd:long"},
      {"Q7SRV.TNODELST", "Node_List", "xsd:string"}, {"SYSTEM.SYSTABLES", "Title", "xsd:string"},
      {"Q7SRV.TNODELST", "Title", "(none)"},
  };
  for (const Case& c : cases) {
    WSQL_Table* table = catalog->GetTable(c.table);
    ASSERT_NE(table, nullptr) << c.table;
    RowType row = ParseRow(WSQL_TableServiceDescription("soap", "http://h/soap/", table));
    ASSERT_EQ(row.status, 0) << c.table;
    EXPECT_TRUE(row.all) << c.table;
    EXPECT_EQ(TypeOf(row, c.element), c.type) << c.table << " " << c.element;
  }
  // The general description keeps its row of any elements.
  RowType general = ParseRow(WSQL_ServiceDescription("soap", "http://h/soap/"));
  EXPECT_FALSE(general.all);
  EXPECT_TRUE(general.elements.empty());
}

// Names the row writer would write otherwise are made names the way it makes them; a name
// two columns share is declared once (an xsd:all takes each name once); markup in names
// never reaches the description as markup.
TEST(TableDescription, ElementNamesAsTheRowWriterWritesThem) {
  WSQL_Table table("X.T<&", "<obj>", "test");
  struct Column {
    const char* col;
    const char* attr;
    int type;
  } columns[] = {
      {"A", "Plain_Name", WSQL_TYPE_INTEGER}, {"B", "Plain_Name", 452},     {"C", "a<b>&\"c", 452},
      {"D", nullptr, WSQL_TYPE_INTEGER},      {"E", "1st", 452},            {"F", "T\xC3\xBC:r", 452},
  };
  for (const Column& c : columns) {
    auto* column = new WSQL_Column(c.col, c.attr, false);
    column->SetType(c.type);
    ASSERT_EQ(table.AppendColumn(column), 0);
  }
  std::string text = WSQL_TableServiceDescription("s", "http://h/s/", &table);
  RowType row = ParseRow(text);
  ASSERT_EQ(row.status, 0) << text;
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Plain_Name", "xsd:long"}, {"a_b_c", "xsd:string"}, {"D", "xsd:long"},
      {"_1st", "xsd:string"},     {"T_r", "xsd:string"},   {"RC", "xsd:long"}};
  EXPECT_EQ(row.elements, expected);
  EXPECT_EQ(text.find("<obj>"), std::string::npos);
  EXPECT_EQ(text.find("T<&"), std::string::npos);
}

// A table of many columns is described whole, each once.
TEST(TableDescription, WideTable) {
  WSQL_Table table("X.WIDE", "", "test");
  for (int i = 0; i < 2000; ++i) {
    std::string name = "C" + std::to_string(i);
    auto* column = new WSQL_Column(name.c_str(), name.c_str(), false);
    column->SetType(WSQL_TYPE_INTEGER);
    ASSERT_EQ(table.AppendColumn(column), 0);
  }
  RowType row = ParseRow(WSQL_TableServiceDescription("s", "http://h/s/", &table));
  ASSERT_EQ(row.status, 0);
  ASSERT_EQ(row.elements.size(), 2001u);
  EXPECT_EQ(row.elements[1999].first, "C1999");
}

// The typed description declares what the meta methods read, so that a client library
// sends them as elements; the general one keeps them open.
TEST(TableDescription, MetaMethodsDeclareTheirElements) {
  WSQL_Table table("X.T", "", "test");
  std::string typed = WSQL_TableServiceDescription("s", "http://h/s/", &table);
  std::string general = WSQL_ServiceDescription("s", "http://h/s/");
  struct Case {
    const char* declaration;
    bool inTyped;
  } cases[] = {
      {"<xsd:element name=\"QW_Export\"><xsd:complexType><xsd:sequence>\n<xsd:element name=\"userid\"", true},
      {"<xsd:element name=\"filename\" type=\"xsd:string\" minOccurs=\"0\"/>\n<xsd:element name=\"warehouse\"",
       true},
      {"<xsd:element name=\"attachmenttitle\" type=\"xsd:string\" minOccurs=\"0\"/>\n<xsd:element name=\"request\" "
       "type=\"tns:MetaRequest\"",
       true},
      {"<xsd:complexType name=\"MetaRequest\"><xsd:choice minOccurs=\"0\">\n<xsd:element ref=\"tns:QW_Get\"/>", true},
      {"<xsd:element name=\"QW_Execute\"><xsd:complexType><xsd:sequence>\n<xsd:any ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed.find(c.declaration) != std::string::npos, c.inTyped) << c.declaration;
    EXPECT_EQ(general.find(c.declaration) != std::string::npos, !c.inTyped) << c.declaration;
  }
  WGX_XML doc;
  EXPECT_EQ(doc.parseMessage(typed.data(), static_cast<uint32_t>(typed.size())), 0);
}

// The typed description describes the meta methods' answers: frames with their ids, the
// mail's messages, the transform marker, attachment errors, and inserted elements; the
// general one keeps its list of tables.
TEST(TableDescription, MetaAnswersDescribed) {
  WSQL_Table table("X.T", "", "test");
  std::string typed = WSQL_TableServiceDescription("s", "http://h/s/", &table);
  std::string general = WSQL_ServiceDescription("s", "http://h/s/");
  const std::string tables = "<xsd:element ref=\"att:TABLE\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n";
  const std::string pieces =
      "<xsd:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n<xsd:element ref=\"att:TABLE\"/>\n"
      "<xsd:element ref=\"att:XML\"/>\n<xsd:element ref=\"att:MESSAGE\"/>\n<xsd:element ref=\"att:transform\"/>\n"
      "<xsd:element ref=\"att:error\"/>\n<xsd:any namespace=\"##any\" processContents=\"lax\"/>\n</xsd:choice>\n";
  struct Case {
    std::string declaration;
    bool inTyped;
    bool inGeneral;
  } cases[] = {
      {"<xsd:element name=\"Success\"><xsd:complexType><xsd:sequence>\n" + tables + pieces, true, false},
      {"<xsd:element name=\"Success\"><xsd:complexType><xsd:sequence>\n" + tables + "</xsd:sequence>", false, true},
      {"<xsd:element name=\"XML\"><xsd:complexType><xsd:sequence>\n" + tables + pieces +
           "</xsd:sequence><xsd:attribute name=\"ID\" type=\"xsd:string\"/>",
       true, false},
      {"<xsd:element name=\"MESSAGE\" type=\"xsd:string\"/>", true, false},
      {"<xsd:element name=\"transform\" type=\"xsd:string\"/>", true, false},
      {"<xsd:element name=\"error\" type=\"xsd:string\"/>", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed.find(c.declaration) != std::string::npos, c.inTyped) << c.declaration;
    EXPECT_EQ(general.find(c.declaration) != std::string::npos, c.inGeneral) << c.declaration;
  }
}

TEST(TableDescription, AnsweredForCatalogTablesOnly) {
  ASSERT_NE(Catalog(), nullptr);
  // A table that a request made at run time (named by a caller's request).
  auto* made = new WSQL_Table("XRUN.MADE", "XRUN.MADE", "DynamicObject");
  made->setDynamic(true);
  if (Catalog()->AddTable(made) != 0) delete made;
  auto hub = TestHub();
  struct Case {
    const char* query;
    int status;
    const char* table;  // the table whose description is answered, or null
  } cases[] = {
      {"wsdl&table=DEMO.DISK", HTTP_STATUS_OK, "DEMO.DISK"},
      // By the object name too, in any case.
      {"wsdl&table=demo_disk", HTTP_STATUS_OK, "DEMO.DISK"},
      {"wsdl&table=DEMO.NOPE", HTTP_STATUS_NOT_FOUND, nullptr},
      {"wsdl&table=%3Cscript%3E", HTTP_STATUS_NOT_FOUND, nullptr},
      {"wsdl&table=XRUN.MADE", HTTP_STATUS_NOT_FOUND, nullptr},
  };
  for (const Case& c : cases) {
    CaptureServer server;
    server.query = c.query;
    EXPECT_EQ(WSQL_WriteServiceDescription(&server, hub.get()), 0) << c.query;
    EXPECT_EQ(server.status, c.status) << c.query;
    if (c.table != nullptr) {
      EXPECT_EQ(server.media, static_cast<uint32_t>(HTTP_MEDIA_XML));
      std::string address = WSQL_ServiceAddress(&server, "soap");
      EXPECT_EQ(server.written,
                WSQL_TableServiceDescription("soap", address, WSQL_GetCatalog()->GetTable(c.table)))
          << c.query;
    } else {
      EXPECT_EQ(server.written, "No such table in the catalog.\n") << c.query;
    }
  }
}

}  // namespace

// The row writer on its own: the TABLE head with and without handle, the echo of query
// items (escaped, the sql value and unwritable values left out), the insert answer, the
// rows of an open select, and a writer without a server, which writes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "requests/prs_fill.h"
#include "requests/req_row_writer.h"
#include "tests/requests/support/req_env.h"

namespace {

class RowWriterTest : public RequestEnv {
 protected:
  // The answer text written into the server's buffer.
  static std::string Answer(CaptureServer& server) { return server.getBuffer()->getBuffer(); }
};

TEST_F(RowWriterTest, TableHeadNamesTheTableAndTheHandle) {
  WSQL_Table* table = WSQL_GetCatalog()->GetTable("Q7SRV.TNODELST");
  ASSERT_NE(table, nullptr);
  struct Case {
    WSQL_Table* table;
    bool handle;
    const char* head;
  } cases[] = {
      {table, false, "<TABLE name=\"Q7SRV.TNODELST\">\n<OBJECT>Managed_System_List</OBJECT>\n"},
      {table, true, "<TABLE name=\"Q7SRV.TNODELST\" handle=\"-5\">\n<OBJECT>Managed_System_List</OBJECT>\n"},
      {nullptr, false, "<TABLE name=\"\">\n<OBJECT></OBJECT>\n"},
  };
  for (const Case& c : cases) {
    CaptureServer server;
    std::atomic<WSQL_HttpServer*> slot{&server};
    WSQL_RowWriter writer(hub_.get(), slot);
    writer.setStatement(c.table, false, false);
    const uint32_t handle = static_cast<uint32_t>(-5);
    writer.writeTableHead(c.handle ? &handle : nullptr);
    EXPECT_EQ(Answer(server), c.head);
    EXPECT_EQ(writer.answerStatus(), 0);
  }
}

TEST_F(RowWriterTest, QueryItemsAreEchoedSafely) {
  CaptureServer server;
  server.query = "action=insert&table=Q7SRV.TNODELST&sql=SELECT%20secret&column=%3Cb%3E&x%20y=%01&"
                 "filter=NODE;EQ;a%26b&xsl=s.xsl";
  ASSERT_EQ(server.parseQueryString(), 7);
  // The query parser of a request splits a filter's parts in place.
  char* parts[3] = {};
  ASSERT_EQ(WSQL_SplitInPlace(server.getQueryItems()[5].value, ';', 2, parts), 0);
  std::atomic<WSQL_HttpServer*> slot{&server};
  WSQL_RowWriter writer(hub_.get(), slot);
  writer.writeQueryItems(server.getQueryItems(), server.getNumQueryItems());
  writer.writeInsertAnswer(server.getQueryItems(), server.getNumQueryItems());
  EXPECT_EQ(Answer(server),
            "<PARMS>\n<action>insert</action><table>Q7SRV.TNODELST</table><sql></sql><column>&lt;b&gt;</column>"
            "<x_20y></x_20y><filter>NODE</filter><xsl>s.xsl</xsl></PARMS>"
            "<DATA>\n<ROW>\n<RC>0</RC><action>insert</action><sql>SELECT secret</sql><column>&lt;b&gt;</column>"
            "<x_20y></x_20y><NODE>a&amp;b</NODE></ROW>\n</DATA>\n");
}

TEST_F(RowWriterTest, RowsOfAnOpenSelectAreWrittenAndCounted) {
  CaptureServer server;
  std::atomic<WSQL_HttpServer*> slot{&server};
  WSQL_RowWriter writer(hub_.get(), slot);
  writer.setStatement(WSQL_GetCatalog()->GetTable("Q7SRV.TNODELST"), false, false);
  DS_SQLSelect select(hub_.get(), "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = 'Web_Servers' ORDER BY NODE");
  select.useGlobalPath();
  ASSERT_EQ(select.login(0), 0);
  ASSERT_EQ(select.create(0, nullptr), 0);
  ASSERT_EQ(select.open(), 0);
  int status = -1, failed = -1;
  const int rows = writer.writeRows(&select, &status, &failed);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(failed, 0);
  ASSERT_GT(rows, 0);
  const std::string xml = Answer(server);
  EXPECT_EQ(xml.compare(0, 13, "<DATA>\n<ROW>\n"), 0) << xml;
  EXPECT_EQ(xml.substr(xml.size() - 14), "</ROW>\n</DATA>") << xml;
  size_t count = 0;
  for (size_t at = xml.find("<ROW>"); at != std::string::npos; at = xml.find("<ROW>", at + 1)) ++count;
  EXPECT_EQ(count, static_cast<size_t>(rows));
  EXPECT_NE(xml.find("<Node>Primary:web1:LZ</Node>"), std::string::npos) << xml;
}

TEST_F(RowWriterTest, WithoutAServerNothingIsWritten) {
  std::atomic<WSQL_HttpServer*> slot{nullptr};
  WSQL_RowWriter writer(hub_.get(), slot);
  writer.writeTableHead(nullptr);
  writer.writeInsertAnswer(nullptr, 0);
  EXPECT_EQ(writer.out("<x/>"), 0);
  EXPECT_EQ(writer.answerStatus(), 0);
  // A nested value is still checked for its form.
  const std::string bad = "DISK.MOUNTPT/var;X";
  EXPECT_EQ(writer.writeResultColumn(bad.data(), static_cast<unsigned long>(bad.size())), 6);
}

}  // namespace

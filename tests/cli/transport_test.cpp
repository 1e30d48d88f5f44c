// websql-cli's transport against a canned HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include "hosts/cli/cli_transport.h"
#include "support/canned_http.h"

namespace {

// The tests send SQL through CliSendSql and CliSendRequests over real sockets to a
// CannedHttpServer, whose handler picks the reply, and then check the return code, the answer, the
// error text and the requests the server recorded. A test that sends builds the server first,
// because its port goes into the connection, then the connection, usually through Hub, and then a
// SoapClient. The row parser, the CliUnreachable classification and the URL and table helpers are
// also called directly, without a server.
const char kRows[] =
    "<TABLE name=\"Q7SRV.TNODELST\"><OBJECT>TNODELST</OBJECT><DATA>\n"
    "<ROW>\n<NODE>N1</NODE>\n<NODELIST>L&amp;1</NODELIST>\n<AFFINITIES>AFF</AFFINITIES>\n</ROW>\n"
    "<ROW>\n<NODE><![CDATA[N<2>]]></NODE>\n<NODELIST>L&amp;1</NODELIST>\n<AFFINITIES/>\n</ROW>\n"
    "</DATA></TABLE>";

// Owns the strings that connection points into. The pointers come from c_str(), so a Hub must
// outlive each call that uses its connection, and it must be neither copied nor have its strings
// changed after construction.
struct Hub {
  std::string scheme = "http://";
  std::string host = "127.0.0.1";
  std::string port;
  HubConnection connection{};
  // The default password holds & and <, so a request that carries it unescaped would not be
  // well-formed XML.
  explicit Hub(const CannedHttpServer& server, const char* password = "pw&<")
      : port(std::to_string(server.port())) {
    // Filled in the body, when all the strings exist. The last field, the path, is null here,
    // which makes the requests go to /soap.
    connection = {scheme.c_str(), port.c_str(), host.c_str(), "admin", password, nullptr};
  }
};

TEST(Transport, QueryRowsComeInColumnOrder) {
  CannedHttpServer server([](const CannedRequest&) { return CannedReply{200, CannedSuccess(kRows)}; });
  Hub hub(server);
  SoapClient client;
  std::string answer;
  std::string error;
  ASSERT_EQ(CliSendSql(&client, &hub.connection,
                       "SELECT NODE, NODELIST, AFFINITIES FROM Q7SRV.TNODELST WHERE NODELIST ='a&b'",
                       &answer, &error),
            0)
      << error;
  std::vector<CannedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/soap");
  EXPECT_EQ(seen[0].contentType, "text/xml; charset=utf-8");
  // The SQL and the password must arrive escaped: & as &amp;, < as &lt; and the apostrophes as
  // &apos;. The table element is not passed by the caller: it is taken from the FROM clause of the
  // statement.
  EXPECT_NE(seen[0].body.find("<SOAP-ENV:Body><QW_Get><userid>admin</userid><password>pw&amp;&lt;"
                              "</password><table>Q7SRV.TNODELST</table><sql>SELECT NODE, "
                              "NODELIST, AFFINITIES FROM Q7SRV.TNODELST WHERE NODELIST =&apos;a&amp;b&apos;"
                              "</sql></QW_Get></SOAP-ENV:Body>"),
            std::string::npos)
      << seen[0].body;

  std::vector<std::string> cells;
  int rows = 0;
  // The 3 is the number of selected columns and sets how many cells each row fills.
  ASSERT_EQ(CliParseRows(answer.c_str(), 3, &cells, &rows), 0);
  EXPECT_EQ(rows, 2);
  // Cells come row after row, so 2 rows of 3 columns give 6 texts. The entity L&amp;1 is decoded
  // to L&1, the CDATA section gives N<2> as it stands, and the empty AFFINITIES element gives an
  // empty text.
  EXPECT_EQ(cells, (std::vector<std::string>{"N1", "L&1", "AFF", "N<2>", "L&1", ""}));
}

TEST(Transport, RowsWithFewerChildrenGiveEmptyTexts) {
  std::vector<std::string> cells;
  int rows = 0;
  // With 2 columns the first row has one child and is filled up with one empty text, and the
  // childless row gives two. That makes 4 cells, so cell (row, column) stays at row * 2 + column.
  ASSERT_EQ(CliParseRows("<TABLE><ROW><NODE>a</NODE></ROW><ROW/></TABLE>", 2, &cells, &rows), 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cells, (std::vector<std::string>{"a", "", "", ""}));
  // Elements left open are an error, not a table with one unfinished row.
  EXPECT_EQ(CliParseRows("<TABLE><ROW>", 2, &cells, &rows), CLI_BAD_ANSWER);
}

TEST(Transport, SoapFaultIsAFailureWithItsText) {
  CannedHttpServer server([](const CannedRequest&) {
    return CannedReply{500, CannedFault("Unable to contact QRV server.")};
  });
  Hub hub(server);
  SoapClient client;
  std::string answer;
  std::string error;
  // The fault decides here, not the status: a 500 with a fault envelope is CLI_SOAP_FAULT, while
  // an error status without one, such as the 502 further down, is CLI_BAD_ANSWER.
  EXPECT_EQ(CliSendSql(&client, &hub.connection, "SELECT NODE FROM Q7SRV.INODESTS", &answer, &error),
            CLI_SOAP_FAULT);
  EXPECT_NE(error.find("Unable to contact QRV server."), std::string::npos) << error;
}

TEST(Transport, ColumnNamedFaultIsNoFault) {
  CannedHttpServer server([](const CannedRequest&) {
    // Fault is a column of the row here. Taking just any element of that name for a SOAP fault
    // would turn this good answer into a failure.
    return CannedReply{200, CannedSuccess("<TABLE><ROW><Fault>none</Fault></ROW></TABLE>")};
  });
  Hub hub(server);
  SoapClient client;
  std::string answer;
  std::string error;
  EXPECT_EQ(CliSendSql(&client, &hub.connection, "SELECT Fault FROM A.B", &answer, &error), 0)
      << error;
}

TEST(Transport, DroppedConnectionIsATransportFailure) {
  // The third field is drop: the server closes the connection after the request, so the status 200
  // is never sent.
  CannedHttpServer server([](const CannedRequest&) { return CannedReply{200, "", true}; });
  Hub hub(server);
  SoapClient client;
  std::string answer;
  std::string error;
  EXPECT_EQ(CliSendSql(&client, &hub.connection, "SELECT NODE FROM Q7SRV.INODESTS", &answer, &error),
            SOAP_TRANSPORT);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(answer.empty());
}

TEST(Transport, HttpErrorWithoutFaultAndAnswersThatAreNotXml) {
  // A 404 says that no web service stands at the path; the others are answers that are no
  // SOAP answers. None of them is the hub refusing a user: all count as not reached.
  struct Case {
    CannedReply reply;
    int rc;
    const char* error;
  } cases[] = {
      {CannedReply{404, "<html>not here</html>"}, CLI_NO_SERVICE, "HTTP status 404"},
      {CannedReply{404, CannedFault("odd")}, CLI_NO_SERVICE, "HTTP status 404"},
      {CannedReply{200, "plain"}, CLI_BAD_ANSWER, "not XML"},
      {CannedReply{502, "<html>gateway</html>"}, CLI_BAD_ANSWER, "HTTP status 502"},
  };
  for (const Case& c : cases) {
    // The handler keeps a reference to c, which is valid because the server is destroyed at the
    // end of the same loop pass.
    CannedHttpServer server([&c](const CannedRequest&) { return c.reply; });
    Hub hub(server);
    SoapClient client;
    std::string answer;
    std::string error;
    int rc = CliSendSql(&client, &hub.connection, "SELECT A FROM B", &answer, &error);
    // Status 404 wins over the body: even with a well-formed fault envelope it gives
    // CLI_NO_SERVICE, not CLI_SOAP_FAULT.
    EXPECT_EQ(rc, c.rc) << c.reply.body;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(CliUnreachable(rc)) << c.reply.body;
  }
}

TEST(Transport, OnlyAnswersOfTheServiceCountAsReached) {
  struct Case {
    int rc;
    bool unreachable;
  } cases[] = {{SOAP_OK, false},          {CLI_SOAP_FAULT, false},   {CLI_BAD_REQUEST, false},
               {CLI_INTERRUPTED, false},  {SOAP_TRANSPORT, true},    {SOAP_BAD_URL, true},
               {SOAP_TOO_LARGE, true},    {CLI_BAD_ANSWER, true},    {CLI_NO_SERVICE, true}};
  // False does not prove that the hub answered: CLI_BAD_REQUEST, for one, is returned before
  // anything is sent.
  for (const Case& c : cases) EXPECT_EQ(CliUnreachable(c.rc), c.unreachable) << c.rc;
}

TEST(Transport, RefusedConnectionAndTlsFailureAreTransportFailures) {
  // A port nobody listens on: take a free one from a server that is gone again.
  int closedPort = 0;
  {
    CannedHttpServer gone([](const CannedRequest&) { return CannedReply{}; });
    // Read while the server still exists; its destructor at the end of this block frees the port.
    closedPort = gone.port();
  }
  CannedHttpServer plain([](const CannedRequest&) { return CannedReply{200, CannedSuccess("<TABLE/>")}; });
  struct Case {
    const char* scheme;
    int port;
  } cases[] = {{"http://", closedPort}, {"https://", plain.port()}};  // TLS to a plain HTTP server
  for (const Case& c : cases) {
    std::string port = std::to_string(c.port);
    // Built by hand instead of through Hub, because scheme and port differ per case. It points
    // into the local port string, which therefore has to live as long as hub.
    HubConnection hub{c.scheme, port.c_str(), "127.0.0.1", "admin", "pw", nullptr};
    SoapClient client;
    std::string answer;
    std::string error;
    // The https case reaches a listening server, but the handshake is answered with a plain HTTP
    // 400, so no request gets through and the result is the same as for a refused connection.
    EXPECT_EQ(CliSendSql(&client, &hub, "SELECT A FROM B", &answer, &error), SOAP_TRANSPORT) << c.scheme;
    EXPECT_FALSE(error.empty()) << c.scheme;
  }
}

TEST(Transport, AnswerOverTheLimitIsRefused) {
  CannedHttpServer server([](const CannedRequest&) {
    return CannedReply{200, CannedSuccess("<TABLE>" + std::string(100000, 'x') + "</TABLE>")};
  });
  Hub hub(server);
  SoapClientLimits limits;
  // Set before the client is built, since the limits go in through its constructor. The reply
  // carries 100000 characters of table text, twice what is allowed.
  limits.maxResponseBytes = 50000;
  SoapClient client(limits);
  std::string answer;
  std::string error;
  EXPECT_EQ(CliSendSql(&client, &hub.connection, "SELECT A FROM B", &answer, &error), SOAP_TOO_LARGE);
}

// Builds one request of a batch; a batch is several of these joined without a common root element.
// The sql text is inserted as it stands, so callers must escape markup characters themselves.
std::string element(const std::string& sql) {
  return "<request><QW_Get><userid>admin</userid><password>p</password><table>Q7SRV.UTCTIME"
         "</table><sql>" + sql + "</sql></QW_Get></request>";
}

TEST(Transport, BatchSendsEachElementOnOneConnection) {
  CannedHttpServer server([](const CannedRequest&) {
    return CannedReply{200, CannedSuccess("<TABLE><DATA></DATA></TABLE>")};
  });
  Hub hub(server);
  SoapClient client;
  std::string answer;
  std::string error;
  // The first statement shows that the text is parsed and written anew, not copied: its bare
  // apostrophes reach the server as &apos;, while &amp; is decoded and escaped again, not doubled.
  std::string batch = element("INSERT 1 &amp; 'x'") + element("INSERT 2") + element("INSERT 3");
  ASSERT_EQ(CliSendRequests(&client, &hub.connection, batch.c_str(), &answer, &error), 0) << error;
  std::vector<CannedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0].body.find("<sql>INSERT 1 &amp; &apos;x&apos;</sql>"), std::string::npos) << seen[0].body;
  EXPECT_NE(seen[2].body.find("<sql>INSERT 3</sql>"), std::string::npos);
  EXPECT_EQ(server.connections(), 1);  // kept alive
  size_t tables = 0;
  // The condition moves at to the next match and ++at steps past its start, so each closing tag
  // counts once. Three of them show that the answers of all the calls are gathered in one text.
  for (size_t at = 0; (at = answer.find("</TABLE>", at)) != std::string::npos; ++at) ++tables;
  EXPECT_EQ(tables, 3u);
}

TEST(Transport, BatchStopsAtTheFirstFailedElement) {
  CannedHttpServer server([](const CannedRequest& r) {
    if (r.body.find("INSERT 2") != std::string::npos) return CannedReply{500, CannedFault("refused")};
    return CannedReply{200, CannedSuccess("<TABLE><DATA></DATA></TABLE>")};
  });
  Hub hub(server);
  SoapClient client;
  std::string answer;
  std::string error;
  std::string batch = element("INSERT 1") + element("INSERT 2") + element("INSERT 3");
  EXPECT_EQ(CliSendRequests(&client, &hub.connection, batch.c_str(), &answer, &error),
            CLI_SOAP_FAULT);
  // INSERT 1 and the refused INSERT 2 arrived; INSERT 3 was never sent.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(Transport, BatchCountsTheStatementsTheHubAccepted) {
  CannedHttpServer server([](const CannedRequest& r) {
    if (r.body.find("ZZ") != std::string::npos) return CannedReply{500, CannedFault("refused")};
    return CannedReply{200, CannedSuccess("<TABLE><DATA></DATA></TABLE>")};
  });
  Hub hub(server);
  struct Case {
    std::string batch;
    int inserts;
    int deletes;
  } cases[] = {
      {element("INSERT INTO T VALUES('a')") + element(" delete FROM T WHERE X='b'") +
           element("DELETE FROM T WHERE X='c'"),
       1, 2},
      {element("INSERT INTO T VALUES('a')") + element("INSERT INTO T VALUES('ZZ')") +
           element("INSERT INTO T VALUES('c')"),
       1, 0},  // stops at the refused call: only the first was applied
      {element("SELECT A FROM T"), 0, 0},
  };
  for (const Case& c : cases) {
    SoapClient client;
    std::string answer;
    std::string error;
    // Fresh counts for each case, so that nothing carries over from the one before.
    CliCallCounts counts;
    // The return code is not checked, because the second case is meant to fail and only the counts
    // matter. In the first case the lower-case delete with a blank before it counts like the other
    // one, which gives 2.
    CliSendRequests(&client, &hub.connection, c.batch.c_str(), &answer, &error, &counts);
    EXPECT_EQ(counts.inserts, c.inserts) << c.batch;
    EXPECT_EQ(counts.deletes, c.deletes) << c.batch;
  }
}

TEST(Transport, BatchThatIsNotWellFormedIsRefusedUnsent) {
  CannedHttpServer server([](const CannedRequest&) { return CannedReply{200, ""}; });
  Hub hub(server);
  SoapClient client;
  std::string answer;
  std::string error;
  EXPECT_EQ(CliSendRequests(&client, &hub.connection, "<request><QW_Get>", &answer, &error),
            CLI_BAD_REQUEST);
  // An empty batch is refused too, not taken as a success with nothing to do.
  EXPECT_EQ(CliSendRequests(&client, &hub.connection, "", &answer, &error), CLI_BAD_REQUEST);
  EXPECT_TRUE(server.requests().empty());
}

TEST(Transport, HubAddressAndTable) {
  HubConnection hub{"https://", "8443", "hub.example", "u", nullptr, "/qrv/soap"};
  EXPECT_EQ(CliHubUrl(&hub), "https://hub.example:8443/qrv/soap");
  // Without a path the URL ends in the default /soap.
  hub.path = nullptr;
  EXPECT_EQ(CliHubUrl(&hub), "https://hub.example:8443/soap");
  EXPECT_EQ(CliTableOfSql("SELECT NODE, AFFINITIES FROM Q7SRV.INODESTS WHERE (NODE = 'a')"),
            "Q7SRV.INODESTS");
  // The keyword is matched in any case, and the table name ends at the parenthesis.
  EXPECT_EQ(CliTableOfSql("insert into Q7SRV.TNODELST(A) VALUES('x')"), "Q7SRV.TNODELST");
  // A statement that names no table gets this default.
  EXPECT_EQ(CliTableOfSql("nothing"), "Q7SRV.UTCTIME");
}

}  // namespace

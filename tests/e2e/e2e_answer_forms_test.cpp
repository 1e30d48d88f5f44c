// The forms of answers through a live hub: the HTTP status and Cache-Control of SOAP
// answers and faults, and rows as JSON or CSV for a caller whose Accept header asks for
// them (checked with jq and python3's json.tool as a client would read them).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/support/live_hub_suite.h"
#include "tests/e2e/support/soap_answers.h"

namespace {

// What Call got back. A default Reply, with status 0 and empty texts, stands for a curl run that
// failed, so a check for a real HTTP status cannot pass on it.
struct Reply {
  int status = 0;
  std::string headers;  // the head as sent, header names in lower case
  std::string body;
};

std::string Login() { return std::string("<userid>") + kE2EUser + "</userid><password>" + kE2EPassword + "</password>"; }

// The wrapper matters to the status and not only to the syntax: as XML, a fault answers 500 to a
// request in an envelope and 200 to a bare method element, so the tests send both forms.
std::string Envelope(const std::string& inner) {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body>" +
         inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Binary mode keeps the CR LF pairs and odd bytes that the tests compare. A file that cannot be
// opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A request with curl: `body` posted when not empty (else a GET), `accept` sent as the
// Accept header when not empty, `extra` further curl words.
Reply Call(HubProcess* hub, const std::string& url, const std::string& body, const std::string& accept,
           const std::string& extra = std::string()) {
  // The request and reply files have fixed names in the hub's home, so each call overwrites those
  // of the call before. The reply is therefore copied into strings before returning, and two calls
  // on one hub must not overlap.
  const std::string dir = hub->home();
  std::ofstream(dir + "/request.body", std::ios::binary) << body;
  // The body and the head go to files, which leaves the status code printed by -w as the only text
  // on standard output.
  std::string command = "curl -s -o '" + dir + "/reply.body' -D '" + dir + "/reply.head' -w '%{http_code}' " + extra;
  if (!accept.empty()) command += " -H 'Accept: " + accept + "'";
  // The body travels through a file, so its quotes and angle brackets never meet the shell, and
  // --data-binary posts it without stripping line breaks.
  if (!body.empty()) command += " -H 'Content-Type: text/xml; charset=utf-8' --data-binary '@" + dir + "/request.body'";
  // Without the quotes the shell would split a query string at its & and ; characters. For the
  // same reason neither url nor accept may contain a single quote.
  command += " '" + url + "'";
  std::string out;
  Reply reply;
  // Without --fail, curl exits with 0 for 4xx and 5xx answers too, so leaving here means that the
  // exchange itself failed and not that the hub refused the request.
  if (RunShell(command, &out) != 0) return reply;
  reply.status = std::atoi(out.c_str());
  reply.body = ReadAll(dir + "/reply.body");
  reply.headers = ReadAll(dir + "/reply.head");
  // Header values are lowered along with the names, so expected texts must be written wholly in
  // lower case. The cast to unsigned char is needed because tolower is undefined for negative char
  // values.
  for (char& c : reply.headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return reply;
}

// Runs `tool` over the text (its standard input): the exit status and its output.
int Filter(HubProcess* hub, const std::string& text, const std::string& tool, std::string* out) {
  // Going through a file lets the text hold quotes, control characters and invalid UTF-8 without
  // any shell escaping.
  const std::string path = hub->home() + "/filter.in";
  std::ofstream(path, std::ios::binary) << text;
  return RunShell(tool + " < '" + path + "' 2>&1", out);
}

// jq -e over the text: true when the expression holds.
bool Jq(HubProcess* hub, const std::string& text, const std::string& expression) {
  std::string out;
  // With -e, jq exits with 0 only if its last result is neither false nor null. Text that is not
  // JSON also ends in a nonzero status, so it counts as an expression that does not hold. The
  // expression stands in single quotes and must contain none.
  return Filter(hub, text, "jq -e '" + expression + "' >/dev/null", &out) == 0;
}

// The added row has a target of its own, Primary:odd:LZ, so the tests that read Primary:web1:LZ
// still find exactly two disks.
class AnswerForms : public LiveHubSuite<AnswerForms> {
 public:
  // A disk whose mount point holds CSV's and JSON's special characters, a control
  // character and a byte that is no UTF-8, and whose size is NULL.
  static std::string extraRows() {
    // A hexadecimal literal cast to text can store bytes that would not survive in a quoted SQL
    // string.
    return "INSERT INTO \"DEMO.DISK\" (ORIGINNODE, MOUNTPT, SIZEMB, USEDMB, STATE, TIMESTAMP) VALUES "
           "('Primary:odd:LZ', CAST(X'2F612C2262220A01FF7A' AS TEXT), NULL, 7, 1, '1261222080000000');\n";
  }
};

// %L marks where With puts the login elements. No column is named, so the answer carries all six
// columns of the table.
const char kDisks[] = "<QW_Get>%L<table>DEMO.DISK</table><target>Primary:web1:LZ</target></QW_Get>";
const char kOddDisk[] = "<QW_Get>%L<table>DEMO.DISK</table><target>Primary:odd:LZ</target></QW_Get>";

// Fills in the first %L. The text must contain one: otherwise find returns npos and replace throws
// std::out_of_range. An empty login just removes the mark, giving a request without credentials.
std::string With(const char* method, const std::string& login) {
  std::string text = method;
  text.replace(text.find("%L"), 2, login);
  return text;
}

TEST_F(AnswerForms, SoapFaultsCarry500InAnEnvelopeAnd200BareAndAnswersAreNotStored) {
  const std::string bad = "<userid>" + std::string(kE2EUser) + "</userid><password>wrong</password>";
  struct Case {
    const char* name;
    std::string body;
    int status;
    bool fault;
  } cases[] = {
      {"fault in an envelope", Envelope(With(kDisks, bad)), 500, true},
      {"fault of an unknown table in an envelope", Envelope("<QW_Get>" + Login() + "<table>NOPE.X</table></QW_Get>"), 500,
       true},
      {"bare method element's fault", With(kDisks, bad), 200, true},
      {"rows in an envelope", Envelope(With(kDisks, Login())), 200, false},
      {"bare method element's rows", With(kDisks, Login()), 200, false},
  };
  for (const Case& c : cases) {
    Reply reply = Call(hub, hub->url("/soap/"), c.body, "");
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(!SoapFault(reply.body).empty(), c.fault) << c.name << ": " << reply.body;
    // Matching through the CR LF pins the whole header value; the content type below is matched
    // only as a prefix, which leaves its parameters open.
    EXPECT_NE(reply.headers.find("cache-control: no-store\r\n"), std::string::npos) << c.name << ": " << reply.headers;
    EXPECT_NE(reply.headers.find("content-type: text/xml"), std::string::npos) << c.name;
  }
  // The empty body makes this a GET, with the login sent as HTTP Basic by curl's -u instead of as
  // elements.
  Reply read = Call(hub, hub->url("/soap/?action=start&table=DEMO.DISK&column=MOUNTPT"), "", "",
                    std::string("-u '") + kE2EUser + ":" + kE2EPassword + "'");
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_NE(read.headers.find("cache-control: no-store\r\n"), std::string::npos) << read.headers;
}

// Reads the same two disks in both forms. The XML answer supplies the row count, and jq then
// checks the names, types and values of the JSON one.
TEST_F(AnswerForms, JsonRowsAreTheXmlRowsWithTypedValues) {
  Reply xml = Call(hub, hub->url("/soap/"), Envelope(With(kDisks, Login())), "");
  Reply json = Call(hub, hub->url("/soap/"), Envelope(With(kDisks, Login())), "application/json");
  ASSERT_EQ(json.status, 200) << json.body;
  EXPECT_NE(json.headers.find("cache-control: no-store\r\n"), std::string::npos);
  // The CR LF right after the type means that no charset parameter follows, unlike the CSV
  // answer's header.
  EXPECT_NE(json.headers.find("content-type: application/json\r\n"), std::string::npos) << json.headers;
  std::string out;
  ASSERT_EQ(Filter(hub, json.body, "python3 -m json.tool", &out), 0) << json.body << out;
  EXPECT_TRUE(Jq(hub, json.body, ".table == \"DEMO.DISK\"")) << json.body;
  EXPECT_TRUE(Jq(hub, json.body, "[.columns[].name] == [\"System_Name\",\"Mount_Point\",\"Size_MB\",\"Used_MB\","
                                 "\"Disk_State\",\"Timestamp\"]"))
      << json.body;
  EXPECT_TRUE(Jq(hub, json.body, "[.columns[].type] == [\"string\",\"string\",\"integer\",\"integer\",\"string\","
                                 "\"string\"]"))
      << json.body;
  // The same rows as the XML answer, numbers as numbers, the enumeration as its text.
  EXPECT_EQ(Occurrences(xml.body, "<ROW>"), 2) << xml.body;
  // jq compares arrays by position and by type, so this pins the row order and would fail on
  // "20480" as a string. The stored state 1 must come out as Online.
  EXPECT_TRUE(Jq(hub, json.body, ".rows == [[\"Primary:web1:LZ\",\"/\",20480,8200,\"Online\",\"1261222080000000\"],"
                                 "[\"Primary:web1:LZ\",\"/var\",10240,9930,\"Degraded\",\"1261222080000000\"]]"))
      << json.body;
  // Scaled numbers are decimals.
  Reply process = Call(hub, hub->url("/soap/"),
                       Envelope("<QW_Get>" + Login() + "<table>DEMO.PROCESS</table><target>Primary:win2:NT</target></QW_Get>"),
                       "application/json");
  EXPECT_TRUE(Jq(hub, process.body, "(.columns[] | select(.name == \"CPU_Percent\") | .type) == \"decimal\"")) << process.body;
  // Index 4 is the fifth column of each row. jq compares numbers by value, so 93 matches whether
  // it is sent as 93 or 93.0.
  EXPECT_TRUE(Jq(hub, process.body, "[.rows[][4]] == [3.2, 93]")) << process.body;
}

TEST_F(AnswerForms, QueryStringReadsAnswerJsonAndCsvToo) {
  const std::string credentials = std::string("-u '") + kE2EUser + ":" + kE2EPassword + "'";
  // Each repeated column parameter adds one column, in the order given, and the filter's three
  // parts are column, operator and value. Together they select one row of two values.
  const std::string url = hub->url("/soap/?action=start&table=DEMO.DISK&column=MOUNTPT&column=USEDMB&filter=ORIGINNODE;EQ;Primary:web2:LZ");
  Reply json = Call(hub, url, "", "application/json", credentials);
  ASSERT_EQ(json.status, 200) << json.body;
  EXPECT_TRUE(Jq(hub, json.body, ".rows == [[\"/\",5100]] and (.columns | length) == 2")) << json.body;
  Reply csv = Call(hub, url, "", "text/csv", credentials);
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_NE(csv.headers.find("content-type: text/csv; charset=utf-8\r\n"), std::string::npos) << csv.headers;
  // The heading shows display names, not the names asked for: MOUNTPT comes back as Mount_Point.
  // Each record, the last included, ends in CR LF.
  EXPECT_EQ(csv.body, "Mount_Point,Used_MB\r\n/,5100\r\n");
  // A read that fails is a fault in the asked form, never a 200: the server's (a table the
  // database does not hold), or the client's own (a key the request refuses).
  Reply failed = Call(hub, hub->url("/soap/?action=start&table=NOPE.X&column=A"), "", "application/json", credentials);
  EXPECT_EQ(failed.status, 500) << failed.body;
  Reply refused = Call(hub, hub->url("/soap/?action=start&table=DEMO.DISK&column=MOUNTPT&limit=abc"), "", "text/csv",
                       credentials);
  // A fault as CSV is a heading and one record, here with the name of the refused parameter as its
  // detail.
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.body, "code,string,detail\r\nClient,Invalid limit: a number of rows from 1 to 1000000000 is expected,"
                          "limit\r\n");
  EXPECT_TRUE(Jq(hub, failed.body, ".fault.code == \"Server\" and (.fault.string | length) > 0")) << failed.body;
}

TEST_F(AnswerForms, NullsControlCharactersAndBytesThatAreNoUtf8StayValid) {
  Reply json = Call(hub, hub->url("/soap/"), Envelope(With(kOddDisk, Login())), "application/json");
  ASSERT_EQ(json.status, 200) << json.body;
  std::string out;
  ASSERT_EQ(Filter(hub, json.body, "python3 -m json.tool", &out), 0) << json.body << out;
  // The backslashes are doubled so that jq, not C++, reads the escapes. The byte that is not UTF-8
  // must arrive as the replacement character U+FFFD, and the NULL size as null rather than 0 or an
  // empty string.
  EXPECT_TRUE(Jq(hub, json.body, ".rows == [[\"Primary:odd:LZ\",\"/a,\\\"b\\\"\\n\\u0001\\ufffdz\",null,7,\"Online\","
                                 "\"1261222080000000\"]]"))
      << json.body;
  // CSV: the field quoted with its quotes doubled, the NULL an empty field.
  Reply csv = Call(hub, hub->url("/soap/"), Envelope(With(kOddDisk, Login())), "text/csv");
  ASSERT_EQ(csv.status, 200) << csv.body;
  // EF BF BD is U+FFFD in UTF-8, the same replacement as in the JSON answer. A C++ hex escape runs
  // on over hex digits, so it ends here only because z is not one.
  EXPECT_EQ(csv.body, "System_Name,Mount_Point,Size_MB,Used_MB,Disk_State,Timestamp\r\n"
                      "Primary:odd:LZ,\"/a,\"\"b\"\"\n\x01\xEF\xBF\xBDz\",,7,Online,1261222080000000\r\n");
  Reply check = Call(hub, hub->url("/soap/"), Envelope(With(kOddDisk, Login())), "text/csv");
  // An independent CSV reader must find two records of six fields, although the mount point
  // contains a line break: the quotes keep it inside its field. Index 2 is the NULL size.
  ASSERT_EQ(Filter(hub, check.body, "python3 -c 'import csv,sys; r=list(csv.reader(sys.stdin)); "
                                    "sys.exit(0 if len(r)==2 and len(r[1])==6 and r[1][2]==\"\" else 1)'",
                   &out),
            0)
      << out;
}

// In JSON or CSV the status no longer depends on the envelope: a refused login gives 400 both
// ways, where XML gives 500 or 200. It follows the fault code instead, 400 for Client and 500 for
// Server.
TEST_F(AnswerForms, FaultsInTheAskedFormCarryAnErrorStatus) {
  const std::string bad = "<userid>" + std::string(kE2EUser) + "</userid><password>wrong</password>";
  struct Case {
    const char* name;
    std::string body;
    const char* accept;
    int status;
    const char* code;
  } cases[] = {
      {"refused login, envelope", Envelope(With(kDisks, bad)), "application/json", 400, "Client"},
      {"refused login, bare element", With(kDisks, bad), "application/json", 400, "Client"},
      {"unknown table", Envelope("<QW_Get>" + Login() + "<table>NOPE.X</table></QW_Get>"), "application/json", 400,
       "Client"},
      {"statement the database refuses",
       Envelope("<QW_Get>" + Login() + "<table>Q7SRV.TNODELST</table><sql>SELECT NOPE FROM Q7SRV.TNODELST</sql></QW_Get>"),
       "application/json", 500, "Server"},
  };
  for (const Case& c : cases) {
    Reply reply = Call(hub, hub->url("/soap/"), c.body, c.accept);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    // Only the code is pinned to a value; string and detail need only be present, so their wording
    // may change.
    EXPECT_TRUE(Jq(hub, reply.body, std::string(".fault.code == \"") + c.code + "\" and (.fault | has(\"string\") and has(\"detail\"))"))
        << c.name << ": " << reply.body;
  }
  Reply csv = Call(hub, hub->url("/soap/"), Envelope(With(kDisks, bad)), "text/csv");
  EXPECT_EQ(csv.status, 400);
  // The compared heading is 20 characters long including its CR LF, so the check stops before the
  // fault's own text.
  EXPECT_EQ(csv.body.compare(0, 20, "code,string,detail\r\n"), 0) << csv.body;
}

// Quality ranks JSON and CSV against each other, so CSV at 0.9 beats JSON at 0.2. XML does not
// compete: JSON at 0.5 is chosen even beside text/xml at full quality. A quality of 0 rules a form
// out, and wildcards do not ask for one, which leaves XML.
TEST_F(AnswerForms, AcceptHeadersChooseTheFormByQuality) {
  std::string many;
  // Puts 200 unrelated types ahead of application/json, to show that a long header is read only up
  // to a limit and then answered as XML without an error.
  for (int i = 0; i < 200; ++i) many += "application/x-type-" + std::to_string(i) + ", ";
  struct Case {
    std::string accept;
    char form;  // 'x' XML, 'j' JSON, 'c' CSV
  } cases[] = {
      {"application/json", 'j'},
      {"Application/JSON; charset=utf-8", 'j'},
      {"text/csv", 'c'},
      {"text/xml, application/json;q=0.5", 'j'},
      {"application/json;q=0.2, text/csv;q=0.9", 'c'},
      {"application/json;q=0", 'x'},
      {"*/*", 'x'},
      {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", 'x'},
      {many + "application/json", 'x'},  // past the ranges that are read
  };
  for (const Case& c : cases) {
    Reply reply = Call(hub, hub->url("/soap/"), Envelope(With(kDisks, Login())), c.accept);
    EXPECT_EQ(reply.status, 200) << c.accept.substr(0, 80);
    // Judged by the first characters of the body: a brace means JSON, an XML declaration XML, and
    // whatever begins with neither counts as CSV.
    const char form = reply.body.compare(0, 1, "{") == 0 ? 'j' : reply.body.compare(0, 5, "<?xml") == 0 ? 'x' : 'c';
    EXPECT_EQ(form, c.form) << c.accept.substr(0, 80) << ": " << reply.body.substr(0, 80);
  }
}

TEST_F(AnswerForms, ChangesAndEventsKeepTheirFormsAndEmptyResultsNameTheirColumns) {
  // A read without rows still names its columns.
  Reply empty = Call(hub, hub->url("/soap/"),
                     Envelope("<QW_Get>" + Login() + "<table>DEMO.DISK</table><target>Primary:none:LZ</target></QW_Get>"),
                     "application/json");
  EXPECT_TRUE(Jq(hub, empty.body, ".rows == [] and (.columns | length) == 6")) << empty.body;
  // A change has no rows to return, yet it answers in the asked form as a table of one row and one
  // column, RC, holding 0. The inserted node stays in the hub's database afterwards.
  Reply insert = Call(hub, hub->url("/soap/"),
                      Envelope("<QW_Get>" + Login() + "<action>insert</action><table>Q7SRV.TNODELST</table><row><column "
                               "name=\"NODE\">Primary:json:LZ</column><column name=\"NODELIST\">L9</column></row></QW_Get>"),
                      "application/json");
  EXPECT_EQ(insert.status, 200) << insert.body;
  EXPECT_TRUE(Jq(hub, insert.body, ".rows == [[0]] and .columns[0].name == \"RC\"")) << insert.body;
  // A meta method answers XML of its own around its sub-requests' rows, and its faults too.
  std::ofstream(hub->home() + "/HTML/get.xml") << Envelope(With(kDisks, ""));
  // The stored request was written without a login, so the credentials given here in QW_Execute
  // have to serve for the read inside it.
  Reply execute = Call(hub, hub->url("/soap/"),
                       Envelope("<QW_Execute>" + Login() + "<filename>get.xml</filename></QW_Execute>"), "application/json");
  EXPECT_EQ(execute.status, 200) << execute.body;
  // Both disks come back as XML rows although JSON was asked for.
  EXPECT_EQ(Occurrences(execute.body, "<ROW>"), 2) << execute.body;
  Reply missing = Call(hub, hub->url("/soap/"),
                       Envelope("<QW_Execute>" + Login() + "<filename>nope.xml</filename></QW_Execute>"), "application/json");
  // The fault keeps the XML rule as well: 500 because the request came in an envelope, with a body
  // that SoapFault can read.
  EXPECT_EQ(missing.status, 500) << missing.body;
  EXPECT_EQ(SoapFault(missing.body), "Unable to open or read execute file.") << missing.body;
  Reply events = Call(hub, hub->url("/soap/"),
                      Envelope("<QW_Get>" + Login() + "<action>events</action><table>Q7SRV.ISITSTSH</table></QW_Get>"),
                      "application/json");
  // An events read ignores the Accept header too, so the body must open with an XML declaration.
  EXPECT_EQ(events.body.compare(0, 5, "<?xml"), 0) << events.body.substr(0, 200);
}

}  // namespace

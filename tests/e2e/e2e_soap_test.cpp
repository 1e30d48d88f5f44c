// SOAP methods posted to a live hub that validates users: queries by table and by object,
// pre-built SQL, persisted requests, the status, command and activation methods writing
// their rows, and the faults a client can reach.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"

namespace {

// Posts SOAP method elements to a running hub and checks the answer's rows or fault text, and for
// methods that write, the rows found afterwards through hub->count. as() builds a method element
// with a log-on, call() posts it, and fault() extracts the fault text in readable form, which is
// empty when the method succeeded. The hub is static and shared by the tests, so those that count
// rows use names of their own, such as E2E_Resume or E2E_Sit. Within a test the order of calls
// matters, because later calls act on the handle or status left by earlier ones.
class Soap : public LiveHubSuite<Soap> {
 protected:
  // The method element with the test user's log-on added.
  static std::string as(const std::string& method, const std::string& inner, const char* user = kE2EUser,
                        const char* password = kE2EPassword) {
    // The method may carry attributes, which belong in the opening tag only. The closing tag is
    // therefore cut at the first blank: QW_Get persist="yes" closes as QW_Get. With no blank, find
    // returns npos and substr keeps the whole name.
    return "<" + method + "><userid>" + user + "</userid><password>" + password + "</password>" + inner + "</" +
           method.substr(0, method.find(' ')) + ">";
  }
  // The HTTP status is handed back only to callers that pass a pointer for it.
  static std::string call(const std::string& body, long* status = nullptr) {
    return SoapCall(hub->url("/soap/"), body, status);
  }
  // The fault text with the entities of the envelope read back.
  static std::string fault(const std::string& answer) {
    std::string text = Between(answer, "<faultstring>", "</faultstring>");
    // The ampersand entity must come last. Text sent as &amp;lt; means the literal &lt;, and
    // decoding &amp; first would let a later round turn it into a bare < sign.
    for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"},
                                   {"&apos;", "'"}, {"&amp;", "&"}}) {
      // The search goes on one character past the replacement, so a decoded & is not read again as
      // the start of another entity: &amp;amp; becomes &amp; and stays so.
      for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
        text.replace(at, entity.size(), c);
      }
    }
    return text;
  }
};

TEST_F(Soap, GetByTableWithColumnsFiltersAndTarget) {
  std::string a = call(as("QW_Get", "<table>Q7SRV.TNODELST</table><column>NODE</column><column>NODELIST</column>"
                                    "<filter>NODELIST;EQ;Windows</filter>"));
  EXPECT_EQ(fault(a), "");
  EXPECT_EQ(Occurrences(a, "<ROW>"), 2u) << a;
  // Columns are requested by their table names but come back under their attribute names: NODE as
  // Node, NODELIST as Node_List.
  EXPECT_NE(a.find("<Node>Primary:win1:NT</Node>"), std::string::npos) << a;
  EXPECT_NE(a.find("<Node_List>Windows</Node_List>"), std::string::npos) << a;

  // A target narrows the answer to one system, here to a single disk row, while *ALL in the next
  // query returns the rows of all systems, 4 in the test data.
  std::string one = call(as("QW_Get", "<table>DEMO.DISK</table><column>MOUNTPT</column>"
                                      "<target>Primary:web2:LZ</target>"));
  EXPECT_EQ(Occurrences(one, "<ROW>"), 1u) << one;
  std::string all = call(as("QW_Get", "<table>DEMO.DISK</table><column>MOUNTPT</column><target>*ALL</target>"));
  EXPECT_EQ(Occurrences(all, "<ROW>"), 4u) << all;
}

TEST_F(Soap, GetByObjectWithAttributesAndHistory) {
  // An attribute may be written with its object, as Demo_Disk.Mount_Point, or alone, as Used_MB.
  // The afilter works on Disk_State although that attribute is not among those requested.
  std::string a = call(as("QW_Get", "<object>Demo_Disk</object><attribute>Demo_Disk.Mount_Point</attribute>"
                                    "<attribute>Used_MB</attribute><afilter>Disk_State;EQ;2</afilter>"));
  EXPECT_EQ(fault(a), "");
  EXPECT_EQ(Occurrences(a, "<ROW>"), 1u) << a;
  EXPECT_NE(a.find("<Mount_Point>/var</Mount_Point>"), std::string::npos) << a;
  // Numeric attributes are marked with dt="number", whereas the text attribute checked above has
  // no such mark.
  EXPECT_NE(a.find("<Used_MB dt=\"number\">9930</Used_MB>"), std::string::npos) << a;

  // With history set to Y the rows come from the stored samples of the target. The value 9850 must
  // be among the three returned.
  std::string h = call(as("QW_Get", "<object>Demo_Disk</object><attribute>Write_Time</attribute>"
                                    "<attribute>Used_MB</attribute><history>Y</history>"
                                    "<target>Primary:web1:LZ</target>"));
  EXPECT_EQ(fault(h), "");
  EXPECT_EQ(Occurrences(h, "<ROW>"), 3u) << h;
  EXPECT_NE(h.find("9850"), std::string::npos) << h;
}

TEST_F(Soap, SqlMethod) {
  std::string a = call(as("QW_SQL", "<table>Q7SRV.TNODELST</table><sql>SELECT NODE FROM Q7SRV.TNODELST "
                                    "WHERE NODELIST = \"Web_Servers\"</sql>"));
  EXPECT_EQ(fault(a), "");
  EXPECT_EQ(Occurrences(a, "<ROW>"), 2u) << a;
}

// Element text arrives as sent: a statement written over several lines, the element on
// lines of its own, runs; a value with line breaks, tabs and references reaches the
// database unchanged.
TEST_F(Soap, ElementTextKeepsItsLineBreaksAndBlanks) {
  // The leading line break also puts white space between the password element and the table
  // element, so blanks between elements are covered as well as those inside the statement.
  std::string a = call(as("QW_SQL", "\n  <table>Q7SRV.TNODELST</table>\n  <sql>\n    SELECT NODE\n"
                                    "FROM Q7SRV.TNODELST\nWHERE NODELIST = \"Web_Servers\"\n  </sql>\n"));
  EXPECT_EQ(fault(a), "") << a;
  EXPECT_EQ(Occurrences(a, "<ROW>"), 2u) << a;

  // The three values differ on purpose: one has a line break, a tab and two entities, one has
  // inner blanks, and one has blanks at both ends that trimming would lose.
  std::string insert = call(as("QW_Get", "<action>insert</action><table>Q7SRV.TNODELST</table><row>\n"
                                         "  <column name=\"NODE\">E2E_Text:line1\n\tline2 &lt; &gt; end</column>\n"
                                         "  <column name=\"NODELIST\">E2E Text List</column>\n"
                                         "  <column name=\"AFFINITIES\"> padded </column>\n</row>"));
  EXPECT_EQ(fault(insert), "") << insert;
  // The comparison is made in SQL with a real line break and tab in the literal, and with < and >
  // in place of the entities. A count of 1 thus proves that all three values were stored exactly.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODE = \"E2E_Text:line1\n\tline2 < > end\" AND "
                       "NODELIST = \"E2E Text List\" AND AFFINITIES = \" padded \""),
            1);
}

TEST_F(Soap, PersistedRequestResumedByHandleOnlyForItsUser) {
  // Asking for persist makes the answer carry a handle attribute, which later calls put in their
  // opening tag to resume the request.
  std::string first = call(as("QW_Get persist=\"yes\"", "<table>Q7SRV.TNODELST</table><column>NODE</column>"
                                                        "<filter>NODELIST;EQ;Windows</filter>"));
  std::string handle = Between(first, "handle=\"", "\"");
  ASSERT_FALSE(handle.empty()) << first;
  // The resumed call brings a different filter, and the web1 node in the answer shows that the new
  // filter is applied and not the Windows one the request was made with.
  std::string again = call(as("QW_Get handle=\"" + handle + "\"", "<table>Q7SRV.TNODELST</table>"
                                                                  "<filter>NODELIST;EQ;Web_Servers</filter>"));
  EXPECT_NE(again.find("handle=\"" + handle + "\""), std::string::npos) << again;
  EXPECT_NE(again.find("Primary:web1:LZ"), std::string::npos) << again;
  // Another user naming the handle does not get that request.
  std::string other = call(as("QW_Get handle=\"" + handle + "\"",
                              "<table>Q7SRV.TNODELST</table><filter>NODELIST;EQ;Web_Servers</filter>",
                              kE2EOtherUser, kE2EOtherPassword));
  EXPECT_EQ(other.find("handle=\"" + handle + "\""), std::string::npos) << other;
}

// Resuming a persisted request proves the caller's credentials as a new request's log-on
// does: no password, a wrong one or another user's are refused and nothing runs.
TEST_F(Soap, ResumeNeedsTheOwnersCredentials) {
  // The statement ends in its WHERE clause, so the checks at the end of the test can append a
  // further condition on NODE to it.
  const std::string rows = "SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"E2E_Resume\"";
  // An insert is used because it leaves a trace when it runs. Each stage has its own node name, so
  // the table shows which calls got through: R0 creates the request, R1 marks the refused calls,
  // R2 the other user and R3 the owner.
  auto insertRow = [](const std::string& node) {
    return "<table>Q7SRV.TNODELST</table><action>insert</action><row><column name=\"NODE\">" + node +
           "</column><column name=\"NODELIST\">E2E_Resume</column></row>";
  };
  std::string first = call(as("QW_Get persist=\"yes\"", insertRow("E2E_R0")));
  std::string handle = Between(first, "handle=\"", "\"");
  ASSERT_FALSE(handle.empty()) << first;
  // The first request runs at once as well as being kept, which gives the baseline of one row that
  // the refused calls must not change.
  ASSERT_EQ(hub->count(rows), 1);
  const std::string method = "QW_Get handle=\"" + handle + "\"";
  struct Case {
    const char* name;
    // The elements are held as raw text because as() writes both of them every time and could not
    // leave one out.
    std::string logOn;  // the userid and password elements
    const char* fault;
  } cases[] = {
      {"no password", std::string("<userid>") + kE2EUser + "</userid>", "QRV logon validation failed."},
      {"wrong password", std::string("<userid>") + kE2EUser + "</userid><password>not-it</password>",
       "QRV logon validation failed."},
      {"empty password", std::string("<userid>") + kE2EUser + "</userid><password></password>",
       "QRV logon validation failed."},
      {"password only", std::string("<password>") + kE2EPassword + "</password>", "QRV logon validation failed."},
      {"nothing", "", "Missing Userid or Password for QRV validation."},
  };
  // One element of the two is enough to reach validation and fail there. Only when both are absent
  // is the fault about a missing userid or password.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = call("<" + method + ">" + c.logOn + insertRow("E2E_R1") + "</QW_Get>");
    EXPECT_EQ(fault(answer), c.fault) << answer;
    // The refusal must not repeat the handle either, since that would look like a resumed request.
    EXPECT_EQ(answer.find("handle=\"" + handle + "\""), std::string::npos) << answer;
    EXPECT_EQ(hub->count(rows), 1);
  }
  // A handle that names no request costs the same log-on: a wrong password is refused as such.
  std::string miss = call("<QW_Get handle=\"12345\"><userid>" + std::string(kE2EUser) +
                          "</userid><password>not-it</password>" + insertRow("E2E_R1") + "</QW_Get>");
  // The wrong password is reported even though handle 12345 names no request, so the answer does
  // not tell a caller whether a handle exists.
  EXPECT_EQ(fault(miss), "QRV logon validation failed.") << miss;
  EXPECT_EQ(hub->count(rows), 1);
  // Another user's valid credentials do not reach the request (a new one is made instead).
  std::string other = call(as(method, insertRow("E2E_R2"), kE2EOtherUser, kE2EOtherPassword));
  // The answer may carry a handle, but not this one, because the other user got a request of their
  // own.
  EXPECT_EQ(other.find("handle=\"" + handle + "\""), std::string::npos) << other;
  // The owner with the right password resumes it.
  std::string owner = call(as(method, insertRow("E2E_R3")));
  EXPECT_EQ(fault(owner), "") << owner;
  EXPECT_NE(owner.find("handle=\"" + handle + "\""), std::string::npos) << owner;
  EXPECT_EQ(hub->count(rows + " AND NODE = \"E2E_R3\""), 1);
  // No R1 row exists, so neither the five refused cases nor the call with the unknown handle ran
  // its insert.
  EXPECT_EQ(hub->count(rows + " AND NODE = \"E2E_R1\""), 0);
}

TEST_F(Soap, StatusMethodsWriteTheirHistoryRows) {
  std::string alert = call(as("QW_Alert", "<name>E2E_Sit</name><source>E2E_N20</source><item>/data</item>"
                                          "<data>data 98% used</data>"));
  EXPECT_EQ(fault(alert), "") << alert;
  // The stored result text is put together from the user and the data and closed with a tilde. The
  // count for Y is taken here because the second alert further down writes another row with that
  // status.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TSITSTSH WHERE SITNAME = \"E2E_Sit\" AND DELTASTAT = \"Y\" AND "
                       "ORIGINNODE = \"E2E_N20\" AND RESULTS = \"USR=sysadmin;DATA=data 98% used~\""),
            1);
  // Acknowledge with only a name: origin and item come from the current status.
  std::string ack = call(as("QW_Acknowledge", "<name>E2E_Sit</name>"));
  EXPECT_EQ(fault(ack), "") << ack;
  // The acknowledgement named neither source nor item, so finding E2E_N20 and /data in its row
  // shows that they were taken over from the alert. The item is kept in the ATOMIZE column.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TSITSTSH WHERE SITNAME = \"E2E_Sit\" AND DELTASTAT = \"A\" AND "
                       "ORIGINNODE = \"E2E_N20\" AND ATOMIZE = N\"/data\""),
            1);
  std::string resurface = call(as("QW_Resurface", "<name>E2E_Sit</name>"));
  EXPECT_EQ(fault(resurface), "") << resurface;
  // Each status method adds a row with its own DELTASTAT letter: Y for the alert, A for the
  // acknowledgement, E for the resurface and N for the reset. Counting by letter therefore tells
  // the steps apart although they share one situation name.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TSITSTSH WHERE SITNAME = \"E2E_Sit\" AND DELTASTAT = \"E\""), 1);
  // A reset applies to a situation that is raised (Y) now: raise it again first.
  call(as("QW_Alert", "<name>E2E_Sit</name><source>E2E_N20</source><item>/data</item><data>again</data>"));
  std::string reset = call(as("QW_Reset", "<name>E2E_Sit</name><source>E2E_N20</source><item>/data</item>"));
  EXPECT_EQ(fault(reset), "") << reset;
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TSITSTSH WHERE SITNAME = \"E2E_Sit\" AND DELTASTAT = \"N\""), 1);
}

TEST_F(Soap, WtoReachesTheCommandLog) {
  std::string wto = call(as("QW_WTO", "<data>E2E message</data><severity>3</severity><category>e2e</category>"));
  EXPECT_EQ(fault(wto), "") << wto;
  // The three elements are merged into one command text with severity first, then category, then
  // the message, whatever their order in the request.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.CMDLOG WHERE TABL_NAME = \"CLACTLCL\" AND "
                       "CLCMD = \"message:severity=3;Category=e2e;message=E2E message\""),
            1);
}

// The thresholds command carries its target as a NODELIST parameter inside its select on a
// command table; the command still reaches the command log.
TEST_F(Soap, ThresholdsReachTheCommandLog) {
  std::string th = call(as("QW_Thresholds", "<target>Primary:web1:LZ</target><name>Disk_Full</name>"
                                            "<thresholdname>Demo_Disk.Used_MB</thresholdname>"
                                            "<thresholdvalue>95</thresholdvalue>"));
  EXPECT_EQ(fault(th), "") << th;
  // The count covers every command logged under CLACTRMT, so another test on this hub that sends
  // such a command would break it.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.CMDLOG WHERE TABL_NAME = \"CLACTRMT\""), 1) << th;
}

// The answers are not looked at here; the rows in TOBJACCL are the proof. The type decides the
// class stored, 5140 for a situation and 5130 for a policy, and the method decides the operation,
// R for activate and T for deactivate.
TEST_F(Soap, ActivationMethods) {
  call(as("QW_Activate", "<name>High_CPU</name><type>situation</type>"));
  call(as("QW_Deactivate", "<name>E2E_Policy</name><type>policy</type><source>E2E_N21</source>"));
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TOBJACCL WHERE OBJNAME = \"High_CPU\" AND OPERATION = \"R\" AND "
                       "OBJCLASS = \"5140\" AND LSTUSRPRF = \"sysadmin\""),
            1);
  // The source given with the deactivation ends up in the NODEL column.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TOBJACCL WHERE OBJNAME = \"E2E_Policy\" AND OPERATION = \"T\" AND "
                       "OBJCLASS = \"5130\" AND NODEL = \"E2E_N21\""),
            1);
}

TEST_F(Soap, FaultsReachableFromOutside) {
  // Bodies posted as they stand.
  EXPECT_EQ(fault(RawPost(hub->url("/soap/"), "<QW_Get><table>T</QW_Get>")), "XML parse error");
  // The tags pair up, so this body gets past the parser and is refused as a SOAP message instead.
  // The unclosed table element above and the empty body below both fail in parsing.
  EXPECT_EQ(fault(RawPost(hub->url("/soap/"), "<SOAP-ENV:Envelope><QW_Get/></SOAP-ENV:Envelope>")),
            "Invalid SOAP message");
  EXPECT_EQ(fault(RawPost(hub->url("/soap/"), "")), "XML parse error");
  // Methods inside the envelope.
  struct Case {
    // The body is a std::string because as() returns a temporary, and a plain pointer into it
    // would dangle once the array is built. The fault texts are literals and can stay pointers.
    std::string body;
    const char* fault;
  } cases[] = {
      {as("QW_Get", "<table>DEMO.DISK</table><filter>MOUNTPT;EQ;$mm$</filter>"),
       "Invalid afilter date/time stamp variable."},
      {as("QW_Get", "<table>T</table><hub>NO_SUCH_HUB</hub>"), "Invalid Hub Alias."},
      {as("QW_Unknown", ""), "Invalid or missing QW method in string."},
      {as("QW_Login", ""), "Invalid or missing QW method in string."},
      {"<QW_Get><table>DEMO.DISK</table></QW_Get>", "Missing Userid or Password for QRV validation."},
      {as("QW_WTO", "<severity>1</severity>"), "Must specify data for QW WTO method"},
      {as("QW_Alert", "<name>S</name>"), "Invalid or missing source name for QW_Alert."},
      {as("QW_Reset", "<name>S</name><results>r</results>"), "Missing timestamp for results in QW status method."},
      {as("QW_Reset", "<name>S</name><results>r</results><timestamp>t</timestamp><data>d</data>"),
       "Results and data cannot both be specified in QW status method."},
      {as("QW_Acknowledge", "<name>S</name><expire>0</expire>"), "Invalid QW_Alert expire value."},
      {as("QW_Activate", "<name>S</name>"), "Invalid or missing object name."},
      {as("QW_Thresholds", "<name>S</name>"), "Must specify a target with QW Thresholds method"},
      {as("QW_Thresholds", "<target>N</target>"), "Must specify a situation name with QW Thresholds method"},
      {as("QW_Thresholds", "<target>N</target><name>S</name><thresholdname>Demo_Disk.Used_MB</thresholdname>"
                           "<thresholdvalue>1</thresholdvalue><keyname>Demo_Disk.Mount_Point</keyname>"),
       "Must specify a key value with key name for QW Thresholds method"},
      {as("QW_Thresholds", "<target>N</target><name>S</name><thresholdname>Nope.X</thresholdname>"
                           "<thresholdvalue>1</thresholdvalue>"),
       "Missing or Invalid Object for key, threshold Name for QW_Thresholds method."},
      {as("QW_Get", "<table>DEMO.DISK</table><column>NOPE</column>"), "QW_Get column \"NOPE\" Not Found."},
      {as("QW_Get", "<object>Demo_Disk</object><attribute>Nope</attribute>"), "QW_Get attribute \"Nope\" Not Found."},
      {as("QW_Alert", "<name>S</name><source>N</source><data><Nope.X>1</Nope.X></data>"),
       "Invalid alert attribute.  Object name not found."},
      {as("QW_Get", "<target>N</target>"), "Invalid or missing object or table in request string."},
      {as("QW_Get", "<table>DEMO.DISK</table><action>update</action>"), "Invalid or missing action in query string."},
      {as("QW_Export", ""), "Export filename or warehouse element missing."},
      {as("QW_Get", "<table>DEMO.DISK</table>", kE2EUser, "wrong-password"), "QRV logon validation failed."},
      {as("QW_Get", "<table>DEMO.DISK</table>", kE2EUser, "0123456789abcdefg"), "Password length exceeds 16 characters."},
  };
  // Most bodies leave out or spoil one element and expect the fault for exactly that, so each must
  // be valid up to the check it aims at. The last password has 17 characters, one over the limit
  // of 16, and gets the length fault, not the failed validation of the case before it.
  for (const Case& c : cases) {
    long status = 0;
    std::string answer = call(c.body, &status);
    // The body is printed on failure because the cases have no names to tell them apart.
    EXPECT_EQ(fault(answer), c.fault) << c.body << "\n" << answer;
  }
}

}  // namespace

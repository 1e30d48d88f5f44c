// SOAP parsing into the request record: envelope and method recognition, the record fields
// each element gives, and the element errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/requests/support/prs_fixture.h"

namespace {

// Gives count sibling elements whose text is the value followed by the index: repeat("parma", 2,
// "N;") holds N;0 and N;1. The value must bring the separators its element needs, as in "C;EQ;",
// where the index becomes the filter's third part.
std::string repeat(const std::string& element, int count, const std::string& value) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "<" + element + ">" + value + std::to_string(i) + "</" + element + ">";
  return out;
}

TEST(SoapParse, GetByObjectWithAttributesAndTarget) {
  Parsed p(Envelope("<QW_Get><object>KXX_DISK</object><attribute>Disk_Name</attribute>"
                    "<attribute>KXX_DISK.Disk_State</attribute><target>N1</target></QW_Get>"));
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.record.methods, 0x08000008u);
  // Flags and presence are compared whole here, so an extra bit fails the test as much as a
  // missing one.
  EXPECT_EQ(p.record.flags, 0x80000000u);
  EXPECT_EQ(p.record.presence, 0x00003000u);
  EXPECT_STREQ(p.record.table, "KXX_DISK");
  // A yes/no mark, not a count: two attributes still give 1.
  EXPECT_EQ(p.record.attrColumns, 1);
  ASSERT_EQ(p.record.numColumns, 2u);
  EXPECT_EQ(p.column(0), "Disk_Name");
  // The object's name is taken off a qualified attribute: KXX_DISK.Disk_State is stored as
  // Disk_State.
  EXPECT_EQ(p.column(1), "Disk_State");
  EXPECT_STREQ(p.record.target, "N1");
  // The target is kept twice, in its own field and as a NODELIST parma, so it uses up a parma
  // slot.
  ASSERT_EQ(p.record.numParma, 1);
  EXPECT_STREQ(p.record.parma[0].name, "NODELIST");
  EXPECT_STREQ(p.record.parma[0].value, "N1");
  EXPECT_STREQ(p.action, "start");
  EXPECT_FALSE(p.server.isRequestErrorSet());
}

// A method element may stand alone as the document, but inside an Envelope it must be in a Body.
// For QW_Get the action picks the bits: none gives 0x08000008, update 0x09000001, insert
// 0x09000004. Input that is not well formed leaves them at 0.
TEST(SoapParse, EnvelopeAndMethodRecognition) {
  struct Case {
    std::string body;
    uint32_t methods;
    const char* error;
  } cases[] = {
      {"<QW_Get><table>DEMO.DISK</table></QW_Get>", 0x08000008u, ""},  // no envelope needed
      {"<SOAP-ENV:Envelope><QW_Get><table>T</table></QW_Get></SOAP-ENV:Envelope>", 0, "Invalid SOAP message"},
      {Envelope("<ns:QW_Get><table>T</table></ns:QW_Get>"), 0x08000008u, ""},  // by its local name
      {Envelope("<QW_Login><userid>u</userid></QW_Login>"), 0x00100000u, ""},
      {Envelope("<QW_Get><action>update</action><table>T</table></QW_Get>"), 0x09000001u, ""},
      {Envelope("<QW_Get><action>insert</action><table>T</table></QW_Get>"), 0x09000004u, ""},
      {Envelope("<QW_SQL><sql>SELECT 1</sql></QW_SQL>"), 0x04000000u, ""},
      {Envelope("<QW_Export><anything/></QW_Export>"), 0x00040000u, ""},
      {"<QW_Get><table>T</QW_Get>", 0, "XML parse error"},
  };
  for (const Case& c : cases) {
    Parsed p(c.body);
    EXPECT_EQ(p.record.methods, c.methods) << c.body;
    EXPECT_EQ(p.error(), c.error) << c.body;
  }
}

// The exact text *ALL sets flag 0x20000000; *all is kept as an ordinary target name and leaves the
// flag clear.
TEST(SoapParse, TargetAllOnlyWhenExact) {
  Parsed all(Envelope("<QW_Get><table>T</table><targets>*ALL</targets></QW_Get>"));
  EXPECT_EQ(all.record.flags & 0x20000000u, 0x20000000u);
  Parsed lower(Envelope("<QW_Get><table>T</table><target>*all</target></QW_Get>"));
  EXPECT_EQ(lower.record.flags & 0x20000000u, 0u);
  EXPECT_STREQ(lower.record.target, "*all");
}

// Persisting can be asked for by attribute or by an empty PersistRequest element, and both set the
// same bit. When a handle is given both ways the element wins, 42 over 17.
TEST(SoapParse, PersistAndHandle) {
  Parsed attr(Envelope("<QW_Get persist=\"YES\" handle=\"17\"><table>T</table></QW_Get>"));
  EXPECT_EQ(attr.record.presence & 0x00010000u, 0x00010000u);
  EXPECT_STREQ(attr.record.handle, "17");
  Parsed element(Envelope("<QW_Get handle=\"17\"><table>T</table><PersistRequest/><handle>42</handle></QW_Get>"));
  EXPECT_EQ(element.record.presence & 0x00010000u, 0x00010000u);
  EXPECT_STREQ(element.record.handle, "42");
}

TEST(SoapParse, FiltersParmaAndTheirLimits) {
  // A parma is cut at its first semicolon, so the rest belongs to the value: A;B;C gives the name
  // A and the value B;C.
  Parsed p(Envelope("<QW_Get><table>T</table><afilter>Node;EQ;N1</afilter><afilter>Disk Used %;GT;5;x</afilter>"
                    "<parma>A;B;C</parma></QW_Get>"));
  ASSERT_EQ(p.status, 0);
  ASSERT_EQ(p.record.numFilters, 2);
  EXPECT_STREQ(p.record.filters[0].column, "Node");
  EXPECT_STREQ(p.record.filters[0].oper, "EQ");
  EXPECT_STREQ(p.record.filters[0].value, "N1");
  EXPECT_EQ(p.record.filters[0].attribute, 1);
  EXPECT_STREQ(p.record.filters[1].value, "5;x");  // split at the first two only
  ASSERT_EQ(p.record.numParma, 1);
  EXPECT_STREQ(p.record.parma[0].name, "A");
  EXPECT_STREQ(p.record.parma[0].value, "B;C");

  // Each limit is tried at its last good count and one past it: 20 filters, 10 parmas, 200
  // columns. With a target in slot 0, ten parmas make eleven and are refused. A 21st filter gives
  // the same text as a filter with a missing part, and a bad date variable gives status 6 rather
  // than 1.
  struct Case {
    std::string inner;
    int status;
    const char* error;
  } cases[] = {
      {repeat("filter", 20, "C;EQ;"), 0, ""},
      {repeat("filter", 21, "C;EQ;"), 1, "Malformed filter."},
      {"<filter>C;EQ</filter>", 1, "Malformed filter."},
      {"<filter>C;EQ;$yym$</filter>", 6, "Invalid afilter date/time stamp variable."},
      {"<filter>C;EQ;$yymmdd$</filter>", 0, ""},
      {repeat("parma", 10, "N;"), 0, ""},
      {repeat("parma", 11, "N;"), 1, "Request has too many parma settings."},
      {"<target>X</target>" + repeat("parma", 10, "N;"), 1, "Request has too many parma settings."},
      {"<parma>NOSEP</parma>", 1, "Request has incorrectly formatted parma."},
      {repeat("column", 200, "C"), 0, ""},
      {repeat("column", 201, "C"), 1, "Request has too many column values."},
  };
  for (const Case& c : cases) {
    Parsed q(Envelope("<QW_Get><table>T</table>" + c.inner + "</QW_Get>"));
    EXPECT_EQ(q.status, c.status) << c.inner.substr(0, 60);
    EXPECT_EQ(q.error(), c.error) << c.inner.substr(0, 60);
  }
}

TEST(SoapParse, UserIdAndPasswordWidths) {
  Parsed exact(Envelope("<QW_Get><table>T</table><userid>ABCDEFGHIJKLMNOP</userid>"
                        "<password>0123456789abcdef</password></QW_Get>"));
  EXPECT_EQ(exact.status, 0);
  // Sixteen characters fill the area and leave no room for a terminator, so the text is read by
  // length; a plain string comparison could run on past it.
  EXPECT_EQ(std::string(exact.record.userid, 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(std::string(exact.record.password, 16), "0123456789abcdef");
  EXPECT_EQ(exact.record.presence & 3u, 3u);

  Parsed longUser(Envelope("<QW_Get><table>T</table><userid>ABCDEFGHIJKLMNOPQ</userid></QW_Get>"));
  EXPECT_EQ(longUser.status, 1);
  EXPECT_EQ(longUser.record.userid[0], '\0');  // refused, not cut
  Parsed longPassword(Envelope("<QW_Get><table>T</table><password>0123456789abcdefg</password></QW_Get>"));
  EXPECT_EQ(longPassword.status, 1);
  EXPECT_EQ(longPassword.error(), "Password length exceeds 16 characters.");
  EXPECT_EQ(longPassword.record.password[0], '\0');
}

TEST(SoapParse, StatusMethodElements) {
  Parsed alert(Envelope("<QW_Alert><name>SIT1</name><source>N1</source><item>disk0</item><type>Pure</type>"
                        "<data>hello</data><expire>5</expire></QW_Alert>"));
  ASSERT_EQ(alert.status, 0);
  EXPECT_STREQ(alert.action, "insert");
  EXPECT_STREQ(alert.record.sitName, "SIT1");
  EXPECT_EQ(alert.pair("SITNAME"), "SIT1");
  EXPECT_EQ(alert.pair("ORIGINNODE"), "N1");
  EXPECT_EQ(alert.pair("ATOMIZE"), "disk0");
  EXPECT_EQ(alert.pair("TYPE"), "1");
  EXPECT_EQ(alert.pair("RESULTS"), "hello");
  EXPECT_STREQ(alert.record.expire, "5");

  // The type element gives QW_Reset no TYPE pair and no 0x80 presence bit, while QW_Alert stores
  // Pure as 1: what an element does depends on the method.
  Parsed reset(Envelope("<QW_Reset><name>SIT1</name><type>pure</type></QW_Reset>"));
  EXPECT_EQ(reset.pair("TYPE"), "(none)");
  EXPECT_EQ(reset.record.presence & 0x80u, 0u);

  // data has two forms. Plain text, as in the alert above, becomes the RESULTS pair; child
  // elements become data items with the operator = and leave RESULTS unset.
  Parsed items(Envelope("<QW_Acknowledge><name>S</name><data><A.x>1</A.x><B.y>2</B.y><C.z>3</C.z></data>"
                        "</QW_Acknowledge>"));
  EXPECT_EQ(items.record.numDataItems, 3);
  EXPECT_STREQ(items.record.dataItems[1].column, "B.y");
  EXPECT_STREQ(items.record.dataItems[1].oper, "=");
  EXPECT_STREQ(items.record.dataItems[1].value, "2");
  EXPECT_EQ(items.pair("RESULTS"), "(none)");

  Parsed timed(Envelope("<QW_Alert><name>S</name><results>r</results><timestamp>1261219121721000</timestamp>"
                        "</QW_Alert>"));
  EXPECT_EQ(timed.pair("RESULTS"), "r");
  EXPECT_EQ(timed.pair("LCLTMSTMP"), "1261219121721000");
}

TEST(SoapParse, ActivationWtoAndThresholdElements) {
  // The same elements land under other names than for an alert: name as OBJNAME where an alert has
  // SITNAME, and source as NODEL where it has ORIGINNODE.
  Parsed policy(Envelope("<QW_Activate><name>P1</name><type>policy</type><source>N2</source></QW_Activate>"));
  EXPECT_EQ(policy.pair("OBJNAME"), "P1");
  EXPECT_EQ(policy.pair("OBJCLASS"), "5130");
  EXPECT_EQ(policy.pair("NODEL"), "N2");
  // A type word without a class of its own gets 5140.
  Parsed other(Envelope("<QW_Deactivate><name>P1</name><type>whatever</type></QW_Deactivate>"));
  EXPECT_EQ(other.pair("OBJCLASS"), "5140");

  Parsed wto(Envelope("<QW_WTO><data>Disk full</data><severity>high</severity></QW_WTO>"));
  ASSERT_EQ(wto.record.numFilters, 2);
  EXPECT_STREQ(wto.record.filters[0].column, "data");
  EXPECT_STREQ(wto.record.filters[1].column, "severity");
  EXPECT_EQ(wto.record.presence & 0x220u, 0x220u);

  // Of the six elements, all but the target become filters, in document order. keyname is split at
  // its dot as thresholdname is: Mount_Point stays as the value and Demo_Disk goes to the record's
  // table.
  Parsed thresh(Envelope("<QW_Thresholds><target>N1</target><name>SIT</name><keyname>Demo_Disk.Mount_Point</keyname>"
                         "<keyvalue>/</keyvalue><thresholdname>Demo_Disk.Used_MB</thresholdname>"
                         "<thresholdvalue>90</thresholdvalue></QW_Thresholds>"));
  EXPECT_STREQ(thresh.record.table, "Demo_Disk");
  EXPECT_EQ(thresh.record.presence & 0x006C9000u, 0x006C9000u);
  ASSERT_EQ(thresh.record.numFilters, 5);
  EXPECT_STREQ(thresh.record.filters[0].column, "name");
  EXPECT_STREQ(thresh.record.filters[1].value, "Mount_Point");

  // The content of overrides becomes a single filter value, written out again rather than copied
  // from the input, so the empty situation element comes back with a separate end tag. Code
  // comparing this text must expect that form.
  Parsed overrides(Envelope("<QW_Thresholds><target>N1</target><overrides><situation name=\"S\"/><x>1</x>"
                            "</overrides></QW_Thresholds>"));
  EXPECT_EQ(overrides.record.flags & 0x800u, 0x800u);
  ASSERT_EQ(overrides.record.numFilters, 1);
  EXPECT_STREQ(overrides.record.filters[0].value, "<situation name=\"S\"></situation><x>1</x>");
}

TEST(SoapParse, RowGivesColumnPairs) {
  // Just the first row is used: column X of the second is not counted, and neither is the other
  // element inside the first, which leaves two columns.
  Parsed p(Envelope("<QW_Get><action>insert</action><table>Q7SRV.TNODELST</table><row>"
                    "<column name=\"NODE\">N1</column><column name=\"NODELIST\">L</column><other/></row>"
                    "<row><column name=\"X\">ignored</column></row></QW_Get>"));
  EXPECT_EQ(p.record.numRows, 1);
  EXPECT_EQ(p.record.numColumns, 2u);
  EXPECT_EQ(p.pair("NODE"), "N1");
  EXPECT_EQ(p.pair("NODELIST"), "L");
}

}  // namespace

// SOAP envelopes as client libraries write them: the envelope and its Body found under any
// prefix bound to the SOAP 1.1 envelope namespace (or as its default namespace), a Header
// skipped, and the method element and its elements matched by their local names whatever
// prefix or namespace they carry.
#include <gtest/gtest.h>

#include <string>

#include "tests/requests/support/prs_fixture.h"

namespace {

// A std::string, so that literals can be joined to it with +. The cases bind it to differing
// prefixes; apart from the unbound SOAP-ENV case, this exact URI has to be in scope for the Body
// to be found.
const std::string kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";

// A body with `method` (its prefix `p`, bound to urn:client) and the given elements, each
// written with the same prefix.
std::string Prefixed(const std::string& method, const std::string& elements) {
  // The method name is pasted behind p: in both tags, so a caller can shape the tag itself:
  // "x:QW_Get" gives p:x:QW_Get, a name with two colons.
  return "<soap-env:Envelope xmlns:soap-env=\"" + kSoap11 + "\"><soap-env:Body><p:" + method +
         " xmlns:p=\"urn:client\">" + elements + "</p:" + method + "></soap-env:Body></soap-env:Envelope>";
}

// Two kinds of failure are told apart. Without an accepted envelope and Body there are no method
// bits and the error is "Invalid SOAP message". With a good Body but an unmatched method name,
// such as qw_get, the bits are 0 as well, yet the error text stays empty.
TEST(SoapNames, EnvelopesAsClientLibrariesWriteThem) {
  struct Case {
    const char* what;
    std::string body;
    // Compared whole, not as a mask: QW_Get without an action gives 0x08000008, QW_SQL 0x04000000,
    // and 0 means that no method was recognised.
    uint32_t methods;
    const char* table;  // expected record table, null: none
    const char* error;
  } cases[] = {
      {"prefixed method and elements, qualified",
       Prefixed("QW_Get", "<p:table>Q7SRV.TNODELST</p:table><p:column>NODE</p:column>"), 0x08000008u,
       "Q7SRV.TNODELST", ""},
      {"method in a default namespace, elements inherit it",
       "<s:Envelope xmlns:s=\"" + kSoap11 + "\"><s:Body><QW_Get xmlns=\"urn:client\"><table>T1</table></QW_Get>"
           "</s:Body></s:Envelope>",
       0x08000008u, "T1", ""},
      {"envelope namespace as the default namespace",
       "<Envelope xmlns=\"" + kSoap11 + "\"><Body><m:QW_Get xmlns:m=\"urn:client\"><m:table>T2</m:table>"
           "</m:QW_Get></Body></Envelope>",
       0x08000008u, "T2", ""},
      {"rpc style: prefixed method, bare typed elements",
       "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:soap=\"" + kSoap11 +
           "\" soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body>"
           "<namesp1:QW_SQL xmlns:namesp1=\"urn:client\"><sql xsi:type=\"xsd:string\">SELECT 1</sql>"
           "<table xsi:type=\"xsd:string\">T3</table></namesp1:QW_SQL></soap:Body></soap:Envelope>",
       0x04000000u, "T3", ""},
      {"the Body's prefix bound on the Body itself",
       "<a:Envelope xmlns:a=\"" + kSoap11 + "\"><b:Body xmlns:b=\"" + kSoap11 +
           "\"><QW_Get><table>T4</table></QW_Get></b:Body></a:Envelope>",
       0x08000008u, "T4", ""},
      {"a Body in another namespace is not the Body",
       "<s:Envelope xmlns:s=\"" + kSoap11 + "\" xmlns:t=\"urn:other\"><t:Body><QW_Get><table>T</table></QW_Get>"
           "</t:Body></s:Envelope>",
       0, nullptr, "Invalid SOAP message"},
      {"a prefix bound again nearer the Body",
       "<s:Envelope xmlns:s=\"" + kSoap11 + "\"><s:Body xmlns:s=\"urn:other\"><QW_Get><table>T</table></QW_Get>"
           "</s:Body></s:Envelope>",
       0, nullptr, "Invalid SOAP message"},
      {"an envelope of another SOAP version",
       "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body><QW_Get><table>T</table>"
           "</QW_Get></env:Body></env:Envelope>",
       0, nullptr, "Invalid SOAP message"},
      {"the literal prefix keeps working without a binding",
       "<SOAP-ENV:Envelope><SOAP-ENV:Body><QW_Get><table>T5</table></QW_Get></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       0x08000008u, "T5", ""},
      {"an unknown local name is no method", Prefixed("QW_Nothing", "<p:table>T</p:table>"), 0, nullptr, ""},
      {"names are still compared with case", Prefixed("qw_get", "<p:table>T</p:table>"), 0, nullptr, ""},
      {"a second colon makes no local name", Prefixed("x:QW_Get", "<p:table>T</p:table>"), 0, nullptr, ""},
  };
  for (const Case& c : cases) {
    Parsed p(c.body);
    EXPECT_EQ(p.record.methods, c.methods) << c.what;
    EXPECT_EQ(p.error(), c.error) << c.what;
    if (c.table != nullptr) {
      // ASSERT leaves the test body, so a missing table ends the loop and the later cases are not
      // run.
      ASSERT_NE(p.record.table, nullptr) << c.what;
      EXPECT_STREQ(p.record.table, c.table) << c.what;
    }
  }
}

// A Header (WS-Security here) is skipped: nothing in it reaches the record, even elements
// whose local names a method reads; so are elements beside the method in the Body.
TEST(SoapNames, HeaderAndSiblingsOfTheMethodAreNotRead) {
  // The decoys use names that QW_Get does read in its own element: table and userid in the Header,
  // hub after the method. As matching ignores namespaces, their place in the tree is what keeps
  // them out.
  Parsed p("<soapenv:Envelope xmlns:soapenv=\"" + kSoap11 +
           "\" xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
           "<soapenv:Header><wsse:Security soapenv:mustUnderstand=\"1\"><wsse:UsernameToken>"
           "<wsse:Username>intruder</wsse:Username><wsse:Password>secret</wsse:Password></wsse:UsernameToken>"
           "</wsse:Security><h:table xmlns:h=\"urn:h\">FROM_HEADER</h:table><userid>header-user</userid>"
           "</soapenv:Header><soapenv:Body><ns0:QW_Get xmlns:ns0=\"urn:client\"><ns0:table>Q7SRV.TNODELST</ns0:table>"
           "</ns0:QW_Get><hub>SIBLING</hub></soapenv:Body></soapenv:Envelope>");
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.record.methods, 0x08000008u);
  EXPECT_STREQ(p.record.table, "Q7SRV.TNODELST");
  EXPECT_EQ(p.record.presence & 0x3u, 0u);  // no userid, no password
  EXPECT_EQ(p.record.hub, nullptr);
  EXPECT_FALSE(p.server.isRequestErrorSet());
}

// Every element of the methods by its local name: repeated ones, the row's columns, data
// items, and the element names that later steps compare (WTO and thresholds filters).
TEST(SoapNames, PrefixedElementsFillTheRecordAsBareOnesDo) {
  Parsed get(Prefixed("QW_Get", "<p:userid>bob</p:userid><p:password>pw</p:password><p:table>Q7SRV.TNODELST</p:table>"
                                "<p:column>NODE</p:column><p:column>NODELIST</p:column>"
                                "<p:filter>NODELIST;EQ;Windows</p:filter><p:filter>NODE;NE;X</p:filter>"
                                "<p:parma>A;1</p:parma><p:target>N1</p:target><p:PersistRequest/>"
                                "<p:history>Y</p:history><p:hub>HUB1</p:hub>"));
  ASSERT_EQ(get.status, 0) << get.error();
  EXPECT_STREQ(get.record.userid, "bob");
  EXPECT_STREQ(get.record.password, "pw");
  ASSERT_EQ(get.record.numColumns, 2u);
  EXPECT_EQ(get.column(1), "NODELIST");
  ASSERT_EQ(get.record.numFilters, 2);
  EXPECT_STREQ(get.record.filters[1].column, "NODE");
  EXPECT_STREQ(get.record.filters[1].value, "X");
  // One parma element gives two entries, as the target is also stored as a NODELIST parma. It
  // takes slot 0 although the target element comes after A;1, so the entries do not follow
  // document order.
  ASSERT_EQ(get.record.numParma, 2);
  EXPECT_STREQ(get.record.parma[0].name, "NODELIST");
  EXPECT_STREQ(get.record.parma[1].name, "A");
  // Masked, so other bits may be set too. 0x3 covers userid and password, and 0x10000 is the
  // persist bit that the empty PersistRequest element sets.
  EXPECT_EQ(get.record.presence & 0x00011003u, 0x00011003u);
  EXPECT_EQ(get.record.history, 1);
  EXPECT_STREQ(get.record.hub, "HUB1");

  // One column is prefixed and the other bare, and both must become pairs keyed by their name
  // attribute. The insert action also turns the method bits from 0x08000008 into 0x09000004.
  Parsed row(Prefixed("QW_Get", "<p:action>insert</p:action><p:table>Q7SRV.TNODELST</p:table><p:row>"
                                "<p:column name=\"NODE\">N1</p:column><column name=\"NODELIST\">L</column></p:row>"));
  EXPECT_EQ(row.record.methods, 0x09000004u);
  EXPECT_STREQ(row.action, "insert");
  EXPECT_EQ(row.pair("NODE"), "N1");
  EXPECT_EQ(row.pair("NODELIST"), "L");

  // The children of data become data items under their own names. Just the prefix is dropped:
  // p:A.x is stored as A.x, its dot kept.
  Parsed items(Prefixed("QW_Alert", "<p:name>S</p:name><p:source>N1</p:source>"
                                    "<p:data><p:A.x>1</p:A.x><B.y>2</B.y></p:data>"));
  EXPECT_EQ(items.pair("SITNAME"), "S");
  EXPECT_EQ(items.pair("ORIGINNODE"), "N1");
  ASSERT_EQ(items.record.numDataItems, 2);
  EXPECT_STREQ(items.record.dataItems[0].column, "A.x");
  EXPECT_STREQ(items.record.dataItems[1].column, "B.y");

  // The literal is split before the e because a hex escape takes in every hex digit that follows:
  // \x9Fe would be one escape, too large for a char. The bytes are UTF-8 and must come back
  // unchanged.
  Parsed wto(Prefixed("QW_WTO", "<p:data>Gr\xC3\xBC\xC3\x9F" "e</p:data><p:severity>2</p:severity>"
                                "<p:category>c</p:category>"));
  ASSERT_EQ(wto.record.numFilters, 3);
  EXPECT_STREQ(wto.record.filters[0].column, "data");
  EXPECT_STREQ(wto.record.filters[0].value, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_STREQ(wto.record.filters[1].column, "severity");
  EXPECT_STREQ(wto.record.filters[2].column, "category");

  // Four elements give three filters, since the target is not one of them. thresholdname is split
  // at its dot: Demo_Disk becomes the record's table and Used_MB the filter's value, so no table
  // element is needed.
  Parsed thresh(Prefixed("QW_Thresholds", "<p:target>N1</p:target><p:name>SIT</p:name>"
                                          "<p:thresholdname>Demo_Disk.Used_MB</p:thresholdname>"
                                          "<p:thresholdvalue>90</p:thresholdvalue>"));
  ASSERT_EQ(thresh.record.numFilters, 3);
  EXPECT_STREQ(thresh.record.filters[0].column, "name");
  EXPECT_STREQ(thresh.record.filters[1].column, "thresholdname");
  EXPECT_STREQ(thresh.record.filters[1].value, "Used_MB");
  EXPECT_STREQ(thresh.record.table, "Demo_Disk");

  // The word policy is stored as the number 5130, which shows that the type element was matched
  // despite its prefix.
  Parsed activate(Prefixed("QW_Activate", "<p:name>P1</p:name><p:type>policy</p:type>"));
  EXPECT_EQ(activate.pair("OBJCLASS"), "5130");
}

}  // namespace

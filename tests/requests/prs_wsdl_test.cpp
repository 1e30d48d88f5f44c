// The service description: which query strings ask for it, the methods and elements it
// offers (those of the parser's tables), the address it names, and that its namespaces are
// the ones the answers are written in.
#include "requests/prs_wsdl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/xmlxp.h"
#include "requests/prs_names.h"
#include "response/http.h"
#include "tests/requests/support/prs_fixture.h"

namespace {

// A server whose request carries the given headers.
class HeaderServer : public CaptureServer {
 public:
  std::map<std::string, std::string> requestHeaders;
  const char* getRequestHeader(const char* name) override {
    auto it = requestHeaders.find(name);
    return it != requestHeaders.end() ? it->second.c_str() : "";
  }
};

// The description parsed, with lookups of its pieces.
struct Description {
  std::string text;
  WGX_XML doc;
  int status;
  explicit Description(const std::string& t) : text(t), status(doc.parseMessage(text.data(), static_cast<uint32_t>(text.size()))) {}
  // The xsd:element declarations directly inside the schema of `ns`, by name.
  WGX_DOMNode* schema(const char* ns) {
    doc.resetCurrentNode();
    if (doc.getArray("xsd:schema", nullptr) != WGX_XML_OK) return nullptr;
    do {
      const char* target = nullptr;
      if (doc.getAttribute("targetNamespace", &target) == 0 && std::string(target) == ns) return doc.getSelected();
    } while (doc.nextNode() == WGX_XML_OK);
    return nullptr;
  }
  std::vector<std::string> names(WGX_DOMNode* parent, const char* element) {
    std::vector<std::string> out;
    for (WGX_DOMNode* child = parent->firstChildNode(); child != nullptr; child = child->nextSibling()) {
      const char* name = nullptr;
      if (std::string(child->getName()) == element && child->getAttribute("name", &name) == 0) out.push_back(name);
    }
    return out;
  }
  // The element names of a method's sequence.
  std::vector<std::string> sequence(const char* method) {
    WGX_DOMNode* methods = schema(WSQL_WSDL_METHODS_NS);
    for (WGX_DOMNode* child = methods->firstChildNode(); child != nullptr; child = child->nextSibling()) {
      const char* name = nullptr;
      if (child->getAttribute("name", &name) != 0 || std::string(name) != method) continue;
      WGX_DOMNode* seq = child->getFirstChild()->getFirstChild();  // complexType, sequence
      return names(seq, "xsd:element");
    }
    return {};
  }
};

TEST(ServiceDescription, WhichQueriesAskForIt) {
  struct Case {
    const char* query;
    bool asks;
  } cases[] = {{"wsdl", true},      {"WSDL", true},   {"Wsdl", true},          {"wsdl=", false},
               {"wsdl&x=1", false}, {"xwsdl", false}, {"action=start", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(WSQL_IsWsdlRequest(c.query), c.asks) << c.query;
  EXPECT_FALSE(WSQL_IsWsdlRequest(nullptr));
}

TEST(ServiceDescription, OffersEverySoapMethodOnce) {
  Description d(WSQL_ServiceDescription("soap", "http://h/soap/"));
  ASSERT_EQ(d.status, 0) << d.doc.getParseError();
  const std::vector<std::string> expected = {"QW_EMail",      "QW_Export",     "QW_Redirect",    "QW_Execute",
                                             "QW_Get",        "QW_Alert",      "QW_Acknowledge", "QW_Reset",
                                             "QW_Resurface",  "QW_SQL",        "QW_WTO",         "QW_Activate",
                                             "QW_Deactivate", "QW_Thresholds", "QW_Action"};
  // Method elements (besides the row type), operations of the port type and of the binding.
  EXPECT_EQ(d.names(d.schema(WSQL_WSDL_METHODS_NS), "xsd:element"), expected);
  d.doc.resetCurrentNode();
  ASSERT_EQ(d.doc.testElement("wsdl:portType"), WGX_XML_OK);
  EXPECT_EQ(d.names(d.doc.getSelected(), "wsdl:operation"), expected);
  d.doc.resetCurrentNode();
  ASSERT_EQ(d.doc.testElement("wsdl:binding"), WGX_XML_OK);
  EXPECT_EQ(d.names(d.doc.getSelected(), "wsdl:operation"), expected);
}

// Each method lists the elements that shape it, in the parser's order, with the ones every
// data method takes.
TEST(ServiceDescription, MethodsListTheElementsTheParserReads) {
  Description d(WSQL_ServiceDescription("soap", "http://h/soap/"));
  ASSERT_EQ(d.status, 0);
  const std::vector<std::string> wto = {"intv",     "hub",      "xsl",    "history",  "thrunode",       "data",
                                        "severity", "category", "userid", "password", "PersistRequest", "handle"};
  EXPECT_EQ(d.sequence("QW_WTO"), wto);
  const std::vector<std::string> activate = {"intv",   "hub",      "name",           "source",
                                             "xsl",    "history",  "thrunode",       "type",
                                             "userid", "password", "PersistRequest", "handle"};
  EXPECT_EQ(d.sequence("QW_Activate"), activate);
  const std::vector<std::string> get = {
      "table",   "object",   "results", "intv",   "targets",  "target",         "parma",  "filter",
      "afilter", "hub",      "action",  "name",   "xsl",      "history",        "column", "attribute",
      "sql",     "thrunode", "row",     "userid", "password", "PersistRequest", "handle", "limit", "offset"};
  EXPECT_EQ(d.sequence("QW_Get"), get);
  EXPECT_EQ(d.sequence("QW_Action"), get);
  EXPECT_TRUE(d.sequence("QW_Export").empty());  // any elements: read by the special request
}

TEST(ServiceDescription, AddressIsTheServiceAsItsCallerReachedIt) {
  struct Case {
    const char* host;  // null: no Host header
    const char* address;
  } cases[] = {
      {"gw.example:8443", "http://gw.example:8443/soap/"},
      {"[::1]:1920", "http://[::1]:1920/soap/"},
      {"127.0.0.1", "http://127.0.0.1/soap/"},
      {nullptr, "http://localhost/soap/"},  // no daemon runs here: nothing better is known
      {"evil\"><x", "http://localhost/soap/"},
      {"a b", "http://localhost/soap/"},
  };
  for (const Case& c : cases) {
    HeaderServer server;
    if (c.host != nullptr) server.requestHeaders["Host"] = c.host;
    EXPECT_EQ(WSQL_ServiceAddress(&server, "soap"), c.address) << (c.host ? c.host : "(none)");
  }
  Description d(WSQL_ServiceDescription("a&b", "http://h/a&b/"));
  ASSERT_EQ(d.status, 0);
  d.doc.resetCurrentNode();
  ASSERT_EQ(d.doc.testElement("soap:address"), WGX_XML_OK);
  const char* location = nullptr;
  ASSERT_EQ(d.doc.getAttribute("location", &location), 0);
  EXPECT_STREQ(location, "http://h/a&b/");
}

// The answers are written in the namespaces the description declares.
TEST(ServiceDescription, NamespacesAreThoseOfTheAnswers) {
  std::string success = WSQL_SOAP_SUCCESS_START;
  EXPECT_NE(success.find(std::string("\"") + WSQL_WSDL_SUCCESS_NS + "\""), std::string::npos) << success;
  EXPECT_NE(success.find(std::string("xmlns=\"") + WSQL_WSDL_TABLES_NS + "\""), std::string::npos) << success;
  EXPECT_NE(std::string(WSQL_SOAP_ENVELOPE_START).find(WSQL_SOAP_ENVELOPE_NS), std::string::npos);
  Description d(WSQL_ServiceDescription("soap", "http://h/soap/"));
  ASSERT_EQ(d.status, 0);
  // Each schema can be read on its own: it declares the prefixes its references use.
  for (const char* ns : {WSQL_WSDL_SUCCESS_NS, WSQL_WSDL_TABLES_NS, WSQL_WSDL_METHODS_NS}) {
    WGX_DOMNode* schema = d.schema(ns);
    ASSERT_NE(schema, nullptr) << ns;
    const char* value = nullptr;
    ASSERT_EQ(schema->getAttribute("xmlns:tns", &value), 0) << ns;
    EXPECT_STREQ(value, WSQL_WSDL_METHODS_NS);
    ASSERT_EQ(schema->getAttribute("xmlns:att", &value), 0) << ns;
    EXPECT_STREQ(value, WSQL_WSDL_TABLES_NS);
    EXPECT_EQ(schema->getAttribute("xmlns:xsd", &value), 0) << ns;
  }
}

TEST(ServiceDescription, AnsweredAsAnXmlDocument) {
  auto hub = TestHub();
  HeaderServer server;
  server.query = "wsdl";
  server.requestHeaders["Host"] = "gw:1920";
  EXPECT_EQ(WSQL_WriteServiceDescription(&server, hub.get()), 0);
  EXPECT_EQ(server.status, HTTP_STATUS_OK);
  EXPECT_EQ(server.media, static_cast<uint32_t>(HTTP_MEDIA_XML));
  EXPECT_EQ(server.written, WSQL_ServiceDescription("soap", "http://gw:1920/soap/"));
}

}  // namespace

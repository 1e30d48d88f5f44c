// The service description of a hub's SOAP service: WSDL 1.1, document/literal, one
// operation per SOAP method, written from the method and element tables of the parser.
#include "requests/prs_wsdl.h"

#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "catalog/cat.h"
#include "catalog/col.h"
#include "catalog/tab.h"
#include "foundation/lst.h"
#include "foundation/util.h"

#include "hub/hub.h"
#include "platform/http.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_elements.h"
#include "requests/req_row_writer.h"
#include "response/http.h"

WGX_TRACE_UNIT("prs_wsdl");

// The namespaces, as literals so that the fixed parts below are joined at compile time.
#define WSQL_NS_METHODS "urn:websql:methods"
#define WSQL_NS_SUCCESS "urn:websql:soap-check"
#define WSQL_NS_TABLES "urn:vellum-soap:attributes"

// Each schema declares the prefixes its type references use, so that a tool that takes the
// schemas out of the description alone can still read them.
#define WSQL_SCHEMA_NAMESPACES                                                                   \
  " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"" WSQL_NS_METHODS "\" xmlns:att=\"" \
  WSQL_NS_TABLES "\""

const char* const WSQL_WSDL_METHODS_NS = WSQL_NS_METHODS;
const char* const WSQL_WSDL_SUCCESS_NS = WSQL_NS_SUCCESS;
const char* const WSQL_WSDL_TABLES_NS = WSQL_NS_TABLES;

namespace {

// The result tables as the row writer sends them: TABLE (name, handle when persisted) with
// its OBJECT and DATA; DATA holds ROW elements, one element per column named by the
// column's attribute name (so a ROW takes any elements, unless typed for one table), or
// the Situation elements of an events request. The Row type stands between the two parts.
const char kTablesSchemaHead[] =
    "<xsd:schema targetNamespace=\"" WSQL_NS_TABLES "\" elementFormDefault=\"qualified\"" WSQL_SCHEMA_NAMESPACES ">\n"
    "<xsd:element name=\"TABLE\" type=\"att:Table\"/>\n"
    "<xsd:complexType name=\"Table\"><xsd:sequence>\n"
    "<xsd:element name=\"OBJECT\" type=\"xsd:string\" minOccurs=\"0\"/>\n"
    "<xsd:element name=\"DATA\" type=\"att:Data\" minOccurs=\"0\"/>\n"
    "</xsd:sequence>\n"
    "<xsd:attribute name=\"name\" type=\"xsd:string\"/>\n"
    "<xsd:attribute name=\"handle\" type=\"xsd:string\"/>\n"
    "</xsd:complexType>\n"
    "<xsd:complexType name=\"Data\"><xsd:sequence>\n"
    "<xsd:element name=\"ROW\" type=\"att:Row\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
    "<xsd:element name=\"Situation\" type=\"att:Situation\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
    "</xsd:sequence></xsd:complexType>\n"
;

// The general description's row: any elements.
const char kAnyRowType[] =
    "<xsd:complexType name=\"Row\"><xsd:sequence>\n"
    "<xsd:any namespace=\"##any\" processContents=\"lax\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
    "</xsd:sequence></xsd:complexType>\n"
;

const char kTablesSchemaTail[] =
    "<xsd:complexType name=\"Situation\"><xsd:sequence>\n"
    "<xsd:element name=\"MO\" minOccurs=\"0\" maxOccurs=\"unbounded\"><xsd:complexType>\n"
    "<xsd:attribute name=\"name\" type=\"xsd:string\"/><xsd:attribute name=\"state\" type=\"xsd:string\"/>\n"
    "</xsd:complexType></xsd:element>\n"
    "</xsd:sequence>\n"
    "<xsd:attribute name=\"name\" type=\"xsd:string\"/><xsd:attribute name=\"atom\" type=\"xsd:string\"/>\n"
    "<xsd:attribute name=\"gbltime\" type=\"xsd:string\"/><xsd:attribute name=\"lcltime\" type=\"xsd:string\"/>\n"
    "<xsd:attribute name=\"origin\" type=\"xsd:string\"/><xsd:attribute name=\"node\" type=\"xsd:string\"/>\n"
    "<xsd:attribute name=\"deltastat\" type=\"xsd:string\"/>\n"
    "</xsd:complexType>\n"
    "</xsd:schema>\n";

// Every method answers the same Success element around its result tables.
const char kSuccessSchema[] =
    "<xsd:schema targetNamespace=\"" WSQL_NS_SUCCESS "\" elementFormDefault=\"qualified\"" WSQL_SCHEMA_NAMESPACES ">\n"
    "<xsd:import namespace=\"" WSQL_NS_TABLES "\"/>\n"
    "<xsd:element name=\"Success\"><xsd:complexType><xsd:sequence>\n"
    "<xsd:element ref=\"att:TABLE\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
    "</xsd:sequence></xsd:complexType></xsd:element>\n"
    "</xsd:schema>\n";

// The typed descriptions describe every answer, the meta methods' too: their output is the
// tables of QW_Get sub-requests, framed as XML elements when the request had an id, the
// MESSAGE of a mail before each, the transform marker, the error of an attachment, and
// what insert, attach and routes add (any elements). The tables come first, so that the
// answer of a data method reads as its list of tables. (The choice is written out where it
// is used rather than made a named group, which some client libraries mishandle.)
#define WSQL_META_OUTPUT                                                                  \
  "<xsd:element ref=\"att:TABLE\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"                \
  "<xsd:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n"                                 \
  "<xsd:element ref=\"att:TABLE\"/>\n"                                                       \
  "<xsd:element ref=\"att:XML\"/>\n"                                                         \
  "<xsd:element ref=\"att:MESSAGE\"/>\n"                                                     \
  "<xsd:element ref=\"att:transform\"/>\n"                                                   \
  "<xsd:element ref=\"att:error\"/>\n"                                                       \
  "<xsd:any namespace=\"##any\" processContents=\"lax\"/>\n"                                 \
  "</xsd:choice>\n"

const char kTypedSuccessSchema[] =
    "<xsd:schema targetNamespace=\"" WSQL_NS_SUCCESS "\" elementFormDefault=\"qualified\"" WSQL_SCHEMA_NAMESPACES ">\n"
    "<xsd:import namespace=\"" WSQL_NS_TABLES "\"/>\n"
    "<xsd:element name=\"Success\"><xsd:complexType><xsd:sequence>\n" WSQL_META_OUTPUT
    "</xsd:sequence></xsd:complexType></xsd:element>\n"
    "</xsd:schema>\n";

// The pieces of a meta method's output, in the tables' namespace (the answer's default).
const char kMetaOutputSchema[] =
    "<xsd:element name=\"XML\"><xsd:complexType><xsd:sequence>\n" WSQL_META_OUTPUT
    "</xsd:sequence><xsd:attribute name=\"ID\" type=\"xsd:string\"/></xsd:complexType></xsd:element>\n"
    "<xsd:element name=\"MESSAGE\" type=\"xsd:string\"/>\n"
    "<xsd:element name=\"transform\" type=\"xsd:string\"/>\n"
    "<xsd:element name=\"error\" type=\"xsd:string\"/>\n";

// The type of a row's `column` elements: the value as text, the column in its name.
const char kRowType[] =
    "<xsd:complexType name=\"Row\"><xsd:sequence>\n"
    "<xsd:element name=\"column\" minOccurs=\"0\" maxOccurs=\"unbounded\"><xsd:complexType>"
    "<xsd:simpleContent><xsd:extension base=\"xsd:string\">"
    "<xsd:attribute name=\"name\" type=\"xsd:string\" use=\"required\"/>"
    "</xsd:extension></xsd:simpleContent></xsd:complexType></xsd:element>\n"
    "</xsd:sequence></xsd:complexType>\n";

const char kAnswerDocumentation[] =
    "Every method answers the Success element with its result tables (a statement that returns no rows "
    "answers one ROW holding RC), or a SOAP 1.1 Fault: faultcode SOAP-ENV:Client for the caller's "
    "mistakes, SOAP-ENV:Server for the gateway's or the data server's, faultstring the message and, "
    "for some client faults, a detail text.";

// The methods a description offers: every row of the method table but QW_Login (not a SOAP
// method) and a second spelling of a method already offered (QW_Email).
bool offered(const WSQL_QWMethod_t* method) {
  if (method->type == WSQL_M_LOGIN) return false;
  for (const WSQL_QWMethod_t* earlier = QWMethods; earlier != method; ++earlier) {
    if (earlier->type == method->type) return false;
  }
  return true;
}

void appendElement(std::string& out, const WSQL_SoapElement_t& element) {
  out += "<xsd:element name=\"";
  out += element.name;
  out += "\"";
  switch (element.form) {
    case WSQL_EF_NUMBER:
      out += " type=\"xsd:int\" minOccurs=\"0\"";
      break;
    case WSQL_EF_LIST:
      out += " type=\"xsd:string\" minOccurs=\"0\" maxOccurs=\"unbounded\"";
      break;
    case WSQL_EF_ROW:
      out += " type=\"tns:Row\" minOccurs=\"0\"";
      break;
    case WSQL_EF_CONTENT:
      out += " type=\"xsd:anyType\" minOccurs=\"0\"";
      break;
    case WSQL_EF_TEXT:
    case WSQL_EF_FLAG:
      out += " type=\"xsd:string\" minOccurs=\"0\"";
      break;
  }
  out += "/>\n";
}

// A sub-request of a meta method: one operation (a QW_Get body, a redirect, a file to
// attach or execute, XML to insert; a whole route holds the envelope to send), its id
// framing the output, the endpoint of a route.
const char kMetaRequestType[] =
    "<xsd:complexType name=\"MetaRequest\"><xsd:choice minOccurs=\"0\">\n"
    "<xsd:element ref=\"tns:QW_Get\"/>\n"
    "<xsd:element name=\"QW_Redirect\" type=\"xsd:anyType\"/>\n"
    "<xsd:element name=\"attach\" type=\"xsd:string\"/>\n"
    "<xsd:element name=\"insert\" type=\"xsd:anyType\"/>\n"
    "<xsd:element name=\"execute\" type=\"xsd:string\"/>\n"
    "<xsd:any namespace=\"##other\" processContents=\"skip\"/>\n"
    "</xsd:choice>\n"
    "<xsd:attribute name=\"id\" type=\"xsd:string\"/><xsd:attribute name=\"endpoint\" type=\"xsd:string\"/>\n"
    "</xsd:complexType>\n";

// The elements a meta method reads (by local name), each text but `request`.
struct MetaElements {
  uint32_t methods;
  const char* names[7];
};
const MetaElements kMetaElements[] = {
    {WSQL_M_META_MASK, {"userid", "password", "stylesheet", "prefix", "suffix"}},
    {WSQL_M_EXPORT, {"filename", "warehouse"}},
    {WSQL_M_EXECUTE, {"filename"}},
    {WSQL_M_EMAIL, {"server", "sender", "receiver", "subject", "message", "attachmenttitle"}},
};

void appendMetaElements(std::string& out, uint32_t type) {
  for (const MetaElements& group : kMetaElements) {
    if ((group.methods & type) == 0) continue;
    for (const char* name : group.names) {
      if (name == nullptr) break;
      out += "<xsd:element name=\"";
      out += name;
      out += "\" type=\"xsd:string\" minOccurs=\"0\"/>\n";
    }
  }
  out += "<xsd:element name=\"request\" type=\"tns:MetaRequest\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n";
}

// A method element: the elements that shape its requests, in the parser's order. A meta
// method's request is read by the special request itself: the general description lets
// it take any elements, as it always has; the typed one lists what the special requests
// read, so that a client library can send them without hand-made XML.
void appendMethod(std::string& out, const WSQL_QWMethod_t& method, bool typed) {
  out += "<xsd:element name=\"";
  out += method.name;
  out += "\"><xsd:complexType><xsd:sequence>\n";
  if ((method.type & WSQL_M_META_MASK) != 0 && typed) {
    appendMetaElements(out, method.type);
  } else if ((method.type & WSQL_M_META_MASK) != 0) {
    out += "<xsd:any namespace=\"##any\" processContents=\"lax\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n";
  } else {
    for (const WSQL_SoapElement_t& element : WSQL_SoapElements) {
      if ((element.methods & method.type) != 0) appendElement(out, element);
    }
  }
  out += "</xsd:sequence></xsd:complexType></xsd:element>\n";
}

// A Host header value that may stand in the address: a name or address with an optional
// port, nothing else.
bool usableHost(const char* host) {
  size_t length = host != nullptr ? std::strlen(host) : 0;
  if (length == 0 || length > 255) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (!std::isalnum(c) && std::strchr(".-_:[]", c) == nullptr) return false;
  }
  return true;
}

}  // namespace

namespace {
const char kTableKey[] = "&table=";
const char kRunTimeTables[] = "DynamicObject";  // the attribute file name of tables made by requests
}  // namespace

bool WSQL_IsWsdlRequest(const char* query) {
  if (query == nullptr) return false;
  if (WSQL_CaseCompare(query, "wsdl") == 0) return true;
  std::string table;
  return WSQL_WsdlTableName(query, &table);
}

bool WSQL_WsdlTableName(const char* query, std::string* table) {
  if (query == nullptr || WSQL_NCaseCompare(query, "wsdl", 4) != 0) return false;
  if (std::strncmp(query + 4, kTableKey, sizeof kTableKey - 1) != 0) return false;
  const char* value = query + 4 + sizeof kTableKey - 1;
  if (value[0] == '\0' || std::strchr(value, '&') != nullptr) return false;
  std::vector<char> text(value, value + std::strlen(value) + 1);
  WSQL_UnescapeURL(text.data());
  *table = text.data();
  return true;
}

std::string WSQL_ServiceAddress(WSQL_HttpServer* server, const char* serviceName) {
  std::string base = HttpService::BaseAddress();  // "http://ADDRESS:PORT", or empty
  bool tls = base.compare(0, 8, "https://") == 0;
  size_t hostStart = base.find("://");
  std::string host = hostStart != std::string::npos ? base.substr(hostStart + 3) : std::string();
  const char* header = server->getRequestHeader("Host");
  if (usableHost(header)) host = header;
  if (host.empty()) host = "localhost";
  return std::string(tls ? "https://" : "http://") + host + "/" + (serviceName != nullptr ? serviceName : "") + "/";
}

namespace {

// The description with `rowType` as the result rows' type.
std::string describe(const char* serviceName, const std::string& address, const std::string& rowType, bool typed) {
  std::string service = XmlText(serviceName != nullptr ? serviceName : "");
  std::string out;
  out.reserve(32768);
  out += WSQL_XML_DECLARATION;
  out += "<wsdl:definitions name=\"websql\" targetNamespace=\"" WSQL_NS_METHODS "\"\n"
         " xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\"\n"
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"" WSQL_NS_METHODS "\"\n"
         " xmlns:chk=\"" WSQL_NS_SUCCESS "\" xmlns:att=\"" WSQL_NS_TABLES "\">\n";
  out += "<wsdl:types>\n";
  out += kTablesSchemaHead;
  out += rowType;
  if (typed) out += kMetaOutputSchema;
  out += kTablesSchemaTail;
  out += typed ? kTypedSuccessSchema : kSuccessSchema;
  out += "<xsd:schema targetNamespace=\"" WSQL_NS_METHODS "\" elementFormDefault=\"qualified\"" WSQL_SCHEMA_NAMESPACES
         ">\n";
  out += kRowType;
  if (typed) out += kMetaRequestType;
  for (const WSQL_QWMethod_t* m = QWMethods; m->name != nullptr; ++m) {
    if (offered(m)) appendMethod(out, *m, typed);
  }
  out += "</xsd:schema>\n</wsdl:types>\n";

  for (const WSQL_QWMethod_t* m = QWMethods; m->name != nullptr; ++m) {
    if (!offered(m)) continue;
    out += "<wsdl:message name=\"" + std::string(m->name) + "Request\"><wsdl:part name=\"parameters\" element=\"tns:" +
           m->name + "\"/></wsdl:message>\n";
  }
  out += "<wsdl:message name=\"Answer\"><wsdl:part name=\"parameters\" element=\"chk:Success\"/></wsdl:message>\n";

  out += "<wsdl:portType name=\"QWPortType\">\n<wsdl:documentation>";
  out += kAnswerDocumentation;
  out += "</wsdl:documentation>\n";
  for (const WSQL_QWMethod_t* m = QWMethods; m->name != nullptr; ++m) {
    if (!offered(m)) continue;
    out += "<wsdl:operation name=\"" + std::string(m->name) + "\"><wsdl:input message=\"tns:" + m->name +
           "Request\"/><wsdl:output message=\"tns:Answer\"/></wsdl:operation>\n";
  }
  out += "</wsdl:portType>\n";

  out += "<wsdl:binding name=\"QWBinding\" type=\"tns:QWPortType\">\n"
         "<soap:binding style=\"document\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n";
  for (const WSQL_QWMethod_t* m = QWMethods; m->name != nullptr; ++m) {
    if (!offered(m)) continue;
    out += "<wsdl:operation name=\"" + std::string(m->name) +
           "\"><soap:operation soapAction=\"\" style=\"document\"/>"
           "<wsdl:input><soap:body use=\"literal\"/></wsdl:input>"
           "<wsdl:output><soap:body use=\"literal\"/></wsdl:output></wsdl:operation>\n";
  }
  out += "</wsdl:binding>\n";

  out += "<wsdl:service name=\"" + service + "\"><wsdl:port name=\"QWPort\" binding=\"tns:QWBinding\">"
         "<soap:address location=\"" + XmlAttribute(address.c_str()) + "\"/></wsdl:port></wsdl:service>\n";
  out += "</wsdl:definitions>\n";
  return out;
}

// The XML Schema type of a column's values as the row writer writes them: integers in
// decimal (xsd:long holds every integer width), with their scale as decimals, enumerated
// values by their display text; every other value as its text (timestamps included).
const char* valueType(WSQL_Column* column) {
  if (column->GetType() != WSQL_TYPE_INTEGER || column->Enumerated()) return "xsd:string";
  return column->GetScale() != 0 ? "xsd:decimal" : "xsd:long";
}

// The typed row of `table`: each column once, under its element name (the first column of
// a name wins, as lookups by attribute name do), in an xsd:all, so that the order of the
// request's columns does not matter.
std::string typedRowType(WSQL_Table* table) {
  std::string out = "<xsd:complexType name=\"Row\"><xsd:all>\n";
  std::set<std::string> written;
  auto add = [&](const std::string& element, const char* type) {
    if (!written.insert(element).second) return;
    out += "<xsd:element name=\"" + element + "\" type=\"" + type + "\" minOccurs=\"0\"/>\n";
  };
  int position = 0;
  LinkedListIter walk(table->Columns());
  while (auto* column = static_cast<WSQL_Column*>(walk.Next())) {
    ++position;
    const char* attribute = column->AttrName();
    std::string name = attribute != nullptr && attribute[0] != '\0' ? attribute : column->ColName();
    add(WSQL_ElementName(name, position), valueType(column));
  }
  if (std::strcmp(table->TableName(), "SYSTEM.SYSTABLES") == 0) add("Title", "xsd:string");
  add("RC", "xsd:long");  // the answer of a statement that returns no rows
  out += "</xsd:all></xsd:complexType>\n";
  return out;
}

// Answers `text` with `status` and its media type.
int answer(WSQL_HttpServer* server, int status, int media, const std::string& text) {
  int rc = server->writeHeaders(status, media, static_cast<uint32_t>(text.size()), 0, nullptr);
  if (rc == 0) {
    uint32_t length = static_cast<uint32_t>(text.size());
    rc = server->writeClient(text.data(), &length);
  }
  return rc;
}

}  // namespace

std::string WSQL_ServiceDescription(const char* serviceName, const std::string& address) {
  return describe(serviceName, address, kAnyRowType, false);
}

std::string WSQL_TableServiceDescription(const char* serviceName, const std::string& address, WSQL_Table* table) {
  return describe(serviceName, address, typedRowType(table), true);
}

int WSQL_WriteServiceDescription(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  std::string address = WSQL_ServiceAddress(server, hub->getServiceName());
  std::string name;
  if (!WSQL_WsdlTableName(server->getQueryString(), &name)) {
    WGX_TRACE(TRC_STATE, "Service description of %s at %s", hub->getAliasName(), address.c_str());
    return answer(server, HTTP_STATUS_OK, HTTP_MEDIA_XML, WSQL_ServiceDescription(hub->getServiceName(), address));
  }
  WSQL_Catalog* catalog = WSQL_GetCatalog();
  WSQL_Table* table = nullptr;
  if (catalog != nullptr) table = catalog->GetTable(name.c_str());
  if (catalog != nullptr && table == nullptr) table = catalog->GetTableByObject(name.c_str());
  // Tables that requests made at run time are described nowhere: their names and columns
  // come from other callers' requests, which an unauthenticated description must not show.
  if (table != nullptr && std::strcmp(table->AttributeFilename(), kRunTimeTables) == 0) table = nullptr;
  if (table == nullptr) {
    // The name is not echoed: the answer says only that no description is there.
    WGX_TRACE(TRC_ERROR, "Service description of %s: no table \"%.64s\"", hub->getAliasName(), name.c_str());
    return answer(server, HTTP_STATUS_NOT_FOUND, HTTP_MEDIA_TEXT, "No such table in the catalog.\n");
  }
  WGX_TRACE(TRC_STATE, "Service description of %s for %s at %s", hub->getAliasName(), table->TableName(),
            address.c_str());
  return answer(server, HTTP_STATUS_OK, HTTP_MEDIA_XML,
                WSQL_TableServiceDescription(hub->getServiceName(), address, table));
}

// SOAP request parsing: the method table and the walk over the method's elements that fills
// a request record from a SOAP body (or from a document a meta request already holds).
#include <cstdlib>
#include <cstring>

#include "foundation/util.h"
#include "foundation/xmlxp.h"
#include "hub/hub.h"
#include "platform/fault.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_fill.h"
#include "response/http.h"

WGX_TRACE_UNIT("prs_soap");

const WSQL_QWMethod_t QWMethods[] = {
    {"QW_EMail", "start", WSQL_M_EMAIL},
    {"QW_Email", "start", WSQL_M_EMAIL},
    {"QW_Export", "start", WSQL_M_EXPORT},
    {"QW_Redirect", "start", WSQL_M_REDIRECT},
    {"QW_Execute", "start", WSQL_M_EXECUTE},
    {"QW_Get", "start", WSQL_M_GET},
    {"QW_Alert", "insert", WSQL_M_ALERT},
    {"QW_Acknowledge", "insert", WSQL_M_ACKNOWLEDGE},
    {"QW_Reset", "insert", WSQL_M_RESET},
    {"QW_Resurface", "insert", WSQL_M_RESURFACE},
    {"QW_SQL", "sql", WSQL_M_SQL},
    {"QW_WTO", "start", WSQL_M_WTO},
    {"QW_Activate", "insert", WSQL_M_ACTIVATE},
    {"QW_Deactivate", "insert", WSQL_M_DEACTIVATE},
    {"QW_Thresholds", "start", WSQL_M_THRESHOLDS},
    {"QW_Login", "login", WSQL_M_LOGIN},
    {"QW_Action", "", WSQL_M_ACTION},
    {nullptr, nullptr, 0},
};

namespace {

// The threshold elements of QW_Thresholds: name, presence bit, whether 'OBJECT.COLUMN' is split.
struct ThresholdElement {
  const char* name;
  uint32_t presence;
  bool split;
};
const ThresholdElement kThresholdElements[] = {
    {"keyname", WSQL_P_KEYNAME, true},
    {"keyvalue", WSQL_P_KEYVALUE, false},
    {"thresholdname", WSQL_P_THRESHOLDNAME, true},
    {"thresholdvalue", WSQL_P_THRESHOLDVALUE, false},
    {"thresholddefault", WSQL_P_THRESHOLDDEFAULT, false},
};

// One parse of one document into one record.
class SoapParser {
 public:
  SoapParser(WSQL_HttpServer* server, WGX_XML* doc, WSQL_Request_t* record, const char** action)
      : server_(server), doc_(doc), rec_(record), action_(action) {}

  int findMethod();
  void readElements();
  int result() const { return result_; }

 private:
  bool isStatus() const { return (rec_->methods & WSQL_M_STATUS_MASK) != 0; }
  bool isActivation() const { return (rec_->methods & WSQL_M_ACTIVATION_MASK) != 0; }
  bool isMethod(uint32_t bit) const { return (rec_->methods & bit) != 0; }
  const char* path() { return server_->getPathInfo(); }
  // An element error: the request is not started. Its message becomes the client fault
  // (the first recorded error wins), so that a refused request is never answered as a
  // success.
  void fail(const char* message, const char* detail = nullptr, int status = 1) {
    server_->setRequestError(true, message, detail, 0);
    if (result_ == 0) result_ = status;
  }
  // The value of the first element of that name, or null when absent or empty. The text
  // belongs to the document; it may be split in place.
  char* value(const char* name, const char** tag = nullptr) {
    const char* text = nullptr;
    uint32_t length = 0;
    if (doc_->getElementValue(name, &text, &length, tag, WGX_XML::WGX_ANY_PARENT) != WGX_XML_OK) return nullptr;
    return const_cast<char*>(text);
  }
  void columnPair(const char* column, const char* value);
  void addParma(const char* name, const char* value);
  void readTarget();
  void readParma();
  void readFilters();
  void readName();
  void readSource();
  void readAction();
  void readColumns();
  void readData();
  void readRow();
  void readType();
  void readLogin();
  void readThresholds();

  WSQL_HttpServer* server_;
  WGX_XML* doc_;
  WSQL_Request_t* rec_;
  const char** action_;
  int result_ = 0;
};

int SoapParser::findMethod() {
  WGX_TRACE_ENTRY;
  // The envelope is the document element; its body must be an immediate child of it.
  WGX_DOMNode* root = doc_->getRoot();
  doc_->resetCurrentNode();
  if (root != nullptr && std::strcmp(root->getName(), "SOAP-ENV:Envelope") == 0) {
    doc_->setSelected(root);
    if (doc_->testElementImmediate("SOAP-ENV:Body") != WGX_XML_OK) {
      server_->setRequestError(true, "Invalid SOAP message", nullptr, 0);
      return 1;
    }
  }
  for (WGX_DOMNode* node = doc_->getFirstChild(); node != nullptr; node = doc_->getFirstChild()) {
    for (const WSQL_QWMethod_t* m = QWMethods; m->name != nullptr; ++m) {
      if (std::strcmp(node->getName(), m->name) != 0) continue;
      *action_ = m->action;
      rec_->methods |= m->type;
      rec_->flags |= WSQL_F_SOAP;
      const char* attr = nullptr;
      if (node->getAttribute("persist", &attr) == 0 && WSQL_CaseCompare(attr, "yes") == 0) {
        rec_->presence |= WSQL_P_PERSIST;
      }
      if (node->getAttribute("handle", &attr) == 0) rec_->handle = attr;
      WGX_TRACE(TRC_STATE, "SOAP method %s", m->name);
      return 0;
    }
  }
  return 0;
}

void SoapParser::columnPair(const char* column, const char* value) {
  if (WSQL_AddColumnPair(rec_, column, value) != 0) {
    WGX_TRACE_ERROR("Request %s has too many column values.", path());
    fail("Request has too many column values.");
  }
}

void SoapParser::addParma(const char* name, const char* value) {
  if (WSQL_AddParma(rec_, name, value) != 0) {
    WGX_TRACE_ERROR("Request %s has too many parma settings.", path());
    fail("Request has too many parma settings.");
  }
}

void SoapParser::readTarget() {
  char* target = value("targets");
  if (target == nullptr) target = value("target");
  if (target == nullptr) return;
  rec_->presence |= WSQL_P_TARGET;
  rec_->target = target;
  if (isMethod(WSQL_M_GET) && std::strcmp(target, "*ALL") == 0) rec_->flags |= WSQL_F_GET_ALL;
  addParma("NODELIST", target);
}

void SoapParser::readParma() {
  if (doc_->getArray("parma", nullptr) != WGX_XML_OK) return;
  do {
    const char* text = nullptr;
    if (doc_->getNodeValue(&text, nullptr) != WGX_XML_OK) text = "";
    char* parts[2] = {};
    if (WSQL_SplitInPlace(const_cast<char*>(text), ';', 1, parts) != 0) {
      WGX_TRACE_ERROR("Request %s has incorrectly formatted parma.", path());
      fail("Request has incorrectly formatted parma.", text);
      continue;
    }
    addParma(parts[0], parts[1]);
  } while (doc_->nextNode() == WGX_XML_OK);
}

void SoapParser::readFilters() {
  bool attribute = false;
  if (doc_->getArray("filter", nullptr) != WGX_XML_OK) {
    if (doc_->getArray("afilter", nullptr) != WGX_XML_OK) return;
    attribute = true;
  }
  do {
    const char* text = nullptr;
    if (doc_->getNodeValue(&text, nullptr) != WGX_XML_OK) text = "";
    int status = 0;
    char* parts[3] = {};
    if (rec_->numFilters >= WSQL_MAX_FILTERS ||
        WSQL_SplitInPlace(const_cast<char*>(text), ';', 2, parts) != 0) {
      status = 1;
    } else {
      dateTimeVariableParms parms{};
      int dt = parseDateTimeVariable(parts[2], &parms);
      if (dt != 0 && dt != 5) {
        server_->setRequestError(true, "Invalid afilter date/time stamp variable.", parts[2], 0);
        status = dt;
      } else {
        WSQL_AddFilter(rec_, parts[0], parts[1], parts[2], attribute);
      }
    }
    if (status != 0) {
      const char* shown = parts[0] != nullptr ? parts[2] : text;
      WGX_TRACE_ERROR("Malformed filter: %s", shown);
      fail("Malformed filter.", shown, status);
      return;  // the rest of the list is skipped
    }
  } while (doc_->nextNode() == WGX_XML_OK);
}

void SoapParser::readName() {
  const char* tag = nullptr;
  char* name = value("name", &tag);
  if (name == nullptr) return;
  rec_->presence |= WSQL_P_NAME;
  if (isMethod(WSQL_M_ACTION)) {
    if (WSQL_AddParma(rec_, "SITNAME", name) != 0) fail("Request has too many parma settings.");
  } else if (isStatus()) {
    rec_->sitName = name;
    columnPair("SITNAME", name);
  } else if (isActivation()) {
    columnPair("OBJNAME", name);
  } else if (isMethod(WSQL_M_THRESHOLDS)) {
    WGX_TRACE_AT(TRC_DETAIL, "QW_Thresh %d %s Value %s", rec_->numFilters, tag, name);
    if (WSQL_AddFilter(rec_, tag, nullptr, name, false) != 0) {
      WGX_TRACE_ERROR("Request %s QW_Threhold has too many tag values.", path());
      fail("QW_Thresholds request has too many tag values.");
    }
  }
}

void SoapParser::readSource() {
  char* source = value("source");
  if (source == nullptr) return;
  rec_->presence |= WSQL_P_SOURCE;
  if (isMethod(WSQL_M_ACTION)) return;
  if (isStatus()) {
    columnPair("ORIGINNODE", source);
  } else if (isActivation()) {
    columnPair("NODEL", source);
  }
}

void SoapParser::readAction() {
  char* action = value("action");
  if (action == nullptr) {
    if (isMethod(WSQL_M_GET) && !isMethod(WSQL_M_ACTION)) {
      *action_ = "start";
      rec_->methods |= WSQL_M_START;
    }
    return;
  }
  *action_ = action;
  rec_->methods |= WSQL_M_ACTION;
  static const struct {
    const char* text;
    uint32_t bit;
  } kActions[] = {{"start", WSQL_M_START},   {"insert", WSQL_M_INSERT}, {"delete", WSQL_M_DELETE},
                  {"update", WSQL_M_UPDATE}, {"events", WSQL_M_EVENTS}};
  for (const auto& a : kActions) {
    if (std::strcmp(action, a.text) == 0) rec_->methods |= a.bit;
  }
}

void SoapParser::readColumns() {
  if (!isMethod(WSQL_M_START)) return;
  bool attributes = false;
  if (doc_->getArray("column", nullptr) != WGX_XML_OK) {
    if (doc_->getArray("attribute", nullptr) != WGX_XML_OK) return;
    attributes = true;
    rec_->attrColumns = 1;
  }
  do {
    const char* text = nullptr;
    if (doc_->getNodeValue(&text, nullptr) != WGX_XML_OK) continue;
    char* name = const_cast<char*>(text);
    if (attributes) {
      char* dot = std::strchr(name, '.');
      if (dot != nullptr) {
        *dot = '\0';
        if (rec_->table == nullptr || rec_->table[0] == '\0') {
          rec_->table = name;
          rec_->presence |= WSQL_P_OBJECT;
        }
        name = dot + 1;
      }
    }
    if (WSQL_AddColumn(rec_, name) != 0) {
      WGX_TRACE_ERROR("Request %s has too many column values.", path());
      fail("Request has too many column values.");
      return;
    }
  } while (doc_->nextNode() == WGX_XML_OK);
}

void SoapParser::readData() {
  const char* tag = nullptr;
  if (doc_->getElementValue("data", nullptr, nullptr, &tag, WGX_XML::WGX_ANY_PARENT) != WGX_XML_OK) return;
  WGX_DOMNode* node = doc_->getSelected();
  const char* text = nullptr;
  bool hasText = doc_->getNodeValue(node, &text, nullptr) == WGX_XML_OK;
  if (isMethod(WSQL_M_WTO)) {
    if (!hasText) return;
    rec_->presence |= WSQL_P_DATA;
    WSQL_AddFilter(rec_, tag, nullptr, text, false);
  } else if (isStatus()) {
    if (node->getChildCount() == 0) {
      if (!hasText) return;
      rec_->presence |= WSQL_P_DATA;
      columnPair("RESULTS", text);
      return;
    }
    rec_->presence |= WSQL_P_DATA;
    for (WGX_DOMNode* child = node->firstChildNode(); child != nullptr; child = child->nextSibling()) {
      if (rec_->numDataItems >= WSQL_MAX_DATA_ITEMS) break;
      WSQL_Filter_t& item = rec_->dataItems[rec_->numDataItems++];
      item.column = child->getName();
      item.oper = "=";
      item.value = child->getValue() != nullptr ? child->getValue() : "";
      item.attribute = 0;
    }
  }
}

void SoapParser::readRow() {
  if (doc_->getElementValue("row", nullptr, nullptr, nullptr, WGX_XML::WGX_ANY_PARENT) != WGX_XML_OK) return;
  WGX_DOMNode* row = doc_->getSelected();
  rec_->presence |= WSQL_P_ROW;
  rec_->numRows = 1;
  for (WGX_DOMNode* child = row->firstChildNode(); child != nullptr; child = child->nextSibling()) {
    if (std::strcmp(child->getName(), "column") != 0) continue;
    const char* name = nullptr;
    if (child->getAttribute("name", &name) != 0) continue;
    const char* text = child->getValue() != nullptr ? child->getValue() : "";
    if (WSQL_AddColumnPair(rec_, name, text) != 0) {
      WGX_TRACE_ERROR("Request %s has too many column values.", path());
      fail("Request has too many column values.");
      return;
    }
  }
}

void SoapParser::readType() {
  char* type = value("type");
  if (type == nullptr) return;
  rec_->presence |= WSQL_P_TYPE;
  if (isActivation()) {
    columnPair("OBJCLASS", WSQL_CaseCompare(type, "policy") == 0 ? "5130" : "5140");
  } else if (isMethod(WSQL_M_ALERT)) {
    const char* code = "0";
    if (WSQL_CaseCompare(type, "pure") == 0 || std::strcmp(type, "1") == 0) {
      code = "1";
    } else if (WSQL_CaseCompare(type, "meta") == 0 || std::strcmp(type, "2") == 0) {
      code = "2";
    }
    columnPair("TYPE", code);
  } else if (isStatus()) {
    rec_->presence &= ~WSQL_P_TYPE;
    WGX_TRACE_AT(TRC_STATE, "Ignoring Type tag. Not applicable for update status history. value=%s", type);
  }
}

void SoapParser::readLogin() {
  char* userid = value("userid");
  if (userid != nullptr) {
    rec_->presence |= WSQL_P_USERID;
    if (WSQL_SetFixedText(rec_->userid, userid) != 0) {
      WGX_TRACE_ERROR("Request %s Userid '%.64s' Length exceeds %d.", path(), userid, WSQL_FIXED_TEXT);
      fail("Userid length exceeds 16 characters.");
    }
  }
  char* password = value("password");
  if (password != nullptr) {
    rec_->presence |= WSQL_P_PASSWORD;
    if (WSQL_SetFixedText(rec_->password, password) != 0) {
      // The length only: a password never reaches a trace.
      WGX_TRACE_ERROR("Request %s Password Length %d exceeds %d.", path(), static_cast<int>(std::strlen(password)),
                      WSQL_FIXED_TEXT);
      fail("Password length exceeds 16 characters.");
    }
  }
}

void SoapParser::readThresholds() {
  if (!isMethod(WSQL_M_THRESHOLDS)) return;
  const char* tag = nullptr;
  if (doc_->getElementValue("overrides", nullptr, nullptr, &tag, WGX_XML::WGX_ANY_PARENT) == WGX_XML_OK) {
    rec_->presence |= WSQL_P_OVERRIDES;
    rec_->flags |= WSQL_F_OVERRIDES;
    // The XML of every child of the element: the element's own text without its tags.
    const char* text = nullptr;
    uint32_t length = 0;
    WGX_DOMNode* node = doc_->getSelected();
    if (doc_->extractMessage(node, &text, &length) == WGX_XML_OK) {
      char* inner = const_cast<char*>(std::strchr(text, '>'));
      char* close = const_cast<char*>(std::strrchr(text, '<'));
      if (inner != nullptr && close != nullptr && inner < close && inner[-1] != '/') {
        *close = '\0';
        ++inner;
      } else {
        inner = const_cast<char*>("");
      }
      if (rec_->numFilters < WSQL_MAX_FILTERS) WSQL_AddFilter(rec_, tag, nullptr, inner, false);
    }
    return;
  }
  for (const ThresholdElement& element : kThresholdElements) {
    if (rec_->numFilters >= WSQL_MAX_FILTERS) break;
    char* text = value(element.name, &tag);
    if (text == nullptr) continue;
    rec_->presence |= element.presence;
    if (element.split) {
      char* dot = std::strchr(text, '.');
      if (dot != nullptr) {
        *dot = '\0';
        if (rec_->table == nullptr || rec_->table[0] == '\0') rec_->table = text;
        text = dot + 1;
      }
    }
    WSQL_AddFilter(rec_, tag, nullptr, text, false);
  }
}

void SoapParser::readElements() {
  WGX_TRACE_ENTRY;
  (void)value("imbed");
  if (char* table = value("table")) {
    rec_->table = table;
    rec_->presence &= ~WSQL_P_OBJECT;
  }
  if (char* object = value("object")) {
    rec_->table = object;
    rec_->presence |= WSQL_P_OBJECT;
  }
  if (char* results = value("results")) {
    rec_->presence |= WSQL_P_RESULTS;
    if (isStatus()) {
      columnPair("RESULTS", results);
    } else if (WSQL_CaseCompare(results, "parse") == 0) {
      rec_->parseResults = 1;
    }
  }
  if (char* timestamp = value("timestamp")) {
    rec_->presence |= WSQL_P_TIMESTAMP;
    if (isStatus()) columnPair("LCLTMSTMP", timestamp);
  }
  if (char* intv = value("intv")) rec_->intv = std::atoi(intv);
  readTarget();
  readParma();
  readFilters();
  if (char* hub = value("hub")) rec_->hub = hub;
  // The action is read before the elements whose meaning depends on it (name, source).
  readAction();
  readName();
  readSource();
  if (char* xsl = value("xsl")) server_->addXSLReference(xsl);
  if (char* history = value("history")) rec_->history = (history[0] == 'Y' || history[0] == 'y') ? 1 : 0;
  readColumns();
  if (char* sql = value("sql")) rec_->sql = sql;
  if (char* thrunode = value("thrunode")) rec_->thrunode = thrunode;
  readData();
  if (char* expire = value("expire")) rec_->expire = expire;
  readRow();
  const char* tag = nullptr;
  if (char* severity = value("severity", &tag)) {
    if (isMethod(WSQL_M_WTO)) {
      rec_->presence |= WSQL_P_SEVERITY;
      if (rec_->numFilters < WSQL_MAX_FILTERS) WSQL_AddFilter(rec_, tag, nullptr, severity, false);
    }
  }
  if (char* category = value("category", &tag)) {
    if (isMethod(WSQL_M_WTO)) {
      rec_->presence |= WSQL_P_CATEGORY;
      if (rec_->numFilters < WSQL_MAX_FILTERS) WSQL_AddFilter(rec_, tag, nullptr, category, false);
    }
  }
  if (char* item = value("item")) {
    rec_->presence |= WSQL_P_ITEM;
    if (isStatus()) columnPair("ATOMIZE", item);
  }
  readType();
  readLogin();
  if (doc_->testElement("PersistRequest") == WGX_XML_OK) rec_->presence |= WSQL_P_PERSIST;
  if (char* handle = value("handle")) {
    rec_->handle = handle;
    WGX_TRACE_AT(TRC_STATE, "requestHandle:  \"%.64s\"", handle);
  }
  readThresholds();
}

}  // namespace

int WSQL_ParseSoapRequest(WSQL_HttpServer* server, WSQL_Hub* hub, const char* body, uint32_t length,
                          WSQL_Request_t* record, const char** action, WGX_XML* document) {
  WGX_TRACE_ENTRY;
  (void)hub;
  FaultFrame guard("Abend detected parsing Client Data");
  int status = guard.run([&]() -> int {
    if (body != nullptr) {
      int st = document->parseMessage(body, length);
      if (st != WGX_XML_OK) {
        WGX_TRACE(TRC_ERROR, "xmlParserStatus:  %d\n", st);
        // A document refused for the storage it would take is well-formed: say so.
        const char* message = document->isTooLarge() ? "XML document too large or too complex." : "XML parse error";
        server->setRequestError(true, message, document->getParseError(), 0);
        return 1;
      }
    }
    SoapParser parser(server, document, record, action);
    int st = parser.findMethod();
    if (st != 0) return st;
    if ((record->methods & WSQL_M_META_MASK) != 0 || record->methods == 0) return 0;
    parser.readElements();
    return parser.result();
  });
  if (guard.abended()) {
    WGX_TRACE(TRC_ERROR, "Abend detected parsing Client Data");
    server->setRequestError(false, "Internal error parsing client XML request.", nullptr, 0);
  }
  return status;
}

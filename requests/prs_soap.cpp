// SOAP request parsing: the method table, the element table and the walk over the method's
// elements that fills a request record from a SOAP body (or from a document a meta request
// already holds). The envelope and its Body are recognised by their namespace, the method
// element and its elements by their local names (prs_names.h).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/util.h"
#include "foundation/util_number.h"
#include "foundation/xmlxp.h"
#include "hub/hub.h"
#include "platform/fault.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_elements.h"
#include "requests/prs_fill.h"
#include "requests/prs_names.h"
#include "response/http.h"

WGX_TRACE_UNIT("prs_soap");

// findMethod scans the rows in order with a case-sensitive strcmp, so each accepted spelling needs
// its own row; the row with the null name ends the scan and must stay last. The second column is
// the action handed to the caller until readAction replaces it, so QW_SQL without an `action`
// element leaves "sql".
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

// Combines to 0x09000000. The readers below do not consult the masks in the element table; each
// tests the record's `methods` bits itself, so changing a mask there does not change what this
// parser reads.
constexpr uint32_t kGetLike = WSQL_M_GET | WSQL_M_ACTION;
constexpr uint32_t kStatus = WSQL_M_STATUS_MASK;
constexpr uint32_t kActivation = WSQL_M_ACTIVATION_MASK;

}  // namespace

// In the order the parser reads them.
const WSQL_SoapElement_t WSQL_SoapElements[WSQL_E_COUNT] = {
    {"imbed", 0, WSQL_EF_TEXT},
    {"table", kGetLike | WSQL_M_SQL | WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"object", kGetLike | WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"results", kGetLike | kStatus, WSQL_EF_TEXT},
    {"timestamp", kStatus, WSQL_EF_TEXT},
    {"intv", WSQL_M_DATA_METHODS, WSQL_EF_NUMBER},
    {"targets", kGetLike | WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"target", kGetLike | WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"parma", kGetLike, WSQL_EF_LIST},
    {"filter", kGetLike, WSQL_EF_LIST},
    {"afilter", kGetLike, WSQL_EF_LIST},
    {"hub", WSQL_M_DATA_METHODS, WSQL_EF_TEXT},
    {"action", kGetLike | WSQL_M_SQL, WSQL_EF_TEXT},
    {"name", kGetLike | kStatus | kActivation | WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"source", kStatus | kActivation, WSQL_EF_TEXT},
    {"xsl", WSQL_M_DATA_METHODS, WSQL_EF_TEXT},
    {"history", WSQL_M_DATA_METHODS, WSQL_EF_TEXT},
    {"column", kGetLike, WSQL_EF_LIST},
    {"attribute", kGetLike, WSQL_EF_LIST},
    {"sql", kGetLike | WSQL_M_SQL, WSQL_EF_TEXT},
    {"thrunode", WSQL_M_DATA_METHODS, WSQL_EF_TEXT},
    {"data", WSQL_M_WTO | kStatus, WSQL_EF_CONTENT},
    {"expire", kStatus, WSQL_EF_TEXT},
    {"row", kGetLike, WSQL_EF_ROW},
    {"severity", WSQL_M_WTO, WSQL_EF_TEXT},
    {"category", WSQL_M_WTO, WSQL_EF_TEXT},
    {"item", kStatus, WSQL_EF_TEXT},
    {"type", WSQL_M_ALERT | kActivation, WSQL_EF_TEXT},
    {"userid", WSQL_M_DATA_METHODS, WSQL_EF_TEXT},
    {"password", WSQL_M_DATA_METHODS, WSQL_EF_TEXT},
    {"PersistRequest", WSQL_M_DATA_METHODS, WSQL_EF_FLAG},
    {"handle", WSQL_M_DATA_METHODS, WSQL_EF_TEXT},
    {"overrides", WSQL_M_THRESHOLDS, WSQL_EF_CONTENT},
    {"keyname", WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"keyvalue", WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"thresholdname", WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"thresholdvalue", WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"thresholddefault", WSQL_M_THRESHOLDS, WSQL_EF_TEXT},
    {"limit", kGetLike, WSQL_EF_NUMBER},
    {"offset", kGetLike, WSQL_EF_NUMBER},
};

// readRow takes a column's name from this attribute: `<column name="A">1</column>` inside `row`
// gives column A the value 1.
const char* const WSQL_ROW_COLUMN_NAME = "name";

namespace {

// The threshold elements of QW_Thresholds: element, presence bit, whether 'OBJECT.COLUMN'
// is split.
struct ThresholdElement {
  WSQL_SoapElementId element;
  uint32_t presence;
  // When set, readThresholds cuts the text at its first dot: "OBJ.COL" stores COL as the filter
  // value and offers OBJ as the table name.
  bool split;
};
// The order here is the order in which the filters are added, and the elements at the end are the
// ones dropped when the record's filter entries run out.
const ThresholdElement kThresholdElements[] = {
    {WSQL_E_KEYNAME, WSQL_P_KEYNAME, true},
    {WSQL_E_KEYVALUE, WSQL_P_KEYVALUE, false},
    {WSQL_E_THRESHOLDNAME, WSQL_P_THRESHOLDNAME, true},
    {WSQL_E_THRESHOLDVALUE, WSQL_P_THRESHOLDVALUE, false},
    {WSQL_E_THRESHOLDDEFAULT, WSQL_P_THRESHOLDDEFAULT, false},
};

// The element id is used directly as an array index, so the rows of WSQL_SoapElements must stay in
// the order of the WSQL_SoapElementId values; a row out of step would make every later lookup
// search for the wrong name.
const char* elementName(WSQL_SoapElementId id) { return WSQL_SoapElements[id].name; }

// The Body of an envelope, or of a name that stands for one (the literal names as this
// gateway writes them, whatever they are bound to, or local names in the SOAP 1.1
// envelope namespace).
bool isSoapElement(WGX_DOMNode* node, const char* literal, const char* local) {
  // The literal spelling is accepted before any namespace lookup, so a "SOAP-ENV:" name passes
  // even if the document never declares that prefix.
  if (std::strcmp(node->getName(), literal) == 0) return true;
  if (std::strcmp(WSQL_LocalName(node->getName()), local) != 0) return false;
  const char* ns = WSQL_NamespaceOf(node);
  // An unbound prefix gives a null namespace and so no match. findMethod then treats such a root
  // as a plain document rather than as an envelope of another version.
  return ns != nullptr && std::strcmp(ns, WSQL_SOAP_ENVELOPE_NS) == 0;
}

// One parse of one document into one record.
class SoapParser {
 public:
  SoapParser(WSQL_HttpServer* server, WGX_XML* doc, WSQL_Request_t* record, const char** action)
      : server_(server), doc_(doc), rec_(record), action_(action) {}

  // Must run before readElements: it sets the method element and the `methods` bits on which the
  // readers branch. Zero means only that the envelope was acceptable; whether a method was found
  // shows in `methods`.
  int findMethod();
  void readElements();
  int result() const { return result_; }

 private:
  // These tests are not exclusive. QW_Alert with an `action` element carries both a status bit and
  // WSQL_M_ACTION, so the order of the branches in the readers decides which meaning applies.
  bool isStatus() const { return (rec_->methods & WSQL_M_STATUS_MASK) != 0; }
  bool isActivation() const { return (rec_->methods & WSQL_M_ACTIVATION_MASK) != 0; }
  bool isMethod(uint32_t bit) const { return (rec_->methods & bit) != 0; }
  const char* path() { return server_->getPathInfo(); }
  // An element error: the request is not started. Its message becomes the client fault
  // (the first recorded error wins), so that a refused request is never answered as a
  // success.
  void fail(const char* message, const char* detail = nullptr, int status = 1) {
    server_->setRequestError(true, message, detail, 0);
    // Only the first failure sets the result, but parsing goes on unless the caller returns, so
    // later elements are still read into a record that will be refused.
    if (result_ == 0) result_ = status;
  }
  // The first element of that name inside the method element, or null.
  WGX_DOMNode* element(WSQL_SoapElementId id) { return index_->first(elementName(id)); }
  // The text of the first element of that name, or null when absent or empty. The text
  // belongs to the document; it may be split in place. `tag` gets the element's local
  // name whenever the element is there.
  char* value(WSQL_SoapElementId id, const char** tag = nullptr) {
    // A null result does not tell a missing element from an empty one. Callers that need the
    // difference ask element() first, as the paging elements do.
    WGX_DOMNode* node = element(id);
    if (node == nullptr) return nullptr;
    if (tag != nullptr) *tag = WSQL_LocalName(node->getName());
    const char* text = nullptr;
    if (doc_->getNodeValue(node, &text, nullptr) != WGX_XML_OK) return nullptr;
    return const_cast<char*>(text);
  }
  // The text of an element that is present: its value, or the empty text.
  const char* presentValue(WSQL_SoapElementId id) {
    const char* text = value(id);
    return text != nullptr ? text : "";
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
  WGX_DOMNode* method_ = nullptr;               // the method element found
  // Built at the start of readElements. element() dereferences it unchecked, so no reader may run
  // before that.
  std::unique_ptr<WSQL_LocalNameIndex> index_;  // the elements inside it
  int result_ = 0;
};

// Settles which part of the document to search, then takes the first node there whose local name
// is in QWMethods and records its bits, its default action and its `persist` and `handle`
// attributes.
int SoapParser::findMethod() {
  WGX_TRACE_ENTRY;
  // The envelope is the document element; its Body must be an immediate child of it.
  // Whatever else it holds (a Header) is not read.
  WGX_DOMNode* root = doc_->getRoot();
  doc_->resetCurrentNode();
  // A root named Envelope has three outcomes: a SOAP 1.1 envelope must have a Body, one in any
  // other namespace is refused, and one in no namespace falls through to the method search. A root
  // of another name goes straight to that search, so a bare method element works without an
  // envelope.
  if (root != nullptr && std::strcmp(WSQL_LocalName(root->getName()), "Envelope") == 0) {
    if (isSoapElement(root, "SOAP-ENV:Envelope", "Envelope")) {
      server_->markEnvelope();  // its sender reads a fault by its HTTP status too
      WGX_DOMNode* body = nullptr;
      for (WGX_DOMNode* child = root->firstChildNode(); child != nullptr; child = child->nextSibling()) {
        if (isSoapElement(child, "SOAP-ENV:Body", "Body")) {
          body = child;
          break;
        }
      }
      if (body == nullptr) {
        server_->setRequestError(true, "Invalid SOAP message", nullptr, 0);
        return 1;
      }
      // Limits the search below to the Body, so that a name in the Header cannot be taken for the
      // method.
      doc_->setSelected(body);
    } else if (WSQL_NamespaceOf(root) != nullptr) {
      // An envelope of another SOAP version: its answer could not be read by its sender.
      WGX_TRACE(TRC_ERROR, "Envelope in namespace %s refused", WSQL_NamespaceOf(root));
      server_->setRequestError(true, "Invalid SOAP message", "The envelope must be a SOAP 1.1 envelope.", 0);
      return 1;
    }
  }
  for (WGX_DOMNode* node = doc_->getFirstChild(); node != nullptr; node = doc_->getFirstChild()) {
    const char* local = WSQL_LocalName(node->getName());
    for (const WSQL_QWMethod_t* m = QWMethods; m->name != nullptr; ++m) {
      if (std::strcmp(local, m->name) != 0) continue;
      *action_ = m->action;
      // The bits are added to what the record holds, which relies on the caller having cleared it;
      // a leftover bit would make the readers treat the request as two methods at once.
      rec_->methods |= m->type;
      rec_->flags |= WSQL_F_SOAP;
      // A meta method's answer is XML of its own around its sub-requests' answers.
      if (m->type & WSQL_M_META_MASK) server_->keepXmlAnswer();
      const char* attr = nullptr;
      if (node->getAttribute("persist", &attr) == 0 && WSQL_CaseCompare(attr, "yes") == 0) {
        rec_->presence |= WSQL_P_PERSIST;
      }
      // A `handle` element inside the method replaces this value later, in readElements.
      if (node->getAttribute("handle", &attr) == 0) rec_->handle = attr;
      method_ = node;
      WGX_TRACE(TRC_STATE, "SOAP method %s", m->name);
      return 0;
    }
  }
  // No known method is not an error here: `methods` stays zero, and WSQL_ParseSoapRequest returns
  // before any element is read.
  return 0;
}

// Adds one column and its value at the same position, the form in which status and activation
// methods pass their fields on. When the pair cannot be stored the request is refused instead of
// running with a field missing.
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
  char* target = value(WSQL_E_TARGETS);
  // `target` counts only when `targets` is absent or empty; the two are not merged.
  if (target == nullptr) target = value(WSQL_E_TARGET);
  if (target == nullptr) return;
  rec_->presence |= WSQL_P_TARGET;
  rec_->target = target;
  // Only QW_Get gives "*ALL" this extra flag. The text is still passed on as the NODELIST
  // parameter, as for any other target.
  if (isMethod(WSQL_M_GET) && std::strcmp(target, "*ALL") == 0) rec_->flags |= WSQL_F_GET_ALL;
  addParma("NODELIST", target);
}

void SoapParser::readParma() {
  // The list is the first `parma` and its later siblings, so a `parma` under a different parent is
  // not read.
  WSQL_NamedList list(*index_, elementName(WSQL_E_PARMA));
  while (WGX_DOMNode* node = list.next()) {
    const char* text = nullptr;
    if (doc_->getNodeValue(node, &text, nullptr) != WGX_XML_OK) text = "";
    char* parts[2] = {};
    // Each text has the form NAME;VALUE and is cut in the document's own storage, so the record
    // can point at both parts without a copy.
    if (WSQL_SplitInPlace(const_cast<char*>(text), ';', 1, parts) != 0) {
      WGX_TRACE_ERROR("Request %s has incorrectly formatted parma.", path());
      fail("Request has incorrectly formatted parma.", text);
      // A badly formed entry refuses the request but the rest of the list is still checked, unlike
      // readFilters, which stops at its first bad entry.
      continue;
    }
    addParma(parts[0], parts[1]);
  }
}

void SoapParser::readFilters() {
  bool attribute = false;
  WSQL_SoapElementId id = WSQL_E_FILTER;
  // `filter` wins over `afilter`: when both are present, the `afilter` elements are ignored. The
  // choice holds for the whole list, so attribute names and column names never mix in one pass.
  if (element(WSQL_E_FILTER) == nullptr) {
    if (element(WSQL_E_AFILTER) == nullptr) return;
    id = WSQL_E_AFILTER;
    attribute = true;
  }
  WSQL_NamedList list(*index_, elementName(id));
  while (WGX_DOMNode* node = list.next()) {
    const char* text = nullptr;
    if (doc_->getNodeValue(node, &text, nullptr) != WGX_XML_OK) text = "";
    int status = 0;
    char* parts[3] = {};
    // The room check comes first, so with 20 filters stored the next text is left uncut. Otherwise
    // COLUMN;OPERATOR;VALUE is split at two semicolons into three parts.
    if (rec_->numFilters >= WSQL_MAX_FILTERS ||
        WSQL_SplitInPlace(const_cast<char*>(text), ';', 2, parts) != 0) {
      status = 1;
    } else {
      dateTimeVariableParms parms{};
      int dt = parseDateTimeVariable(parts[2], &parms);
      // Results 0 and 5 let the filter through; any other one refuses it and becomes the status of
      // the parse if nothing failed before.
      if (dt != 0 && dt != 5) {
        // Recorded before the general "Malformed filter." below, so this more exact message is the
        // one the client gets.
        server_->setRequestError(true, "Invalid afilter date/time stamp variable.", parts[2], 0);
        status = dt;
      } else {
        (void)WSQL_AddFilter(rec_, parts[0], parts[1], parts[2], attribute);  // room checked above
      }
    }
    if (status != 0) {
      // If the list was full the text was never split and parts[0] is still null, so the whole
      // text is shown; after a bad date variable only the value part is.
      const char* shown = parts[0] != nullptr ? parts[2] : text;
      WGX_TRACE_ERROR("Malformed filter: %s", shown);
      fail("Malformed filter.", shown, status);
      return;  // the rest of the list is skipped
    }
  }
}

void SoapParser::readName() {
  const char* tag = nullptr;
  char* name = value(WSQL_E_NAME, &tag);
  if (name == nullptr) return;
  rec_->presence |= WSQL_P_NAME;
  // Tested before the status methods because an `action` element changes what `name` means.
  // QW_Alert with an action stores it as the SITNAME parameter; without one it becomes sitName and
  // a SITNAME column.
  if (isMethod(WSQL_M_ACTION)) {
    if (WSQL_AddParma(rec_, "SITNAME", name) != 0) fail("Request has too many parma settings.");
  } else if (isStatus()) {
    rec_->sitName = name;
    columnPair("SITNAME", name);
  } else if (isActivation()) {
    columnPair("OBJNAME", name);
  } else if (isMethod(WSQL_M_THRESHOLDS)) {
    WGX_TRACE_AT(TRC_DETAIL, "QW_Thresh %d %s Value %s", rec_->numFilters, tag, name);
    // The element's own local name serves as the filter's column, so the method parameter reaches
    // the record as a pair of tag and value.
    if (WSQL_AddFilter(rec_, tag, nullptr, name, false) != 0) {
      WGX_TRACE_ERROR("Request %s QW_Threhold has too many tag values.", path());
      fail("QW_Thresholds request has too many tag values.");
    }
  }
}

void SoapParser::readSource() {
  char* source = value(WSQL_E_SOURCE);
  if (source == nullptr) return;
  rec_->presence |= WSQL_P_SOURCE;
  // With an action only the presence bit is kept; the source itself goes nowhere in the record.
  if (isMethod(WSQL_M_ACTION)) return;
  if (isStatus()) {
    columnPair("ORIGINNODE", source);
  } else if (isActivation()) {
    columnPair("NODEL", source);
  }
}

void SoapParser::readAction() {
  char* action = value(WSQL_E_ACTION);
  if (action == nullptr) {
    // Only QW_Get gets a default action: its bits become 0x08000008. QW_Action without an `action`
    // element keeps the empty action from the method table and gets no START bit.
    if (isMethod(WSQL_M_GET) && !isMethod(WSQL_M_ACTION)) {
      *action_ = "start";
      rec_->methods |= WSQL_M_START;
    }
    return;
  }
  *action_ = action;
  // Set for any action text, known or not. QW_Get with "insert" ends as 0x09000004, while an
  // unlisted text such as "Start" adds no low bit because the comparison below is exact.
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
  // The START bit comes from readAction alone, not from the "start" in the method table. This
  // therefore has to run after readAction, and a method such as QW_WTO without an `action` element
  // has its columns ignored.
  if (!isMethod(WSQL_M_START)) return;
  WSQL_SoapElementId id = WSQL_E_COLUMN;
  bool attributes = false;
  if (element(WSQL_E_COLUMN) == nullptr) {
    if (element(WSQL_E_ATTRIBUTE) == nullptr) return;
    id = WSQL_E_ATTRIBUTE;
    attributes = true;
    rec_->attrColumns = 1;
  }
  WSQL_NamedList list(*index_, elementName(id));
  while (WGX_DOMNode* node = list.next()) {
    const char* text = nullptr;
    if (doc_->getNodeValue(node, &text, nullptr) != WGX_XML_OK) continue;
    char* name = const_cast<char*>(text);
    if (attributes) {
      char* dot = std::strchr(name, '.');
      if (dot != nullptr) {
        *dot = '\0';
        // The object part is used only while no table is known, so `table` and `object` must be
        // read earlier. For "A.x" and "B.y" without either, the table becomes A and the columns x
        // and y; the B is dropped.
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
  }
}

// The meaning depends on the method: for QW_WTO the text becomes a filter, for a status method it
// becomes the RESULTS column, or its children become data items when it has some.
void SoapParser::readData() {
  WGX_DOMNode* node = element(WSQL_E_DATA);
  if (node == nullptr) return;
  const char* tag = WSQL_LocalName(node->getName());
  const char* text = nullptr;
  bool hasText = doc_->getNodeValue(node, &text, nullptr) == WGX_XML_OK;
  if (isMethod(WSQL_M_WTO)) {
    if (!hasText) return;
    rec_->presence |= WSQL_P_DATA;
    // A full filter list is only traced here, so the request still runs without this value.
    if (WSQL_AddFilter(rec_, tag, nullptr, text, false) != 0) {
      WGX_TRACE_ERROR("Element %s left out: the record holds %d values", tag, static_cast<int>(WSQL_MAX_FILTERS));
    }
  } else if (isStatus()) {
    if (node->getChildCount() == 0) {
      if (!hasText) return;
      rec_->presence |= WSQL_P_DATA;
      columnPair("RESULTS", text);
      return;
    }
    rec_->presence |= WSQL_P_DATA;
    for (WGX_DOMNode* child = node->firstChildNode(); child != nullptr; child = child->nextSibling()) {
      // Keeps the index inside the fixed array: ten children are stored and later ones are left
      // out without an error.
      if (rec_->numDataItems >= WSQL_MAX_DATA_ITEMS) break;
      WSQL_Filter_t& item = rec_->dataItems[rec_->numDataItems++];
      item.column = WSQL_LocalName(child->getName());
      item.oper = "=";
      // An empty child is kept with the empty text, so it still takes an entry and `value` is not
      // null.
      item.value = child->getValue() != nullptr ? child->getValue() : "";
      item.attribute = 0;
    }
  }
}

// Reads the first `row` only, so numRows is 1 at most. Children that are not `column`, or that
// lack the name attribute, are skipped.
void SoapParser::readRow() {
  WGX_DOMNode* row = element(WSQL_E_ROW);
  if (row == nullptr) return;
  rec_->presence |= WSQL_P_ROW;
  rec_->numRows = 1;
  for (WGX_DOMNode* child = row->firstChildNode(); child != nullptr; child = child->nextSibling()) {
    if (std::strcmp(WSQL_LocalName(child->getName()), elementName(WSQL_E_COLUMN)) != 0) continue;
    const char* name = nullptr;
    if (child->getAttribute(WSQL_ROW_COLUMN_NAME, &name) != 0) continue;
    const char* text = child->getValue() != nullptr ? child->getValue() : "";
    // Calls WSQL_AddColumnPair directly instead of columnPair so that it can stop at the first
    // pair that does not fit.
    if (WSQL_AddColumnPair(rec_, name, text) != 0) {
      WGX_TRACE_ERROR("Request %s has too many column values.", path());
      fail("Request has too many column values.");
      return;
    }
  }
}

void SoapParser::readType() {
  char* type = value(WSQL_E_TYPE);
  if (type == nullptr) return;
  rec_->presence |= WSQL_P_TYPE;
  if (isActivation()) {
    // Anything other than "policy" gets the second code, so an unknown type is not refused.
    columnPair("OBJCLASS", WSQL_CaseCompare(type, "policy") == 0 ? "5130" : "5140");
  } else if (isMethod(WSQL_M_ALERT)) {
    // Any type other than the two recognised ones, by word or by digit, stays "0". This branch
    // must come before isStatus(), because QW_Alert is itself a status method and its type would
    // otherwise be ignored.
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

// A text of exactly 16 characters is accepted and fills its area without a terminator; one of 17
// is refused and leaves the area empty. The presence bit is set either way, and the password is
// checked even when the user id has failed.
void SoapParser::readLogin() {
  char* userid = value(WSQL_E_USERID);
  if (userid != nullptr) {
    rec_->presence |= WSQL_P_USERID;
    if (WSQL_SetFixedText(rec_->userid, userid) != 0) {
      WGX_TRACE_ERROR("Request %s Userid '%.64s' Length exceeds %d.", path(), userid, WSQL_FIXED_TEXT);
      fail("Userid length exceeds 16 characters.");
    }
  }
  char* password = value(WSQL_E_PASSWORD);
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
  // An `overrides` document excludes the single threshold elements: once it is found they are not
  // read, even if it yields no text.
  if (WGX_DOMNode* node = element(WSQL_E_OVERRIDES)) {
    tag = WSQL_LocalName(node->getName());
    rec_->presence |= WSQL_P_OVERRIDES;
    rec_->flags |= WSQL_F_OVERRIDES;
    // The XML of every child of the element: the element's own text without its tags.
    const char* text = nullptr;
    uint32_t length = 0;
    if (doc_->extractMessage(node, &text, &length) == WGX_XML_OK) {
      // The extracted text includes the element's own tags. In `<overrides><a/></overrides>` the
      // first '>' is at index 10 and the last '<' at 15, so cutting there leaves `<a/>`.
      char* inner = const_cast<char*>(std::strchr(text, '>'));
      char* close = const_cast<char*>(std::strrchr(text, '<'));
      // For `<overrides/>` the last '<' lies before the first '>', so there is no content between
      // tags and the empty text is stored.
      if (inner != nullptr && close != nullptr && inner < close && inner[-1] != '/') {
        *close = '\0';
        ++inner;
      } else {
        inner = const_cast<char*>("");
      }
      if (rec_->numFilters < WSQL_MAX_FILTERS) (void)WSQL_AddFilter(rec_, tag, nullptr, inner, false);
    }
    return;
  }
  for (const ThresholdElement& threshold : kThresholdElements) {
    if (rec_->numFilters >= WSQL_MAX_FILTERS) break;
    char* text = value(threshold.element, &tag);
    if (text == nullptr) continue;
    rec_->presence |= threshold.presence;
    if (threshold.split) {
      char* dot = std::strchr(text, '.');
      if (dot != nullptr) {
        *dot = '\0';
        // As in readColumns, the object part counts only if no table was given; otherwise it is
        // cut off and dropped.
        if (rec_->table == nullptr || rec_->table[0] == '\0') rec_->table = text;
        text = dot + 1;
      }
    }
    if (WSQL_AddFilter(rec_, tag, nullptr, text, false) != 0) {
      WGX_TRACE_ERROR("Element %s left out: the record holds %d values", tag, static_cast<int>(WSQL_MAX_FILTERS));
    }
  }
}

// Fills the record in an order that matters: table and object first, because later readers take an
// object name only when none is set, and the action before everything that tests its bits. Lookups
// cover descendants at any depth, so a `name` nested inside `data` is found too if it comes first
// in the document.
void SoapParser::readElements() {
  WGX_TRACE_ENTRY;
  index_ = std::make_unique<WSQL_LocalNameIndex>(method_);
  if (!index_->ok()) {
    server_->setRequestMemoryError();
    // Set directly rather than through fail(), since the error was already recorded by its own
    // call. Nothing has been read into the record from the elements at this point.
    result_ = 7;
    return;
  }
  (void)value(WSQL_E_IMBED);
  if (char* table = value(WSQL_E_TABLE)) {
    rec_->table = table;
    rec_->presence &= ~WSQL_P_OBJECT;
  }
  // Read after `table`, so `object` wins when both are given and the presence bit then marks the
  // name as an object name.
  if (char* object = value(WSQL_E_OBJECT)) {
    rec_->table = object;
    rec_->presence |= WSQL_P_OBJECT;
  }
  // A status method stores any text as its RESULTS column; for other methods only "parse" has an
  // effect.
  if (char* results = value(WSQL_E_RESULTS)) {
    rec_->presence |= WSQL_P_RESULTS;
    if (isStatus()) {
      columnPair("RESULTS", results);
    } else if (WSQL_CaseCompare(results, "parse") == 0) {
      rec_->parseResults = 1;
    }
  }
  if (char* timestamp = value(WSQL_E_TIMESTAMP)) {
    rec_->presence |= WSQL_P_TIMESTAMP;
    if (isStatus()) columnPair("LCLTMSTMP", timestamp);
  }
  if (char* intv = value(WSQL_E_INTV)) {
    if (!WSQL_ReadInt32(intv, &rec_->intv)) fail("Request has an invalid intv value.", intv);
  }
  readTarget();
  readParma();
  readFilters();
  if (char* hub = value(WSQL_E_HUB)) rec_->hub = hub;
  // The action is read before the elements whose meaning depends on it (name, source).
  readAction();
  readName();
  readSource();
  // A style-sheet name the answer cannot carry is left out (traced there); the request runs.
  if (char* xsl = value(WSQL_E_XSL)) (void)server_->addXSLReference(xsl);
  // Only the first letter counts: "Yes" and "y" give 1, and any other text gives 0.
  if (char* history = value(WSQL_E_HISTORY)) rec_->history = (history[0] == 'Y' || history[0] == 'y') ? 1 : 0;
  readColumns();
  if (char* sql = value(WSQL_E_SQL)) rec_->sql = sql;
  if (char* thrunode = value(WSQL_E_THRUNODE)) rec_->thrunode = thrunode;
  // An empty paging element is kept as the empty text, which the statement refuses.
  if (element(WSQL_E_LIMIT) != nullptr) rec_->limit = presentValue(WSQL_E_LIMIT);
  if (element(WSQL_E_OFFSET) != nullptr) rec_->offset = presentValue(WSQL_E_OFFSET);
  readData();
  if (char* expire = value(WSQL_E_EXPIRE)) rec_->expire = expire;
  readRow();
  const char* tag = nullptr;
  // For QW_WTO the filter order is `data`, `severity`, `category`, after any `filter` entries;
  // `tag` supplies the column name. Other methods ignore both elements.
  if (char* severity = value(WSQL_E_SEVERITY, &tag)) {
    if (isMethod(WSQL_M_WTO)) {
      rec_->presence |= WSQL_P_SEVERITY;
      if (rec_->numFilters < WSQL_MAX_FILTERS) (void)WSQL_AddFilter(rec_, tag, nullptr, severity, false);
    }
  }
  if (char* category = value(WSQL_E_CATEGORY, &tag)) {
    if (isMethod(WSQL_M_WTO)) {
      rec_->presence |= WSQL_P_CATEGORY;
      if (rec_->numFilters < WSQL_MAX_FILTERS) (void)WSQL_AddFilter(rec_, tag, nullptr, category, false);
    }
  }
  if (char* item = value(WSQL_E_ITEM)) {
    rec_->presence |= WSQL_P_ITEM;
    if (isStatus()) columnPair("ATOMIZE", item);
  }
  readType();
  readLogin();
  // The element's presence is enough and its content is not looked at, unlike the `persist`
  // attribute, which must say "yes".
  if (element(WSQL_E_PERSISTREQUEST) != nullptr) rec_->presence |= WSQL_P_PERSIST;
  if (char* handle = value(WSQL_E_HANDLE)) {
    rec_->handle = handle;
    WGX_TRACE_AT(TRC_STATE, "requestHandle:  \"%.64s\"", handle);
  }
  readThresholds();
}

}  // namespace

// Parses `body` into `document`, or uses what the document already holds when `body` is null, then
// fills the record. The record's texts point into the document, some of them cut in place, so the
// document must outlive the record and no longer holds the text exactly as sent.
int WSQL_ParseSoapRequest(WSQL_HttpServer* server, WSQL_Hub* hub, const char* body, uint32_t length,
                          WSQL_Request_t* record, const char** action, WGX_XML* document) {
  WGX_TRACE_ENTRY;
  (void)hub;
  // The whole parse runs inside this frame, so a fault on the way is turned into an error reply
  // below instead of ending the request without one.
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
    // A meta method stops here with only its action, flags and attributes recorded; its elements
    // are not read as parameters of its own. The same return covers a document without any known
    // method, which the caller can tell by `methods` being zero.
    if ((record->methods & WSQL_M_META_MASK) != 0 || record->methods == 0) return 0;
    parser.readElements();
    return parser.result();
  });
  if (guard.abended()) {
    WGX_TRACE(TRC_ERROR, "Abend detected parsing Client Data");
    // Passes false where the errors in the client's document pass true, since this failure arose
    // while processing it.
    server->setRequestError(false, "Internal error parsing client XML request.", nullptr, 0);
  }
  return status;
}

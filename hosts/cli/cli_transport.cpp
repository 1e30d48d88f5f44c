// websql-cli's transport to the hub (see cli_transport.h).
#include "hosts/cli/cli_transport.h"

#include <cctype>
#include <cstring>

#include "foundation/xmlxp.h"
#include "platform/text.h"
#include "platform/trace.h"

// Turns SQL texts and prepared request elements into SOAP calls and sorts each outcome into a
// result code. CliSendSql builds one body, CliSendRequests rebuilds one for each prepared QW_Get,
// and both go through CliSoapCall, which posts, parses and looks for a fault. CliParseRows works
// apart from them and parses the answer text afresh. No state is kept here between calls; the
// caller supplies the SoapClient.
WGX_TRACE_UNIT("clitransport");

namespace {

// Compares only the part after the last colon, so "soap:Fault" and "Fault" both match "Fault"
// whatever prefix the hub uses. A null name matches nothing.
bool endsWithName(const char* name, const char* local) {
  if (name == nullptr) return false;
  const char* colon = std::strrchr(name, ':');
  return std::strcmp(colon != nullptr ? colon + 1 : name, local) == 0;
}

// Every element of the document in document order (no recursion: answers come from the net).
std::vector<WGX_DOMNode*> elementsInOrder(WGX_DOMNode* root) {
  std::vector<WGX_DOMNode*> out;
  std::vector<WGX_DOMNode*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    WGX_DOMNode* node = stack.back();
    stack.pop_back();
    out.push_back(node);
    std::vector<WGX_DOMNode*> children;
    for (WGX_DOMNode* c = node->getFirstChild(); c != nullptr; c = node->getNextChild()) {
      children.push_back(c);
    }
    // The stack gives back the last node pushed, so children go on in reverse: for children a and
    // b, b is pushed first and a is popped first, with all of a's descendants before b.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// The walk's position is held by the parent (getNextChild is called on it), so callers take this
// copy of the list and can work on the children without depending on that position.
std::vector<WGX_DOMNode*> childrenOf(WGX_DOMNode* node) {
  std::vector<WGX_DOMNode*> out;
  for (WGX_DOMNode* c = node->getFirstChild(); c != nullptr; c = node->getNextChild()) {
    out.push_back(c);
  }
  return out;
}

void appendElement(std::string* out, const char* name, const char* value) {
  *out += '<';
  *out += name;
  *out += '>';
  *out += XmlText(value);
  *out += "</";
  *out += name;
  *out += '>';
}

}  // namespace

std::string CliHubUrl(const HubConnection* hub) {
  std::string url = hub->scheme != nullptr ? hub->scheme : "http://";
  url += hub->host != nullptr ? hub->host : "";
  if (hub->port != nullptr && hub->port[0] != '\0') {
    url += ':';
    url += hub->port;
  }
  url += hub->path != nullptr && hub->path[0] != '\0' ? hub->path : "/soap";
  return url;
}

// Null and empty differ here: null leaves the element out, while an empty text still gives an
// element with no content.
std::string CliQwGet(const char* user, const char* password, const char* table, const char* sql) {
  std::string body = "<QW_Get>";
  if (user != nullptr) appendElement(&body, "userid", user);
  if (password != nullptr) appendElement(&body, "password", password);
  if (table != nullptr) appendElement(&body, "table", table);
  if (sql != nullptr) appendElement(&body, "sql", sql);
  body += "</QW_Get>";
  return body;
}

// The search runs on an upper-case copy of the same length, so its offsets also fit the original,
// from which the name is cut with its case kept. In "INSERT INTO A.B (C)" the keyword is found at
// 6, the name starts at 12 and ends before 15, giving "A.B". FROM is tried before INTO, wherever
// each stands.
std::string CliTableOfSql(const char* sql) {
  std::string text = sql != nullptr ? sql : "";
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* keyword : {" FROM ", " INTO "}) {
    size_t at = upper.find(keyword);
    if (at == std::string::npos) continue;
    at += std::strlen(keyword);
    while (at < text.size() && text[at] == ' ') ++at;
    size_t end = at;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' ||
            text[end] == '.')) {
      ++end;
    }
    // When no name character follows the keyword, as with an opening parenthesis, the next keyword
    // is tried and then the default.
    if (end > at) return text.substr(at, end - at);
  }
  return "Q7SRV.UTCTIME";
}

int CliSoapCall(SoapClient* client, const std::string& url, const std::string& body,
                std::string* answer, std::string* error) {
  WGX_TRACE_ENTRY;
  long status = 0;
  int rc = client->post(url, SoapEnvelope(body), answer, &status);
  if (rc != SOAP_OK) {
    *error = client->error();
    return rc;
  }
  // Tested before parsing, because a 404 page is often not XML and would otherwise be reported as
  // a bad answer instead of a wrong path.
  if (status == 404) {
    *error = "no web service at " + url + " (HTTP status 404): check the path of the hub address";
    return CLI_NO_SERVICE;
  }
  WGX_XML document;
  if (document.parseMessage(answer->data(), static_cast<uint32_t>(answer->size())) != 0) {
    *error = "the hub's answer is not XML (HTTP status " + std::to_string(status) + ")";
    return CLI_BAD_ANSWER;
  }
  // Faults are sought before the status is judged: SOAP 1.1 sends them with HTTP status 500, and
  // the status test below would hide the hub's own text behind a bare number.
  for (WGX_DOMNode* node : elementsInOrder(document.getRoot())) {
    // A fault stands right in the envelope's body (a result column may be named Fault).
    if (!endsWithName(node->getName(), "Fault") || node->getParent() == nullptr ||
        !endsWithName(node->getParent()->getName(), "Body")) {
      continue;
    }
    *error = "the hub refused the request";
    for (WGX_DOMNode* child : childrenOf(node)) {
      if (endsWithName(child->getName(), "faultstring") && child->getValue() != nullptr) {
        *error += ": ";
        *error += child->getValue();
      }
    }
    return CLI_SOAP_FAULT;
  }
  if (status != 200) {
    *error = "the hub answered with HTTP status " + std::to_string(status);
    return CLI_BAD_ANSWER;
  }
  return 0;
}

int CliSendSql(SoapClient* client, const HubConnection* hub, const char* sql, std::string* answer,
               std::string* error) {
  // A missing user or password is sent as an empty element, not left out; a null sql gives no sql
  // element and the default table.
  std::string body = CliQwGet(hub->userId != nullptr ? hub->userId : "",
                              hub->password != nullptr ? hub->password : "",
                              CliTableOfSql(sql).c_str(), sql);
  return CliSoapCall(client, CliHubUrl(hub), body, answer, error);
}

// Written as a list of exceptions, so a new result code counts as unreachable unless it is added
// here. CLI_BAD_ANSWER gives true, CLI_SOAP_FAULT false.
bool CliUnreachable(int rc) { return rc != 0 && rc != CLI_SOAP_FAULT && rc != CLI_BAD_REQUEST && rc != CLI_INTERRUPTED; }

int CliSendRequests(SoapClient* client, const HubConnection* hub, const char* requests,
                    std::string* answer, std::string* error, CliCallCounts* counts) {
  WGX_TRACE_ENTRY;
  answer->clear();
  // The text may hold several request elements side by side, and an XML document needs a single
  // root.
  std::string wrapped = "<requests>";
  wrapped += requests != nullptr ? requests : "";
  wrapped += "</requests>";
  WGX_XML document;
  if (document.parseMessage(wrapped.data(), static_cast<uint32_t>(wrapped.size())) != 0) {
    *error = "the prepared requests are not well-formed";
    return CLI_BAD_REQUEST;
  }
  // All calls are gathered before the first is sent, so unreadable text or a batch without QW_Get
  // fails with nothing sent.
  std::vector<WGX_DOMNode*> calls;
  for (WGX_DOMNode* request : childrenOf(document.getRoot())) {
    for (WGX_DOMNode* method : childrenOf(request)) {
      if (std::strcmp(method->getName(), "QW_Get") == 0) calls.push_back(method);
    }
  }
  if (calls.empty()) {
    *error = "the prepared requests hold no QW_Get";
    return CLI_BAD_REQUEST;
  }
  std::string url = CliHubUrl(hub);
  for (WGX_DOMNode* method : calls) {
    std::string body = "<QW_Get>";
    std::string verb;
    // Only the name and text of each direct child are carried over; appendElement escapes the text
    // again, since the parser has already resolved it.
    for (WGX_DOMNode* child : childrenOf(method)) {
      appendElement(&body, child->getName(), child->getValue());
      if (std::strcmp(child->getName(), "sql") == 0 && child->getValue() != nullptr) {
        const char* sql = child->getValue();
        while (*sql == ' ') ++sql;
        // Takes the leading letters as the verb: "  insert into X" gives "INSERT".
        for (; std::isalpha(static_cast<unsigned char>(*sql)); ++sql) {
          verb += static_cast<char>(std::toupper(static_cast<unsigned char>(*sql)));
        }
      }
    }
    body += "</QW_Get>";
    std::string one;
    int rc = CliSoapCall(client, url, body, &one, error);
    // Calls already answered are not undone: their answers and counts stay with the caller when a
    // later one fails.
    if (rc != 0) return rc;
    *answer += one;
    // The counts are added to, never reset here, so one CliCallCounts can total several batches. A
    // call counts once, however many rows it touched.
    if (counts != nullptr && verb == "INSERT") ++counts->inserts;
    if (counts != nullptr && verb == "DELETE") ++counts->deletes;
  }
  return 0;
}

// The cells form one flat list, row after row: with 2 columns, row 1, column 1 (from 0) is at 1 *
// 2 + 1 = 3. Both outputs are emptied first, so a failure leaves no old rows behind.
int CliParseRows(const char* answer, int columns, std::vector<std::string>* cells, int* rows) {
  WGX_TRACE_ENTRY;
  cells->clear();
  *rows = 0;
  if (answer == nullptr || columns <= 0) return CLI_BAD_ANSWER;
  WGX_XML document;
  if (document.parseMessage(answer, static_cast<uint32_t>(std::strlen(answer))) != 0) {
    return CLI_BAD_ANSWER;
  }
  for (WGX_DOMNode* node : elementsInOrder(document.getRoot())) {
    if (std::strcmp(node->getName(), "ROW") != 0) continue;
    std::vector<WGX_DOMNode*> children = childrenOf(node);
    // Each row adds exactly `columns` cells, which keeps that index valid; children beyond that
    // number are dropped.
    for (int c = 0; c < columns; ++c) {
      const char* value = static_cast<size_t>(c) < children.size() ? children[c]->getValue() : nullptr;
      cells->emplace_back(value != nullptr ? value : "");
    }
    ++*rows;
  }
  return 0;
}

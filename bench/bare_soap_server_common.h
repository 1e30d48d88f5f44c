// What the bare comparison programs (bare_soap_server over SQLite, bare_soap_server_pg over
// PostgreSQL) share: the envelope they read (a QW_Get naming a table, its columns and one
// EQ filter), the SELECT they make of it, the gateway's success envelope they write byte
// for byte, and the libmicrohttpd server around it. Each program supplies only how it runs
// the SELECT and reads the values of its rows.
//
//   PROGRAM PORT DATABASE OBJECT COLUMN=ATTRIBUTE[:n] ...
// Each COLUMN=ATTRIBUTE maps a column of the request to the element name the answer uses;
// ":n" marks a number (written with dt="number"). Answers keep the connection open.
#ifndef WEBSQL_BENCH_BARE_SOAP_SERVER_COMMON_H
#define WEBSQL_BENCH_BARE_SOAP_SERVER_COMMON_H

#include <expat.h>
#include <microhttpd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace bare {

struct Mapping {
  std::string attribute;
  bool number = false;
};
// Set once by serve() before the server starts, read only afterwards.
inline std::map<std::string, Mapping> gColumns;
inline std::string gObject;
inline std::string gDatabase;  // the program's second argument (a file, or a connection URI)

inline const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
    "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"> <SOAP-ENV:Body><SOAP-CHK:Success "
    "xmlns:SOAP-CHK = \"urn:websql:soap-check\" xmlns=\"urn:vellum-soap:attributes\">";
inline const char kTail[] = "</SOAP-CHK:Success></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// What the envelope asks for.
struct Query {
  std::string table;
  std::vector<std::string> columns;
  std::string filter;  // COLUMN;EQ;VALUE
  std::string* text = nullptr;
};

inline void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* q = static_cast<Query*>(data);
  q->text = nullptr;
  if (std::strcmp(name, "table") == 0) q->text = &q->table;
  if (std::strcmp(name, "column") == 0) {
    q->columns.emplace_back();
    q->text = &q->columns.back();
  }
  if (std::strcmp(name, "filter") == 0) q->text = &q->filter;
}
inline void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<Query*>(data)->text = nullptr; }
inline void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto* q = static_cast<Query*>(data);
  if (q->text != nullptr) q->text->append(s, static_cast<size_t>(len));
}

inline void appendEscaped(std::string* out, const char* text) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      default: *out += *p;
    }
  }
}

inline bool identifier(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
  }
  return true;
}

// Reads the envelope and makes its SELECT: the table written by `from` (as the back end
// names it), the filter's value as the one parameter `placeholder`. False for an envelope
// that does not parse or names anything but identifiers and mapped columns.
inline bool parseQuery(const std::string& body, std::string (*from)(const std::string& table),
                       const char* placeholder, Query* q, std::string* sql, std::string* value) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, q);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  bool ok = XML_Parse(parser, body.data(), static_cast<int>(body.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!ok || !identifier(q->table) || q->columns.empty()) return false;
  *sql = "SELECT ";
  for (size_t i = 0; i < q->columns.size(); ++i) {
    if (!identifier(q->columns[i]) || gColumns.count(q->columns[i]) == 0) return false;
    *sql += (i ? "," : "") + q->columns[i];
  }
  *sql += " FROM " + from(q->table);
  value->clear();
  if (!q->filter.empty()) {
    size_t a = q->filter.find(';');
    size_t b = a == std::string::npos ? a : q->filter.find(';', a + 1);
    if (b == std::string::npos || !identifier(q->filter.substr(0, a))) return false;
    *sql += " WHERE " + q->filter.substr(0, a) + " = " + placeholder;
    *value = q->filter.substr(b + 1);
  }
  return true;
}

// The answer: appendHead, appendRow for each row (`cell(i)` gives the text of column i,
// never null), appendTail with the number of rows.
inline void appendHead(std::string* out, const Query& q) {
  *out = kHead;
  *out += "<TABLE name=\"" + q.table + "\">\n<OBJECT>" + gObject + "</OBJECT>\n";
}
template <class Cell>
void appendRow(std::string* out, const Query& q, bool first, Cell cell) {
  if (first) *out += "<DATA>\n";
  *out += "<ROW>\n";
  for (size_t i = 0; i < q.columns.size(); ++i) {
    const Mapping& m = gColumns[q.columns[i]];
    *out += "<" + m.attribute + (m.number ? " dt=\"number\">" : ">");
    appendEscaped(out, cell(static_cast<int>(i)));
    *out += "</" + m.attribute + ">\n";
  }
  *out += "</ROW>\n";
}
inline void appendTail(std::string* out, int rows) {
  if (rows > 0) *out += "</DATA>";
  *out += "\n</TABLE>\n";
  *out += kTail;
}

// The program's answer to a posted body: true with the envelope in `out`.
using Answer = bool (*)(const std::string& body, std::string* out);
inline Answer gAnswer = nullptr;  // set by serve()

struct Upload {
  std::string body;
};

inline MHD_Result onRequest(void*, MHD_Connection* connection, const char*, const char* method, const char*,
                            const char* data, size_t* size, void** state) {
  if (*state == nullptr) {
    *state = new Upload;
    return MHD_YES;
  }
  auto* upload = static_cast<Upload*>(*state);
  if (*size != 0) {
    upload->body.append(data, *size);
    *size = 0;
    return MHD_YES;
  }
  std::string text;
  unsigned status = MHD_HTTP_OK;
  if (std::strcmp(method, "POST") != 0 || !gAnswer(upload->body, &text)) {
    status = MHD_HTTP_BAD_REQUEST;
    text = "bad request";
  }
  MHD_Response* response = MHD_create_response_from_buffer(text.size(), text.data(), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", "text/xml");
  MHD_Result r = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return r;
}

inline void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<Upload*>(*state);
  *state = nullptr;
}

// Reads the arguments (see the top of this file), serves `answer` until SIGINT or SIGTERM:
// 0, 1 when the port cannot be had, 2 for wrong arguments (`usage` is printed).
inline int serve(int argc, char** argv, const char* program, const char* usage, Answer answer) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s %s\n", program, usage);
    return 2;
  }
  gAnswer = answer;
  gDatabase = argv[2];
  gObject = argv[3];
  for (int i = 4; i < argc; ++i) {
    std::string spec = argv[i];
    size_t eq = spec.find('=');
    if (eq == std::string::npos) return 2;
    Mapping m;
    m.attribute = spec.substr(eq + 1);
    if (m.attribute.size() > 2 && m.attribute.compare(m.attribute.size() - 2, 2, ":n") == 0) {
      m.number = true;
      m.attribute.resize(m.attribute.size() - 2);
    }
    gColumns[spec.substr(0, eq)] = m;
  }
  char* end = nullptr;
  const long port = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || port < 1 || port > 65535) {
    std::fprintf(stderr, "%s: %s is no port number\n", program, argv[1]);
    return 2;
  }
  // The stop signals are blocked before the daemon's threads start, so that they inherit
  // the mask and the signal reaches sigwait below instead of ending the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  unsigned threads = std::thread::hardware_concurrency();
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL_LINUX_ONLY, static_cast<uint16_t>(port), nullptr, nullptr,
      &onRequest, nullptr, MHD_OPTION_THREAD_POOL_SIZE, threads == 0 ? 4u : threads, MHD_OPTION_CONNECTION_LIMIT, 1024u,
      MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_END);
  if (daemon == nullptr) {
    std::fprintf(stderr, "%s: cannot listen on port %s\n", program, argv[1]);
    return 1;
  }
  int sig = 0;
  sigwait(&set, &sig);
  MHD_stop_daemon(daemon);
  return 0;
}

}  // namespace bare

#endif

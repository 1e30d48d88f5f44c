// The bare comparison program of bench/soap_get_pg.sh: a libmicrohttpd server that answers
// a posted QW_Get envelope naming a table, its columns and one EQ filter with the rows of a
// PostgreSQL database (libpq, one connection per serving thread; each query sent with its
// parameter in one round trip, as bare_soap_server prepares each SQLite query anew),
// written in the gateway's success envelope byte for byte. No catalog, no request
// objects, no routing: what a request costs at least with the same libraries.
//
//   bare_soap_server_pg PORT URI OBJECT COLUMN=ATTRIBUTE[:n] ...
// Each COLUMN=ATTRIBUTE maps a column of the request to the element name the answer uses;
// ":n" marks a number (written with dt="number"). Answers keep the connection open.
#include <expat.h>
#include <libpq-fe.h>
#include <microhttpd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Mapping {
  std::string attribute;
  bool number = false;
};
std::map<std::string, Mapping> gColumns;
std::string gObject;
std::string gDatabase;

const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
    "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"> <SOAP-ENV:Body><SOAP-CHK:Success "
    "xmlns:SOAP-CHK = \"urn:websql:soap-check\" xmlns=\"urn:vellum-soap:attributes\">";
const char kTail[] = "</SOAP-CHK:Success></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// What the envelope asks for.
struct Query {
  std::string table;
  std::vector<std::string> columns;
  std::string filter;  // COLUMN;EQ;VALUE
  std::string* text = nullptr;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* q = static_cast<Query*>(data);
  q->text = nullptr;
  if (std::strcmp(name, "table") == 0) q->text = &q->table;
  if (std::strcmp(name, "column") == 0) {
    q->columns.emplace_back();
    q->text = &q->columns.back();
  }
  if (std::strcmp(name, "filter") == 0) q->text = &q->filter;
}
void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<Query*>(data)->text = nullptr; }
void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto* q = static_cast<Query*>(data);
  if (q->text != nullptr) q->text->append(s, static_cast<size_t>(len));
}

void appendEscaped(std::string* out, const char* text) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      default: *out += *p;
    }
  }
}

bool identifier(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
  }
  return true;
}

// One connection per serving thread.
PGconn* threadConnection() {
  thread_local PGconn* c = nullptr;
  if (c == nullptr) c = PQconnectdb(gDatabase.c_str());
  return c;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool answer(const std::string& body, std::string* out) {
  Query q;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &q);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  bool ok = XML_Parse(parser, body.data(), static_cast<int>(body.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!ok || !identifier(q.table) || q.columns.empty()) return false;
  std::string sql = "SELECT ";
  for (size_t i = 0; i < q.columns.size(); ++i) {
    if (!identifier(q.columns[i]) || gColumns.count(q.columns[i]) == 0) return false;
    sql += (i ? "," : "") + q.columns[i];
  }
  sql += " FROM " + lower(q.table);
  std::string value;
  if (!q.filter.empty()) {
    size_t a = q.filter.find(';');
    size_t b = a == std::string::npos ? a : q.filter.find(';', a + 1);
    if (b == std::string::npos || !identifier(q.filter.substr(0, a))) return false;
    sql += " WHERE " + q.filter.substr(0, a) + " = $1";
    value = q.filter.substr(b + 1);
  }
  const char* values[] = {value.c_str()};
  PGresult* rows =
      PQexecParams(threadConnection(), sql.c_str(), q.filter.empty() ? 0 : 1, nullptr, values, nullptr, nullptr, 0);
  if (PQresultStatus(rows) != PGRES_TUPLES_OK) {
    PQclear(rows);
    return false;
  }
  *out = kHead;
  *out += "<TABLE name=\"" + q.table + "\">\n<OBJECT>" + gObject + "</OBJECT>\n";
  int count = PQntuples(rows);
  for (int r = 0; r < count; ++r) {
    if (r == 0) *out += "<DATA>\n";
    *out += "<ROW>\n";
    for (size_t i = 0; i < q.columns.size(); ++i) {
      const Mapping& m = gColumns[q.columns[i]];
      *out += "<" + m.attribute + (m.number ? " dt=\"number\">" : ">");
      appendEscaped(out, PQgetvalue(rows, r, static_cast<int>(i)));
      *out += "</" + m.attribute + ">\n";
    }
    *out += "</ROW>\n";
  }
  int rowCount = count;
  PQclear(rows);
  if (rowCount > 0) *out += "</DATA>";
  *out += "\n</TABLE>\n";
  *out += kTail;
  return true;
}

struct Upload {
  std::string body;
};

MHD_Result onRequest(void*, MHD_Connection* connection, const char*, const char* method, const char*, const char* data,
                     size_t* size, void** state) {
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
  if (std::strcmp(method, "POST") != 0 || !answer(upload->body, &text)) {
    status = MHD_HTTP_BAD_REQUEST;
    text = "bad request";
  }
  MHD_Response* response = MHD_create_response_from_buffer(text.size(), text.data(), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", "text/xml");
  MHD_Result r = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return r;
}

void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<Upload*>(*state);
  *state = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bare_soap_server_pg PORT URI OBJECT COLUMN=ATTRIBUTE[:n] ...\n");
    return 2;
  }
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
    std::fprintf(stderr, "%s: %s is no port number\n", argv[0], argv[1]);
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
    std::fprintf(stderr, "%s: cannot listen on port %s\n", argv[0], argv[1]);
    return 1;
  }
  int sig = 0;
  sigwait(&set, &sig);
  MHD_stop_daemon(daemon);
  return 0;
}

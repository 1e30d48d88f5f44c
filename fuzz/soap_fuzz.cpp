// libFuzzer target of SOAP parsing into the request record: any bytes as a posted body go
// through the XML model into a zero-filled record (no hub, as a parse before the request
// is started). The parse ends with one of its statuses; a record it fills stays inside its
// arrays, every text it holds is terminated, and the same body parses into the same record
// again (the parser keeps no state between requests).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/xmlxp.h"
#include "requests/prs.h"
#include "requests/prs_record.h"
#include "tests/response/support/capture_server.h"

namespace {

void Text(std::string& out, const char* text) {
  out += text != nullptr ? text : "(null)";
  out += '\n';
}

// The record as text, so that two parses can be compared.
std::string Describe(const WSQL_Request_t& r) {
  if (r.numParma < 0 || r.numParma > WSQL_MAX_PARMA || r.numFilters < 0 || r.numFilters > WSQL_MAX_FILTERS ||
      r.numColumns > WSQL_MAX_COLUMNS || r.numValues < 0 || r.numValues > WSQL_MAX_VALUES || r.numDataItems < 0 ||
      r.numDataItems > WSQL_MAX_DATA_ITEMS) {
    std::abort();
  }
  std::string out;
  out += std::to_string(r.flags) + ' ' + std::to_string(r.methods) + ' ' + std::to_string(r.presence) + '\n';
  Text(out, r.table);
  Text(out, r.target);
  Text(out, r.sql);
  Text(out, r.thrunode);
  Text(out, r.subSql);
  Text(out, r.handle);
  Text(out, r.hub);
  Text(out, r.sitName);
  Text(out, r.expire);
  for (int i = 0; i < r.numParma; ++i) {
    Text(out, r.parma[i].name);
    Text(out, r.parma[i].value);
  }
  for (int i = 0; i < r.numFilters; ++i) {
    Text(out, r.filters[i].column);
    Text(out, r.filters[i].oper);
    Text(out, r.filters[i].value);
  }
  for (int i = 0; i < r.numDataItems; ++i) {
    Text(out, r.dataItems[i].column);
    Text(out, r.dataItems[i].value);
  }
  for (uint32_t i = 0; i < r.numColumns; ++i) Text(out, r.columns[i]);
  for (int i = 0; i < r.numValues; ++i) Text(out, r.values[i]);
  out.append(r.userid, strnlen(r.userid, sizeof r.userid));
  out += '\n';
  return out;
}

struct Outcome {
  int status;
  std::string record, action, error;
};

Outcome Parse(const uint8_t* data, size_t size) {
  CaptureServer server;
  WGX_XML document;
  WSQL_Request_t record;
  WSQL_ClearRequest(&record);
  const char* action = nullptr;
  // The body as a request hands it over: its own terminated copy.
  std::string body(reinterpret_cast<const char*>(data), size);
  Outcome o;
  o.status = WSQL_ParseSoapRequest(&server, nullptr, body.data(), static_cast<uint32_t>(body.size()), &record, &action,
                                   &document);
  if (o.status != 0 && o.status != 1 && o.status != 6 && o.status != 5 && o.status != 7 && o.status != 8) std::abort();
  o.record = Describe(record);
  o.action = action != nullptr ? action : "(null)";
  o.error = server.getErrorMessage() != nullptr ? server.getErrorMessage() : "";
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The shipped attribute catalog, which the method setup reads.
  setenv("QW_ATTRLIB", WEBSQL_SOURCE_DIR "/attrlib", 0);  // NOLINT(concurrency-mt-unsafe): one thread yet
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Outcome first = Parse(data, size);
  Outcome second = Parse(data, size);
  if (first.status != second.status || first.record != second.record || first.action != second.action ||
      first.error != second.error) {
    std::abort();
  }
  return 0;
}

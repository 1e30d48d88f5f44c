/*
 * Helpers for request tests: they wrap an inner element in a SOAP envelope, parse it into a record
 * that can be queried by column name, and make a hub or count rows through one.
 */
#include "tests/prs/support/prs_fixture.h"

#include <cstring>

#include "requests/dsr.h"

void UseShippedAttributeFiles() { setenv("QW_ATTRLIB", WEBSQL_SOURCE_DIR "/attrlib", 1); }

Parsed::Parsed(const std::string& text) : body(text) {
  WSQL_ClearRequest(&record);
  status = WSQL_ParseSoapRequest(&server, nullptr, body.data(), static_cast<uint32_t>(body.size()), &record, &action,
                                 &document);
}

std::string Parsed::pair(const char* name) const {
  // The first column of that name wins, and "(none)" tells an absent column from one with an empty
  // value.
  for (uint32_t i = 0; i < record.numColumns; ++i) {
    if (record.columns[i] != nullptr && std::strcmp(record.columns[i], name) == 0) return value(static_cast<int>(i));
  }
  return "(none)";
}

std::string Envelope(const std::string& inner) {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body>" +
         inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::unique_ptr<WSQL_Hub> TestHub(const char* alias) {
  auto hub = std::make_unique<WSQL_Hub>("HUB_TEST", "soap", alias, nullptr);
  hub->setServerPath("127.0.0.1", "HUBNODE");
  return hub;
}

int CountRows(WSQL_Hub* hub, const std::string& sql) {
  DS_SQLSelect select(hub, sql.c_str());
  select.useGlobalPath();
  // Stays -1 when a step before the read fails, so a failed query cannot pass for a count of zero.
  int n = -1;
  if (select.login(0) == 0 && select.create(0, nullptr) == 0 && select.open() == 0 && select.fetch() == 0) {
    SqlVariable* v = SqlDescriptorEntry(select.getOutputSQLDA(), 0);
    if (v->type == 496) {
      int32_t value = 0;
      std::memcpy(&value, v->data, sizeof value);
      n = value;
    } else {
      // The length bounds the copy, so the text needs no terminator in the data.
      n = std::atoi(std::string(v->data, static_cast<size_t>(v->length)).c_str());
    }
    select.close();
  }
  return n;
}

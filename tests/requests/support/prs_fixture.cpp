/*
 * Builds the inputs of the parsing tests: a SOAP body parsed into a record as soon as a Parsed is
 * constructed, and a hub with a fixed server path. Parsed keeps the body, document and record
 * together, so pair() can look into the record afterwards.
 */
#include "tests/requests/support/prs_fixture.h"

#include <cstring>

void UseShippedAttributeFiles() { setenv("QW_ATTRLIB", WEBSQL_SOURCE_DIR "/attrlib", 1); }

Parsed::Parsed(const std::string& text) : body(text) {
  WSQL_ClearRequest(&record);
  status = WSQL_ParseSoapRequest(&server, nullptr, body.data(), static_cast<uint32_t>(body.size()), &record, &action,
                                 &document);
}

std::string Parsed::pair(const char* name) const {
  for (uint32_t i = 0; i < record.numColumns; ++i) {
    // The first column of that name wins. A column without a value gives "(null)", a missing
    // column "(none)".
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
  if (hub->setServerPath("127.0.0.1", "HUBNODE") < 0) return nullptr;  // no storage
  return hub;
}


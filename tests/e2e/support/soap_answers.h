// Test support: the parts of a hub's SOAP answer the end-to-end tests compare.
#ifndef WEBSQL_TESTS_E2E_SOAP_ANSWERS_H
#define WEBSQL_TESTS_E2E_SOAP_ANSWERS_H

#include <string>

// The fault text of an answer as it stands in the envelope, entities unread ("" when none).
std::string SoapFault(const std::string& answer);
// The text inside the success element of an answer ("" for a fault).
std::string SoapOutput(const std::string& answer);

#endif

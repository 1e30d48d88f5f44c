// Test support: the parts of a hub's SOAP answer the end-to-end tests compare.
#include "tests/e2e/support/soap_answers.h"

#include "tests/support/text_cuts.h"

std::string SoapFault(const std::string& answer) { return Between(answer, "<faultstring>", "</faultstring>"); }

std::string SoapOutput(const std::string& answer) {
  size_t start = answer.find("<SOAP-CHK:Success");
  if (start == std::string::npos) return std::string();
  start = answer.find('>', start) + 1;
  size_t end = answer.rfind("</SOAP-CHK:Success>");
  return end == std::string::npos || end < start ? std::string() : answer.substr(start, end - start);
}

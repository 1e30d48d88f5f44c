// Decimal numbers of outside input, read whole and range-checked.
#include "foundation/util_number.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool WSQL_ReadDecimal(const char* text, long long min, long long max, long long* value) {
  if (text == nullptr) return false;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // strtoll would also skip blanks after a sign and take "0x" only in base 0; a digit or
  // sign first keeps the accepted forms to plain decimal.
  if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-')) return false;
  if ((*p == '+' || *p == '-') && !std::isdigit(static_cast<unsigned char>(p[1]))) return false;
  errno = 0;
  char* end = nullptr;
  long long number = std::strtoll(p, &end, 10);
  if (errno == ERANGE || end == p) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0' || number < min || number > max) return false;
  *value = number;
  return true;
}

bool WSQL_ReadInt32(const char* text, int32_t* value) {
  long long number = 0;
  if (!WSQL_ReadDecimal(text, INT32_MIN, INT32_MAX, &number)) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

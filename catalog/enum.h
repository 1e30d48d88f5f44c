// One enumerated value of a column: the external text shown to clients (vale) and the
// internal value stored in the data server (vali). The attribute-file parser fills it from
// a `vale` and a `vali` line, in either order.
#ifndef WEBSQL_CATALOG_ENUM_H
#define WEBSQL_CATALOG_ENUM_H

#include <string>

class WSQL_Enum {
 public:
  // Longest text kept for either half; longer texts keep their first 79 characters.
  static constexpr size_t kMaxText = 79;

  // Sets vale when it is given and non-empty, otherwise vali when that is given and
  // non-empty (only one half is set); with neither, both stay empty (error record).
  WSQL_Enum(const char* vale, const char* vali);
  WSQL_Enum(const WSQL_Enum& other) = default;
  WSQL_Enum& operator=(const WSQL_Enum&) = delete;
  virtual ~WSQL_Enum();

  // Sets the half; an earlier non-empty value is replaced (error record "value lost").
  // Returns 0, or 5 when the other half is still empty (the pair is incomplete).
  [[nodiscard]] int addVale(const char* text);
  [[nodiscard]] int addVali(const char* text);

  const char* Vale() const { return vale_.c_str(); }
  const char* Vali() const { return vali_.c_str(); }

 private:
  std::string vale_;  // external text, at most kMaxText characters
  std::string vali_;  // internal value, at most kMaxText characters
};

// Destroy function for lists of WSQL_Enum; a null entry is ignored.
void destroy_WSQL_Enum(void* entry);

#endif

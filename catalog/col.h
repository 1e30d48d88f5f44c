// One column of a catalog table: its data-server name, the attribute name clients use, its
// type code, scale and enumerated values.
//
// Thread use: a column that is in the catalog is read by many request threads while result
// writing may change its type code (SetType); type code and scale are therefore atomic.
// Names, the hidden flag and the enumerations are fixed once the column is shared: SetEnums
// is for columns that no other thread can see yet (the parser, copies).
#ifndef WEBSQL_CATALOG_COL_H
#define WEBSQL_CATALOG_COL_H

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/lst.h"
#include "platform/sqlclient.h"

// Column type codes shared by the catalog, SQL building and result writing.
enum : int32_t {
  WSQL_TYPE_NONE = SQL_TYPE_UNTYPED,       // untyped
  WSQL_TYPE_CONSTRUCTED = SQL_TYPE_SHORT,  // what a column holds until its type is set
  WSQL_TYPE_CHAR = SQL_TYPE_CHAR,          // character: quoted in SQL
  WSQL_TYPE_INTEGER = SQL_TYPE_INTEGER,    // integer: unquoted in SQL
  WSQL_TYPE_NCHAR = SQL_TYPE_NCHAR,        // national character: N-quoted in SQL
};

class WSQL_Column {
 public:
  // Copies the column name (stored whole, whatever its length) and the attribute name when
  // it is not null (null stays null). Type code 2, scale 0, no enumerations.
  WSQL_Column(const char* colName, const char* attrName, bool hidden);
  // Copies every field; the enumerations are copied entry by entry into a new list.
  WSQL_Column(const WSQL_Column& other);
  WSQL_Column& operator=(const WSQL_Column&) = delete;
  virtual ~WSQL_Column();  // destroys the enumeration list

  const char* ColName() const { return colName_.c_str(); }
  const char* AttrName() const { return hasAttr_ ? attrName_.c_str() : nullptr; }  // may be null
  int32_t GetType() const { return type_.load(std::memory_order_relaxed); }
  int32_t GetScale() const { return scale_.load(std::memory_order_relaxed); }
  bool Hidden() const { return hidden_; }
  void SetType(int32_t code) { type_.store(code, std::memory_order_relaxed); }
  void SetScale(int32_t scale) { scale_.store(scale, std::memory_order_relaxed); }

  // The column takes ownership of `list` (of WSQL_Enum, destroy function destroy_WSQL_Enum;
  // may be null); a list it held before is destroyed.
  void SetEnums(LinkedList* list);
  LinkedList* Enums() const { return enums_; }  // borrowed; null when not enumerated
  bool Enumerated() const { return enums_ != nullptr; }

  // The external text of the first enumeration whose internal value equals `value` without
  // regard to case; `value` itself when nothing matches or the column is not enumerated.
  // The text returned lives as long as the column (or as `value`).
  const char* GetEnumeration(const char* value) const;

  // Trace record "--> name[attribute]".
  void Dump() const;

 private:
  std::string colName_;             // data-server column name
  std::string attrName_;            // attribute name (meaningful when hasAttr_)
  bool hasAttr_ = false;            // false: the column has no attribute name
  std::atomic<int32_t> type_{WSQL_TYPE_CONSTRUCTED};  // type code
  std::atomic<int32_t> scale_{0};   // implied decimal places
  bool hidden_ = false;             // carried into SQL building
  LinkedList* enums_ = nullptr;     // owned list of WSQL_Enum, or null
};

#endif

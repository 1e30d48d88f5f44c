// Reading result descriptors.
#include "requests/req_descriptor.h"

#include <cstdint>
#include <cstring>

#include "platform/trace.h"

// Helpers that turn raw descriptor entries into names, texts and integers, keeping to the lengths
// the entries carry instead of relying on terminators.
WGX_TRACE_UNIT("req_descriptor");

std::string WSQL_EntryName(const SqlVariable* entry) {
  int length = entry->nameLength;
  if (length < 0) length = 0;
  if (length > static_cast<int>(sizeof(entry->name))) length = static_cast<int>(sizeof(entry->name));
  std::string name(entry->name, static_cast<size_t>(length));
  // Only the first qualifier goes: T.NODE becomes NODE, but A.B.C becomes B.C.
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(0, dot + 1);
  return name;
}

size_t WSQL_EntryValue(const SqlVariable* entry, const char** data, bool trim) {
  *data = entry->data ? entry->data : "";
  // A null value may still have a buffer, so callers must go by the returned count, not by the
  // pointer.
  if (entry->data == nullptr || entry->isNull) return 0;
  size_t n = static_cast<size_t>(SqlValueLength(entry));
  if (trim) {
    while (n > 0 && entry->data[n - 1] == ' ') --n;
  }
  return n;
}

std::string WSQL_EntryText(const SqlVariable* entry) {
  const char* data = nullptr;
  size_t n = WSQL_EntryValue(entry, &data, true);
  return std::string(data, n);
}

int WSQL_FindEntry(SqlDescriptor* descriptor, const char* name) {
  for (int i = 0; i < descriptor->used; ++i) {
    // The comparison is exact, including case; of duplicate names the first wins.
    if (WSQL_EntryName(SqlDescriptorEntry(descriptor, i)) == name) return i;
  }
  return -1;
}

// Copying avoids alignment demands on the buffer, and the signed types extend the sign: the single
// byte 0xFF gives -1.
int WSQL_IntegerAt(const char* value, int length) {
  switch (length) {
    case 1: {
      int8_t v;
      std::memcpy(&v, value, 1);
      return v;
    }
    case 2: {
      int16_t v;
      std::memcpy(&v, value, 2);
      return v;
    }
    case 4: {
      int32_t v;
      std::memcpy(&v, value, 4);
      return v;
    }
    default:
      return 0;
  }
}

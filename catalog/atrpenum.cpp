// Enumerated values of columns (WSQL_Enum), built from `vale` / `vali` line pairs.
#include "catalog/enum.h"

#include "platform/status.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("atrpenum");

namespace {

// The first kMaxText characters of a text (empty for null).
std::string cut(const char* text) {
  if (text == nullptr) return std::string();
  std::string value(text);
  if (value.size() > WSQL_Enum::kMaxText) value.resize(WSQL_Enum::kMaxText);
  return value;
}

}  // namespace

WSQL_Enum::WSQL_Enum(const char* vale, const char* vali) {
  if (vale != nullptr && vale[0] != '\0') {
    vale_ = cut(vale);
  } else if (vali != nullptr && vali[0] != '\0') {
    vali_ = cut(vali);
  } else {
    WGX_TRACE_ERROR("Error: null or empty parms passed to constructor");
  }
}

WSQL_Enum::~WSQL_Enum() = default;

namespace {

// Sets one half of a pair ("vale" or "vali" is `name`, the other half `otherName`); 5 when
// the other half is still empty.
int setHalf(std::string* half, const char* name, const std::string& other, const char* otherName,
            const char* text) {
  if (!half->empty()) WGX_TRACE_AT(TRC_ERROR, "Error: %s value lost: %s", name, half->c_str());
  *half = cut(text);
  if (other.empty()) {
    WGX_TRACE_AT(TRC_ERROR, "Error: %s value missing", otherName);
    return WSQL_ST_NOT_FOUND;
  }
  return 0;
}

}  // namespace

int WSQL_Enum::addVale(const char* text) {
  return setHalf(&vale_, "vale", vali_, "vali", text);
}

int WSQL_Enum::addVali(const char* text) {
  return setHalf(&vali_, "vali", vale_, "vale", text);
}

void destroy_WSQL_Enum(void* entry) {
  delete static_cast<WSQL_Enum*>(entry);
}

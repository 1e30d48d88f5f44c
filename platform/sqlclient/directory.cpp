// The data-server directory: which database serves which hub. A text file named by
// WGX_DATASERVERS (default "dataservers.txt") with one line per hub, "QRVNAME NODEID
// ADDRESS" separated by blanks; empty lines and lines starting with '#' are skipped.
#include <fstream>
#include <sstream>

#include "platform/base.h"
#include "platform/sqlclient/internal.h"
#include "platform/trace.h"

// Finds the node id and address of a hub by reading the directory file anew on each lookup, so an
// edited file counts from the next call. The strings handed out belong to state held by the lookup
// handle, so callers must finish with them before DestroyLookup.
WGX_TRACE_UNIT("sqldir");

using namespace sqlclient;

int LookupServer(uint32_t, const char* qrvName, int, int, int, int, const char** nodeId, const char** address,
                 int* count, SqlHandle* lookup) {
  WGX_TRACE_ENTRY;
  if (lookup != nullptr) *lookup = SqlHandle{0, nullptr};
  if (qrvName == nullptr || nodeId == nullptr || address == nullptr || count == nullptr || lookup == nullptr) {
    return SQL_ST_INVALID;
  }
  // On entry *count is the caller's room; zeroing it now makes every later early return report no
  // server.
  int room = *count;
  *count = 0;
  std::string file = BaseGetEnv("WGX_DATASERVERS", "dataservers.txt");
  std::ifstream in(file);
  if (!in) {
    WGX_TRACE(TRC_ERROR, "Data-server directory %s cannot be read", file.c_str());
    return SQL_ST_FAULT;
  }
  auto state = std::make_shared<LookupState>();
  bool found = false;
  std::string line;
  while (!found && std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, node, addr, extra;
    if (!(fields >> name) || name[0] == '#') continue;
    // Exactly three fields are required: "HUB1 N1" and "HUB1 N1 ADDR X" are both skipped, and the
    // search goes on.
    if (!(fields >> node >> addr) || (fields >> extra)) {
      WGX_TRACE(TRC_ERROR, "Data-server directory %s: line skipped: %s", file.c_str(), line.c_str());
      continue;
    }
    // The match is case-sensitive and the first one wins.
    if (name == qrvName) {
      state->nodeId = node;
      state->address = addr;
      found = true;
    }
  }
  // An unknown hub still returns SQL_ST_OK, so callers must check *count.
  if (!found || room < 1) {
    WGX_TRACE(TRC_STATE, "Data server of %s not in %s", qrvName, file.c_str());
    return SQL_ST_OK;
  }
  int st = NewObject(Kind::kLookup, lookup, [&](SqlObject* o) WSQL_REQUIRES(o->mutex) { o->lookup = state; });
  if (st != 0) return st;
  *nodeId = state->nodeId.c_str();
  *address = state->address.c_str();
  *count = 1;
  return SQL_ST_OK;
}

int DestroyLookup(SqlHandle lookup) {
  if (lookup.object == nullptr) return SQL_ST_OK;
  return ReleaseObject(lookup, Kind::kLookup);
}

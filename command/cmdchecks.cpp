// Checks of the list and of the managed systems to add against the hub, before the list
// is changed: the list exists, names to add are not members yet and exist on the hub with
// the list's affinity, names to delete are members and named once.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "command/cmdstate.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("cmdchecks");

namespace esl {

namespace {

// The affinity that admits managed systems of any affinity.
const char kAnyAffinity[] = "################################";
constexpr size_t kAffinityLength = 32;

const char* text(const char* value) { return value != nullptr ? value : ""; }

// Sends one check query; 0 with *answer set, or 4 (errCode 14) when it failed.
int sendQuery(HubConnection* hub, const std::string& sql, char* response, void* opaque,
              char** answer) {
  WGX_TRACE_ENTRY;
  char* local = response;
  WGX_TRACE(TRC_DETAIL, "Query: [%s]", sql.c_str());
  int rc = CliIssueSoapRequest(hub, sql.c_str(), nullptr, &local, opaque);
  if (rc != 0 || local == nullptr) {
    WGX_TRACE(TRC_ERROR, "SOAP query failed");
    errCode = ERR_QUERY;
    return 4;
  }
  *answer = local;
  return 0;
}

// Parses an answer into the host's table. A parser failure keeps its code as the result
// and makes the result text that of a failed query, never the success text.
int parseRows(const char* answer, int columns, int* rows, char*** table) {
  WGX_TRACE_ENTRY;
  *rows = 0;
  *table = nullptr;
  int rc = CliParseSoapResponseIntoArray(answer, rows, columns, table);
  if (rc != 0) {
    WGX_TRACE(TRC_ERROR, "The hub's answer could not be parsed (%d)", rc);
    errCode = ERR_QUERY;
  } else if (*rows < 0 || (*rows > 0 && *table == nullptr)) {
    WGX_TRACE(TRC_ERROR, "The hub's answer gave no usable rows");
    errCode = ERR_QUERY;
    rc = 4;
  }
  return rc;
}

// One row of the managed-system check, copied out of the host's table.
struct ManagedSystemRow {
  std::string node;
  std::string affinity;
};

// The managed-system check goes to the hub in chunks: at most kCheckChunkNames names to a
// statement, and fewer where long names would bring the statement to kCheckStatementLimit
// characters, so that each stays well within the gateway's SQL text (8096 bytes with its
// terminator) and the data server's expression depth.
constexpr int kCheckChunkNames = 100;
constexpr size_t kCheckStatementLimit = 8000;

// The check statement for the names to add from index `from`; *to becomes the index after
// its last name. A chunk holds at least one name, however long.
std::string managedSystemQuery(int from, int* to) {
  std::string sql = "SELECT NODE, AFFINITIES FROM Q7SRV.INODESTS WHERE ";
  int i = from;
  for (; i < addMSCount && i - from < kCheckChunkNames; ++i) {
    std::string term = i > from ? ") OR (NODE = " : "(NODE = ";
    term += sqlLiteral(addForList[i]);
    if (i > from && sql.size() + term.size() + 1 >= kCheckStatementLimit) break;
    sql += term;
  }
  sql += ")";
  *to = i;
  return sql;
}

}  // namespace

int mgdSysAlreadyExists(const std::vector<std::string>& members) {
  WGX_TRACE_ENTRY;
  bool found = false;
  for (int i = 0; i < addMSCount; ++i) {
    for (const std::string& member : members) {
      if (member == addForList[i]) {
        if (!found) showMessage("018E", listName);
        found = true;
        printNames(addForList, i, i + 1);
        break;
      }
    }
  }
  if (!found) return 0;
  errCode = ERR_ALREADY_MEMBER;
  return 6;
}

int mgdSysNotExists(const std::vector<std::string>& members) {
  WGX_TRACE_ENTRY;
  std::vector<bool> seen(members.size(), false);
  int firstProblem = 0;  // 6 a name given twice, 9 a name that is no member
  for (int i = 0; i < delMSCount; ++i) {
    int problem = 9;
    for (size_t m = 0; m < members.size(); ++m) {
      if (members[m] == deleteForList[i]) {
        problem = seen[m] ? 6 : 0;
        seen[m] = true;
        break;
      }
    }
    if (problem == 0) continue;
    if (firstProblem == 0) {
      showMessage("019E", listName);
      firstProblem = problem;
    }
    printNames(deleteForList, i, i + 1);
  }
  if (firstProblem != 0) errCode = ERR_NOT_MEMBER;
  return firstProblem;
}

int checkSysLstExists(HubConnection* hub, char* buffer, char* response, void* opaque, int* rows,
                      char* deleteReady) {
  WGX_TRACE_ENTRY;
  if (buffer != nullptr) buffer[0] = '\0';
  std::string sql = "SELECT NODE, NODELIST, AFFINITIES FROM Q7SRV.TNODELST WHERE NODELIST =";
  sql += sqlLiteral(listName);
  char* answer = nullptr;
  int rc = sendQuery(hub, sql, response, opaque, &answer);
  if (rc != 0) return rc;
  if (std::strstr(answer, "<ROW>") == nullptr) {
    WGX_TRACE(TRC_ERROR, "System list [%s] does not exists on server", listName);
    errCode = ERR_LIST_MISSING;
    return 9;
  }
  int count = 0;
  rc = parseRows(answer, 3, &count, &sysLstAffinities);
  if (rc != 0) return rc;
  if (count == 0) {
    // "<ROW>" stood somewhere in the answer, but no row came out of it.
    WGX_TRACE(TRC_ERROR, "System list [%s] does not exists on server", listName);
    errCode = ERR_LIST_MISSING;
    return 9;
  }
  *rows = count;
  std::vector<std::string> members;
  members.reserve(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) members.emplace_back(text(sysLstAffinities[static_cast<size_t>(r) * 3]));
  if (addMSCount != 0) rc = mgdSysAlreadyExists(members);
  if (rc == 0 && delMSCount != 0) {
    rc = mgdSysNotExists(members);
    if (rc == 0) *deleteReady = 'Y';
  }
  return rc;
}

int checkMGDSysExist(HubConnection* hub, char* buffer, char* response, void* opaque,
                     char* addReady) {
  WGX_TRACE_ENTRY;
  if (buffer != nullptr) buffer[0] = '\0';
  // The list's affinity is copied before the first query: the host's tables are its
  // parser's, and only the command's own copies are sure to outlive the next call.
  const std::string listAffinity =
      sysLstAffinities != nullptr ? text(sysLstAffinities[2]) : "";
  std::vector<ManagedSystemRow> found;
  std::set<std::string> earlierChunks;  // NODE texts returned for earlier chunks
  bool anyRowText = false;
  int rc = 0;
  for (int from = 0, to = 0; from < addMSCount; from = to) {
    std::string sql = managedSystemQuery(from, &to);
    char* answer = nullptr;
    rc = sendQuery(hub, sql, response, opaque, &answer);
    if (rc != 0) return rc;
    if (std::strstr(answer, "<ROW>") == nullptr) continue;
    anyRowText = true;
    int count = 0;
    rc = parseRows(answer, 2, &count, &addMGDSysAffinities);
    if (rc != 0) return rc;
    size_t chunkStart = found.size();
    for (int r = 0; r < count; ++r) {
      std::string node = text(addMGDSysAffinities[static_cast<size_t>(r) * 2]);
      // A row that an earlier chunk returned already is the same hub row, returned again
      // for a name given twice: one statement for all names would return it once.
      if (earlierChunks.count(node) != 0) continue;
      found.push_back({std::move(node), text(addMGDSysAffinities[r * 2 + 1])});
    }
    for (size_t i = chunkStart; i < found.size(); ++i) earlierChunks.insert(found[i].node);
  }
  if (!anyRowText) {
    WGX_TRACE(TRC_ERROR, "Given Managed Systems are not available");
    showMessage("020E", hubAddress(hub).c_str());
    printNames(addForList, 0, addMSCount);
    errCode = ERR_NONE_ON_HUB;
    return 9;
  }
  if (found.size() != static_cast<size_t>(addMSCount)) {
    WGX_TRACE(TRC_ERROR, "Some of the specified Managed Systems are not available");
    showMessage("021E", hubAddress(hub).c_str());
    // The refused names, as after 020E: those the hub does not know, and a name given
    // again after its first time (the hub knows it once).
    std::set<std::string> known;
    for (const ManagedSystemRow& row : found) known.insert(row.node);
    std::set<std::string> named;
    for (int i = 0; i < addMSCount; ++i) {
      if (known.count(addForList[i]) == 0 || !named.insert(addForList[i]).second) {
        printNames(addForList, i, i + 1);
      }
    }
    errCode = ERR_SOME_NOT_ON_HUB;
    return 9;
  }
  if (listAffinity.compare(0, kAffinityLength, kAnyAffinity) == 0) {
    *addReady = 'Y';
    return 0;
  }
  for (const ManagedSystemRow& row : found) {
    if (std::strncmp(listAffinity.c_str(), row.affinity.c_str(), kAffinityLength) != 0) {
      WGX_TRACE(TRC_ERROR,
                "The given System List's Affinity and one of the given Managed System's Affinity "
                "is different.");
      errCode = ERR_AFFINITY;
      rc = 6;
      // The refused name, on standard output like the names of the other refusals; the
      // host shows 003E after the command returns.
      std::printf("%s\n", row.node.c_str());
    }
  }
  std::fflush(stdout);
  if (rc == 0) *addReady = 'Y';
  return rc;
}

}  // namespace esl

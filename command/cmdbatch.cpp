// The change on the hub: one INSERT into Q7SRV.TNODELST per name to add, then one DELETE
// per name to delete, each as its own <request> element, sent in batches of kBatchSize.
// A failed batch ends the run; batches confirmed before it stay applied.
#include <cstring>
#include <string>

#include "command/cmdstate.h"
#include "platform/text.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("cmdbatch");

namespace esl {

namespace {

enum class Phase { Insert, Delete };

std::string insertStatement(const char* affinity, const char* name) {
  std::string sql =
      "INSERT INTO Q7SRV.TNODELST(AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,NODETYPE,"
      "QIBCLASSID) VALUES(";
  sql += sqlLiteral(affinity);
  sql += ",'','','&QIBUSER',";  // the user placeholder: the data server writes the user id
  sql += sqlLiteral(name);
  sql += ",";
  sql += sqlLiteral(listName);
  sql += ",'M','5529')";
  return sql;
}

std::string deleteStatement(const char* name) {
  std::string sql = "DELETE FROM Q7SRV.TNODELST WHERE SYSTEM.PARMA('QIBUSER',";
  sql += "'&QIBUSER'";
  sql += ",10) AND SYSTEM.PARMA('QIBCLASSID', '5529', 4) AND ";
  sql += "(NODELIST = ";
  sql += sqlLiteral(listName);
  sql += " AND NODE = ";
  sql += sqlLiteral(name);
  sql += ")";
  return sql;
}

// One <request> element; its values are escaped so that the element stays well-formed
// whatever the names hold.
std::string requestElement(const HubConnection* hub, const std::string& sql) {
  WGX_TRACE_ENTRY;
  if (hub->password != nullptr) WGX_TRACE(TRC_DETAIL, "Password exists");
  std::string element = "<request><QW_Get><userid>";
  element += XmlText(hub->userId);
  element += "</userid><password>";
  element += XmlText(hub->password);
  element += "</password><table>Q7SRV.UTCTIME</table><sql>";
  element += XmlText(sql.c_str());
  element += "</sql></QW_Get></request>";
  return element;
}

// Sends one batch. On failure shows the phase's message and prints names[from..count),
// the names whose change was not confirmed. Returns 0, 4 or 7 and sets errCode.
int sendBatch(HubConnection* hub, Phase phase, const std::string& batch, char** response,
              void* opaque, char* const* names, int from, int count) {
  WGX_TRACE_ENTRY;
  if (WGX_TRACING(TRC_DETAIL)) {
    TracePrintf(&sTraceUnit, __LINE__, "Now tempRequest2 is: [%s]", maskPasswords(batch).c_str());
  }
  int rc = CliIssueSoapRequest(hub, "", batch.c_str(), response, opaque);
  if (rc != 0 || *response == nullptr) {
    WGX_TRACE(TRC_ERROR, "SOAP query failed");
    errCode = phase == Phase::Insert ? ERR_INSERT_BATCH : ERR_DELETE_BATCH;
    showMessage(phase == Phase::Insert ? "022E" : "023E", listName);
    printNames(names, from, count);
    return 4;
  }
  const bool inserts = phase == Phase::Insert;
  if (std::strstr(*response, "</TABLE>") != nullptr) {
    WGX_TRACE(TRC_STATE, "System List [%s] successfully %s TNODELST", listName,
              inserts ? "inserted into" : "deleted from");
    errCode = ERR_NONE;
    return 0;
  }
  WGX_TRACE(TRC_ERROR, "%s TNODELST failed for System List [%s]",
            inserts ? "Insert into" : "Delete from", listName);
  errCode = ERR_NOT_CONFIRMED;
  return 7;
}

int runPhase(HubConnection* hub, Phase phase, char* const* names, int count, char* response,
             void* opaque) {
  WGX_TRACE_ENTRY;
  const char* affinity =
      sysLstAffinities != nullptr && sysLstAffinities[2] != nullptr ? sysLstAffinities[2] : "";
  std::string batch;
  int inBatch = 0;
  int batchStart = 0;
  int rc = 0;
  for (int i = 0; i < count && rc == 0; ++i) {
    std::string sql =
        phase == Phase::Insert ? insertStatement(affinity, names[i]) : deleteStatement(names[i]);
    batch += requestElement(hub, sql);
    if (++inBatch == kBatchSize) {
      WGX_TRACE(TRC_STATE, phase == Phase::Insert
                               ? "To avoid overload, rows are inserted in a batch of 20"
                               : "To avoid overload, rows are deleted in a batch of 20");
      rc = sendBatch(hub, phase, batch, &response, opaque, names, batchStart, count);
      batch.clear();
      inBatch = 0;
      response = nullptr;
      if (i + 1 < count) batchStart = i + 1;
    }
  }
  if (rc == 0 && !batch.empty()) {
    rc = sendBatch(hub, phase, batch, &response, opaque, names, batchStart, count);
  }
  if (WGX_TRACING(TRC_DETAIL)) {
    TracePrintf(&sTraceUnit, __LINE__, "tempRequest2 is [%s] ", maskPasswords(batch).c_str());
  }
  return rc;
}

}  // namespace

int editSysList(HubConnection* hub, char* buffer, char* response, void* opaque) {
  WGX_TRACE_ENTRY;
  if (buffer != nullptr) buffer[0] = '\0';
  int rc = 0;
  if (addMSCount != 0) rc = runPhase(hub, Phase::Insert, addForList, addMSCount, response, opaque);
  if (rc == 0 && delMSCount != 0) {
    rc = runPhase(hub, Phase::Delete, deleteForList, delMSCount, response, opaque);
  }
  return rc;
}

}  // namespace esl

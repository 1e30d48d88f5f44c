// Exported entry of the editsystemlist command: options, login check, the checks against
// the hub and the change (on the hub or in an export file), then the result-code text.
#include <cstdio>

#include "command/cmdstate.h"
#include "platform/fault.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("editsystemlist");

namespace {

// --dry-run: the change the checks accepted, on standard output, one "add NAME" or
// "delete NAME" line per name after a line that says nothing was sent.
void reportDryRun() {
  WGX_TRACE_ENTRY;
  using namespace esl;
  if (listName != nullptr) {
    std::printf("Dry run: the managed system list %s would change as follows; nothing was sent.\n", listName);
  } else {
    std::printf("Dry run: the export file %s would change as follows; nothing was written.\n",
                listFileName != nullptr ? listFileName : "");
  }
  for (int i = 0; i < addMSCount; ++i) std::printf("add %s\n", addForList[i]);
  for (int i = 0; i < delMSCount; ++i) std::printf("delete %s\n", deleteForList[i]);
  std::fflush(stdout);
  WGX_TRACE(TRC_STATE, "Dry run: %d to add and %d to delete, nothing sent", addMSCount, delMSCount);
}

// The command's flow; rc is the running result and each step runs only while it is 0.
// *answer keeps the user's answer to the confirmation. A dry run ends where the change would
// be made, like a declined question: nothing changed and no result text.
int runCommand(int argc, char** argv, char* buffer, char* response, void* opaque,
               HubConnection* hub, char* answer) {
  WGX_TRACE_ENTRY;
  using namespace esl;
  char force = 'N';
  char addReady = 'N';
  char deleteReady = 'N';
  int rows = 0;
  int rc = checkArguments(argc, argv, &force);
  if (rc == 0 && listFileName == nullptr) rc = checkLogin();
  if (rc == 0 && listName != nullptr && hub == nullptr) {
    WGX_TRACE(TRC_ERROR, "No hub connection was given");
    errCode = ERR_QUERY;
    rc = 4;
  }
  if (rc == 0 && listName != nullptr) {
    rc = checkSysLstExists(hub, buffer, response, opaque, &rows, &deleteReady);
  }
  if (rc == 0 && addMSCount != 0 && listName != nullptr) {
    rc = checkMGDSysExist(hub, buffer, response, opaque, &addReady);
  }
  if (rc == 0 && listName != nullptr) {
    if (static_cast<long>(rows) + addMSCount - delMSCount <= 0) {
      // The count is the list as the hub holds it now: another change made meanwhile (a
      // second run deleting other members) is the usual reason when the user expected more,
      // so the refusal says how many members the list has left.
      WGX_TRACE(TRC_ERROR, "System list [%s] would become empty: %d members, %d to add, %d to delete", listName,
                rows, addMSCount, delMSCount);
      std::printf("The managed system list %s holds %d %s on the hub; this change adds %d and deletes %d.\n",
                  listName, rows, rows == 1 ? "member" : "members", addMSCount, delMSCount);
      std::fflush(stdout);
      errCode = ERR_LIST_EMPTY;
      rc = 6;
    } else if ((addMSCount != 0 && addReady == 'Y') || (delMSCount != 0 && deleteReady == 'Y')) {
      if (dryRun) {
        reportDryRun();
        *answer = 'n';
      } else if (force == 'y' || force == 'Y') {
        rc = editSysList(hub, buffer, response, opaque);
      } else {
        *answer = CliGetUserReq(listName, CLI_MESSAGE_CATALOGUE, "004I");
        if (*answer == 'y' || *answer == 'Y') {
          rc = editSysList(hub, buffer, response, opaque);
        } else {
          WGX_TRACE(TRC_STATE, "Edit is not required");
        }
      }
    }
  }
  if (rc == 0 && listFileName != nullptr) {
    if (dryRun) {
      reportDryRun();  // the export file is not read
      *answer = 'n';
    } else {
      rc = editFile();
    }
  }
  return rc;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int editsystemlist(
    int argc, char** argv, char* buffer, char* response, int /*unused*/, void* opaque, char* done,
    void* /*unused*/, HubConnection* hub) {
  WGX_TRACE_ENTRY;
  using namespace esl;
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "editsystemlist", false, 0);
  resetState();
  char answer = 'y';
  if (buffer != nullptr) buffer[0] = '\0';

  FaultFrame guard("Abend detected in editsystemlist", 4);
  int rc = guard.run([&] { return runCommand(argc, argv, buffer, response, opaque, hub, &answer); });
  if (guard.abended()) errCode = ERR_INTERNAL;

  if (buffer != nullptr) buffer[0] = '\0';
  if (answer == 'y' || answer == 'Y') constructErrMsg(errCode, buffer);
  if (done != nullptr) *done = 'Y';
  deallocation();
  WGX_TRACE(TRC_STATE, "About to return with retCode [%d] and deallocated the memory", rc);
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "editsystemlist", true, rc);
  return rc;
}

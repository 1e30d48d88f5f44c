// Export requests: the export file's name and path, the file written through a replacing
// WSQL_File, and the warehouse export through the snapshot record files.
#include "special/exprt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/xmlxp.h"
#include "platform/base.h"
#include "platform/trace.h"
#include "platform/warehouse.h"
#include "response/http.h"
#include "special/spath.h"

// Turns the output collected by the meta request into either a file in an export folder or one
// fixed-width snapshot record for the warehouse client. parseXML picks the target, and a warehouse
// element wins over a file name. For a file, setupOutput builds the path and opens the file before
// the sub-requests run, and processResults writes and commits it at the end. For the warehouse,
// processResults writes the record file and exports it under one lock, using the header file that
// initOnce must have written earlier.
WGX_TRACE_UNIT("exprt");

const char* const WSQL_SNAPSHOT_HEADER =
    "SNAPSHOT.USERID(char,0,16)\tWRITETIME(char,16,16)\tSNAPSHOT.XMLDATA(char,32,32000)";

namespace {
const char* const kRecordFile = "wgxsnap";
const char* const kHeaderFile = "wgxsnap.hdr";
const char* const kWarehouseTable = "WAREHOUSE.SNAPSHOT";

// One export to the warehouse at a time: the record file is shared.
std::mutex& snapshotLock() {
  // Allocated once and not deleted, so the mutex stays valid for a thread that is still exporting
  // while static objects are destroyed at exit.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Writes `text` to `name` (created or truncated): 0, or 8 with the trace of the failure.
int writeWhole(const char* name, const std::string& text) {
  WGX_TRACE_ENTRY;
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    WGX_TRACE(TRC_ERROR, "Unable to open \"%s\" - %d\\\"%s\"", name, errno, std::strerror(errno));
    return 8;
  }
  size_t written = std::fwrite(text.data(), 1, text.size(), file);
  // fclose stands first in the condition so that the file is closed even after a short write, and
  // because buffered bytes may fail only when they are flushed there.
  bool ok = std::fclose(file) == 0 && written == text.size();
  if (!ok) {
    WGX_TRACE(TRC_ERROR, "Error writing \"%s\" - %d\\\"%s\"", name, errno, std::strerror(errno));
    return 8;
  }
  return 0;
}
}  // namespace

WSQL_ExportRequest::WSQL_ExportRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document)
    : WSQL_MetaRequest(hub, server, document) {}

WSQL_ExportRequest::~WSQL_ExportRequest() = default;

int WSQL_ExportRequest::initOnce() { return writeHistoryMetafile(); }

int WSQL_ExportRequest::writeHistoryMetafile() { return writeWhole(kHeaderFile, WSQL_SNAPSHOT_HEADER); }

std::string WSQL_ExportRequest::snapshotRecord(const char* userid, const char* writeTime, const std::string& output) {
  std::string record(WSQL_SNAPSHOT_RECORD, ' ');
  // The record starts as blanks and each field overwrites only its own characters, so the user id
  // ADMIN fills offsets 0 to 4 and leaves 5 to 15 blank. The bound also allows a full area that
  // has no terminator.
  for (size_t i = 0; i < WSQL_FIXED_TEXT && userid != nullptr && userid[i] != '\0'; ++i) record[i] = userid[i];
  for (size_t i = 0; i < 16 && writeTime != nullptr && writeTime[i] != '\0'; ++i) record[16 + i] = writeTime[i];
  // Replaces as many blanks as it puts in bytes, so the length stays 32032: an output of 5 bytes
  // covers offsets 32 to 36, and one of 40000 bytes is cut to its first 32000.
  record.replace(32, output.size() < WSQL_SNAPSHOT_XMLDATA ? output.size() : WSQL_SNAPSHOT_XMLDATA, output, 0,
                 WSQL_SNAPSHOT_XMLDATA);
  return record;
}

int WSQL_ExportRequest::parseXML() {
  WGX_TRACE_ENTRY;
  if (document_->testElement("warehouse") == WGX_XML_OK) {
    warehouse_ = 1;
    return 0;
  }
  filename_ = elementText("filename");
  // With neither element present this step still succeeds; the sub-requests run, and
  // processResults reports the missing target.
  if (filename_ == nullptr) return 0;
  int status = parseDateTimeVariable(filename_, &dateTime_);
  if (status != 0 && status != 5) {
    clientError("Invalid export filename date/time stamp variable.", filename_);
    return 6;
  }
  return 0;
}

int WSQL_ExportRequest::constructFilename(std::string* path) {
  WGX_TRACE_ENTRY;
  std::string expanded;
  // Relies on the dateTime_ that parseXML filled in, so it must run after parseXML and with a
  // non-null filename_.
  if (insertDateTimeValue(filename_, &expanded, &dateTime_) != 0) {
    clientError("Invalid export filename date/time stamp variable.", filename_);
    return 6;
  }
  std::string directory = WSQL_GetFileDirectory();
  std::vector<std::string> folders =
      WSQL_SplitFolders(BaseGetEnv("WGX_EXPORT_DIRS", ""), directory.empty() ? std::string(".") : directory);
  int status = WSQL_ResolveInside(folders, expanded, path);
  if (status == 5) {  // its folder does not exist
    WGX_TRACE(TRC_ERROR, "QW_Export filename \"%s\": no such folder", expanded.c_str());
    clientError("Unable to open file.", expanded.c_str());
    return 5;
  }
  if (status != 0) {
    WGX_TRACE(TRC_ERROR, "QW_Export filename \"%s\" refused: outside WGX_EXPORT_DIRS", expanded.c_str());
    clientError("Export filename is outside the export folders.", expanded.c_str());
    return 6;
  }
  WGX_TRACE(TRC_STATE, "QW_Export filename \"%s\"", path->c_str());
  return 0;
}

int WSQL_ExportRequest::setupOutput() {
  int status = WSQL_MetaRequest::setupOutput();
  if (status != 0 || filename_ == nullptr || warehouse_) return status;
  status = constructFilename(&path_);
  if (status != 0) return status;
  file_.reset(new (std::nothrow) WSQL_File(path_.c_str(), WSQL_File::MODE_REPLACE));
  if (file_ == nullptr) {
    if (WSQL_HttpServer* server = getServer()) server->setRequestMemoryError();
    return 7;
  }
  // The fault names the file as the client gave it, not where it lies on the disk.
  status = file_->open(nullptr);
  if (status != 0) clientError("Unable to open file.", filename_);
  return status;
}

int WSQL_ExportRequest::processResults() {
  if (filename_ != nullptr && !warehouse_) return exportFile();
  if (warehouse_) return exportTable();
  clientError("Export filename or warehouse element missing.");
  return 6;
}

int WSQL_ExportRequest::exportFile() {
  WGX_TRACE_ENTRY;
  if (file_ == nullptr) return 6;
  int status = file_->write(results_.data(), static_cast<uint32_t>(results_.size()), getServer());
  // The commit is skipped after a failed write, so an incomplete file does not replace an earlier
  // export; the close happens in both cases.
  if (status == 0) status = file_->commit(getServer());
  file_->close();
  return status;
}

int WSQL_ExportRequest::writeHistoryData() {
  char stamp[17];
  genTimeStamp(stamp);
  // getRequest wipes only the password when a sub-request ends, so the user id of the last one can
  // still be here; the caller's own id is used when it is empty.
  const char* userid = subRecord_.userid[0] != '\0' ? subRecord_.userid : userid_;
  std::string record = snapshotRecord(userid, stamp, results_);
  return writeWhole(kRecordFile, record);
}

int WSQL_ExportRequest::exportTable() {
  WGX_TRACE_ENTRY;
  std::lock_guard<std::mutex> hold(snapshotLock());
  int status = writeHistoryData();
  if (status != 0) return status;
  WarehouseClient client;
  if (client.ExportHistory(0x80000000u, kRecordFile, kHeaderFile, kWarehouseTable) != 0) {
    WGX_TRACE(TRC_ERROR, "Warehouse export failed: %s", client.error().c_str());
    if (WSQL_HttpServer* server = getServer()) {
      server->setRequestError(false, "Error attempting to export to Data Warehouse.", nullptr, 0);
    }
  }
  return 0;
}

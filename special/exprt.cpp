// Export requests: the export file's name and path, the file written through a replacing
// WSQL_File, and the warehouse export through the snapshot record files.
#include "special/exprt.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "foundation/xmlxp.h"
#include "hub/hub.h"
#include "platform/auditlog.h"
#include "platform/base.h"
#include "platform/error_text.h"
#include "platform/status.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"
#include "platform/warehouse.h"
#include "response/http.h"
#include "special/spath.h"

// Chooses the export target in parseXML and opens a file target in setupOutput, before the
// sub-requests run, so a refused path costs no data work. Once the output has been collected and
// transformed into results_, processResults either writes and commits that file or turns the
// output into a fixed-width record for the warehouse. The warehouse branch passes its data through
// files with fixed names, so gSnapshotLock covers both the writing and the load. An attempt that
// reaches the file write or the warehouse call is audited with its status.
WGX_TRACE_UNIT("exprt");

// The start and width of each column must match the bytes snapshotRecord lays down: 0+16, 16+16
// and 32+32000 add up to the 32032 of WSQL_SNAPSHOT_RECORD. A change on one side needs the same
// change on the other.
const char* const WSQL_SNAPSHOT_HEADER =
    "SNAPSHOT.USERID(char,0,16)\tWRITETIME(char,16,16)\tSNAPSHOT.XMLDATA(char,32,32000)";

namespace {
const char* const kRecordFile = "wgxsnap";
const char* const kHeaderFile = "wgxsnap.hdr";
const char* const kWarehouseTable = "WAREHOUSE.SNAPSHOT";
const char* const kExportFolder = "export";

// One export to the warehouse at a time: the record file is shared. Constant-initialised
// and never destroyed in effect (request threads may outlive static destruction).
WSQL_Mutex gSnapshotLock;
static_assert(std::is_trivially_destructible<WSQL_Mutex>::value, "the lock outlives static destruction");

// Writes `text` to `name` (created or truncated): 0, or 8 with the trace of the failure.
int writeWhole(const char* name, const std::string& text) {
  WGX_TRACE_ENTRY;
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    WGX_TRACE(TRC_ERROR, "Unable to open \"%s\" - %d\\\"%s\"", name, errno, WSQL_ErrorText(errno).c_str());
    return WSQL_ST_FAULT;
  }
  size_t written = std::fwrite(text.data(), 1, text.size(), file);
  // Buffered bytes may reach the disk only at fclose, so its result counts as much as fwrite's. It
  // stands first in the condition so that the file is closed even after a short write.
  bool ok = std::fclose(file) == 0 && written == text.size();
  if (!ok) {
    WGX_TRACE(TRC_ERROR, "Error writing \"%s\" - %d\\\"%s\"", name, errno, WSQL_ErrorText(errno).c_str());
    return WSQL_ST_FAULT;
  }
  return 0;
}

// The hub's own files that an export never writes, by the settings that name them.
WSQL_HubFiles hubFiles() {
  WSQL_HubFiles files;
  std::string directory = WSQL_GetFileDirectory();
  files.documentDirectory = directory.empty() ? std::string(".") : directory;
  // An empty setting counts as unset: QW_ATTRLIB is tried first, then ATTRLIB, then the current
  // directory.
  files.attributeFolder = BaseGetEnv("QW_ATTRLIB", "");
  if (files.attributeFolder.empty()) files.attributeFolder = BaseGetEnv("ATTRLIB", "");
  if (files.attributeFolder.empty()) files.attributeFolder = ".";
  std::string hubFile = BaseGetEnv("WGX_HUB_FILE", "wgxxhubs.xml");
  for (const std::string& name : {hubFile, "_" + hubFile, "_" + hubFile + "~"}) {
    files.files.push_back(files.documentDirectory + "/" + name);
  }
  files.files.emplace_back("hub.conf");
  files.files.push_back(BaseGetEnv("WGX_DATASERVERS", "dataservers.txt"));
  files.files.emplace_back(kRecordFile);
  files.files.emplace_back(kHeaderFile);
  std::string database = BaseGetEnv("WGX_HUB_DB", "data/hub.db");
  // A value with "://" is a URL rather than a local path, so there is no file to protect. The
  // default data/hub.db also brings in data/hub.db-wal, -shm and -journal.
  if (database.find("://") == std::string::npos) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) files.files.push_back(database + suffix);
  }
  return files;
}

}  // namespace

WSQL_ExportRequest::WSQL_ExportRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document)
    : WSQL_MetaRequest(hub, server, document) {}

WSQL_ExportRequest::~WSQL_ExportRequest() = default;

int WSQL_ExportRequest::initOnce() { return writeHistoryMetafile(); }

int WSQL_ExportRequest::writeHistoryMetafile() { return writeWhole(kHeaderFile, WSQL_SNAPSHOT_HEADER); }

std::string WSQL_ExportRequest::snapshotRecord(const char* userid, const char* writeTime, const std::string& output) {
  // Starting from blanks pads every field: whatever the copies below leave untouched is already
  // correct.
  std::string record(WSQL_SNAPSHOT_RECORD, ' ');
  // The copy ends at the terminator or at the field's width, so a user id that fills its area
  // without a terminator is not read past its end. A null pointer leaves the field blank.
  for (size_t i = 0; i < WSQL_FIXED_TEXT && userid != nullptr && userid[i] != '\0'; ++i) record[i] = userid[i];
  for (size_t i = 0; i < 16 && writeTime != nullptr && writeTime[i] != '\0'; ++i) record[16 + i] = writeTime[i];
  // The blanks removed equal the bytes inserted, which keeps the record's length fixed. An output
  // of 5 bytes overwrites positions 32 to 36 and leaves the rest blank; one of 40000 bytes is cut
  // to 32000.
  record.replace(32, output.size() < WSQL_SNAPSHOT_XMLDATA ? output.size() : WSQL_SNAPSHOT_XMLDATA, output, 0,
                 WSQL_SNAPSHOT_XMLDATA);
  assert(record.size() == WSQL_SNAPSHOT_RECORD);  // the output replaces as many blanks as it brings
  return record;
}

int WSQL_ExportRequest::parseXML() {
  WGX_TRACE_ENTRY;
  // The warehouse element wins over a filename: returning here leaves filename_ null, so
  // setupOutput opens no file.
  const char* warehouse = storedName("warehouse");
  if (warehouse != nullptr && document_->testElement(warehouse) == WGX_XML_OK) {
    warehouse_ = 1;
    return 0;
  }
  filename_ = elementText("filename");
  // A missing filename is accepted here and reported by processResults, which is where the lack of
  // both targets shows.
  if (filename_ == nullptr) return 0;
  int status = parseDateTimeVariable(filename_, &dateTime_);
  // WSQL_ST_NOT_FOUND passes, so a filename without a date/time variable is still valid.
  if (status != 0 && status != WSQL_ST_NOT_FOUND) {
    clientError("Invalid export filename date/time stamp variable.", filename_);
    return WSQL_ST_INVALID;
  }
  return 0;
}

int WSQL_ExportRequest::constructFilename(std::string* path) {
  WGX_TRACE_ENTRY;
  std::string expanded;
  // The variable is expanded before the path is resolved, so the folder checks see the name that
  // will really be written.
  if (insertDateTimeValue(filename_, &expanded, &dateTime_) != 0) {
    clientError("Invalid export filename date/time stamp variable.", filename_);
    return WSQL_ST_INVALID;
  }
  // The default is a folder of its own in the hub home (the current directory), never the
  // document directory that the file server serves and the hub reads its pages from.
  std::vector<std::string> folders = WSQL_SplitFolders(BaseGetEnv("WGX_EXPORT_DIRS", ""), kExportFolder);
  int status = WSQL_ResolveInside(folders, expanded, path);
  if (status == WSQL_ST_NOT_FOUND) {  // its folder does not exist
    WGX_TRACE(TRC_ERROR, "QW_Export filename \"%s\": no such folder", expanded.c_str());
    clientError("Unable to open file.", expanded.c_str());
    return WSQL_ST_NOT_FOUND;
  }
  if (status != 0) {
    WGX_TRACE(TRC_ERROR, "QW_Export filename \"%s\" refused: outside WGX_EXPORT_DIRS", expanded.c_str());
    clientError("Export filename is outside the export folders.", expanded.c_str());
    return WSQL_ST_INVALID;
  }
  // This needs the resolved path, so it follows WSQL_ResolveInside: a file may lie inside an
  // export folder and still be one the hub reads. On refusal the path is cleared, leaving the
  // caller nothing to open.
  if (WSQL_HubReadsFile(hubFiles(), folders, *path)) {
    WGX_TRACE(TRC_ERROR, "QW_Export filename \"%s\" refused: a file the hub reads", path->c_str());
    path->clear();
    clientError("Export filename names a file of the hub.", expanded.c_str());
    return WSQL_ST_INVALID;
  }
  WGX_TRACE(TRC_STATE, "QW_Export filename \"%s\"", path->c_str());
  return 0;
}

int WSQL_ExportRequest::setupOutput() {
  // The base step puts the prefix text into the response and is needed for both targets, so it
  // runs before the file branch is decided.
  int status = WSQL_MetaRequest::setupOutput();
  if (status != 0 || filename_ == nullptr || warehouse_) return status;
  status = constructFilename(&path_);
  if (status != 0) return status;
  // The object is kept in file_ until exportFile. If a sub-request step or the transformation ends
  // the request earlier, commit is not reached and the name's earlier content is not replaced.
  file_.reset(new (std::nothrow) WSQL_File(path_.c_str(), WSQL_File::MODE_REPLACE));
  if (file_ == nullptr) {
    if (WSQL_HttpServer* server = getServer()) server->setRequestMemoryError();
    return WSQL_ST_NO_STORAGE;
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
  return WSQL_ST_INVALID;
}

void WSQL_ExportRequest::recordExport(int status, const char* statement) {
  // The extra character leaves room for a terminator, since userid_ may fill its whole area.
  char user[WSQL_FIXED_TEXT + 1];
  WSQL_FixedText(userid_, user);
  WSQL_HttpServer* server = getServer();
  AuditRecord record{user, server != nullptr ? server->getRequestClient() : nullptr,
                     hub_ != nullptr ? hub_->getAliasName() : nullptr, "QW_Export", status, statement};
  AuditWrite(record);
}

int WSQL_ExportRequest::exportFile() {
  WGX_TRACE_ENTRY;
  if (file_ == nullptr) return WSQL_ST_INVALID;
  int status = file_->write(results_.data(), static_cast<uint32_t>(results_.size()), getServer());
  // Commit follows only a complete write, so a failed one does not replace the existing file. The
  // close and the audit record come after success and failure alike.
  if (status == 0) status = file_->commit(getServer());
  file_->close();
  recordExport(status, path_.c_str());
  return status;
}

int WSQL_ExportRequest::writeHistoryData() {
  char stamp[17];
  genTimeStamp(stamp);
  // The user id that a sub-request left in subRecord_ goes into the record; when there is none,
  // the meta request's own user stands in.
  const char* userid = subRecord_.userid[0] != '\0' ? subRecord_.userid : userid_;
  std::string record = snapshotRecord(userid, stamp, results_);
  return writeWhole(kRecordFile, record);
}

int WSQL_ExportRequest::exportTable() {
  WGX_TRACE_ENTRY;
  // Held until the method returns: released after writeHistoryData, it would let another export
  // overwrite the record file before ExportHistory had read it.
  WSQL_MutexLock hold(gSnapshotLock);
  int status = writeHistoryData();
  if (status != 0) return status;
  WarehouseClient client;
  int exported = client.ExportHistory(0x80000000u, kRecordFile, kHeaderFile, kWarehouseTable);
  if (exported != 0) {
    WGX_TRACE(TRC_ERROR, "Warehouse export failed: %s", client.error().c_str());
    if (WSQL_HttpServer* server = getServer()) {
      server->setRequestError(false, "Error attempting to export to Data Warehouse.", nullptr, 0);
    }
  }
  // The warehouse call's own status is audited, whether or not it took the record.
  recordExport(exported, kWarehouseTable);
  return 0;
}

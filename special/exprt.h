// WSQL_ExportRequest: writes the collected output of its sub-requests to an export file, or
// hands it to the history warehouse as one snapshot record; the output still goes to the
// client.
//
// Export file (`filename`, may carry a date/time variable such as $yymmdd$): the path must
// lie inside a folder of WGX_EXPORT_DIRS (space-separated; default: `export` in the hub
// home, the current directory); a relative name is taken relative to the first folder.
// ".." components and links that lead outside are refused, and so is a file the hub itself
// reads (WSQL_HubReadsFile: the hub list file, existing files of the document directory,
// attribute files, the configuration and the database). The file is written beside its
// final name, flushed to disk and renamed over it. Exports are audited (what=QW_Export).
// The special start lets only callers with the update right export.
//
// Warehouse (`warehouse` element): the record file "wgxsnap" (header "wgxsnap.hdr", written
// by initOnce) in the process's current directory, then one row of WAREHOUSE.SNAPSHOT in the
// local hub's database. Record and row are made under one process-wide lock, so two exports
// at once never mix their records.
#ifndef WEBSQL_SPECIAL_EXPRT_H
#define WEBSQL_SPECIAL_EXPRT_H

#include <memory>
#include <string>

#include "foundation/util.h"
#include "response/file.h"
#include "special/mtrq.h"

extern const char* const WSQL_SNAPSHOT_HEADER;   // the 80 characters of "wgxsnap.hdr"
enum : size_t { WSQL_SNAPSHOT_RECORD = 32032, WSQL_SNAPSHOT_XMLDATA = 32000 };

class WSQL_ExportRequest : public WSQL_MetaRequest {
 public:
  WSQL_ExportRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document);
  ~WSQL_ExportRequest() override;

  // Writes the snapshot header file at server start: 0 or 8.
  [[nodiscard]] static int initOnce();
  // The snapshot record of `userid` (a 16-character area), `writeTime` (16 characters) and
  // the output (cut at 32000 bytes): 32032 bytes, blank where no field text stands.
  static std::string snapshotRecord(const char* userid, const char* writeTime, const std::string& output);

  // The export path of the request's file name (date/time variable expanded, resolved
  // inside the export folders) in *path: 0; 5 its folder does not exist, 6 refused (an
  // error is recorded either way).
  [[nodiscard]] int constructFilename(std::string* path);

 protected:
  [[nodiscard]] int parseXML() override;        // 0 or 6
  [[nodiscard]] int setupOutput() override;     // 0, 5, 6, 7 or the file's open result
  [[nodiscard]] int processResults() override;  // 0, 6, or the result of exportFile / exportTable

  // The audit record of an export made (or tried) for the caller: the file's path or the
  // warehouse table, with the export's status.
  void recordExport(int status, const char* statement);
  [[nodiscard]] int exportFile();
  [[nodiscard]] int exportTable();
  [[nodiscard]] int writeHistoryData();
  [[nodiscard]] static int writeHistoryMetafile();

 private:
  const char* filename_ = nullptr;  // borrowed from the document
  std::string path_;                // the full path once built
  std::unique_ptr<WSQL_File> file_;
  uint8_t warehouse_ = 0;           // the document has a `warehouse` element
  dateTimeVariableParms dateTime_{};
};

#endif

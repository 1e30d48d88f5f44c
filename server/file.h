// The file server: documents of the document directory with their media types and
// modification time, or a "not found" page.
#ifndef WEBSQL_SERVER_FILE_H
#define WEBSQL_SERVER_FILE_H

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/util.h"
#include "response/file.h"

class WSQL_HttpServer;
class WSQL_Hub;

enum : size_t {
  WSQL_FILE_PATH_MAX = 1023,  // longest document path the file server opens
  WSQL_FILE_NAME_MAX = 255,   // longest name of one path segment
};

class WSQL_FileServer {
 public:
  virtual ~WSQL_FileServer() = default;
  // Answers the request with a file of the document directory, or with a page that says
  // why not (illegal name, not found). Always 0: the answer has been written.
  static int serveFile(WSQL_HttpServer* server, WSQL_Hub* hub);
  // Media code of a file name from the text after its first "."; 2 without a ".", 44 for
  // an extension not in the table.
  static uint32_t determineMediaType(const char* fileName);
  // 0 when a file part (below the document directory, lower case) may be served; else the
  // file part is refused with the illegal-name page.
  [[nodiscard]] static int checkFilePart(const char* filePart);
  // The hub list file is never served (it holds the access lists): its name and the names
  // of its edit's work file and backup, for the WGX_HUB_FILE name and the default name,
  // compared without regard to case ...
  static bool isHubListName(const char* filePart);
  // ... and any name that reaches one of those files (a link, a case variant).
  static bool isHubListFile(const struct stat& info);

 private:
  static std::vector<std::string> hubListNames();
  // Whether `path` (the file part `filePart`, examined as `info`) could be another name of
  // a file: only then is its identity compared with the hub list file's.
  static bool mayBeAnotherName(const std::string& path, const char* filePart, const struct stat& info);
};

#endif

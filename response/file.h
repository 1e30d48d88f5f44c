// WSQL_File, the small file object that exports write their output through and that reads
// the files of meta requests, and the document directory (WGX_DIRECTORY) in which names
// without a folder are placed.
#ifndef WEBSQL_RESPONSE_FILE_H
#define WEBSQL_RESPONSE_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/util.h"

class WSQL_HttpServer;

// The document directory (WGX_DIRECTORY, default "HTML"); startServer sets it.
const char* WSQL_GetFileDirectory();
void WSQL_SetFileDirectory(const char* directory);

class WSQL_File {
 public:
  // MODE_REPLACE writes a new file beside the named one; commit() puts it in its place
  // (write, fsync, rename), so that a crash leaves either the old or the new file.
  enum : uint32_t { MODE_READ = 1, MODE_WRITE = 2, MODE_REPLACE = 4 };
  enum : size_t { PATH_MAX_LENGTH = 259 };

  WSQL_File(const char* name, uint32_t mode);
  virtual ~WSQL_File();  // closes the stream if still open
  WSQL_File(const WSQL_File&) = delete;
  WSQL_File& operator=(const WSQL_File&) = delete;

  // Builds the full path once: a name without "/" is placed in the document directory.
  // 0, or 6 when the path would be longer than PATH_MAX_LENGTH (the path stays empty).
  [[nodiscard]] int buildPath();
  // Opens the file under its name ("r" for MODE_READ, "w" for MODE_WRITE). 0; 6 for another
  // mode or a name too long for a path; 5 when it cannot be opened (a client error on the
  // server when given).
  [[nodiscard]] int open(WSQL_HttpServer* server);
  // Writes length bytes: 0, or 8 on a short write (a server error on the server). 0 and
  // nothing done when not open.
  [[nodiscard]] int write(const void* data, uint32_t length, WSQL_HttpServer* server);
  // Closes the stream; in MODE_REPLACE a file that was not committed is removed again.
  void close();
  // MODE_REPLACE: flushes the new file to disk and renames it over the named file (the
  // folder's entry made durable too). 0, or 8 on a failure (a server error on the server;
  // the old file stays). 0 and nothing done when not open.
  [[nodiscard]] int commit(WSQL_HttpServer* server);
  // The file's size plus 1 (room for a terminator), 0 when it cannot be examined.
  uint32_t getFileSize();
  // Up to *count bytes into buffer (*count becomes the number read): 0, 5 at end, 8 error.
  [[nodiscard]] int read(void* buffer, uint32_t* count, WSQL_HttpServer* server);
  // The whole file into a new buffer (*buffer, caller deletes): 0, 7, 8.
  [[nodiscard]] int read(WSQL_ResponseBuffer** buffer, uint32_t count, WSQL_HttpServer* server);
  // One line into buffer (size bytes): 0, 5 at end, 8 on error.
  [[nodiscard]] int readRecord(char* buffer, uint32_t size, WSQL_HttpServer* server);

  const char* getName() const { return name_; }
  const char* getPath() const { return path_.c_str(); }
  uint32_t getBytesWritten() const { return written_; }

 private:
  uint32_t mode_;           // MODE_READ or MODE_WRITE
  uint32_t written_ = 0;    // bytes written since open
  char* name_;              // owned (malloc)
  std::string path_;        // full path, empty until built
  FILE* stream_ = nullptr;  // owned
  std::string temporary_;   // MODE_REPLACE: the new file until commit
};

#endif

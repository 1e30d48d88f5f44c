// WSQL_File, the small file object that exports write their output through and that reads
// the files of meta requests; and the document directory they resolve short names in.
#include "response/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/error_text.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "response/http.h"

// Wraps one stdio stream for reading, plain writing or replacing a file whole. Callers open, then
// read or write, and finish with close. In MODE_REPLACE the bytes go to a temporary file beside
// the target; commit renames it into place, and close or the destructor removes it when there was
// no commit. The path is built once, from the name and the process-wide document directory.
// Failures come back as status codes, and several are also recorded on the server object when one
// is given.
WGX_TRACE_UNIT("wfile");

namespace {
std::string gFileDirectory = "HTML";
}  // namespace

const char* WSQL_GetFileDirectory() { return gFileDirectory.c_str(); }
void WSQL_SetFileDirectory(const char* directory) { gFileDirectory = directory ? directory : "HTML"; }

WSQL_File::WSQL_File(const char* name, uint32_t mode) : mode_(mode), name_(WSQL_Strdup(name ? name : "")) {
  WGX_TRACE_ENTRY;
  WGX_TRACE(TRC_DETAIL, "Filename: \"%s\"\n", name_ ? name_ : "");
}

WSQL_File::~WSQL_File() {
  close();
  free(name_);
}

// With the directory HTML the name a.xml becomes HTML/a.xml, while sub/a.xml stays as it is. A
// path of 259 characters passes and one of 260 is refused. Once built the path is kept, so a later
// change of directory does not move this file.
int WSQL_File::buildPath() {
  if (!path_.empty()) return 0;
  std::string path;
  if (name_ != nullptr && strchr(name_, '/') == nullptr) {
    std::string directory = WSQL_GetFileDirectory();
    path = directory;
    if (directory.empty() || directory.back() != '/') path += "/";
    path += name_;
  } else {
    path = name_ ? name_ : "";
  }
  if (path.size() > PATH_MAX_LENGTH) return WSQL_ST_INVALID;
  path_ = path;
  return 0;
}

int WSQL_File::open(WSQL_HttpServer* server) {
  WGX_TRACE_ENTRY;
  written_ = 0;
  if (mode_ != MODE_READ && mode_ != MODE_WRITE && mode_ != MODE_REPLACE) return WSQL_ST_INVALID;
  if (name_ == nullptr || buildPath() != 0) {
    if (server) server->setRequestError(true, "Unable to open file.", name_, 0);
    return WSQL_ST_INVALID;
  }
  if (mode_ == MODE_REPLACE) {
    close();
    // The temporary lies in the target's own folder because rename cannot cross file systems.
    // mkstemp swaps the six X characters for a unique ending in place, so pattern then holds the
    // real name.
    std::string pattern = path_ + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd >= 0) {
      stream_ = fdopen(fd, "w");
      if (stream_ == nullptr) {
        ::close(fd);
        unlink(pattern.c_str());
      } else {
        // mkstemp creates the file for its owner alone; this lets others read it once it has the
        // final name.
        fchmod(fd, 0644);
        temporary_ = pattern;
      }
    }
  } else {
    stream_ = fopen(name_, mode_ == MODE_READ ? "r" : "w");
  }
  if (stream_ == nullptr) {
    int error = errno;
    WGX_TRACE(TRC_ERROR, "File Export check \"%s\" - %d\n", name_, error);
    WGX_TRACE(TRC_DETAIL, "Unable to open \"%s\" - %d\n", name_, error);
    WGX_TRACE(TRC_DETAIL, "File Export check \"%s\" - %d\n", name_, error);
    if (server) server->setRequestError(true, "Unable to open file.", name_, 0);
    return WSQL_ST_NOT_FOUND;
  }
  return 0;
}

int WSQL_File::write(const void* data, uint32_t length, WSQL_HttpServer* server) {
  WGX_TRACE_ENTRY;
  if (stream_ == nullptr) return 0;
  size_t n = fwrite(data, 1, length, stream_);
  written_ += static_cast<uint32_t>(n);
  if (n < length) {
    WGX_TRACE(TRC_ERROR, "Error writing to \"%s\" - \"%s\"\n", name_, WSQL_ErrorText(errno).c_str());
    if (server) server->setRequestError(false, "Error writing to file.", name_, 0);
    return WSQL_ST_FAULT;
  }
  WGX_TRACE(TRC_DETAIL, "%d bytes written to \"%s\"\n", static_cast<int>(written_), name_);
  return 0;
}

void WSQL_File::close() {
  if (stream_ != nullptr) (void)fclose(stream_);  // abandoned: the temporary is removed next
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

int WSQL_File::commit(WSQL_HttpServer* server) {
  WGX_TRACE_ENTRY;
  // The new file exists only in MODE_REPLACE, from open until commit or close.
  assert(temporary_.empty() || (mode_ == MODE_REPLACE && stream_ != nullptr));
  if (stream_ == nullptr || temporary_.empty()) return 0;
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file. In the next line fclose stands first so that the stream is closed even when
  // the flush failed.
  bool ok = fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
  ok = fclose(stream_) == 0 && ok;
  stream_ = nullptr;
  if (ok && rename(temporary_.c_str(), path_.c_str()) == 0) {
    temporary_.clear();
    std::string folder = path_.substr(0, path_.find_last_of('/') == std::string::npos ? 0 : path_.find_last_of('/'));
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      // The file is in place; a folder that cannot be synced only leaves the rename less durable.
      if (fsync(fd) != 0) {
        WGX_TRACE(TRC_ERROR, "Folder of \"%s\" not synced - \"%s\"\n", path_.c_str(), WSQL_ErrorText(errno).c_str());
      }
      ::close(fd);
    }
    return 0;
  }
  WGX_TRACE(TRC_ERROR, "Error writing to \"%s\" - \"%s\"\n", path_.c_str(), WSQL_ErrorText(errno).c_str());
  unlink(temporary_.c_str());
  temporary_.clear();
  if (server) server->setRequestError(false, "Error writing to file.", name_, 0);
  return WSQL_ST_FAULT;
}

uint32_t WSQL_File::getFileSize() {
  WGX_TRACE_ENTRY;
  struct stat info {};
  if (buildPath() != 0 || stat(path_.c_str(), &info) != 0) return 0;
  // The extra byte makes an empty file count as 1, which keeps it apart from the 0 of a failed
  // stat.
  uint32_t size = static_cast<uint32_t>(info.st_size) + 1;
  WGX_TRACE(TRC_DETAIL, "File size = %d\n", static_cast<int>(size));
  return size;
}

int WSQL_File::read(void* buffer, uint32_t* count, WSQL_HttpServer*) {
  WGX_TRACE_ENTRY;
  if (stream_ == nullptr) return WSQL_ST_FAULT;
  size_t n = fread(buffer, 1, *count, stream_);
  *count = static_cast<uint32_t>(n);
  // Bytes read before an error are returned as a success; the error is reported by the call that
  // gets none.
  if (n == 0) {
    if (ferror(stream_)) {
      WGX_TRACE(TRC_ERROR, "Error reading %s - %d - %s\n", name_, errno, WSQL_ErrorText(errno).c_str());
      return WSQL_ST_FAULT;
    }
    return WSQL_ST_NOT_FOUND;
  }
  return 0;
}

// The loop runs to the end of the stream whatever size was found, so an empty file gives an empty
// buffer and 0. *buffer is set only on success; on a failure the new buffer is deleted here.
int WSQL_File::read(WSQL_ResponseBuffer** buffer, uint32_t count, WSQL_HttpServer* server) {
  uint32_t size = getFileSize();
  WSQL_ResponseBuffer* out = new (std::nothrow) WSQL_ResponseBuffer(size ? size : (count ? count : 0));
  if (out == nullptr) {
    if (server) server->setRequestMemoryError();
    return WSQL_ST_NO_STORAGE;
  }
  char chunk[4096];
  for (;;) {
    uint32_t n = sizeof chunk;
    int rc = read(chunk, &n, server);
    if (rc == WSQL_ST_NOT_FOUND) break;
    if (rc != 0) {
      delete out;
      return rc;
    }
    if (out->append(chunk, n) != 0) {
      delete out;
      if (server) server->setRequestMemoryError();
      return WSQL_ST_NO_STORAGE;
    }
  }
  *buffer = out;
  return 0;
}

int WSQL_File::readRecord(char* buffer, uint32_t size, WSQL_HttpServer*) {
  if (stream_ == nullptr || size == 0) return WSQL_ST_FAULT;
  // fgets keeps the line end and stores at most size - 1 characters plus a terminator, so a longer
  // line comes back in pieces over several calls.
  if (fgets(buffer, static_cast<int>(size), stream_) == nullptr)
    return ferror(stream_) ? WSQL_ST_FAULT : WSQL_ST_NOT_FOUND;
  return 0;
}

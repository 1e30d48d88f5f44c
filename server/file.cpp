// The file server: documents of the document directory, or a page that says why not.
#include "server/file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "hub/hub.h"
#include "platform/base.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "server/file_cache.h"
#include "response/http.h"
#include "server/ssrv.h"

WGX_TRACE_UNIT("file");

namespace {

struct MediaRow {
  const char* extension;
  size_t length;
  char kind;       // kind letter (not used by the file server)
  uint32_t media;  // media code
};

const MediaRow kMediaTable[] = {
    {"htm", 3, 'H', HTTP_MEDIA_HTML}, {"html", 4, 'H', HTTP_MEDIA_HTML}, {"txt", 3, 'T', HTTP_MEDIA_TEXT},
    {"kpl", 3, 'K', HTTP_MEDIA_TEXT}, {"xml", 3, 'X', HTTP_MEDIA_XML},   {"xsl", 3, 'S', HTTP_MEDIA_XML},
    {"xul", 3, 'U', HTTP_MEDIA_XML},  {"wsdl", 4, 'W', HTTP_MEDIA_XML},  {"css", 3, 'C', HTTP_MEDIA_CSS},
    {"pdf", 3, 'P', HTTP_MEDIA_PDF},
};

// "%a, %d %b %Y %H:%M:%S GMT" of epoch seconds, computed here: the C library's UTC
// conversion takes a process-wide lock on every call. Returns the length written.
size_t formatHttpDate(int64_t seconds, char* out, size_t size) {
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int weekday = static_cast<int>(((days % 7) + 7) % 7);
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  int n = snprintf(out, size, "%s, %02d %s %04lld %02d:%02d:%02d GMT", kDays[weekday], day, kMonths[month - 1],
                   static_cast<long long>(year), static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                   static_cast<int>(rest % 60));
  return n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
}

// Sends cached contents in chunks of the response buffer's capacity, as a read would.
void sendCached(WSQL_HttpServer* server, const WSQL_CachedFile& cached, const char* filePart) {
  WGX_TRACE_ENTRY;
  WSQL_ResponseBuffer* buffer = server->getBuffer();
  size_t chunk = buffer ? buffer->getMaxLength() : cached.data.size();
  if (chunk == 0) chunk = cached.data.size();
  for (size_t at = 0; at < cached.data.size(); at += chunk) {
    size_t n = std::min(chunk, cached.data.size() - at);
    uint32_t length = static_cast<uint32_t>(n);
    if (server->writeClient(cached.data.data() + at, &length) != 0) {
      WGX_TRACE(TRC_DETAIL, "file: %s not sent whole: the client took no more\n", filePart);
      return;
    }
    if (n < chunk) WGX_TRACE(TRC_DETAIL, "finished file: %s Sent %d bytes\n", filePart, static_cast<int>(n));
    else WGX_TRACE(TRC_DETAIL, "file: %s Sent %d bytes\n", filePart, static_cast<int>(n));
  }
}

// The refusal and "not found" pages go out with HTTP 400 and 404 (the page is the body),
// so that probes, caches and `curl -f` see that no document was served.
// Each page is the whole answer: a write that fails leaves nothing else to send.
void illegalName(WSQL_HttpServer* server) {
  (void)server->returnError(WSQL_ERROR_BAD_REQUEST, "Illegal filename specified", 0, HTTP_STATUS_BAD_REQUEST);
}

void notFound(WSQL_HttpServer* server, const char* filePart) {
  server->parseQueryString();
  const char* xsl = server->getQueryValue("xsl");
  std::string name = XmlText(filePart);
  std::string page;
  uint32_t media = HTTP_MEDIA_HTML;
  if (xsl == nullptr) {
    page = "<HTML><HEAD><TITLE>File " + name + " not found</TITLE></HEAD><BODY><H3>File <EM>" + name +
           "</EM> not found</H3> </BODY></HTML>";
  } else {
    // writeXMLHeader's head without its 200 status (no header lines are set here).
    media = HTTP_MEDIA_XML;
    page = WSQL_XML_DECLARATION;
    std::string styleSheet;  // left out when XML cannot carry the name
    if (XmlStyleSheet(xsl, &styleSheet)) page += styleSheet;
    page += "<REQUEST>\n<PARMS>\n<error>Not found</error>\n</PARMS>\n</REQUEST>";
  }
  if (server->writeHeaders(HTTP_STATUS_NOT_FOUND, media, 0, 0, nullptr) != 0) return;
  // The page is a few hundred bytes; a buffer that cannot take it leaves the head alone.
  (void)server->append(page.c_str());
  (void)server->writeClientBuffer();  // the last write: nothing follows it
}

}  // namespace

uint32_t WSQL_FileServer::determineMediaType(const char* fileName) {
  const char* dot = fileName ? strchr(fileName, '.') : nullptr;
  if (dot == nullptr) return HTTP_MEDIA_TEXT;
  const char* extension = dot + 1;
  size_t length = strlen(extension);
  for (const MediaRow& row : kMediaTable)
    if (length == row.length && BaseMatch(extension, row.extension, row.length) == 0) return row.media;
  return HTTP_MEDIA_OTHER;
}

std::vector<std::string> WSQL_FileServer::hubListNames() {
  std::string file = BaseGetEnv("WGX_HUB_FILE", "wgxxhubs.xml");
  std::vector<std::string> names;
  for (const std::string& name : {file, std::string("wgxxhubs.xml")}) {
    if (!names.empty() && name == names.front()) break;  // the default name set
    names.push_back(name);
    names.push_back("_" + name);        // the work file of an edit
    names.push_back("_" + name + "~");  // its backup
  }
  return names;
}

bool WSQL_FileServer::isHubListName(const char* filePart) {
  for (const std::string& name : hubListNames()) {
    if (strcasecmp(filePart, name.c_str()) == 0) return true;
  }
  return false;
}

bool WSQL_FileServer::mayBeAnotherName(const std::string& path, const char* filePart, const struct stat& info) {
  // Another name of a file is a hard link, a symbolic link, or the file's own name reached
  // through a linked folder; a page with one name and no link is none of them, and costs
  // one lstat instead of a stat of every hub list name.
  if (info.st_nlink > 1) return true;
  const char* slash = std::strrchr(filePart, '/');
  if (slash != nullptr && isHubListName(slash + 1)) return true;
  struct stat own {};
  return lstat(path.c_str(), &own) != 0 || S_ISLNK(own.st_mode);
}

bool WSQL_FileServer::isHubListFile(const struct stat& info) {
  const std::string directory = WSQL_GetFileDirectory();
  for (const std::string& name : hubListNames()) {
    struct stat hub {};
    if (stat((directory + "/" + name).c_str(), &hub) == 0 && hub.st_dev == info.st_dev && hub.st_ino == info.st_ino)
      return true;
  }
  return false;
}

int WSQL_FileServer::checkFilePart(const char* filePart) {
  if (filePart[0] == '.' || strstr(filePart, "..") != nullptr) return WSQL_ST_INVALID;
  // Parts that could still reach outside: back-slashed or absolute parts, dots that were
  // encoded twice (the path arrives decoded once), and names no path can hold.
  if (filePart[0] == '/' || strstr(filePart, "//") != nullptr || strchr(filePart, '\\') != nullptr)
    return WSQL_ST_INVALID;
  if (strstr(filePart, "%2e") != nullptr || strstr(filePart, "%5c") != nullptr || strstr(filePart, "%2f") != nullptr)
    return WSQL_ST_INVALID;
  size_t segment = 0;
  for (const char* c = filePart; *c; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20) return WSQL_ST_INVALID;
    segment = (*c == '/') ? 0 : segment + 1;
    if (segment > WSQL_FILE_NAME_MAX) return WSQL_ST_INVALID;
  }
  return 0;
}

int WSQL_FileServer::serveFile(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  char* path = server->getPathInfo();
  WGX_TRACE(TRC_DETAIL, "Serving file with path info = %s\n", path);
  for (char* c = path; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));

  std::string defaultFile;
  const char* filePart = nullptr;
  const char* service = strstr(path, hub->getServiceName());
  if (service != nullptr) filePart = strchr(service + strlen(hub->getServiceName()), '/');
  if (filePart == nullptr) {
    defaultFile = BaseGetEnv("WGX_DEFAULTFILE", "/wgxhsoap.htm");
    filePart = defaultFile.c_str();
  }
  if (filePart == nullptr || *filePart == '\0') {
    (void)server->returnError(WSQL_ERROR_BAD_REQUEST, "No file was specified.", 0);
    return 0;
  }
  if (*filePart == '/') ++filePart;
  if (checkFilePart(filePart) != 0) {
    WGX_TRACE(TRC_ERROR, "Illegal filename refused: %s\n", filePart);
    illegalName(server);
    return 0;
  }
  if (*filePart == '\0') filePart = "default.htm";

  std::string full = std::string(WSQL_GetFileDirectory()) + "/" + filePart;
  if (full.size() > WSQL_FILE_PATH_MAX) {
    illegalName(server);
    return 0;
  }
  // The document's state first: a cached copy that it still describes is sent from memory.
  // POSIX calls rather than a stdio stream: no process-wide stream list to lock per request.
  struct stat info {};
  bool examined = stat(full.c_str(), &info) == 0;
  std::shared_ptr<const WSQL_CachedFile> cached;
  int file = -1;
  // The hub list file holds the access lists: it is answered as missing, by name and by
  // identity (a link to it, or a case variant on a file system that ignores case).
  const bool hubList = isHubListName(filePart) || (examined && mayBeAnotherName(full, filePart, info) &&
                                                   isHubListFile(info));
  if (examined && S_ISREG(info.st_mode) && !hubList) cached = WSQL_FileCacheLookup(full, info);
  if (cached == nullptr) {
    const struct stat before = info;
    const bool checked = examined;
    file = hubList ? -1 : ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    examined = file >= 0 && fstat(file, &info) == 0;
    // A directory or device is no document; a file that took the place of the one examined
    // is checked again.
    const bool same = checked && before.st_dev == info.st_dev && before.st_ino == info.st_ino;
    if (examined && (!S_ISREG(info.st_mode) || (!same && isHubListFile(info)))) {
      ::close(file);
      file = -1;
    }
    if (file < 0) {
      WGX_TRACE(TRC_STATE, "No such file: %s\n", full.c_str());
      notFound(server, filePart);
      return 0;
    }
    if (examined) cached = WSQL_FileCacheLoad(full, file, info);
  }

  uint32_t size = 0;
  HttpHeader modified{HTTP_HEADER_LAST_MODIFIED, 0, nullptr};
  char stamp[100] = "";
  uint32_t headerCount = 0;
  if (examined) {
    size = static_cast<uint32_t>(info.st_size);
    if (formatHttpDate(static_cast<int64_t>(info.st_mtime), stamp, sizeof stamp) > 0) {
      modified.value = stamp;
      modified.length = static_cast<uint32_t>(strlen(stamp));
      headerCount = 1;
    }
  }
  uint32_t media = determineMediaType(filePart);
  WGX_TRACE(TRC_STATE, "Serving file: %s, size=%d, media=%d\n", full.c_str(), static_cast<int>(size),
            static_cast<int>(media));
  if (server->writeHeaders(HTTP_STATUS_OK, media, size, headerCount, headerCount ? &modified : nullptr) != 0) {
    // The client cannot be answered: the file is neither read nor sent.
    if (file >= 0) ::close(file);
    return 0;
  }

  if (cached != nullptr) {
    sendCached(server, *cached, filePart);
    if (file >= 0) ::close(file);
    return 0;
  }
  WSQL_ResponseBuffer* buffer = server->getBuffer();
  if (buffer != nullptr) {
    buffer->clear();
    size_t chunk = buffer->getMaxLength();
    for (;;) {
      ssize_t n = ::read(file, buffer->getBuffer(), chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      uint32_t length = static_cast<uint32_t>(n);
      if (server->writeClient(buffer->getBuffer(), &length) != 0) {
        WGX_TRACE(TRC_DETAIL, "file: %s not sent whole: the client took no more\n", filePart);
        break;
      }
      if (static_cast<size_t>(n) < chunk) {
        WGX_TRACE(TRC_DETAIL, "finished file: %s Sent %d bytes\n", filePart, static_cast<int>(n));
        break;
      }
      WGX_TRACE(TRC_DETAIL, "file: %s Sent %d bytes\n", filePart, static_cast<int>(n));
    }
    buffer->clear();
  }
  ::close(file);
  return 0;
}

// The access log and the audit records: line forms, the two files and their reopening.
#include "platform/auditlog.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/base.h"

namespace {

// One stream: the file it writes to (-1: none; audit then writes to standard error).
struct Stream {
  std::mutex mutex;    // guards everything below
  bool loaded = false; // the setting has been read
  int fd = -1;         // open file, or -1
  // Set under the mutex once the setting was read and named no file, cleared by a reopen:
  // a gateway without an access log writes none without taking the lock at every request.
  std::atomic<bool> off{false};
};

Stream& accessStream() {
  static Stream* s = new Stream;  // never destroyed: requests may log while the process exits
  return *s;
}

Stream& auditStream() {
  static Stream* s = new Stream;
  return *s;
}

// Opens the file `variable` names into the stream. Under the stream's mutex. 0 or 8.
int openLocked(Stream& stream, const char* variable) {
  if (stream.fd >= 0) ::close(stream.fd);
  stream.fd = -1;
  stream.loaded = true;
  std::string path = BaseGetEnv(variable, nullptr);
  stream.off.store(path.empty(), std::memory_order_release);
  if (path.empty()) return 0;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) {
    int error = errno;
    fprintf(stderr, "websql: %s \"%s\" cannot be opened: %s\n", variable, path.c_str(), strerror(error));
    return 8;
  }
  stream.fd = fd;
  return 0;
}

void writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a failing log
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string timeStamp() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts {};
  gmtime_r(&now.tv_sec, &parts);
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900, parts.tm_mon + 1,
           parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<long>(now.tv_nsec / 1000000));
  return text;
}

// A field value: "-" when empty; blanks and control characters become "_".
std::string field(const char* text) {
  if (text == nullptr || *text == '\0') return "-";
  std::string out;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
    out += (*c <= 0x20 || *c == 0x7F) ? '_' : static_cast<char>(*c);
  return out;
}

// The statement between double quotes with quote, backslash and control characters escaped.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text ? text : ""); *c; ++c) {
    switch (*c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (*c < 0x20 || *c == 0x7F) {
          char hex[8];
          snprintf(hex, sizeof hex, "\\x%02X", *c);
          out += hex;
        } else {
          out += static_cast<char>(*c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string AccessLine(const AccessRecord& r) {
  std::string out = field(r.client);
  out += ' ';
  out += field(r.service);
  out += ' ';
  out += field(r.method);
  out += ' ';
  out += field(r.user);
  out += ' ' + std::to_string(r.status) + ' ' + std::to_string(r.bytes) + ' ' + std::to_string(r.microseconds);
  return out;
}

std::string AuditLine(const AuditRecord& r) {
  std::string out = "audit user=" + field(r.user) + " client=" + field(r.client) + " hub=" + field(r.hub) +
                    " what=" + field(r.what) + " status=" + std::to_string(r.status);
  if (r.statement != nullptr) out += " statement=" + quoted(r.statement);
  return out;
}

bool AccessLogEnabled() {
  Stream& s = accessStream();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (!s.loaded) openLocked(s, "WGX_ACCESS_LOG");
  return s.fd >= 0;
}

void AccessLogWrite(const AccessRecord& record) {
  Stream& s = accessStream();
  if (s.off.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(s.mutex);
  if (!s.loaded) openLocked(s, "WGX_ACCESS_LOG");
  if (s.fd < 0) return;
  writeAll(s.fd, timeStamp() + " " + AccessLine(record) + "\n");
}

void AuditWrite(const AuditRecord& record) {
  std::string text = timeStamp() + " " + AuditLine(record) + "\n";
  Stream& s = auditStream();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (!s.loaded) openLocked(s, "WGX_AUDIT_LOG");
  writeAll(s.fd >= 0 ? s.fd : STDERR_FILENO, s.fd >= 0 ? text : "websql: " + text);
}

int LogFilesReopen() {
  int status = 0;
  {
    Stream& s = accessStream();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (openLocked(s, "WGX_ACCESS_LOG") != 0) status = 8;
  }
  {
    Stream& s = auditStream();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (openLocked(s, "WGX_AUDIT_LOG") != 0) status = 8;
  }
  return status;
}

// The access log and the audit records: line forms, the two files and their reopening.
#include "platform/auditlog.h"

#include <fcntl.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base.h"
#include "platform/error_text.h"
#include "platform/json.h"
#include "platform/status.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"

namespace {

// One stream: the file it writes to (-1: none; audit then writes to standard error).
struct Stream {
  WSQL_Mutex mutex;                          // guards loaded and fd
  bool loaded WSQL_GUARDED_BY(mutex) = false;  // the setting has been read
  int fd WSQL_GUARDED_BY(mutex) = -1;          // open file, or -1
  AccessFormat format WSQL_GUARDED_BY(mutex) = ACCESS_FORMAT_COMBINED;  // the access log's line form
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
[[nodiscard]] int openLocked(Stream& stream, const char* variable) WSQL_REQUIRES(stream.mutex) {
  if (stream.fd >= 0) ::close(stream.fd);
  stream.fd = -1;
  stream.loaded = true;
  std::string path = BaseGetEnv(variable, nullptr);
  stream.format = strcasecmp(BaseGetEnv("WGX_ACCESS_LOG_FORMAT", "combined").c_str(), "json") == 0
                      ? ACCESS_FORMAT_JSON
                      : ACCESS_FORMAT_COMBINED;
  stream.off.store(path.empty(), std::memory_order_release);
  if (path.empty()) return 0;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) {
    int error = errno;
    StderrLine(STDERR_ERROR, "websql", "%s \"%s\" cannot be opened: %s\n", variable, path.c_str(), WSQL_ErrorText(error).c_str());
    return WSQL_ST_FAULT;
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

int64_t nowMicroseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// "05/Jan/2027:06:22:42 +0000" (UTC), the time of the Combined Log Format.
std::string commonTime(int64_t micros) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t seconds = static_cast<time_t>(micros / 1000000);
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char out[64];
  snprintf(out, sizeof out, "%02d/%s/%04d:%02d:%02d:%02d +0000", parts.tm_mday, kMonths[parts.tm_mon % 12],
           parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return out;
}

// "2027-01-05T06:22:42.123456Z".
std::string isoTime(int64_t micros) {
  time_t seconds = static_cast<time_t>(micros / 1000000);
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char out[64];
  snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", parts.tm_year + 1900, parts.tm_mon + 1,
           parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<long>(micros % 1000000));
  return out;
}

std::string text(const char* value) { return value != nullptr ? value : ""; }

// Byte c as \xNN.
void appendHex(std::string* out, unsigned char c) {
  char hex[8];
  snprintf(hex, sizeof hex, "\\x%02X", c);
  *out += hex;
}

// A value of the Combined Log Format between double quotes: '"' and '\' escaped with a
// backslash, control characters and bytes past 0x7E as \xNN, so that the field ends at
// its closing quote and the line at its end, whatever the client sent.
std::string clfQuoted(const char* value) {
  std::string out = "\"";
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(value); *c; ++c) {
    if (*c == '"' || *c == '\\') {
      out += '\\';
      out += static_cast<char>(*c);
    } else if (*c < 0x20 || *c > 0x7E) {
      appendHex(&out, *c);
    } else {
      out += static_cast<char>(*c);
    }
  }
  out += '"';
  return out;
}

// An unquoted field of the Combined Log Format: "-" when empty; blanks, quotes, brackets,
// backslashes, control characters and bytes past 0x7E as \xNN, so that it stays one field.
std::string bare(const char* value) {
  if (value == nullptr || *value == '\0') return "-";
  std::string out;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(value); *c; ++c) {
    if (*c <= 0x20 || *c > 0x7E || *c == '"' || *c == '\\' || *c == '[' || *c == ']') {
      appendHex(&out, *c);
    } else {
      out += static_cast<char>(*c);
    }
  }
  return out;
}

// One audit line with its time.
void writeAuditLine(const std::string& line) {
  std::string text = timeStamp() + " " + line + "\n";
  Stream& s = auditStream();
  WSQL_MutexLock hold(s.mutex);
  // A file that cannot be opened was reported; the line goes to standard error instead.
  if (!s.loaded) (void)openLocked(s, "WGX_AUDIT_LOG");
  writeAll(s.fd >= 0 ? s.fd : STDERR_FILENO, s.fd >= 0 ? text : StderrPrefix(STDERR_INFO, "websql") + text);
}

// Refused log-ons held back past the rate (see the header). Intervals are the same for
// every key (counted from the clock's epoch), so that one wake-up writes them all.
class Refusals {
 public:
  static Refusals& get() {
    static Refusals* r = new Refusals;  // never destroyed: the flusher may still be waiting
    return *r;
  }

  // Whether `record` is written; the summaries of an interval that has ended go into
  // *summaries (written before the record).
  bool admit(const AuditRecord& record, std::vector<std::string>* summaries) {
    WSQL_MutexLock hold(mutex_);
    if (!loaded_) load();
    if (perInterval_ == 0) return true;
    rotate(Clock::now(), summaries);
    std::string key = field(record.user) + '\0' + field(record.client) + '\0' + field(record.hub) + '\0' +
                      std::to_string(record.status);
    auto at = entries_.find(key);
    if (at == entries_.end()) {
      if (entries_.size() >= capacity_) {
        // No room for one more key: counted in the one summary of all others.
        ++overflow_;
        overflowStatus_ = record.status;
        startFlusher();
        return false;
      }
      at = entries_.emplace(std::move(key), Entry{record, 0, 0}).first;
    }
    Entry& entry = at->second;
    if (++entry.seen <= perInterval_) return true;
    ++entry.held;
    startFlusher();
    return false;
  }

  // The summaries of every refusal held back so far (at exit, and before a reopen).
  void takeAll(std::vector<std::string>* summaries) {
    WSQL_MutexLock hold(mutex_);
    summarise(summaries);
    wake_.notify_all();  // the flusher has nothing left to wait for
  }

  // Reads the settings again at the next refusal.
  void reload() {
    WSQL_MutexLock hold(mutex_);
    loaded_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    Entry(const AuditRecord& r, uint64_t s, uint64_t h)
        : user(field(r.user)), client(field(r.client)), hub(field(r.hub)), what(field(r.what)), status(r.status),
          seen(s), held(h) {}
    std::string user, client, hub, what;
    int status;
    uint64_t seen;  // refusals of this key in the interval
    uint64_t held;  // of those, not written
  };

  void load() WSQL_REQUIRES(mutex_) {
    loaded_ = true;
    long per = BaseGetEnvNumber("WGX_AUDIT_REFUSALS", 10);
    long seconds = BaseGetEnvNumber("WGX_AUDIT_REFUSAL_INTERVAL", 60);
    long keys = BaseGetEnvNumber("WGX_AUDIT_REFUSAL_KEYS", 1024);
    perInterval_ = per > 0 ? static_cast<uint64_t>(per) : 0;
    interval_ = std::chrono::seconds(seconds >= 1 ? (seconds <= 86400 ? seconds : 86400) : 60);
    capacity_ = keys >= 1 ? static_cast<size_t>(keys < 1000000 ? keys : 1000000) : 1024;
    wake_.notify_all();  // a flusher waiting for the end of an interval of the old length
  }

  int64_t windowOf(Clock::time_point t) const WSQL_REQUIRES(mutex_) { return t.time_since_epoch() / interval_; }

  // Ends the interval when `now` lies past it: its summaries, and a fresh table.
  void rotate(Clock::time_point now, std::vector<std::string>* summaries) WSQL_REQUIRES(mutex_) {
    int64_t window = windowOf(now);
    if (window == window_) return;
    summarise(summaries);
    window_ = window;
  }

  // One record per key that had refusals held back, with their number, and one for the
  // keys that found the table full; the table is emptied. Under the mutex.
  void summarise(std::vector<std::string>* summaries) WSQL_REQUIRES(mutex_) {
    for (const auto& [key, e] : entries_) {
      if (e.held == 0) continue;
      summaries->push_back("audit user=" + e.user + " client=" + e.client + " hub=" + e.hub + " what=" + e.what +
                           " status=" + std::to_string(e.status) + " repeated=" + std::to_string(e.held));
    }
    if (overflow_ > 0) {
      summaries->push_back("audit user=* client=* hub=* what=logon-failed status=" + std::to_string(overflowStatus_) +
                           " repeated=" + std::to_string(overflow_));
    }
    entries_.clear();
    overflow_ = 0;
  }

  // A thread that writes the summaries when their interval ends; it ends itself once
  // nothing is held back. Under the mutex.
  void startFlusher() WSQL_REQUIRES(mutex_) {
    if (flusher_) return;
    flusher_ = true;
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&Refusals::flushAtExit); });
    std::thread([this] { flush(); }).detach();
  }

  void flush() {
    WSQL_UniqueLock hold(mutex_);
    for (;;) {
      bool pending = overflow_ > 0;
      for (const auto& entry : entries_) pending = pending || entry.second.held > 0;
      if (!pending) break;
      Clock::time_point end = Clock::time_point(interval_ * (window_ + 1));
      if (Clock::now() < end) {
        wake_.wait_until(hold.waitable(), end);
        continue;
      }
      std::vector<std::string> summaries;
      rotate(Clock::now(), &summaries);
      hold.unlock();
      for (const std::string& line : summaries) writeAuditLine(line);
      hold.lock();
    }
    flusher_ = false;
  }

  static void flushAtExit() {
    std::vector<std::string> summaries;
    get().takeAll(&summaries);
    for (const std::string& line : summaries) writeAuditLine(line);
  }

  WSQL_Mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  bool loaded_ WSQL_GUARDED_BY(mutex_) = false;
  uint64_t perInterval_ WSQL_GUARDED_BY(mutex_) = 10;  // refusals written per key and interval; 0: all
  Clock::duration interval_ WSQL_GUARDED_BY(mutex_) = std::chrono::seconds(60);
  size_t capacity_ WSQL_GUARDED_BY(mutex_) = 1024;  // keys tracked
  int64_t window_ WSQL_GUARDED_BY(mutex_) = -1;     // the interval the table counts
  std::unordered_map<std::string, Entry> entries_ WSQL_GUARDED_BY(mutex_);
  uint64_t overflow_ WSQL_GUARDED_BY(mutex_) = 0;   // refusals of keys that found the table full
  int overflowStatus_ WSQL_GUARDED_BY(mutex_) = 0;  // the status of the last of them
  bool flusher_ WSQL_GUARDED_BY(mutex_) = false;    // the flusher thread runs
};

}  // namespace

std::string AccessLine(const AccessRecord& r, AccessFormat format) {
  int64_t when = r.when != 0 ? r.when : nowMicroseconds();
  std::string query = (r.query != nullptr && *r.query != '\0') ? TraceMaskQuery(r.query) : std::string();
  std::string status = std::to_string(r.status);
  if (format == ACCESS_FORMAT_JSON) {
    JsonWriter json;
    json.beginObject()
        .member("time", isoTime(when))
        .member("client", text(r.client))
        .member("user", text(r.user))
        .member("method", text(r.httpMethod))
        .member("path", text(r.path))
        .member("query", query)
        .member("protocol", text(r.protocol))
        .member("status", static_cast<int64_t>(r.status))
        .member("bytes", static_cast<int64_t>(r.bytes))
        .member("referer", text(r.referer))
        .member("agent", text(r.agent))
        .member("action", text(r.method))
        .member("service", text(r.service))
        .member("microseconds", static_cast<int64_t>(r.microseconds))
        .member("id", text(r.id))
        .member("outcome", text(r.outcome))
        .endObject();
    return json.text();
  }
  std::string target = text(r.path);
  if (!query.empty()) target += "?" + query;
  std::string request = (r.httpMethod != nullptr && *r.httpMethod != '\0' ? r.httpMethod : "-") + std::string(" ") + (target.empty() ? "-" : target) + " " +
                        (r.protocol != nullptr && *r.protocol != '\0' ? r.protocol : "HTTP/1.0");
  std::string out = bare(r.client);
  out += " - ";
  out += bare(r.user);
  out += " [" + commonTime(when) + "] ";
  out += clfQuoted(request.c_str()) + ' ' + status + ' ' + std::to_string(r.bytes) + ' ';
  out += clfQuoted(r.referer != nullptr && *r.referer != '\0' ? r.referer : "-") + ' ';
  out += clfQuoted(r.agent != nullptr && *r.agent != '\0' ? r.agent : "-") + ' ';
  out += clfQuoted(r.method != nullptr && *r.method != '\0' ? r.method : "-") + ' ';
  out += std::to_string(r.microseconds) + ' ' + bare(r.id) + ' ';
  out += clfQuoted(r.outcome != nullptr && *r.outcome != '\0' ? r.outcome : "-");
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
  if (s.off.load(std::memory_order_acquire)) return false;  // no lock at every request of a gateway without one
  WSQL_MutexLock hold(s.mutex);
  if (!s.loaded) (void)openLocked(s, "WGX_ACCESS_LOG");  // a failure was reported: no access log
  return s.fd >= 0;
}

void AccessLogWrite(const AccessRecord& record) {
  Stream& s = accessStream();
  if (s.off.load(std::memory_order_acquire)) return;
  WSQL_MutexLock hold(s.mutex);
  if (!s.loaded) (void)openLocked(s, "WGX_ACCESS_LOG");  // a failure was reported: no access log
  if (s.fd < 0) return;
  writeAll(s.fd, AccessLine(record, s.format) + "\n");
}

void AuditWrite(const AuditRecord& record) {
  if (record.what != nullptr && std::strcmp(record.what, "logon-failed") == 0) {
    std::vector<std::string> summaries;
    bool written = Refusals::get().admit(record, &summaries);
    for (const std::string& line : summaries) writeAuditLine(line);
    if (!written) return;
  }
  writeAuditLine(AuditLine(record));
}

void AuditFlushRefusals() {
  std::vector<std::string> summaries;
  Refusals::get().takeAll(&summaries);
  for (const std::string& line : summaries) writeAuditLine(line);
}

int LogFilesReopen() {
  // What is held back goes into the file the records went to so far.
  AuditFlushRefusals();
  Refusals::get().reload();
  int status = 0;
  {
    Stream& s = accessStream();
    WSQL_MutexLock hold(s.mutex);
    if (openLocked(s, "WGX_ACCESS_LOG") != 0) status = WSQL_ST_FAULT;
  }
  {
    Stream& s = auditStream();
    WSQL_MutexLock hold(s.mutex);
    if (openLocked(s, "WGX_AUDIT_LOG") != 0) status = WSQL_ST_FAULT;
  }
  return status;
}

// Trace facility: the setting (WGX_TRACE), the record sink (WGX_TRACE_FILE or stderr), the
// generation counter that tells entry blocks to refresh, and the record formats.
#include "platform/trace.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/thread_safety.h"

WGX_TRACE_UNIT("trace");

namespace {

// One UNIT:MASK item of the setting; the unit name is kept in lower case.
struct TraceItem {
  std::string unit;
  uint32_t mask;
};

// The facility's state. Everything is guarded by `mutex`; the generation is also read
// without it (atomically) by TraceLevel's fast path.
struct TraceState {
  WSQL_Mutex mutex;
  std::vector<TraceItem> items WSQL_GUARDED_BY(mutex);         // items naming one unit
  uint32_t defaultMask WSQL_GUARDED_BY(mutex) = 0;             // mask of "*", for units without an item
  int fd WSQL_GUARDED_BY(mutex) = STDERR_FILENO;               // where records go
  bool ownFd WSQL_GUARDED_BY(mutex) = false;                   // fd was opened here (WGX_TRACE_FILE)
  std::set<const TraceUnit*> announced WSQL_GUARDED_BY(mutex);  // units whose build stamp has been written
};

// 0 means "setting not loaded yet"; a loaded facility is never at generation 0.
std::atomic<uint32_t> gGeneration{0};
std::once_flag gLoadOnce;

// Never destroyed: threads may still trace while the process exits.
TraceState& State() {
  static TraceState* state = new TraceState;
  return *state;
}

thread_local std::string tThreadName;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Parses "UNIT:MASK,...". Items without a unit, a colon or a valid number are ignored.
void ParseSetting(const std::string& setting, TraceState& state) WSQL_REQUIRES(state.mutex) {
  state.items.clear();
  state.defaultMask = 0;
  size_t start = 0;
  while (start <= setting.size()) {
    size_t comma = setting.find(',', start);
    if (comma == std::string::npos) comma = setting.size();
    std::string item = setting.substr(start, comma - start);
    start = comma + 1;
    size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    std::string unit = Lower(Trim(item.substr(0, colon)));
    std::string number = Trim(item.substr(colon + 1));
    if (unit.empty() || number.empty()) continue;
    char* end = nullptr;
    errno = 0;
    unsigned long mask = std::strtoul(number.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || number[0] == '-') continue;
    if (unit == "*") {
      state.defaultMask = static_cast<uint32_t>(mask);
    } else {
      bool replaced = false;
      for (TraceItem& known : state.items) {
        if (known.unit == unit) {
          known.mask = static_cast<uint32_t>(mask);  // a later item for the same unit wins
          replaced = true;
        }
      }
      if (!replaced) state.items.push_back({unit, static_cast<uint32_t>(mask)});
    }
  }
}

uint32_t MaskLocked(const TraceState& state, const char* unitName) WSQL_REQUIRES(state.mutex) {
  if (unitName == nullptr) return state.defaultMask;
  std::string name = Lower(unitName);
  for (const TraceItem& item : state.items) {
    if (item.unit == name) return item.mask;
  }
  return state.defaultMask;
}

void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failing trace sink
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string Prefix(const TraceUnit* unit, int line);
void AppendOneLine(std::string& out, const char* text, size_t length);

// Reads the setting and opens the sink. Called with the mutex held.
void LoadLocked(TraceState& state) WSQL_REQUIRES(state.mutex) {
  ParseSetting(BaseGetEnv("WGX_TRACE", nullptr), state);
  if (state.ownFd) ::close(state.fd);
  state.fd = STDERR_FILENO;
  state.ownFd = false;
  state.announced.clear();
  std::string file = BaseGetEnv("WGX_TRACE_FILE", nullptr);
  if (!file.empty()) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      state.fd = fd;
      state.ownFd = true;
    } else {
      int error = errno;
      std::string record = Prefix(&sTraceUnit, __LINE__);
      std::string text = "trace file " + file + " cannot be opened (" + WSQL_ErrorText(error) + "); tracing to stderr";
      AppendOneLine(record, text.data(), text.size());
      WriteAll(STDERR_FILENO, record + "\n");
    }
  }
}

void EnsureLoaded() {
  if (gGeneration.load(std::memory_order_acquire) != 0) return;
  std::call_once(gLoadOnce, [] {
    TraceState& state = State();
    WSQL_MutexLock guard(state.mutex);
    LoadLocked(state);
    gGeneration.store(1, std::memory_order_release);
  });
}

// "2026-12-22 17:22:05.123 [thread] unit:line " (local time).
std::string Prefix(const TraceUnit* unit, int line) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts {};
  localtime_r(&now.tv_sec, &parts);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<long>(now.tv_nsec / 1000000));
  std::string prefix = stamp;
  prefix += '[';
  if (!tThreadName.empty()) {
    prefix += tThreadName;
  } else {
    prefix += std::to_string(static_cast<long>(::syscall(SYS_gettid)));
  }
  prefix += "] ";
  prefix += unit != nullptr && unit->name != nullptr ? unit->name : "?";
  prefix += ':';
  prefix += std::to_string(line);
  prefix += ' ';
  return prefix;
}

// Appends `text` to `out` so that it stays on one line: line breaks and other control
// characters (except tab) are written as escapes, which also keeps outside input from
// forging records.
void AppendOneLine(std::string& out, const char* text, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    } else {
      out += static_cast<char>(c);
    }
  }
}

// Writes finished lines in one piece, so that records of different threads never mix.
void Emit(const std::string& lines) {
  TraceState& state = State();
  WSQL_MutexLock guard(state.mutex);
  WriteAll(state.fd, lines);
}

void Record(const TraceUnit* unit, int line, const char* text, size_t length) {
  EnsureLoaded();
  if (length > 0 && text[length - 1] == '\n') --length;
  std::string out = Prefix(unit, line);
  AppendOneLine(out, text, length);
  out += '\n';
  Emit(out);
}

// A query key as the client meant it: URL-decoded, in lower case.
std::string DecodedKey(const char* key, size_t length) {
  std::string out = UrlDecoded(std::string_view(key, length));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char kMasked[] = "xxxxxxx";

}  // namespace

std::string TraceMaskQuery(const char* query) {
  std::string out;
  const char* p = query != nullptr ? query : "";
  for (;;) {
    size_t length = std::strcspn(p, "&");
    const char* equals = static_cast<const char*>(std::memchr(p, '=', length));
    if (equals != nullptr && DecodedKey(p, static_cast<size_t>(equals - p)) == "password") {
      out.append(p, static_cast<size_t>(equals - p) + 1);
      out += kMasked;
    } else {
      out.append(p, length);
    }
    if (p[length] == '\0') break;
    out += '&';
    p += length + 1;
  }
  return out;
}

bool TraceIsSecretElement(const char* name) {
  if (name == nullptr) return false;
  const char* colon = std::strrchr(name, ':');
  return BaseMatch(colon != nullptr ? colon + 1 : name, "password", sizeof "password") == 0;
}

std::string TraceMaskHeader(const char* name, const char* value) {
  const char* text = value != nullptr ? value : "";
  std::string header = Lower(name != nullptr ? name : "");
  if (header == "authorization" || header == "proxy-authorization") {
    size_t scheme = std::strcspn(text, " \t");
    if (text[scheme] == '\0') return kMasked;  // no scheme word: all of it may be the secret
    return std::string(text, scheme) + " " + kMasked;
  }
  if (header == "cookie") return kMasked;
  return text;
}

uint32_t TraceGeneration() {
  uint32_t generation = gGeneration.load(std::memory_order_acquire);
  if (generation != 0) return generation;
  EnsureLoaded();
  return gGeneration.load(std::memory_order_acquire);
}

void TraceReload() {
  EnsureLoaded();
  TraceState& state = State();
  WSQL_MutexLock guard(state.mutex);
  LoadLocked(state);
  uint32_t next = gGeneration.load(std::memory_order_relaxed) + 1;
  if (next == 0) next = 1;  // 0 stays "never synced"
  gGeneration.store(next, std::memory_order_release);
}

uint32_t TraceSync(TraceEntry* entry) {
  if (entry == nullptr) return 0;
  EnsureLoaded();
  TraceState& state = State();
  std::string announce;
  uint32_t mask;
  {
    // Mask and generation are read and stored under the lock, so that a sync racing with
    // a reload can never leave a new generation stamped on an old mask.
    WSQL_MutexLock guard(state.mutex);
    uint32_t generation = gGeneration.load(std::memory_order_relaxed);
    mask = MaskLocked(state, entry->unit != nullptr ? entry->unit->name : nullptr);
    entry->mask.store(mask, std::memory_order_relaxed);
    entry->generation.store(generation, std::memory_order_release);
    if ((mask & TRC_STATE) != 0 && entry->unit != nullptr &&
        state.announced.insert(entry->unit).second) {
      const TraceUnit* u = entry->unit;
      announce = Prefix(u, 0) + "unit " + (u->name ? u->name : "?") + " built " +
                 (u->date ? u->date : "?") + " " + (u->time ? u->time : "?") + " revision " +
                 (u->revision ? u->revision : "?") + "\n";
    }
  }
  if (!announce.empty()) Emit(announce);
  return mask;
}

uint32_t TraceMaskFor(const char* unitName) {
  EnsureLoaded();
  TraceState& state = State();
  WSQL_MutexLock guard(state.mutex);
  return MaskLocked(state, unitName);
}

void TracePrintf(const TraceUnit* unit, int line, const char* format, ...) {
  if (format == nullptr) return;
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    Record(unit, line, "(unformattable trace record)", 28);
    return;
  }
  if (static_cast<size_t>(needed) < sizeof small) {
    va_end(again);
    Record(unit, line, small, static_cast<size_t>(needed));
    return;
  }
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  Record(unit, line, text.data(), static_cast<size_t>(needed));
}

void TraceEvent(const TraceUnit* unit, int line, const char* function, bool exit, long result) {
  const char* name = function != nullptr ? function : "?";
  std::string text = exit ? "Exit " : "Entry ";
  text += name;
  if (exit) {
    text += " rc=";
    text += std::to_string(result);
  }
  Record(unit, line, text.data(), text.size());
}

void TraceDump(const TraceUnit* unit, int line, const char* title, const void* data, size_t length) {
  EnsureLoaded();
  static const char kHex[] = "0123456789abcdef";
  std::string prefix = Prefix(unit, line);
  std::string out = prefix;
  AppendOneLine(out, title != nullptr ? title : "dump", std::strlen(title != nullptr ? title : "dump"));
  out += " (" + std::to_string(length) + " bytes" + (data == nullptr && length > 0 ? ", no data)" : ")");
  out += '\n';
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t offset = 0; bytes != nullptr && offset < length; offset += 16) {
    char where[32];
    std::snprintf(where, sizeof where, "%08zx  ", offset);
    out += prefix;
    out += where;
    std::string chars;
    for (size_t i = 0; i < 16; ++i) {
      if (offset + i < length) {
        unsigned char c = bytes[offset + i];
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
        chars += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
      } else {
        out += "  ";
      }
      out += (i % 4 == 3) ? "  " : " ";
    }
    out += '|';
    out += chars;
    out += "|\n";
  }
  Emit(out);
}

void TraceSetThreadName(const char* name) {
  if (name != nullptr) {
    tThreadName = name;
  } else {
    tThreadName.clear();
  }
}

bool StderrLevelPrefixesFor(const char* setting, const char* journalStream, int fd) {
  if (setting != nullptr && strcasecmp(setting, "yes") == 0) return true;
  if (setting != nullptr && strcasecmp(setting, "no") == 0) return false;
  // The journal sets JOURNAL_STREAM to "DEVICE:INODE" of the stream it gave the service;
  // standard error is that stream unless it was redirected since.
  if (journalStream == nullptr || *journalStream == '\0') return false;
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  // DEVICE:INODE, both decimal, nothing else.
  char* end = nullptr;
  errno = 0;
  const unsigned long long device = std::strtoull(journalStream, &end, 10);
  if (end == journalStream || *end != ':' || errno != 0) return false;
  const char* second = end + 1;
  const unsigned long long inode = std::strtoull(second, &end, 10);
  if (end == second || *end != '\0' || errno != 0) return false;
  return device == static_cast<unsigned long long>(info.st_dev) && inode == static_cast<unsigned long long>(info.st_ino);
}

bool StderrLevelPrefixes() {
  // Decided at every line (a few calls, no hot path): hub.conf may set it after the
  // first lines were written.
  std::string setting = BaseGetEnv("WGX_LOG_LEVEL_PREFIX", "auto");
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is not changed once the gateway runs
  return StderrLevelPrefixesFor(setting.c_str(), std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
}

std::string StderrPrefix(int level, const char* program) {
  std::string out;
  if (StderrLevelPrefixes()) out = "<" + std::to_string(level) + ">";
  out += program != nullptr ? program : "websql";
  out += ": ";
  if (level <= STDERR_ERROR) {
    out += "error: ";
  } else if (level == STDERR_WARNING) {
    out += "warning: ";
  }
  return out;
}

void StderrLine(int level, const char* program, const char* format, ...) {
  std::string line = StderrPrefix(level, program);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed > 0) {
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(needed));
    line += text;
  }
  va_end(again);
  if (line.empty() || line.back() != '\n') line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to say it
    p += n;
    left -= static_cast<size_t>(n);
  }
}

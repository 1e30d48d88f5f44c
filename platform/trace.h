// Trace facility: units, level masks, generations and one-line records.
//
// Every source unit defines one TraceUnit (WGX_TRACE_UNIT). Every traced function holds a
// static TraceEntry that caches the unit's level mask together with the facility's
// generation; TraceLevel() refreshes it (TraceSync) whenever the generation has changed,
// which happens each time the setting is (re)loaded.
//
// The setting comes from WGX_TRACE, a comma-separated list of UNIT:MASK items, where UNIT is
// a unit name (case-insensitive) or "*" for every unit without an item of its own and MASK
// is a number in C notation: "*:0x80,req:0xFF". Unset means no records at all. Records go
// to the file named by WGX_TRACE_FILE (appended) or to stderr, one line each:
//   2026-12-22 17:22:05.123 [thread] unit:line text
//
// No record may show a password: callers mask such values before tracing them, query
// strings and request headers with TraceMaskQuery and TraceMaskHeader.
#ifndef WEBSQL_PLATFORM_TRACE_H
#define WEBSQL_PLATFORM_TRACE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Level bits.
enum : uint32_t {
  TRC_DETAIL = 0x01,  // detail records
  TRC_DUMP = 0x04,    // memory dumps
  TRC_STATE = 0x10,   // state changes and summaries
  TRC_FLOW = 0x40,    // entry and exit events
  TRC_ERROR = 0x80,   // error records
};

// One per source unit. The name identifies the unit in the setting; name, build date,
// build time and revision are written once per setting, when the unit first traces state.
struct TraceUnit {
  const char* name;      // unit name, e.g. "lst"
  const char* date;      // build date (__DATE__)
  const char* time;      // build time (__TIME__)
  const char* revision;  // source revision
};

// Static per-function block; zero-initialised blocks sync on first use.
struct TraceEntry {
  const TraceUnit* unit;               // the unit the function belongs to
  std::atomic<uint32_t> mask{0};       // cached level mask of the unit
  std::atomic<uint32_t> generation{0}; // facility generation the mask was read at
};

// Reloads the mask of `entry` from the current setting and stamps it with the current
// generation. Returns the mask.
uint32_t TraceSync(TraceEntry* entry);

// The facility's generation; starts at 1 and changes at every TraceReload.
uint32_t TraceGeneration();

// Re-reads WGX_TRACE and WGX_TRACE_FILE and advances the generation, so that every entry
// block refreshes its mask at its next use.
void TraceReload();

// The cached mask of `entry`, refreshed when the generation has moved.
inline uint32_t TraceLevel(TraceEntry& entry) {
  if (entry.generation.load(std::memory_order_acquire) != TraceGeneration()) return TraceSync(&entry);
  return entry.mask.load(std::memory_order_relaxed);
}

// The mask that the current setting gives to a unit name (what TraceSync caches).
uint32_t TraceMaskFor(const char* unitName);

// Writes one record: time, thread, unit, line and the formatted text. A trailing newline of
// the text is not doubled; other line breaks and control characters are written escaped
// (a backslash and "n", "xHH"), so that every record stays one line.
void TracePrintf(const TraceUnit* unit, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Entry (exit == false) or exit event of a function; an exit carries the return value.
void TraceEvent(const TraceUnit* unit, int line, const char* function, bool exit, long result);

// Hex and character dump of `length` bytes under a title.
void TraceDump(const TraceUnit* unit, int line, const char* title, const void* data, size_t length);

// A query string (the text after "?", undecoded; null is the empty text) as a record may
// show it: the value of every key that names a password is replaced by "xxxxxxx", every
// other byte is kept. A key names a password when, percent-decoded with "+" as a blank, it
// is "password" in any case ("PASSWORD", "passw%6Frd", "pass%77ord").
std::string TraceMaskQuery(const char* query);

// Whether the text of an element named `name` is a secret a record never shows: the local
// name (after the prefix, if any: "password", "ns0:password") is "password" in any case.
// A null name is none.
bool TraceIsSecretElement(const char* name);

// The value of request header `name` as a record may show it: an Authorization or
// Proxy-Authorization value keeps only its scheme ("Basic xxxxxxx"; a value of one word
// is "xxxxxxx"), a Cookie value is "xxxxxxx"; any other value (null is the empty text) is
// kept. Names ignore case.
std::string TraceMaskHeader(const char* name, const char* value);

// Levels of the lines written to standard error (the numbers are syslog's priorities).
enum StderrLevel : int { STDERR_ERROR = 3, STDERR_WARNING = 4, STDERR_INFO = 6 };

// Whether standard error lines start with their level as "<3>", "<4>" or "<6>", the form
// the system journal reads as a line's priority: WGX_LOG_LEVEL_PREFIX=yes always, no
// never, auto (the default) when standard error is the journal's stream (JOURNAL_STREAM
// names the device and inode of file descriptor 2).
bool StderrLevelPrefixes();
// The same decision for a setting's text (null: auto), a JOURNAL_STREAM value (null: unset)
// and the file descriptor that standard error is.
bool StderrLevelPrefixesFor(const char* setting, const char* journalStream, int fd);

// The beginning of a standard error line of `level` from `program` ("websql-hub"): the
// journal's "<N>" when StderrLevelPrefixes(), the program and ": ", then "error: " or
// "warning: " (an information line carries no word).
std::string StderrPrefix(int level, const char* program);

// Writes one line to standard error: StderrPrefix, the formatted text and a line end
// (a trailing line end of the text is not doubled), in one write.
void StderrLine(int level, const char* program, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Per-thread name shown in records instead of the numeric thread id (may be null to reset).
void TraceSetThreadName(const char* name);

#ifndef WEBSQL_REVISION
#define WEBSQL_REVISION "0"
#endif

// Defines the calling source unit's trace unit as sTraceUnit (every unit has one, also a
// unit that traces nothing yet).
#define WGX_TRACE_UNIT(NAME) \
  [[maybe_unused]] static const TraceUnit sTraceUnit = {NAME, __DATE__, __TIME__, WEBSQL_REVISION}

// Declares the static entry block of the calling function as sTraceEntry.
#define WGX_TRACE_ENTRY [[maybe_unused]] static TraceEntry sTraceEntry{&sTraceUnit}

// True when the calling function's unit traces `level` (needs WGX_TRACE_ENTRY).
#define WGX_TRACING(level) ((TraceLevel(sTraceEntry) & (level)) != 0)

// Record at a level (needs WGX_TRACE_ENTRY in the function).
#define WGX_TRACE(level, ...)                                                   \
  do {                                                                          \
    if (WGX_TRACING(level)) TracePrintf(&sTraceUnit, __LINE__, __VA_ARGS__);    \
  } while (0)

// Shorthands with their own entry block, for functions that trace only once or twice.
#define WGX_TRACE_ERROR(...)                                                    \
  do {                                                                          \
    static TraceEntry sTraceOne{&sTraceUnit};                                   \
    if (TraceLevel(sTraceOne) & TRC_ERROR) TracePrintf(&sTraceUnit, __LINE__, __VA_ARGS__); \
  } while (0)
#define WGX_TRACE_AT(level, ...)                                                \
  do {                                                                          \
    static TraceEntry sTraceOne{&sTraceUnit};                                   \
    if (TraceLevel(sTraceOne) & (level)) TracePrintf(&sTraceUnit, __LINE__, __VA_ARGS__); \
  } while (0)

#endif

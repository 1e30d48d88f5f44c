// The gateway's two record streams: the access log (one line per answered request) and the
// audit records (one line per change made through the gateway and per refused log-on).
//
// WGX_ACCESS_LOG names the access log file; unset (the default) the access log is off.
// WGX_AUDIT_LOG names the audit file; unset, audit records go to standard error. Files are
// opened for appending (created with mode 0640) at the first record and again by
// LogFilesReopen, which a host calls when the files have been moved away (SIGHUP). A file
// that cannot be opened is reported on standard error once per opening; audit records then
// go to standard error, access lines nowhere.
//
// Access line forms, chosen by WGX_ACCESS_LOG_FORMAT (read again at every reopen):
//   combined (the default): the Combined Log Format that log tools read, with four fields
//     of this gateway after it:
//     CLIENT - USER [05/Jan/2027:06:22:42 +0000] "REQUEST LINE" STATUS BYTES "REFERER" "AGENT" "METHOD" MICROSECONDS ID "OUTCOME"
//     Unquoted fields are "-" when empty; a quoted field holds '"' as \", '\' as \\ and
//     control characters, blanks in the user and bytes past 0x7E as \xNN, so that a line
//     is always one line of ten blank-separated fields before the extras.
//   json: one JSON object per line with the same values under the names time, client,
//     user, method, path, query, protocol, status, bytes, referer, agent, action, service,
//     microseconds, id, outcome (strings as the JSON writer escapes them).
// The request line's query string is written with every password value masked; the
// callers pass no Authorization value, nothing here could tell it apart from other text.
// Audit line:
//   TIME audit user=USER client=CLIENT hub=HUB what=WHAT status=STATUS statement="TEXT"
// TIME is UTC, "2026-12-25T07:50:30.123Z". Field values have blanks and control characters
// replaced by "_"; the statement keeps its blanks, with '"', '\' and control characters
// written as \" \\ \n \r \t or \xNN, so that every record is one line. The callers pass no
// password: nothing here could tell one apart from other text.
//
// Refused log-ons (what=logon-failed) are summarised once a rate is passed: of the refusals
// of one user from one address on one hub with one status, the first WGX_AUDIT_REFUSALS
// (default 10; 0 writes every one) of each interval of WGX_AUDIT_REFUSAL_INTERVAL seconds
// (default 60) are written as records of their own; the others are counted, and when the
// interval ends one record says how many there were, the same line with " repeated=COUNT"
// after the status. At most WGX_AUDIT_REFUSAL_KEYS (default 1024) such keys are counted
// at once; refusals of further keys are counted together and summarised in one record
// with user=* client=* hub=*. Counts held back are written at the interval's end, before
// a reopen, and when the process exits.
//
// Every operation is safe from any thread; each line is written with one write call under
// the stream's mutex.
#ifndef WEBSQL_PLATFORM_AUDITLOG_H
#define WEBSQL_PLATFORM_AUDITLOG_H

#include <cstdint>
#include <string>

struct AccessRecord {
  const char* client;      // client address
  const char* service;     // service name the request went to
  const char* method;      // SOAP method, query-string action, or the HTTP method
  const char* user;        // user the request ran for
  unsigned status;         // HTTP status code sent
  uint64_t bytes;          // response body bytes
  uint64_t microseconds;   // time taken
  const char* httpMethod = nullptr;  // the request line: method as sent ...
  const char* path = nullptr;        // ... path ...
  const char* query = nullptr;       // ... query string as sent (masked here), may be empty ...
  const char* protocol = nullptr;    // ... and protocol ("HTTP/1.1")
  const char* referer = nullptr;     // Referer header
  const char* agent = nullptr;       // User-Agent header
  const char* id = nullptr;          // the request's id
  const char* outcome = nullptr;     // ok, failed (a fault or error page), logon-refused
  int64_t when = 0;                  // arrival, microseconds since the epoch (0: now)
};

enum AccessFormat : int { ACCESS_FORMAT_COMBINED = 0, ACCESS_FORMAT_JSON = 1 };

struct AuditRecord {
  const char* user;       // who made the change
  const char* client;     // from where (client address, or "local" for the host's own tools)
  const char* hub;        // hub alias the change was made on
  const char* what;       // insert, update, delete, sql, QW_Alert ..., addhub, user-add, logon-failed ...
  int status;             // the change's result status (0: made)
  const char* statement;  // the statement or the edit's details; may be null
};

// True when WGX_ACCESS_LOG names a file that is open.
bool AccessLogEnabled();
// Writes one access line (nothing when the access log is off).
void AccessLogWrite(const AccessRecord& record);
// Writes one audit record (a refused log-on past the rate is counted instead, see above).
void AuditWrite(const AuditRecord& record);
// Writes the summaries of the refused log-ons counted so far, at once.
void AuditFlushRefusals();
// Closes both files and opens them again from WGX_ACCESS_LOG and WGX_AUDIT_LOG as they are
// set now (the refusal summaries held back are written first, and the refusal settings
// are read again at the next refusal). Returns 0, or 8 when a named file could not be
// opened.
[[nodiscard]] int LogFilesReopen();

// The access line of `record` in `format` (without its line end), at record.when.
std::string AccessLine(const AccessRecord& record, AccessFormat format);
// The audit line without the time (tests, and the hosts that write records themselves).
std::string AuditLine(const AuditRecord& record);

#endif

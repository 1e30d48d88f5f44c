// The table of settings and the checks made with it: parsing a number as the readers do,
// the allowed values of each kind, the nearest known name of a misspelt one, masking.
#include "platform/settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

// Builds the table of declared settings and answers questions about it. MakeTable fills the table
// through three small helpers, and SettingTable makes it on first use and keeps it for the life of
// the process. SettingFind and SettingNearest search it by name. An entry found there then drives
// SettingCheck, which tests a value by the setting's kind and takes its refusal text from
// SettingAllowed, and SettingShown, which masks passwords. The table is not changed once built, so
// pointers into it stay valid.
constexpr long kMax = LONG_MAX;
constexpr long kInt = INT_MAX;
// Needs a long wider than 32 bits to hold 4294967295.
constexpr long kU32 = static_cast<long>(UINT32_MAX);
constexpr SettingScope kAll = SettingScope::kEverywhere;

// The values follow the field order of SettingSpec, so a field added there must be added at the
// same place here, in Of, in Choice and in the entries written out in MakeTable.
SettingSpec Number(const char* name, long minimum, long maximum, const char* value, const char* shown,
                   const char* help) {
  return {name, SettingKind::kNumber, minimum, maximum, nullptr, value, shown, help, kAll, false, 0};
}

// For kinds without bounds or a word list. The last 0 sets no length limit, so a text, path or
// list may also be empty.
SettingSpec Of(const char* name, SettingKind kind, const char* value, const char* shown, const char* help,
               SettingScope scope = kAll) {
  return {name, kind, 0, 0, nullptr, value, shown, help, scope, false, 0};
}

SettingSpec Choice(const char* name, const char* choices, const char* value, const char* help,
                   SettingScope scope = kAll) {
  return {name, SettingKind::kChoice, 0, 0, choices, value, nullptr, help, scope, false, 0};
}

// The order counts: on a tie SettingNearest keeps the earlier name. Entries that need a length
// limit or the secret mark are written out field by field, because the helpers set neither.
std::vector<SettingSpec> MakeTable() {
  using K = SettingKind;
  std::vector<SettingSpec> t = {
      // The local hub (hub.conf).
      {"LOCAL_ALIAS", K::kText, 0, 0, nullptr, "HUB_LOCAL", nullptr,
       "alias of the local hub; clients select the hub by it", SettingScope::kHubConf, false, 64},
      {"QRV_NAME", K::kText, 0, 0, nullptr, "HUB_LOCAL", nullptr, "QRV name of the local hub",
       SettingScope::kHubConf, false, 128},
      Choice("VALIDATE", "YES NO", "YES",
             "YES: data requests log on with the caller's own user id and password; NO: the named user is trusted",
             SettingScope::kHubConf),
      // The host's own environment.
      Of("WEBSQL_HOME", K::kPath, ".", "the current directory", "the hub home when --home is not given",
         SettingScope::kEnvironment),
      Of("WEBSQL_SHARE", K::kPath, "", "next to the program", "folder of the shipped html/, attrlib/, schema/",
         SettingScope::kEnvironment),
      Of("WEBSQL_LIB", K::kPath, "", "next to the program", "the libwebsql.so to load",
         SettingScope::kEnvironment),
      // HTTP daemon.
      Of("WGX_HTTP_ADDRESS", K::kAddress, "127.0.0.1", nullptr, "numeric IPv4 or IPv6 address to listen on"),
      Number("WGX_HTTP_PORT", 0, 65535, "1920", nullptr, "port to listen on; 0 picks a free port"),
      Of("WGX_TLS_CERT", K::kPath, "", "unset", "PEM certificate file: serve HTTPS (with WGX_TLS_KEY)"),
      Of("WGX_TLS_KEY", K::kPath, "", "unset", "PEM key file of WGX_TLS_CERT"),
      Number("WGX_HTTP_MAX_BODY", 0, kMax, "16777216", "16 MiB", "largest request body in bytes (413 past it)"),
      Number("WGX_HTTP_THREADS", 1, 65536, "", "one per core", "request threads"),
      Number("WGX_HTTP_MAX_CONNECTIONS", 1, kInt, "1024", nullptr, "open connections at most"),
      Number("WGX_HTTP_TIMEOUT", 1, kInt, "60", nullptr, "seconds after which an idle connection is closed"),
      Number("WGX_HTTP_MAX_PER_CLIENT", 1, kInt, "64", nullptr, "open connections from one client address at most"),
      Number("WGX_HTTP_HEADER_TIMEOUT", 1, kInt, "10", nullptr,
             "seconds a new connection has for the head of its first request"),
      Number("WGX_GZIP_MIN_BYTES", 0, kMax, "1024", nullptr,
             "smallest text answer in bytes compressed for a client that accepts gzip or deflate"),
      Number("WGX_GZIP_LEVEL", 0, 9, "1", nullptr, "zlib level of compressed answers: 1 fastest, 9 smallest, 0 off"),
      // Files and services.
      Number("WGX_FILE_CACHE_SIZE", 0, kMax, "16777216", "16 MiB", "memory for served documents; 0 turns it off"),
      Number("WGX_FILE_CACHE_ENTRY", 0, kMax, "262144", "256 KiB", "largest document kept in memory"),
      Of("WGX_DIRECTORY", K::kPath, "HTML", nullptr, "document directory"),
      Of("WGX_HUB_FILE", K::kPath, "wgxxhubs.xml", nullptr, "hub list file, in the document directory"),
      Of("WGX_DEFAULTFILE", K::kPath, "/wgxhsoap.htm", nullptr, "file served for a path that names no file"),
      Number("WGX_CACHE_REFRESH_SECONDS", 0, kMax, "60", nullptr,
             "age in seconds after which a hub's caches are loaded again; 0 at every use"),
      Of("WGX_TASK_NAME", K::kText, "websql", nullptr, "service name and alias of the fallback hub (plain mode)"),
      Of("RVB_GLBSITES", K::kPath, "./glb_site.txt", nullptr, "sites file of the fallback hub"),
      Of("WGX_SERVICEID", K::kText, "qrv", nullptr, "last part of the service point name"),
      Of("WGX_SERVICETITLE", K::kText, "Orbex Quenmar Monitoring Web Services", nullptr,
         "published title; * for none"),
      Of("PXN_SERVICEPOINT", K::kText, "", "the host name", "first part of the service point name"),
      // Tracing and logs.
      Of("WGX_TRACE", K::kText, "", "unset", "tracing: comma-separated UNIT:MASK items"),
      Of("WGX_TRACE_FILE", K::kPath, "", "standard error", "file the trace records are appended to"),
      Of("WGX_ACCESS_LOG", K::kPath, "", "unset: off", "file of the access log"),
      Choice("WGX_ACCESS_LOG_FORMAT", "combined json", "combined",
             "access log lines: the Combined Log Format with extra fields, or JSON lines"),
      Choice("WGX_LOG_LEVEL_PREFIX", "auto yes no", "auto",
             "standard error lines start with <3>/<4>/<6> for the journal (auto: when JOURNAL_STREAM is set)"),
      Number("WGX_DRAIN_SECONDS", 0, 3600, "0", nullptr,
             "seconds a stopping gateway answers /ready with 503 and serves on before it stops"),
      Of("WGX_AUDIT_LOG", K::kPath, "", "standard error", "file of the audit records"),
      Number("WGX_AUDIT_REFUSALS", 0, kMax, "10", nullptr,
             "refused log-ons written one by one per key in each interval; 0 writes every one"),
      Number("WGX_AUDIT_REFUSAL_INTERVAL", 1, 86400, "60", nullptr, "interval of the refusal summaries in seconds"),
      Number("WGX_AUDIT_REFUSAL_KEYS", 1, 1000000, "1024", nullptr, "users and addresses counted at once"),
      // Requests, log-ons and the data server.
      Number("WGX_REQUEST_EXPIRY", 0, kInt, "3600", nullptr, "seconds after which a persisted request expires"),
      Number("WGX_MAX_PERSISTED_PER_USER", 0, kU32, "200", nullptr, "persisted requests one user may hold"),
      Number("WGX_MAX_PERSISTED", 0, kU32, "2000", nullptr, "persisted requests held in all"),
      Number("WGX_MAX_ROWS", 0, kMax, "0", "0: unlimited",
             "rows one answer holds at most; an answer cut there says so (CSV: refused)"),
      Number("WGX_MAX_HASH_VERIFY", 1, kInt, "2", nullptr, "password hashes verified at once"),
      Number("WGX_LOGON_CACHE_SECONDS", 0, kInt, "120", nullptr, "seconds a verified log-on is remembered; 0 never"),
      Number("WGX_SQL_TIMEOUT_MS", 0, kInt, "30000", nullptr, "time limit of one statement in milliseconds; 0 none"),
      Number("WGX_DB_BUSY_TIMEOUT", 0, kInt, "10000", nullptr, "milliseconds a statement waits for a locked database"),
      Choice("WGX_DB_SYNCHRONOUS", "FULL NORMAL", "FULL", "how the database file is flushed"),
      Of("WGX_DATASERVERS", K::kPath, "dataservers.txt", nullptr, "data-server directory"),
      {"WGX_HUB_DB", K::kText, 0, 0, nullptr, "data/hub.db", nullptr,
       "the hub's database: a file, or a postgresql:// URI", kAll, true, 0},
      Of("WGX_SCHEMA_DIR", K::kPath, "", "the home's schema/, else the shipped one", "folder of the schema scripts"),
      Of("QW_ATTRLIB", K::kPath, "", "unset", "folder of the attribute files"),
      Of("ATTRLIB", K::kPath, "", "unset", "folder of the attribute files when QW_ATTRLIB is unset"),
      // Meta requests.
      Of("WGX_EXPORT_DIRS", K::kList, "", "export", "folders QW_Export files may be written in"),
      Of("WGX_MAIL_SERVERS", K::kList, "localhost", nullptr, "host[:port] that QW_EMail may send through"),
      Number("WGX_MAIL_MAX_BYTES", 0, kMax, "10485760", "10 MiB", "largest output a mail may carry"),
      Number("WGX_MAIL_MAX_RCPT", 1, kMax, "20", nullptr, "most receivers one mail may have"),
      Of("WGX_MAIL_FROM", K::kText, "", "websql@ and the host name", "the address mails are from"),
      Of("WGX_MAIL_SENDERS", K::kList, "", "only WGX_MAIL_FROM", "senders a request may use as the From"),
      Of("WGX_ROUTE_ALLOW", K::kList, "", "this gateway's own address", "URL prefixes QW_Redirect may post to"),
      Number("WGX_ROUTE_TIMEOUT_MS", 0, kMax, "60000", nullptr, "time limit of one routed call in milliseconds"),
      Number("WGX_ROUTE_MAX_BYTES", 1, kMax, "16777216", "16 MiB", "largest answer a routed call may bring"),
      Number("WGX_META_MAX_SUBREQUESTS", 1, kU32, "1000", nullptr, "sub-requests one meta request may run"),
      Number("WGX_META_TIMEOUT_MS", 1, kMax, "60000", nullptr, "time one meta request may take in milliseconds"),
      Number("WGX_META_MAX_BYTES", 1, kMax, "33554432", "32 MiB", "bytes one meta request may add to its answer"),
      Number("WGX_XSLT_MAX_BYTES", 1, kMax, "67108864", "64 MiB", "memory a style sheet's transformation may take"),
      Number("WGX_XSLT_MAX_DEPTH", 1, kInt, "1000", nullptr, "nested template calls of a style sheet"),
      Number("WGX_XSLT_MAX_VARS", 1, kInt, "15000", nullptr, "variables and parameters alive at once"),
  };
  return t;
}

// The number as BaseGetEnvNumber reads it: strtol with base 0, blanks after it allowed.
bool ParseNumber(const std::string& text, long* number) {
  if (text.empty()) return false;
  // strtol does not clear errno on success, so an error left by an earlier call would make a good
  // number fail.
  errno = 0;
  char* end = nullptr;
  // Base 0 goes by the prefix: "0x50" is 80, "010" is octal 8, and "08" stops after the 0 and is
  // refused below for the 8 left over.
  long value = std::strtol(text.c_str(), &end, 0);
  // errno catches a number too large for long; an unmoved `end` means that no digits were found,
  // as in "abc".
  if (errno != 0 || end == text.c_str()) return false;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // "80 " is 80, but "80k" is refused whole, and *number keeps its old value.
  if (*end != '\0') return false;
  *number = value;
  return true;
}

// Splits at runs of white space; a null text gives no words.
std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Edit distance without regard to case, where an inserted, deleted or replaced letter costs 1. One
// row is kept and overwritten: before round i, row[j] is the cost of turning the first i - 1
// letters of `a` into the first j of `b`. "PRT" to "PORT" gives 1; the swapped "PROT" gives 2.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The previous round's value for j - 1, saved because the row is overwritten in place.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      bool same = std::toupper(static_cast<unsigned char>(a[i - 1])) == std::toupper(static_cast<unsigned char>(b[j - 1]));
      // The three costs are dropping a letter of `a`, inserting one of `b`, and matching or
      // replacing.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Range(long minimum, long maximum) {
  // kMax stands for no upper bound, so the limit of long is not shown to the user.
  if (maximum == kMax) return "a whole number of at least " + std::to_string(minimum);
  return "a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
}

}  // namespace

const std::vector<SettingSpec>& SettingTable() {
  // A local static is initialized once even when several threads arrive together. The vector is
  // never deleted, so it can still be used while static objects are destroyed at exit.
  static const std::vector<SettingSpec>* table = new std::vector<SettingSpec>(MakeTable());
  return *table;
}

const SettingSpec* SettingFind(const std::string& name) {
  for (const SettingSpec& spec : SettingTable())
    if (name == spec.name) return &spec;
  return nullptr;
}

// rfind at position 0 can match only at the start. Case counts: "wgx_trace" is not a system name.
bool SettingIsSystemName(const std::string& name) { return name.rfind("WGX_", 0) == 0; }

std::string SettingAllowed(const SettingSpec& spec) {
  switch (spec.kind) {
    case SettingKind::kNumber:
      return Range(spec.minimum, spec.maximum);
    case SettingKind::kChoice: {
      std::string text = "one of";
      for (const std::string& word : Words(spec.choices)) text += " " + word;
      return text;
    }
    case SettingKind::kAddress:
      return "a numeric IPv4 or IPv6 address (127.0.0.1, 0.0.0.0, ::1, ::)";
    default:
      // Texts, paths and lists come here; a limit of 64 gives "a text of 1 to 64 characters".
      if (spec.maxLength > 0) return "a text of 1 to " + std::to_string(spec.maxLength) + " characters";
      return "any text";
  }
}

// *allowed is written only on refusal and may be null. "70000" for WGX_HTTP_PORT parses but
// exceeds 65535, so the answer is 6 with "a whole number from 0 to 65535".
int SettingCheck(const SettingSpec& spec, const std::string& value, std::string* allowed) {
  bool ok = true;
  switch (spec.kind) {
    case SettingKind::kNumber: {
      // An empty value is read as the default, as an unset one.
      long number = 0;
      ok = value.empty() || (ParseNumber(value, &number) && number >= spec.minimum && number <= spec.maximum);
      break;
    }
    case SettingKind::kChoice: {
      ok = false;
      // "yes" matches YES. An empty value matches no word, so it is refused here, unlike an empty
      // number.
      for (const std::string& word : Words(spec.choices)) ok = ok || strcasecmp(word.c_str(), value.c_str()) == 0;
      break;
    }
    case SettingKind::kAddress: {
      // The 16 bytes of an in6_addr also hold the 4 that AF_INET writes. Only the success of the
      // parse matters, and a host name such as localhost fails it.
      in6_addr storage{};
      ok = inet_pton(AF_INET, value.c_str(), &storage) == 1 || inet_pton(AF_INET6, value.c_str(), &storage) == 1;
      break;
    }
    default:
      // With a limit the empty value is refused too. The length counts bytes, so a UTF-8 letter
      // outside ASCII takes more than one.
      ok = spec.maxLength == 0 || (!value.empty() && value.size() <= spec.maxLength);
      break;
  }
  if (ok) return 0;
  if (allowed != nullptr) *allowed = SettingAllowed(spec);
  return 6;
}

std::string SettingNearest(const std::string& name) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const SettingSpec& spec : SettingTable()) {
    std::string known = spec.name;
    size_t d = Distance(name, known);
    // "HTTP_PORT" is 4 edits from WGX_HTTP_PORT as it stands, but 0 with the prefix added, plus 1
    // for adding it, so it counts as 1.
    if (!SettingIsSystemName(name)) d = std::min(d, Distance("WGX_" + name, known) + 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = known;
    }
  }
  // A likely misspelling: a few letters off, fewer the shorter the name.
  size_t near = std::max<size_t>(2, best.size() / 4);
  // The limit follows the length of the known name: the 13 characters of WGX_HTTP_PORT allow 13 /
  // 4 = 3 edits, while the 7 of ATTRLIB allow the minimum of 2.
  return bestDistance <= near ? best : std::string();
}

// Masks a copy in two passes: URL passwords for any setting, then the password= form for secret
// ones. The mask has a fixed length, so it does not tell how long the password is.
std::string SettingShown(const SettingSpec& spec, const std::string& value) {
  std::string shown = value;
  // USER:PASS@ of any URL in the value (a list may hold several)
  for (size_t scheme = 0; (scheme = shown.find("://", scheme)) != std::string::npos; scheme += 3) {
    // The part with user and host ends here, so an @ further on in a path or query is not taken
    // for the one before the host.
    size_t end = shown.find_first_of(" /?#", scheme + 3);
    if (end == std::string::npos) end = shown.size();
    // Taking the last @ covers a password that contains one: in u:p@q@host, p@q is masked.
    size_t at = shown.rfind('@', end);
    size_t colon = shown.find(':', scheme + 3);
    // Skips a URL without a password: the @ may be missing or belong to an earlier URL, and in
    // user@host:80 the colon comes after the @ and introduces the port.
    if (at == std::string::npos || at < scheme + 3 || colon == std::string::npos || colon > at) continue;
    // In user:pw@host, counted from the u, the colon is at 4 and the @ at 7, so the 2 characters
    // from 5 on give way to the stars.
    shown.replace(colon + 1, at - colon - 1, "****");
  }
  if (!spec.secret) return shown;
  // password=VALUE as a keyword or a query parameter
  for (size_t from = 0; (from = shown.find("password=", from)) != std::string::npos;) {
    // 9 is the length of "password=". The value runs to the next & or blank: "password=abc&x=1"
    // becomes "password=****&x=1".
    size_t begin = from + 9;
    size_t end = shown.find_first_of("& ", begin);
    if (end == std::string::npos) end = shown.size();
    shown.replace(begin, end - begin, "****");
    // Goes on behind the four stars; searching from the same keyword again would never end.
    from = begin + 4;
  }
  return shown;
}

// The environment is only read once the library runs: the hosts set it before they start it.
// NOLINTNEXTLINE(concurrency-mt-unsafe): as said above
const char* SettingRaw(const char* name) { return name != nullptr ? std::getenv(name) : nullptr; }

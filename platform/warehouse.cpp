// Warehouse client: MIME mail over libcurl SMTP, and the snapshot record inserted into the
// local hub's database through the SqlClient.
#include "platform/warehouse.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/sqlclient.h"
#include "platform/status.h"
#include "platform/trace.h"

// Sends one MIME mail per call through libcurl, or inserts one fixed-layout record as a database
// row. SendMail checks its arguments with the address helpers before it creates a curl handle,
// then builds headers and parts, performs the transfer and frees what it made. ExportHistory reads
// two files, lets parseHeader turn the layout into fields, cuts the record along them and binds
// the pieces to the markers of a prepared INSERT. Both clear error_ on entry and fill it on
// failure, so a caller must read it before the next call on the same client.
WGX_TRACE_UNIT("warehouse");

namespace {

// Shared by every client in the process, so that libcurl's global set-up runs once however many
// clients are constructed.
std::once_flag gCurlInit;

// Null counts as having no break, which lets SendMail pass an absent subject through the same
// check.
bool hasLineBreak(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

// Plain range comparisons keep the answer independent of the locale, which isalnum would not;
// bytes above 127 are refused.
bool letterOrDigit(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A dot-string atom character (RFC 5321 atext).
bool atomChar(unsigned char c) {
  // strchr also finds the terminating zero of its string, so without the explicit test a zero byte
  // would pass as an atom character.
  return letterOrDigit(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

bool dotString(const std::string& text) {
  // The empty test must come first, because front() and back() need at least one character.
  if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string::npos) return false;
  for (unsigned char c : text) {
    if (c != '.' && !atomChar(c)) return false;
  }
  return true;
}

// Host-name labels: letters, digits and inner hyphens, 1-63 characters each.
bool domainName(const std::string& text) {
  if (text.empty() || text.size() > 253) return false;
  size_t begin = 0;
  // The bound is inclusive so that a trailing dot is noticed: for "a." the second round starts at
  // 2, equal to the size, and finds a label of length 0. After a normal last label, begin is size
  // + 1 and the loop ends.
  while (begin <= text.size()) {
    size_t end = text.find('.', begin);
    if (end == std::string::npos) end = text.size();
    size_t length = end - begin;
    // The length test precedes the two hyphen tests, since an empty label has no first or last
    // character to look at.
    if (length == 0 || length > 63 || text[begin] == '-' || text[end - 1] == '-') return false;
    for (size_t i = begin; i < end; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (!letterOrDigit(c) && c != '-') return false;
    }
    begin = end + 1;
  }
  return true;
}

// "[192.0.2.1]" or "[IPv6:2001:db8::1]".
bool addressLiteral(const std::string& text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  std::string inner = text.substr(1, text.size() - 2);
  if (inner.compare(0, 5, "IPv6:") == 0) {
    inner = inner.substr(5);
    return !inner.empty() && inner.find(':') != std::string::npos &&
           inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
  }
  int parts = 0;
  size_t begin = 0;
  while (begin <= inner.size()) {
    size_t end = inner.find('.', begin);
    if (end == std::string::npos) end = inner.size();
    std::string part = inner.substr(begin, end - begin);
    // At most three digits reach std::stoi, so it can neither throw nor overflow; "256" is then
    // refused by value and "1..2.3" by its empty part.
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(part) > 255) {
      return false;
    }
    ++parts;
    begin = end + 1;
  }
  return parts == 4;
}

// The local hub's database, as the gateway's own identity.
const char* const kLocalPath = "QW/DS:{SERVER=SRVR01 USER=WGX}";

// One column of the snapshot: its unqualified name and the byte range of its value within the
// record.
struct Field {
  std::string column;
  size_t offset;
  size_t width;
};

// A count of the layout: blanks, then decimal digits that fit, then nothing, or anything
// when `rest` (the text after the last number is not looked at).
bool readCount(const std::string& text, bool rest, unsigned long* value) {
  size_t start = text.find_first_not_of(" \t\n\v\f\r");
  // strtoul would accept a sign and turn "-1" into a huge number, so the first character after the
  // blanks must be a digit.
  if (start == std::string::npos || text[start] < '0' || text[start] > '9') return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoul(text.c_str() + start, &end, 10);
  // errno, cleared before the call, reveals a number too large for unsigned long. Without `rest`,
  // "12x" fails because parsing stops at the x.
  return errno == 0 && (rest || *end == '\0');
}

// Splits the layout at tabs and appends one Field per entry: "A.B.NAME(char,10,20)" gives column
// NAME, offset 10, width 20. An empty entry between two tabs has no parentheses and fails the
// whole layout, as does an empty text. On failure `fields` may already hold earlier entries.
bool parseHeader(const std::string& text, std::vector<Field>* fields) {
  std::stringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, '\t')) {
    size_t open = entry.find('(');
    size_t close = entry.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::string name = entry.substr(0, open);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(dot + 1);
    std::string inner = entry.substr(open + 1, close - open - 1);
    // KIND,OFFSET,WIDTH: two whole decimal numbers that fit, else the layout is refused.
    size_t comma = inner.find(',');
    // Without a first comma, `second` becomes npos as well, so the single npos test below covers
    // both missing commas before any substr uses them.
    size_t second = comma == std::string::npos ? comma : inner.find(',', comma + 1);
    unsigned long offset = 0, width = 0;
    // The kind must be 1 to 15 characters long, but its text is not compared with anything.
    if (comma == 0 || comma > 15 || second == std::string::npos ||
        !readCount(inner.substr(comma + 1, second - comma - 1), false, &offset) ||
        !readCount(inner.substr(second + 1), true, &width)) {
      return false;
    }
    // The column name is pasted into the INSERT text, where a marker cannot stand for it, so
    // anything beyond ASCII letters, digits and underscore is refused.
    if (name.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
                            std::string::npos) {
      return false;
    }
    fields->push_back({name, offset, width});
  }
  return !fields->empty();
}

// Binary mode keeps the bytes unchanged, which the record's byte offsets rely on. An empty file
// succeeds with an empty text.
bool readFile(const char* name, std::string* text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// Stores a text into an input entry: varying types get their length, fixed ones are
// blank-padded; never beyond the entry's buffer. False when the text does not fit.
bool bind(SqlVariable* entry, const std::string& value) {
  if (entry->data == nullptr || value.size() > static_cast<size_t>(entry->maxLength)) return false;
  switch (entry->type) {
    case 448:
    case 1018:
      // Varying types: no padding is written, and the entry's length tells how many bytes count.
      std::memcpy(entry->data, value.data(), value.size());
      entry->length = static_cast<int16_t>(value.size());
      return true;
    case 452:
    case 1022:
      // Blanks go in first and the value over them: "AB" in an entry of 4 becomes "AB" and two
      // blanks.
      std::memset(entry->data, ' ', entry->maxLength);
      std::memcpy(entry->data, value.data(), value.size());
      return true;
    default:
      return false;
  }
}

}  // namespace

bool MailboxValid(const std::string& address) {
  // Splitting at the last '@' leaves an earlier one in the local part, where dotString refuses it:
  // "a@b@c" has the local part "a@b".
  size_t at = address.rfind('@');
  if (at == std::string::npos || at == 0 || address.size() > 254) return false;
  std::string local = address.substr(0, at);
  std::string domain = address.substr(at + 1);
  return local.size() <= 64 && dotString(local) && (domainName(domain) || addressLiteral(domain));
}

std::vector<std::string> MailAddresses(const char* text) {
  std::vector<std::string> out;
  std::string word;
  // The loop also handles the terminating zero as a separator, so the last address is stored
  // without a separator after it. "a@x; ,b@y" gives "a@x" and "b@y".
  for (const char* p = text != nullptr ? text : "";; ++p) {
    if (*p == '\0' || *p == ',' || *p == ';') {
      size_t begin = word.find_first_not_of(" \t");
      size_t end = word.find_last_not_of(" \t");
      if (begin != std::string::npos) out.push_back(word.substr(begin, end - begin + 1));
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return out;
}

std::string MailLines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skips the LF of a CR LF pair, which would otherwise count as a second line end: CR CR LF
      // becomes two line ends, not three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

WarehouseClient::WarehouseClient(const WarehouseLimits& limits) : limits_(limits) {
  // libcurl's global set-up has to precede the handles that SendMail creates; call_once makes
  // clients constructed at the same moment wait for it.
  std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int WarehouseClient::SendMail(uint32_t, const char* server, const char* receiver, const char* sender,
                              const char* subject, const char* message, const char* attachmentTitle,
                              const char* data, uint32_t length) {
  WGX_TRACE_ENTRY;
  error_.clear();
  if (server == nullptr || receiver == nullptr || sender == nullptr || (data == nullptr && length != 0)) {
    error_ = "a mail needs a server, a sender and a receiver";
    return WSQL_ST_INVALID;
  }
  const char* title = attachmentTitle != nullptr && attachmentTitle[0] != '\0' ? attachmentTitle : "results.xml";
  // These texts end up in header lines or the URL, where a line break could start another header.
  // The title is also refused for a double quote, because it is sent as a quoted file name.
  if (hasLineBreak(server) || hasLineBreak(receiver) || hasLineBreak(sender) || hasLineBreak(subject) ||
      hasLineBreak(title) || std::strchr(title, '"') != nullptr) {
    error_ = "a header field holds a line break";
    return WSQL_ST_INVALID;
  }
  std::vector<std::string> to = MailAddresses(receiver);
  if (to.empty()) {
    error_ = "no receiver address";
    return WSQL_ST_INVALID;
  }
  // Each address becomes exactly one envelope argument: nothing may add ESMTP parameters
  // or a second address to it.
  for (const std::string& address : to) {
    if (!MailboxValid(address)) {
      error_ = "the receiver address \"" + address + "\" is not a mailbox";
      return WSQL_ST_INVALID;
    }
  }
  if (!MailboxValid(sender) || (!replyTo_.empty() && !MailboxValid(replyTo_))) {
    error_ = "the sender address is not a mailbox";
    return WSQL_ST_INVALID;
  }
  // The argument checks are done by now, so the returns above had nothing to free.
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    error_ = "no mail session";
    return WSQL_ST_FAULT;
  }
  std::string url = std::string("smtp://") + server;
  struct curl_slist* recipients = nullptr;
  // The To header names every receiver; it is folded before a line would pass 78
  // characters, so that many long addresses never make a line longer than a mail may have.
  std::string toLine = "To: ";
  size_t lineStart = 0;
  for (size_t i = 0; i < to.size(); ++i) {
    // curl_slist_append copies the string, so the temporary may go away at once.
    recipients = curl_slist_append(recipients, ("<" + to[i] + ">").c_str());
    if (i > 0) {
      toLine += ",";
      // Counts the current line, the blank to come and the next address. With two addresses of 40
      // characters, "To: ", the first and its comma make 45, and 45 + 1 + 40 = 86 passes 78, so
      // the line is folded. The blank added afterwards then opens the new line, which marks it as
      // a continuation of the header.
      if (toLine.size() - lineStart + 1 + to[i].size() > 78) {
        toLine += "\r\n";
        lineStart = toLine.size();
      }
      toLine += " ";
    }
    toLine += to[i];
  }
  struct curl_slist* headers = nullptr;
  std::string from = std::string("From: ") + sender;
  std::string subjectLine = std::string("Subject: ") + (subject != nullptr ? subject : "");
  headers = curl_slist_append(headers, from.c_str());
  if (!replyTo_.empty()) headers = curl_slist_append(headers, ("Reply-To: " + replyTo_).c_str());
  headers = curl_slist_append(headers, toLine.c_str());
  headers = curl_slist_append(headers, subjectLine.c_str());

  curl_mime* mime = curl_mime_init(curl);
  curl_mimepart* text = curl_mime_addpart(mime);
  // libcurl doubles a dot after CR LF in the mail's data, but only there: the text part's
  // line ends are made CR LF first, so that every line that begins with a dot is doubled.
  std::string lines = MailLines(message != nullptr ? message : "");
  curl_mime_data(text, lines.data(), lines.size());
  curl_mime_type(text, "text/plain; charset=utf-8");
  curl_mimepart* attachment = curl_mime_addpart(mime);
  curl_mime_data(attachment, data != nullptr ? data : "", length);
  curl_mime_type(attachment, "text/xml; charset=utf-8");
  curl_mime_filename(attachment, title);
  // Base64 lets the attachment hold any bytes and keeps its encoded lines short enough for mail.
  curl_mime_encoder(attachment, "base64");

  std::string mailFrom = std::string("<") + sender + ">";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
  // libcurl keeps pointers to the recipient list, the header list and the MIME tree instead of
  // copying them, so they must stay alive until the transfer has ended.
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits_.totalTimeoutMs);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    error_ = curl_easy_strerror(rc);
    WGX_TRACE(TRC_ERROR, "Mail through %s failed: %s", server, error_.c_str());
  } else {
    WGX_TRACE(TRC_STATE, "Mail of %u bytes sent through %s", length, server);
  }
  curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK ? WSQL_ST_OK : WSQL_ST_FAULT;
}

int WarehouseClient::ExportHistory(uint32_t, const char* recordFile, const char* headerFile, const char* table) {
  WGX_TRACE_ENTRY;
  error_.clear();
  std::string header, record;
  if (recordFile == nullptr || headerFile == nullptr || table == nullptr || !readFile(headerFile, &header) ||
      !readFile(recordFile, &record)) {
    error_ = "snapshot files cannot be read";
    return WSQL_ST_FAULT;
  }
  std::vector<Field> fields;
  if (!parseHeader(header, &fields)) {
    error_ = "malformed snapshot header";
    return WSQL_ST_INVALID;
  }
  std::string columns, markers;
  std::vector<std::string> values;
  for (const Field& field : fields) {
    // Written as a subtraction so that a huge offset plus width cannot wrap round. For a record of
    // 100 bytes, offset 90 and width 20 fail because 20 exceeds the remaining 10.
    if (field.offset > record.size() || field.width > record.size() - field.offset) {
      error_ = "snapshot record shorter than its header";
      return WSQL_ST_INVALID;
    }
    std::string value = record.substr(field.offset, field.width);
    size_t end = value.find_last_not_of(' ');
    // A field of blanks alone becomes the empty text; "AB" followed by blanks is cut after index
    // 1.
    value.erase(end == std::string::npos ? 0 : end + 1);
    values.push_back(value);
    columns += (columns.empty() ? "" : ", ") + field.column;
    // Columns, markers and values grow together, so the marker at position i belongs to values[i]
    // when the descriptor is filled.
    markers += markers.empty() ? "?" : ", ?";
  }
  std::string sql = std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (" + markers + ")";
  // Zero-initialised so that a null object marks a handle that was never made; the clean-up at the
  // end depends on it.
  SqlHandle path{}, statement{}, request{}, resultHandle{};
  SqlHandle* result = &resultHandle;  // the client writes the result handle through it
  // From here each step runs only while status is 0, so the first failure is kept and control
  // still reaches the clean-up.
  int status = CreatePath(kLocalPath, DefaultLogin(), &path);
  if (status == 0) status = PrepareStatement(path, sql.c_str(), &statement);
  if (status == 0) status = CreateRequest(path, &request, 0, 0, nullptr, 0, 0, &statement, &result, 0);
  SqlDescriptor* input = nullptr;
  if (status == 0) status = GetInputDescriptor(request, &input);
  if (status == 0) {
    // The descriptor must offer an entry for every value before binding starts.
    if (input == nullptr || input->used < static_cast<int16_t>(values.size())) status = WSQL_ST_INVALID;
    for (size_t i = 0; status == 0 && i < values.size(); ++i) {
      if (!bind(SqlDescriptorEntry(input, static_cast<int>(i)), values[i])) status = WSQL_ST_INVALID;
    }
  }
  if (status == 0) status = OpenRequest(request, input);
  // A close that fails leaves the row's storing in doubt: reported like a failed insert.
  if (status == 0) status = CloseRequest(request);
  // Clean-up of handles made above: they are current, and nothing is left to report.
  if (request.object != nullptr) (void)DropRequest(request);
  // Handles are given back in the reverse order of their making, request, statement, path, and the
  // results of the drops do not alter status.
  if (statement.object != nullptr) ReleaseStatement(statement);
  if (path.object != nullptr) (void)DropPath(path);
  if (status != 0) {
    error_ = "the snapshot row was not stored (" + std::to_string(status) + ")";
    WGX_TRACE(TRC_ERROR, "Export to %s failed: %d", table, status);
  }
  return status;
}

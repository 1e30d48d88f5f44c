// Method defaults: the status, thresholds, WTO and activation methods name no table; each is
// carried out by writing a row into, or selecting from, a fixed table of the hub's data
// server. This unit turns such a parsed record into an ordinary one: table, implied columns
// and values, composed texts, the command filters, and for status updates the second
// statement that fetches the missing values from the situation's current status.
//
// Every text made here goes into the caller's buffer; a text that does not fit is refused
// (status 7), never cut.
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "hub/hub.h"
#include "platform/fault.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_fill.h"
#include "response/http.h"

// Turns a request that names a method into column values or filters on a fixed table.
// WSQL_SetupMethodDefaults picks one routine of Defaults by the method bits and runs it under a
// fault guard. The routine changes the caller's record in place, and the texts it composes go
// through Scratch into the caller's buffer, so the record's pointers outlive the Defaults object
// but not that buffer. Failures are kept as a status with messages and reach the server object
// only after the guarded run.
WGX_TRACE_UNIT("prs_defaults");

namespace {

// The caller's buffer, handed out in terminated pieces.
class Scratch {
 public:
  Scratch(char* buffer, size_t size) : buffer_(buffer), size_(size) { std::memset(buffer_, 0, size_); }
  // A terminated copy in the buffer, or null when it does not fit.
  const char* put(const std::string& text) {
    // used_ never passes size_, so the subtraction cannot wrap. With 4096 bytes and 4090 used, 6
    // are left: a text of 5 fits with its terminator, one of 6 is refused and used_ stays.
    if (text.size() + 1 > size_ - used_) {
      WGX_TRACE_ERROR("Buffer overflow - \"%.64s\"", text.c_str());
      return nullptr;
    }
    char* at = buffer_ + used_;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    used_ += text.size() + 1;
    return at;
  }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

// Thrown inside the guard's region would be an abnormal end; statuses are carried instead.
struct Fail {
  int status;
  std::string message;  // recorded for 1 and 400
  std::string detail;
};

// The user id counts only when its presence bit is set; otherwise the client text stands for the
// user. The result is a copy, so the local array may go.
std::string userOf(const WSQL_Request_t* record) {
  char text[WSQL_FIXED_TEXT + 1];
  if (record->presence & WSQL_P_USERID) return WSQL_FixedText(record->userid, text);
  return WSQL_FixedText(record->client, text);
}

std::string now() {
  char stamp[17];
  genTimeStamp(stamp);
  return stamp;
}

// Works on one record for one method. The helpers that make texts and pairs note a failure in
// fail_, where the first one stays, so a routine needs only to return fail_.status. Pairs added
// before the failure remain in the record.
class Defaults {
 public:
  Defaults(WSQL_Hub* hub, WSQL_Request_t* record, char* buffer, size_t size, uint32_t method)
      : hub_(hub), rec_(record), scratch_(buffer, size), method_(method) {}

  int status();
  int thresholds();
  int wto();
  int activation();
  const Fail& failure() const { return fail_; }

 private:
  const char* put(const std::string& text) {
    const char* at = scratch_.put(text);
    if (at == nullptr) fail(7);
    return at;
  }
  bool fail(int status, const std::string& message = std::string(), const std::string& detail = std::string()) {
    if (fail_.status == 0) fail_ = Fail{status, message, detail};
    return false;
  }
  // The value is copied to the buffer before the pair refers to it, so a temporary may be passed.
  // A full buffer and a refused pair both give status 7.
  bool pair(const char* column, const std::string& value) {
    const char* text = put(value);
    if (text == nullptr) return false;
    if (WSQL_AddColumnPair(rec_, column, text) != 0) return fail(7);
    return true;
  }
  int findPair(const char* column) const {
    // Both counts bound the search, so the index found is good for columns and for values.
    for (uint32_t i = 0; i < rec_->numColumns && i < static_cast<uint32_t>(rec_->numValues); ++i) {
      if (WSQL_CaseCompare(rec_->columns[i], column) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  bool results();
  bool commandFilters(const std::string& command);

  WSQL_Hub* hub_;
  WSQL_Request_t* rec_;
  Scratch scratch_;
  uint32_t method_;
  Fail fail_{0, {}, {}};
};

bool Defaults::results() {
  std::string user = userOf(rec_);
  bool ack = method_ == WSQL_M_ACKNOWLEDGE;
  bool alert = method_ == WSQL_M_ALERT;
  if (rec_->numDataItems == 0) {
    std::string text = "USR=" + user;
    if (ack && rec_->expire != nullptr) {
      std::string stamp = now();
      text += ";IUS=" + user + ";GTM=" + stamp + ";LTM=" + stamp + ";ATM=" + stamp + ";EXP=" + rec_->expire;
    }
    int at = (rec_->presence & WSQL_P_DATA) ? findPair("RESULTS") : -1;
    if (at >= 0) {
      // The caller's data is wrapped and put back in its own pair, so no second RESULTS pair
      // arises. For user "jo" and data "seen", an acknowledgement without expiry gives
      // "USR=jo;TXT=seen;~", another method "USR=jo;DATA=seen~".
      text += std::string(ack ? ";TXT=" : ";DATA=") + rec_->values[at] + (ack ? ";~" : "~");
      const char* value = put(text);
      if (value == nullptr) return false;
      rec_->values[at] = value;
      return true;
    }
    text += alert ? ";DATA=No data was provided~" : "~";
    return pair("RESULTS", text);
  }
  if (rec_->sitName == nullptr) return true;
  char head[200];
  std::snprintf(head, sizeof head, "*PREDICATE=SYSTEM.PARMA(\"SITNAME\", \"%.64s\", %d)", rec_->sitName,
                static_cast<int>(std::strlen(rec_->sitName)));
  // The format cuts the name at 64 but counts its full length, so a longer name is refused before
  // head is used.
  if (std::strlen(rec_->sitName) > 64) return fail(7);
  std::string text = head;
  WSQL_Catalog* catalog = WSQL_GetCatalog();
  // Each "object.attribute" is split at its first dot and looked up in the catalog, then added as
  // ";table.column=value" with the catalog's names. The first name not found ends the method with
  // status 1; a missing catalog counts as an object not found.
  for (int i = 0; i < rec_->numDataItems; ++i) {
    const WSQL_Filter_t& item = rec_->dataItems[i];
    std::string name = item.column != nullptr ? item.column : "";
    size_t dot = name.find('.');
    if (dot == std::string::npos) {
      return fail(1, "Invalid alert attribute.  Must be of form object.attribute.", name);
    }
    std::string object = name.substr(0, dot);
    std::string attribute = name.substr(dot + 1);
    WSQL_Table* table = catalog != nullptr ? catalog->GetTableByObject(object.c_str()) : nullptr;
    if (table == nullptr) return fail(1, "Invalid alert attribute.  Object name not found.", object);
    WSQL_Column* column = table->GetAttr(attribute.c_str());
    if (column == nullptr) return fail(1, "Invalid alert attribute.  Attribute name not found.", attribute);
    text += std::string(";") + table->UnqualifiedTableName() + "." + column->ColName() + "=" + item.value;
  }
  text += "~";
  return pair("RESULTS", text);
}

// Builds the status row in steps whose order matters: missing key columns are added, the keys are
// put in order, and then come status, texts, stamps and node. The keys must be complete before the
// second statement is written from them.
int Defaults::status() {
  // Without a name the record is left as it came, which counts as success.
  if ((rec_->presence & WSQL_P_NAME) == 0) return 0;
  // written is the new DELTASTAT, required the one the current row must have for the second
  // statement to find it: acknowledge writes "A" and needs "Y", resurface writes "E" and needs
  // "A". A status method not listed writes "U" without a condition.
  static const struct {
    uint32_t method;
    const char* written;
    const char* required;
  } kDelta[] = {{WSQL_M_ALERT, "Y", nullptr},
                {WSQL_M_ACKNOWLEDGE, "A", "Y"},
                {WSQL_M_RESET, "N", "Y"},
                {WSQL_M_RESURFACE, "E", "A"}};
  const char* written = "U";
  const char* required = nullptr;
  for (const auto& d : kDelta) {
    if (d.method == method_) {
      written = d.written;
      required = d.required;
    }
  }
  bool alert = method_ == WSQL_M_ALERT;
  rec_->table = "Q7SRV.TSITSTSH";
  rec_->flags |= WSQL_F_INPUT;
  bool added = false;
  if ((rec_->presence & WSQL_P_SOURCE) == 0) {
    if (!pair("ORIGINNODE", "")) return fail_.status;
    added = true;
  }
  if ((rec_->presence & WSQL_P_ITEM) == 0) {
    if (!pair("ATOMIZE", "")) return fail_.status;
    added = true;
  }
  if ((rec_->presence & WSQL_P_TYPE) == 0) {
    if (!pair("TYPE", alert ? "0" : "")) return fail_.status;
    added = true;
  }
  // Placeholders call for a second statement, except for an alert, where they stand as written,
  // with TYPE "0".
  if (!alert && added) rec_->flags |= WSQL_F_SUBSQL;
  std::string keys[4];
  if (rec_->flags & WSQL_F_SUBSQL) {
    static const char* const kOrder[] = {"SITNAME", "ORIGINNODE", "ATOMIZE", "TYPE"};
    // Puts the keys in the order of the SELECT list below. Given SITNAME, TYPE, ORIGINNODE,
    // ATOMIZE, position 1 swaps with 2 and position 2 with 3, which leaves TYPE last. Columns and
    // values move together, or a value would land under another column.
    for (int position = 0; position < 4; ++position) {
      int at = findPair(kOrder[position]);
      if (at < 0) continue;
      if (at != position && static_cast<uint32_t>(position) < rec_->numColumns) {
        std::swap(rec_->columns[at], rec_->columns[position]);
        std::swap(rec_->values[at], rec_->values[position]);
      }
      keys[position] = rec_->values[position] != nullptr ? rec_->values[position] : "";
    }
  }
  if (!pair("DELTASTAT", written)) return fail_.status;
  if ((rec_->presence & WSQL_P_RESULTS) == 0 && !results()) return fail_.status;
  std::string stamp = now();
  bool ackExpire = method_ == WSQL_M_ACKNOWLEDGE && rec_->expire != nullptr;
  if ((rec_->presence & WSQL_P_TIMESTAMP) == 0 && !pair("LCLTMSTMP", stamp)) return fail_.status;
  // An acknowledgement with an expiry stores the expiry here in place of the current time;
  // LCLTMSTMP is not affected.
  if (!pair("GBLTMSTMP", ackExpire ? std::string(rec_->expire) : stamp)) return fail_.status;
  if (!pair("LOCFLAG", "  ")) return fail_.status;
  if (!pair("NODE", hub_ != nullptr && hub_->getNodeID() != nullptr ? hub_->getNodeID() : "")) return fail_.status;
  if (rec_->flags & WSQL_F_SUBSQL) {
    // Client texts stand inside double-quoted literals: their quotes are doubled.
    std::string sql =
        "SELECT SITNAME, ORIGINNODE, ATOMIZE, TYPE, DELTASTAT FROM Q7SRV.ISITSTSH AT (\"*HUB\") WHERE SITNAME = " +
        SqlLiteral(keys[0], '"');
    if (required != nullptr) sql += std::string(" AND DELTASTAT = \"") + required + "\"";
    // Node and item limit the search only when the request gave them; otherwise their empty
    // placeholders would be compared with the row.
    if (rec_->presence & WSQL_P_SOURCE) sql += " AND ORIGINNODE = " + SqlLiteral(keys[1], '"');
    if (rec_->presence & WSQL_P_ITEM) sql += " AND ATOMIZE = N" + SqlLiteral(keys[2], '"');
    rec_->subSql = put(sql);
    if (rec_->subSql == nullptr) return fail_.status;
    WGX_TRACE_AT(TRC_STATE, "Status History subSql %s", rec_->subSql);
  }
  return 0;
}

bool Defaults::commandFilters(const std::string& command) {
  std::string user = userOf(rec_).substr(0, 10);
  const char* actor = put(user);
  const char* text = actor != nullptr ? put(command) : nullptr;
  if (text == nullptr) return false;
  rec_->numFilters = 0;
  // Two filters always fit the record emptied just now.
  (void)WSQL_AddFilter(rec_, "ACTSECURE", "EQ", actor, false);
  (void)WSQL_AddFilter(rec_, "CLCMD", "EQ", text, false);
  return true;
}

int Defaults::thresholds() {
  bool overrides = (rec_->presence & WSQL_P_OVERRIDES) != 0;
  WSQL_Table* group = nullptr;
  // The group is looked up by the table name that came with the request, so this must happen
  // before the table is replaced below. With overrides there is no group, and a keyname or
  // thresholdname filter then ends in 400.
  if (!overrides) {
    WSQL_Catalog* catalog = WSQL_GetCatalog();
    if (catalog != nullptr && rec_->table != nullptr) group = catalog->GetTableByObject(rec_->table);
    if (group == nullptr) {
      fail(400, "Missing or Invalid Object for key, threshold Name for QW_Thresholds method.");
      return fail_.status;
    }
  }
  rec_->table = "Q7SRV.CLACTRMT";
  rec_->flags |= WSQL_F_INPUT;
  std::string situation, keyColumn, keyValue, thresholdColumn, thresholdValue, defaultValue, overridesXml;
  bool haveKey = false, haveDefault = false;
  for (int i = 0; i < rec_->numFilters; ++i) {
    const WSQL_Filter_t& filter = rec_->filters[i];
    const char* value = filter.value != nullptr ? filter.value : "";
    if (WSQL_CaseCompare(filter.column, "name") == 0) {
      situation = value;
    } else if (WSQL_CaseCompare(filter.column, "keyname") == 0 ||
               WSQL_CaseCompare(filter.column, "thresholdname") == 0) {
      bool key = WSQL_CaseCompare(filter.column, "keyname") == 0;
      // Cleaned in place: the text belongs to the parsed document.
      char* name = const_cast<char*>(value);
      WSQL_ConvertAttr(name);
      WSQL_Column* column = group != nullptr ? group->GetAttr(name) : nullptr;
      if (column == nullptr) {
        fail(400, key ? "Invalid keyname for QW_Thresholds method." : "Invalid thresholdname for QW_Thresholds method.");
        return fail_.status;
      }
      (key ? keyColumn : thresholdColumn) = column->ColName();
      if (key) haveKey = true;
    } else if (WSQL_CaseCompare(filter.column, "keyvalue") == 0) {
      keyValue = value;
    } else if (WSQL_CaseCompare(filter.column, "thresholdvalue") == 0) {
      thresholdValue = value;
    } else if (WSQL_CaseCompare(filter.column, "thresholddefault") == 0) {
      defaultValue = value;
      haveDefault = true;
    } else if (WSQL_CaseCompare(filter.column, "overrides") == 0) {
      overridesXml = value;
    }
  }
  // Client texts become XML text and attribute values of the command: escaped, so that
  // they cannot add elements or attributes.
  std::string sit = XmlAttribute(situation.substr(0, 32));
  // Cuts are made on plain text: the situation above is cut to 32 before it is escaped, so the cut
  // cannot split an escape sequence.
  std::string kcol = keyColumn.substr(0, 10), tcol = thresholdColumn.substr(0, 10);
  std::string kval = XmlAttribute(keyValue), tval = XmlText(thresholdValue);
  std::string dval = XmlText(defaultValue);
  const std::string head = "thresh:<?xml version=\"1.0\"?><overrides>";
  std::string command;
  if (overrides) {
    command = head + overridesXml + "</overrides>";
  } else {
    command = head + "<situation name=\"" + sit + "\">";
    std::string threshold = "<threshold column=\"" + tcol + "\">" + tval + "</threshold>";
    // With a key, the threshold is nested in the key element; without one it stands directly in
    // the situation.
    if (haveKey) {
      command += "<key column=\"" + kcol + "\" value=\"" + kval + "\">" + threshold + "</key>";
    } else {
      command += threshold;
    }
    if (haveDefault) command += "<default><threshold column=\"" + tcol + "\">" + dval + "</threshold></default>";
    command += "</situation></overrides>";
  }
  if (!commandFilters(command)) return fail_.status;
  return 0;
}

// An absent, null or empty value becomes one blank. With only severity "3" and data "Disk full"
// the command is "message:severity=3;Category= ;message=Disk full". A filter given twice counts
// with its last value.
int Defaults::wto() {
  rec_->table = "Q7SRV.CLACTLCL";
  std::string message = " ", severity = " ", category = " ";
  for (int i = 0; i < rec_->numFilters; ++i) {
    const WSQL_Filter_t& filter = rec_->filters[i];
    const char* value = filter.value != nullptr && filter.value[0] != '\0' ? filter.value : " ";
    if (WSQL_CaseCompare(filter.column, "data") == 0) message = value;
    if (WSQL_CaseCompare(filter.column, "severity") == 0) severity = value;
    if (WSQL_CaseCompare(filter.column, "category") == 0) category = value;
  }
  if (!commandFilters("message:severity=" + severity + ";Category=" + category + ";message=" + message)) {
    return fail_.status;
  }
  return 0;
}

// Adds the columns of an activation row. The node column is filled from the hub only when the
// request named no source, and a null node id becomes the empty text.
int Defaults::activation() {
  rec_->table = "Q7SRV.TOBJACCL";
  if ((rec_->presence & WSQL_P_SOURCE) == 0 &&
      !pair("NODEL", hub_ != nullptr && hub_->getNodeID() != nullptr ? hub_->getNodeID() : "")) {
    return fail_.status;
  }
  if (!pair("LSTUSRPRF", userOf(rec_).substr(0, 10))) return fail_.status;
  if (!pair("OPERATION", method_ == WSQL_M_ACTIVATE ? "R" : "T")) return fail_.status;
  if (!pair("QIBCLASSID", "5625")) return fail_.status;
  if (!pair("LSTDATE", " ")) return fail_.status;
  return 0;
}

}  // namespace

// Chooses the routine, status bits first, then reports the failure it kept. A method that fits no
// branch leaves the record alone and gives 0, though the buffer is zeroed.
int WSQL_SetupMethodDefaults(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record, char* buffer,
                             size_t size, uint32_t method) {
  WGX_TRACE_ENTRY;
  Fail failure{0, {}, {}};
  FaultFrame guard("Abend detected processing Method default values");
  int status = guard.run([&]() -> int {
    Defaults defaults(hub, record, buffer, size, method);
    int st = 0;
    if (method & WSQL_M_STATUS_MASK) {
      st = defaults.status();
    } else if (method == WSQL_M_THRESHOLDS) {
      st = defaults.thresholds();
    } else if (method == WSQL_M_WTO) {
      st = defaults.wto();
    } else if (method & WSQL_M_ACTIVATION_MASK) {
      st = defaults.activation();
    }
    // Copied out because defaults ends with the lambda. After an abnormal end this may not have
    // run, so that branch below uses a fixed message.
    failure = defaults.failure();
    return st;
  });
  if (guard.abended()) {
    WGX_TRACE(TRC_ERROR, "Abend detected processing Method default values");
    server->setRequestError(false, "Method default values abnormal end", nullptr, 0);
    return status;
  }
  if (status == 400) {
    server->setRequestError(true, failure.message.c_str(), nullptr, 0);
  } else if (status == 7) {
    WGX_TRACE(TRC_ERROR, "Request %s Insufficient storage for Method default values", server->getPathInfo());
    server->setRequestMemoryError();
  } else if (status != 0) {
    // The precise message is recorded before the general one, since prs.h has the request's first
    // error as the one recorded.
    if (!failure.message.empty()) {
      server->setRequestError(true, failure.message.c_str(), failure.detail.empty() ? nullptr : failure.detail.c_str(), 0);
    }
    WGX_TRACE(TRC_ERROR, "Request %s Processing error %d", server->getPathInfo(), status);
    server->setRequestError(true, "Method default values processing error", nullptr, 0);
  }
  return status;
}

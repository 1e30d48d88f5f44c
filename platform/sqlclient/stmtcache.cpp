// The statement cache of a connection. Translating a statement and preparing it takes
// longer than running a short select, and the gateway sends the same texts again and
// again, so a connection keeps what it prepared, keyed by the user id and the exact
// dialect text, and a later statement of the same text on it starts from there.
//
// An entry is only ever made from a text that was translated and prepared without fault,
// so a refused text is refused again each time. The translation reads the schema (the
// column types of the markers, whether a table has an ORIGINNODE column), so every entry
// belongs to the schema version that was current before it was made; a statement looks
// the version up first, and a changed one finalizes every entry of the connection.
#include "platform/sqlclient/internal.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlstmtcache");

namespace sqlclient {

Prepared::~Prepared() {
  sqlite3_finalize(main);
  sqlite3_finalize(logInsert);
}

int StatementCache::schemaVersion() {
  if (version_ == nullptr &&
      sqlite3_prepare_v3(connection_, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &version_, nullptr) !=
          SQLITE_OK) {
    sqlite3_finalize(version_);
    version_ = nullptr;
    return -1;
  }
  int version = -1;
  if (sqlite3_step(version_) == SQLITE_ROW) version = sqlite3_column_int(version_, 0);
  sqlite3_reset(version_);
  return version < 0 ? -1 : version;
}

void StatementCache::refreshSchema(int version) {
  if (version >= 0 && version == refreshedAt_) return;
  // Any statement on a table checks the schema cookie when it runs and reloads the
  // schema when it changed; the version was read before, so the copy is at least as new.
  if (refresh_ == nullptr &&
      sqlite3_prepare_v3(connection_, "SELECT 1 FROM sqlite_schema LIMIT 1", -1, SQLITE_PREPARE_PERSISTENT, &refresh_,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(refresh_);
    refresh_ = nullptr;
    return;
  }
  int rc = sqlite3_step(refresh_);
  sqlite3_reset(refresh_);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) refreshedAt_ = version;
}

std::unique_ptr<Prepared> StatementCache::take(const std::string& key, int version) {
  if (version < 0) return nullptr;
  if (version != versionOfEntries_) {
    if (!entries_.empty()) {
      WGX_TRACE_AT(TRC_STATE, "Schema version %d replaces %d: %zu cached statements dropped", version,
                versionOfEntries_, entries_.size());
    }
    index_.clear();
    entries_.clear();
    versionOfEntries_ = version;
    return nullptr;
  }
  auto it = index_.find(key);
  if (it == index_.end() || !*it->second) return nullptr;
  // The entry's place stays (empty while the statement uses it), so that giving it back
  // allocates nothing.
  return std::move(*it->second);
}

void StatementCache::put(std::unique_ptr<Prepared> entry) {
  if (!entry || entry->schemaVersion < 0 || entry->schemaVersion != versionOfEntries_) {
    return;  // made for another schema (or not to be kept): finalized here
  }
  auto it = index_.find(entry->key);
  if (it != index_.end()) {
    // Its own place (or, not expected since only one statement uses a connection at a
    // time, an entry of the same text, which the newer one replaces); to the front.
    *it->second = std::move(entry);
    entries_.splice(entries_.begin(), entries_, it->second);
  } else {
    entries_.push_front(std::move(entry));
    index_.emplace(entries_.front()->key, entries_.begin());
  }
  while (entries_.size() > kCapacity) {
    auto last = std::prev(entries_.end());
    if (*last) {
      index_.erase((*last)->key);
    } else {
      // A place whose entry is in use: found by its iterator.
      for (auto i = index_.begin(); i != index_.end(); ++i) {
        if (i->second == last) {
          index_.erase(i);
          break;
        }
      }
    }
    entries_.pop_back();
  }
}

int StatementCache::fixed(const char* text, sqlite3_stmt** out) {
  *out = nullptr;
  auto it = fixed_.find(text);
  if (it != fixed_.end()) {
    *out = it->second;
    return SQLITE_OK;
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(connection_, text, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return rc;  // not kept: a table made later is found by the next try
  }
  fixed_.emplace(text, st);
  *out = st;
  return SQLITE_OK;
}

void StatementCache::close() {
  index_.clear();
  entries_.clear();
  for (auto& f : fixed_) sqlite3_finalize(f.second);
  fixed_.clear();
  sqlite3_finalize(version_);
  sqlite3_finalize(refresh_);
  version_ = nullptr;
  refresh_ = nullptr;
  versionOfEntries_ = -1;
  refreshedAt_ = -1;
}

}  // namespace sqlclient

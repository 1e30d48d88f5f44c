// The SQLite back end's change watch: the file's data version, read on a connection kept
// for the watch. SQLite moves a connection's data version on whenever another connection
// (of any process) commits a change to the file, so an unchanged version means nothing
// was committed since; the version cannot tell which tables changed, so a change reports
// every mark.
#include <sqlite3.h>

#include <new>

#include "platform/sqlclient/internal.h"
#include "platform/sqlclient/watch.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlite_watch");

namespace sqlclient {
namespace {

constexpr char kDataVersion[] = "PRAGMA data_version";

class SqliteWatch : public SqlChangeWatch {
 public:
  explicit SqliteWatch(const std::string& file) : file_(file) {}
  ~SqliteWatch() override { giveBack(); }
  SqliteWatch(const SqliteWatch&) = delete;
  SqliteWatch& operator=(const SqliteWatch&) = delete;

  int poll(uint32_t* marks) override {
    const auto now = std::chrono::steady_clock::now();
    if (connection_ != nullptr && (db_->moved() || !db_->SharedMemoryUsable(&now))) {
      // The file under the name is another one now (or its shared memory cannot be used):
      // the kept connection goes, as every connection to the old file must.
      giveBack();
      failedAt_ = now;
      return SQL_ST_CONN_MOVED;
    }
    if (connection_ == nullptr) {
      if (tried_ && !WatchRetryDue(failedAt_, now)) return SQL_ST_CONN_OPEN;
      tried_ = true;
      int st = connect();
      if (st != SQL_ST_OK) {
        failedAt_ = now;
        return st;
      }
      *marks = ~0u;  // whatever happened before the watch began is not known
      return SQL_ST_OK;
    }
    int version = 0;
    int st = readVersion(&version);
    if (st != SQL_ST_OK) {
      giveBack();
      failedAt_ = now;
      return st;
    }
    if (version != version_) {
      version_ = version;
      *marks = ~0u;
    }
    return SQL_ST_OK;
  }

  // Every connection to the file sees a commit in its data version: nothing to tell.
  int announce(uint32_t) override { return SQL_ST_OK; }

 private:
  int connect() {
    int st = Database::Open(file_, &db_);
    if (st != SQL_ST_OK) return st;
    st = db_->Acquire(&connection_);
    if (st != SQL_ST_OK) return st;
    st = readVersion(&version_);
    if (st != SQL_ST_OK) {
      giveBack();
      return st;
    }
    WGX_TRACE_AT(TRC_STATE, "Change watch on %s: data version %d", file_.c_str(), version_);
    return SQL_ST_OK;
  }

  int readVersion(int* version) {
    sqlite3_stmt* s = nullptr;
    int rc = connection_->cache.fixed(kDataVersion, &s);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) *version = sqlite3_column_int(s, 0);
      sqlite3_reset(s);
    }
    if (rc == SQLITE_ROW) return SQL_ST_OK;
    WGX_TRACE_AT(TRC_ERROR, "Change watch on %s: data version not read (%d)", file_.c_str(), rc);
    int st = FailureStatus(connection_.get(), rc);
    return IsConnectionStatus(st) ? st : SQL_ST_CONN_IO;
  }

  void giveBack() {
    if (connection_ != nullptr) db_->Release(std::move(connection_));
  }

  std::string file_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<Connection> connection_;  // out of the pool while the watch keeps it
  int version_ = 0;
  bool tried_ = false;
  std::chrono::steady_clock::time_point failedAt_{};
};

}  // namespace

std::unique_ptr<SqlChangeWatch> SqliteNewWatch(const std::string& file) {
  return std::unique_ptr<SqlChangeWatch>(new (std::nothrow) SqliteWatch(file));
}

}  // namespace sqlclient

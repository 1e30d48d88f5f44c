// The SqlClient over a real database: directory lookup, log-on and validation, path
// attributes, handles and generations, descriptors and their layout, runs, fetches,
// commands, refused changes and broken databases. The cases that hold for every back end
// run against SQLite and PostgreSQL alike (SqlClientTest, SqlLogOnTest).
#include "platform/sqlclient.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlclient/admin.h"
#include "tests/support/test_hub_db.h"
#include "tests/platform/sqlclient/support/pgdb.h"

namespace {

// One request on a path, released on destruction.
class Query {
 public:
  Query(SqlHandle path, const char* text, SqlExit* exit = nullptr) : path_(path) {
    status_ = PrepareStatement(path, text, &stmt_);
    if (status_ == 0) status_ = CreateRequest(path, &req_, 0, 0, exit, 0, 1, &stmt_, &resultRef_, 0);
    if (status_ == 0) {
      (void)GetInputDescriptor(req_, &in_);
      (void)GetOutputDescriptor(result_, &out_);
    }
  }
  virtual ~Query() {
    if (SqlHandleValid(req_)) (void)DropRequest(req_);
    if (SqlHandleValid(stmt_)) ReleaseStatement(stmt_);
  }
  int status() const { return status_; }
  int open() { return OpenRequest(req_, in_); }
  int fetch() { return FetchRow(result_, out_); }
  int close() { return CloseRequest(req_); }
  // Opens, fetches every row and closes; returns the rows or -status.
  int count() {
    int st = open();
    int rows = 0;
    while (st == 0 && (st = fetch()) == 0) ++rows;
    close();
    return st == SQL_ST_END ? rows : -st;
  }
  SqlVariable* in(int i) { return SqlDescriptorEntry(in_, i); }
  SqlVariable* out(int i) { return SqlDescriptorEntry(out_, i); }
  std::string text(int i) { return std::string(out(i)->data, out(i)->length); }
  void setText(int i, const std::string& v) {
    SqlVariable* e = in(i);
    ASSERT_LE(v.size(), static_cast<size_t>(e->maxLength));
    if (e->type == SQL_TYPE_CHAR || e->type == SQL_TYPE_NCHAR) {
      memset(e->data, ' ', e->maxLength);
      memcpy(e->data, v.data(), v.size());
    } else {
      memcpy(e->data, v.data(), v.size());
      e->length = static_cast<int16_t>(v.size());
    }
  }
  SqlDescriptor* inDesc() { return in_; }
  SqlDescriptor* outDesc() { return out_; }
  SqlHandle request() const { return req_; }
  SqlHandle result() const { return result_; }

 private:
  SqlHandle path_;
  SqlHandle stmt_{0, nullptr};
  SqlHandle req_{0, nullptr};
  SqlHandle result_{0, nullptr};
  SqlHandle* resultRef_ = &result_;
  SqlDescriptor* in_ = nullptr;
  SqlDescriptor* out_ = nullptr;
  int status_;
};

// A demo hub database of the back end under test, with a trusted path to it.
class SqlClientTest : public ::testing::TestWithParam<TestBackEnd> {
 protected:
  SqlClientTest() : holder_(MakeTestDatabase(GetParam())), db_(*holder_) {}
  void SetUp() override {
    ASSERT_EQ(db_.status(), 0);
    ASSERT_EQ(CreatePath(db_.serverPath().c_str(), DefaultLogin(), &path_), 0);
  }
  void TearDown() override {
    if (SqlHandleValid(path_)) (void)DropPath(path_);
  }
  std::unique_ptr<TestDatabase> holder_;
  TestDatabase& db_;
  SqlHandle path_{0, nullptr};
};

INSTANTIATE_TEST_SUITE_P(BackEnds, SqlClientTest, ::testing::Values(TestBackEnd::kSqlite, TestBackEnd::kPostgres),
                         BackEndName);

// The same for what only the SQLite back end does (its files, its schema cache).
class SqliteClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.status(), 0);
    ASSERT_EQ(CreatePath(db_.serverPath().c_str(), DefaultLogin(), &path_), 0);
  }
  void TearDown() override {
    if (SqlHandleValid(path_)) (void)DropPath(path_);
  }
  TestHubDb db_;
  SqlHandle path_{0, nullptr};
};

class SqlLogOnTest : public ::testing::TestWithParam<TestBackEnd> {};

INSTANTIATE_TEST_SUITE_P(BackEnds, SqlLogOnTest, ::testing::Values(TestBackEnd::kSqlite, TestBackEnd::kPostgres),
                         BackEndName);

TEST(SqlLookupTest, FindsTheHubInTheDirectory) {
  TestHubDb db(false);
  setenv("WGX_DATASERVERS", db.directory().c_str(), 1);
  const char* node = nullptr;
  const char* address = nullptr;
  int count = 1;
  SqlHandle lookup;
  ASSERT_EQ(LookupServer(0x40000000, "HUB_TEST", 0, 0, 0, 0, &node, &address, &count, &lookup), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(node, "HUB_LOCAL");
  EXPECT_EQ(std::string(address), "sqlite:" + db.file());
  EXPECT_EQ(DestroyLookup(lookup), 0);
  EXPECT_FALSE(SqlHandleValid(lookup));
  EXPECT_EQ(DestroyLookup(lookup), SQL_ST_STALE);

  count = 1;
  ASSERT_EQ(LookupServer(0x40000000, "hub_test", 0, 0, 0, 0, &node, &address, &count, &lookup), 0);
  EXPECT_EQ(count, 0);  // names are exact
  EXPECT_EQ(DestroyLookup(lookup), 0);

  setenv("WGX_DATASERVERS", (db.dir() + "/missing.txt").c_str(), 1);
  count = 1;
  EXPECT_NE(LookupServer(0x40000000, "HUB_TEST", 0, 0, 0, 0, &node, &address, &count, &lookup), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(DestroyLookup(lookup), 0);
  unsetenv("WGX_DATASERVERS");
}

TEST_P(SqlLogOnTest, ValidatesUsersWhenTheHubSaysSo) {
  std::unique_ptr<TestDatabase> holder = MakeTestDatabase(GetParam(), false);
  TestDatabase& db = *holder;
  std::string error;
  ASSERT_EQ(SqlAdminSetUser(db.file(), "alice", "s3cret-pass", true, &error), 0) << error;
  struct Case {
    const char* user;
    const char* password;
    int validated;    // status with VALIDATE=YES
    int unvalidated;  // status with VALIDATE=NO
  };
  const Case cases[] = {
      {"alice", "s3cret-pass", 0, 0},
      {"alice", "s3cret-pas", SQL_ST_LOGON, 0},
      {"alice", "", SQL_ST_LOGON, 0},
      {"bob", "s3cret-pass", SQL_ST_LOGON, 0},
      {"WGX", "", SQL_ST_LOGON, 0},  // the gateway's name without its secret
      {"", "", SQL_ST_LOGON, 0},
  };
  for (bool validate : {true, false}) {
    db.setValidate(validate);
    for (const Case& c : cases) {
      SqlLogin login = MakeLogin(c.user, c.password);
      SqlHandle path;
      int st = CreatePath(db.serverPath().c_str(), &login, &path);
      EXPECT_EQ(st, validate ? c.validated : c.unvalidated) << c.user << "/" << c.password << " " << validate;
      if (st == 0) {
        EXPECT_EQ(DropPath(path), 0);
      }
    }
    // The default login is trusted either way.
    SqlHandle path;
    ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
    (void)DropPath(path);
  }
}

TEST(SqlPathTest, BrokenDatabasesGiveConnectionStatuses) {
  TestHubDb db(false);
  SqlHandle path;
  std::string missing = "NCS:{SOCKET=sqlite:" + db.dir() + "/missing.db} QW/DS:{SERVER=SRVR01}";
  EXPECT_EQ(CreatePath(missing.c_str(), DefaultLogin(), &path), SQL_ST_CONN_OPEN);
  std::string corrupt = db.dir() + "/corrupt.db";
  std::ofstream(corrupt) << std::string(8192, 'x');
  EXPECT_EQ(CreatePath(("NCS:{SOCKET=sqlite:" + corrupt + "}").c_str(), DefaultLogin(), &path), SQL_ST_CONN_CORRUPT);
  EXPECT_EQ(CreatePath("NCS:{SOCKET=postgresq://x} QW/DS:{}", DefaultLogin(), &path), SQL_ST_CONN_ADDRESS);
  // A PostgreSQL server that cannot be reached is a connection status too.
  EXPECT_EQ(CreatePath("NCS:{SOCKET=postgresql://127.0.0.1:1/hub} QW/DS:{}", DefaultLogin(), &path), SQL_ST_CONN_OPEN);
  EXPECT_EQ(CreatePath("NCS:{SOCKET=sqlite:", DefaultLogin(), &path), SQL_ST_CONN_ADDRESS);
  EXPECT_EQ(CreatePath("nonsense", DefaultLogin(), &path), SQL_ST_CONN_ADDRESS);
  EXPECT_FALSE(SqlHandleValid(path));
  // The local hub's path names WGX_HUB_DB.
  setenv("WGX_HUB_DB", db.file().c_str(), 1);
  ASSERT_EQ(CreatePath("QW/DS:{SERVER=SRVR01 USER=WGX}", DefaultLogin(), &path), 0);
  (void)DropPath(path);
  unsetenv("WGX_HUB_DB");
  // A database that appears later is found by the next log-on.
  std::string later = db.dir() + "/later.db";
  std::string laterPath = "NCS:{SOCKET=sqlite:" + later + "}";
  EXPECT_EQ(CreatePath(laterPath.c_str(), DefaultLogin(), &path), SQL_ST_CONN_OPEN);
  std::string error;
  ASSERT_EQ(SqlAdminCreate(later, {std::string(WEBSQL_SOURCE_DIR) + "/schema/hub.sql"}, &error), 0) << error;
  ASSERT_EQ(CreatePath(laterPath.c_str(), DefaultLogin(), &path), 0);
  (void)DropPath(path);
}

TEST_P(SqlClientTest, PathAttributesDescribeTheServer) {
  int32_t version[] = {4, 100, 0, 110, 0, 103, 0, 111, 0};
  int32_t detail = -1;
  ASSERT_EQ(GetPathAttributes(path_, version, &detail, 0), 0);
  EXPECT_GT(version[2], 350);
  EXPECT_GT(version[6], 399);
  int32_t validation[] = {4, 112, 7, 108, 7, 11, 0, 12, 0};
  ASSERT_EQ(GetPathAttributes(path_, validation, &detail, 0), 0);
  EXPECT_EQ(validation[2], 1);  // a new hub validates
  EXPECT_EQ(validation[4], 0);
  EXPECT_GT(validation[6], 0);
  EXPECT_GT(validation[8], 0);
  db_.setValidate(false);
  ASSERT_EQ(GetPathAttributes(path_, validation, &detail, 0), 0);
  EXPECT_EQ(validation[2], 0);
  int32_t nls[] = {2, 9, 1208, 10, 0x03480001};
  EXPECT_EQ(SetPathAttributes(path_, nls, 0, 0), 0);
  int32_t other[] = {1, 9, 819};
  EXPECT_EQ(SetPathAttributes(path_, other, 0, 0), SQL_ST_INVALID);
}

TEST_P(SqlClientTest, StaleHandlesAreRefused) {
  SqlHandle stmt;
  ASSERT_EQ(PrepareStatement(path_, "SELECT NODE FROM Q7SRV.TNODELST", &stmt), 0);
  SqlHandle req, result;
  SqlHandle* ref = &result;
  ASSERT_EQ(CreateRequest(path_, &req, 0, 0, nullptr, 0, 1, &stmt, &ref, 0), 0);
  // A statement runs in one request at a time.
  SqlHandle req2, result2;
  SqlHandle* ref2 = &result2;
  EXPECT_EQ(CreateRequest(path_, &req2, 0, 0, nullptr, 0, 1, &stmt, &ref2, 0), SQL_ST_INVALID);
  SqlHandle oldPath = path_;
  ASSERT_EQ(DropPath(path_), 0);
  EXPECT_FALSE(SqlHandleValid(oldPath));
  EXPECT_FALSE(SqlHandleValid(req));  // dropped with its path
  EXPECT_EQ(DropPath(oldPath), SQL_ST_STALE);
  EXPECT_EQ(OpenRequest(req, nullptr), SQL_ST_STALE);
  EXPECT_EQ(FetchRow(result, nullptr), SQL_ST_STALE);
  EXPECT_EQ(CloseRequest(req), SQL_ST_STALE);
  EXPECT_EQ(DropRequest(req), SQL_ST_STALE);
  SqlHandle s2;
  EXPECT_EQ(PrepareStatement(oldPath, "SELECT NODE FROM Q7SRV.TNODELST", &s2), SQL_ST_STALE);
  int32_t attrs[] = {1, 100, 0};
  EXPECT_EQ(GetPathAttributes(oldPath, attrs, nullptr, 0), SQL_ST_STALE);
  ReleaseStatement(stmt);
  EXPECT_FALSE(SqlHandleValid(stmt));
  // A reused slot has a new generation: the old handle stays stale.
  SqlHandle fresh;
  ASSERT_EQ(CreatePath(db_.serverPath().c_str(), DefaultLogin(), &fresh), 0);
  EXPECT_FALSE(SqlHandleValid(oldPath));
  path_ = fresh;
}

TEST_P(SqlClientTest, DescriptorsFollowTheDeclaredTypes) {
  Query q(path_, "SELECT NODE, Q7ONLINE, PRODUCT, AFFINITIES FROM Q7SRV.INODESTS WHERE PRODUCT = ? AND NODE LIKE ?");
  ASSERT_EQ(q.status(), 0);
  SqlDescriptor* out = q.outDesc();
  // The byte layout the gateway reads.
  const char* base = reinterpret_cast<const char*>(out);
  EXPECT_EQ(*reinterpret_cast<const int16_t*>(base + 14), 4);
  const char* e0 = base + 16;
  EXPECT_EQ(*reinterpret_cast<const int16_t*>(e0), 448);
  EXPECT_EQ(*reinterpret_cast<const int16_t*>(e0 + 4), 32);
  EXPECT_EQ(*reinterpret_cast<const int16_t*>(e0 + 48), 4);
  EXPECT_EQ(std::string(e0 + 50, 4), "NODE");
  EXPECT_EQ(*reinterpret_cast<char* const*>(e0 + 16), q.out(0)->data);
  EXPECT_EQ(q.out(1)->type, 452);
  EXPECT_EQ(q.out(1)->maxLength, 1);
  EXPECT_EQ(q.out(3)->type, 448);
  EXPECT_EQ(q.out(3)->maxLength, 43);
  // Markers take the type of the column they are compared with.
  ASSERT_EQ(q.inDesc()->used, 2);
  EXPECT_EQ(q.in(0)->type, 452);
  EXPECT_EQ(q.in(0)->maxLength, 2);
  EXPECT_EQ(q.in(1)->type, 448);
  q.setText(0, "LZ");
  q.setText(1, "Primary:web%");
  ASSERT_EQ(q.open(), 0);
  ASSERT_EQ(q.fetch(), 0);
  EXPECT_EQ(q.text(0), "Primary:web1:LZ");
  EXPECT_EQ(q.text(1), "Y");
  EXPECT_EQ(q.text(2), "LZ");
  ASSERT_EQ(q.fetch(), 0);
  EXPECT_EQ(q.text(0), "Primary:web2:LZ");
  EXPECT_EQ(q.fetch(), SQL_ST_END);
  EXPECT_EQ(q.fetch(), SQL_ST_END);
  EXPECT_EQ(q.close(), 0);
  EXPECT_EQ(q.close(), SQL_ST_STATE);
  EXPECT_EQ(q.fetch(), SQL_ST_STATE);
  // Opened again with other values.
  q.setText(0, "NT");
  q.setText(1, "%");
  EXPECT_EQ(q.count(), 2);
}

TEST_P(SqlClientTest, NumbersAndPaddedTextComeInTheirTypes) {
  Query q(path_, "SELECT MOUNTPT, SIZEMB, TIMESTAMP, STATE FROM DEMO.DISK WHERE ORIGINNODE = 'Primary:web1:LZ' ORDER BY MOUNTPT");
  ASSERT_EQ(q.status(), 0);
  EXPECT_EQ(q.out(1)->type, 496);
  EXPECT_EQ(q.out(2)->type, 452);
  ASSERT_EQ(q.open(), 0);
  ASSERT_EQ(q.fetch(), 0);
  EXPECT_EQ(q.text(0), "/");
  int32_t size;
  memcpy(&size, q.out(1)->data, 4);
  EXPECT_EQ(size, 20480);
  EXPECT_EQ(q.out(1)->length, 4);
  EXPECT_EQ(q.text(2), "1261222080000000");
  Query pad(path_, "SELECT PRODUCT, USERNAME FROM Q7SRV.INODESTS, DEMO.PROCESS WHERE NODE = 'HUB_LOCAL' AND PID = 2210");
  ASSERT_EQ(pad.status(), 0);
  ASSERT_EQ(pad.open(), 0);
  ASSERT_EQ(pad.fetch(), 0);
  EXPECT_EQ(pad.out(1)->type, 1022);
  EXPECT_EQ(pad.text(1), "J\xc3\xbcrgen" + std::string(64 - 7, ' '));  // blank padded to the size
}

TEST_P(SqlClientTest, RefusedChangesLoseNothing) {
  Query dup(path_,
            "INSERT INTO Q7SRV.TNODELST(AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,NODETYPE,QIBCLASSID) "
            "VALUES('changed','','','&QIBUSER','Primary:web1:LZ','Web_Servers','M','5529')");
  ASSERT_EQ(dup.status(), 0);
  EXPECT_EQ(dup.open(), SQL_ST_CONSTRAINT);
  std::string tooLong(33, 'n');
  Query wide(path_, ("INSERT INTO Q7SRV.TNODELST(NODE,NODELIST) VALUES('" + tooLong + "','Web_Servers')").c_str());
  ASSERT_EQ(wide.status(), 0);
  EXPECT_EQ(wide.open(), SQL_ST_CONSTRAINT);  // never cut to the column's size
  Query check(path_, "SELECT AFFINITIES FROM Q7SRV.TNODELST WHERE NODELIST = 'Web_Servers'");
  ASSERT_EQ(check.open(), 0);
  int rows = 0;
  while (check.fetch() == 0) {
    EXPECT_EQ(check.text(0), "AFF.LINUX.0000000000000000000000001");
    ++rows;
  }
  EXPECT_EQ(rows, 2);
}

TEST_P(SqlClientTest, CommandIsLoggedAndAnsweredWithOneRow) {
  Query cmd(path_, "SELECT ACTSECURE,CLCMD FROM Q7SRV.CLACTRMT WHERE  ACTSECURE = ? AND CLCMD = ?");
  ASSERT_EQ(cmd.status(), 0);
  ASSERT_EQ(cmd.inDesc()->used, 2);
  cmd.setText(0, "alice");
  cmd.setText(1, "thresh:<overrides/>");
  ASSERT_EQ(cmd.open(), 0);
  ASSERT_EQ(cmd.fetch(), 0);
  EXPECT_EQ(cmd.text(0), "alice");
  EXPECT_EQ(cmd.text(1), "thresh:<overrides/>");
  EXPECT_EQ(cmd.fetch(), SQL_ST_END);
  cmd.close();
  cmd.setText(1, "second");
  EXPECT_EQ(cmd.count(), 1);
  Query log(path_, "SELECT TABL_NAME, USERID, CLCMD FROM Q7SRV.CMDLOG ORDER BY CMDID");
  ASSERT_EQ(log.open(), 0);
  ASSERT_EQ(log.fetch(), 0);
  EXPECT_EQ(log.text(0), "CLACTRMT");
  EXPECT_EQ(log.text(1), "WGX");
  ASSERT_EQ(log.fetch(), 0);
  EXPECT_EQ(log.text(2), "second");
  EXPECT_EQ(log.fetch(), SQL_ST_END);
}

struct ExitRecord {
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  long status = -1;
};

void OnExit(long status, void* user) {
  auto* r = static_cast<ExitRecord*>(user);
  std::lock_guard<std::mutex> guard(r->mutex);
  ++r->calls;
  r->status = status;
  r->cv.notify_all();
}

TEST_P(SqlClientTest, RequestWithAnExitRecordCompletesOnAWorker) {
  ExitRecord record;
  SqlExit exit{};
  exit.kind = 2;
  exit.routine = OnExit;
  exit.userData = &record;
  Query q(path_, "SELECT NODE FROM Q7SRV.TNODELST ORDER BY NODE", &exit);
  ASSERT_EQ(q.status(), 0);
  ASSERT_EQ(q.open(), 0);
  {
    std::unique_lock<std::mutex> lock(record.mutex);
    record.cv.wait(lock, [&] { return record.calls > 0; });
    EXPECT_EQ(record.status, 0);
  }
  int rows = 0;
  while (q.fetch() == 0) ++rows;
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(q.close(), 0);
  // A failing run reports its status to the routine and to the fetch.
  Query bad(path_, "INSERT INTO Q7SRV.TNODELST(NODE,NODELIST) VALUES('Primary:web1:LZ','Web_Servers')", &exit);
  ASSERT_EQ(bad.open(), 0);
  EXPECT_EQ(bad.fetch(), SQL_ST_CONSTRAINT);
  EXPECT_EQ(record.calls, 2);
  EXPECT_EQ(record.status, SQL_ST_CONSTRAINT);
}

TEST_F(SqliteClientTest, FullDiskRefusesTheChangeAndKeepsWhatIsStored) {
  // A file size limit stands in for a full disk: writes past it fail with EFBIG.
  struct stat st;
  off_t largest = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (stat((db_.file() + suffix).c_str(), &st) == 0 && st.st_size > largest) largest = st.st_size;
  }
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = static_cast<rlim_t>(largest + 64 * 1024);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string results(4000, 'r');
  int stored = 0;
  int status = 0;
  for (int i = 0; i < 400 && status == 0; ++i) {
    std::string sql = "INSERT INTO Q7SRV.TSITSTSH AT (\"*HUB\") ( SITNAME,RESULTS) VALUES( \"Full_" +
                      std::to_string(i) + "\", \"" + results + "\" )";
    Query q(path_, sql.c_str());
    status = q.status() != 0 ? q.status() : q.open();
    if (status == 0) ++stored;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  // A real full disk (ENOSPC) is SQLite's "full" (204); a write refused by the size limit
  // (EFBIG) is answered the same, not as a lost connection. Either way the change is refused.
  EXPECT_EQ(status, SQL_ST_FULL);
  EXPECT_GT(stored, 0);
  Query count(path_, "SELECT SITNAME FROM Q7SRV.TSITSTSH");
  ASSERT_EQ(count.status(), 0);
  EXPECT_EQ(count.count(), stored + 3);  // every confirmed row and the demo rows, nothing more
}

TEST_P(SqlClientTest, ReleasingTheStatementOfAnOpenRequestDropsIt) {
  SqlHandle stmt, req, result;
  SqlHandle* ref = &result;
  ASSERT_EQ(PrepareStatement(path_, "SELECT NODE FROM Q7SRV.TNODELST", &stmt), 0);
  ASSERT_EQ(CreateRequest(path_, &req, 0, 0, nullptr, 0, 1, &stmt, &ref, 0), 0);
  ASSERT_EQ(OpenRequest(req, nullptr), 0);
  ASSERT_EQ(FetchRow(result, nullptr), 0);
  // The owner gives the request up while it is open, as a cancelled request does.
  ReleaseStatement(stmt);
  EXPECT_FALSE(SqlHandleValid(req));
  EXPECT_FALSE(SqlHandleValid(result));
  EXPECT_EQ(FetchRow(result, nullptr), SQL_ST_STALE);
  EXPECT_EQ(DropRequest(req), SQL_ST_STALE);
  // A released statement whose request was dropped before is just released.
  Query q(path_, "SELECT NODE FROM Q7SRV.TNODELST");
  EXPECT_EQ(q.count(), 7);
}

// Every row of a run, one text per row with the columns joined by '|', or the failing status.
std::vector<std::string> Rows(Query* q) {
  std::vector<std::string> rows;
  int st = q->open();
  while (st == 0 && (st = q->fetch()) == 0) {
    std::string row;
    for (int i = 0; i < q->outDesc()->used; ++i) {
      if (i > 0) row += "|";
      int32_t number = 0;
      if (q->out(i)->type == 496) memcpy(&number, q->out(i)->data, 4);
      row += q->out(i)->type == 496 ? std::to_string(number) : q->text(i);
    }
    rows.push_back(row);
  }
  q->close();
  if (st != SQL_ST_END) rows.assign(1, "status " + std::to_string(st));
  return rows;
}

// Runs plain SQL on the test database, outside the client, as an upgrade step would: `sql`
// on SQLite, `pgSql` on PostgreSQL.
void ChangeSchema(const TestDatabase& db, const std::string& sql, const std::string& pgSql = "") {
  std::string script = db.dir() + "/change.sql";
  std::ofstream(script) << "BEGIN;\n" << (db.postgres() ? pgSql : sql) << "\nCOMMIT;\n";
  std::string error;
  ASSERT_EQ(SqlAdminRunScript(db.file(), script, &error), 0) << error;
}

// A connection keeps what it prepared; a text prepared again must run exactly as it did the
// first time, with its own input values, from its first row, and for its own user.
TEST_P(SqlClientTest, AStatementPreparedAgainRunsAsTheFirstTime) {
  const std::string nodes = "SELECT NODE FROM Q7SRV.TNODELST ORDER BY NODE";
  std::vector<std::string> first;
  {
    Query q(path_, nodes.c_str());
    first = Rows(&q);
  }
  ASSERT_EQ(first.size(), 7u);
  {
    // Left after one row, without a close, as a cancelled request is.
    Query q(path_, nodes.c_str());
    ASSERT_EQ(q.open(), 0);
    ASSERT_EQ(q.fetch(), 0);
  }
  {
    Query q(path_, nodes.c_str());
    EXPECT_EQ(Rows(&q), first);
  }
  // Markers take the values of each request.
  const char* byProduct = "SELECT NODE FROM Q7SRV.INODESTS WHERE PRODUCT = ? ORDER BY NODE";
  std::vector<std::vector<std::string>> runs;
  for (const char* product : {"LZ", "NT", "LZ"}) {
    Query q(path_, byProduct);
    ASSERT_EQ(q.status(), 0);
    EXPECT_EQ(q.in(0)->type, 452);
    q.setText(0, product);
    runs.push_back(Rows(&q));
  }
  EXPECT_EQ(runs[0], runs[2]);
  EXPECT_NE(runs[0], runs[1]);
  EXPECT_FALSE(runs[0].empty());
  // A change prepared again changes again, with its new value.
  for (const char* node : {"cache-1", "cache-2"}) {
    Query q(path_, "INSERT INTO Q7SRV.TNODELST(NODE,NODELIST,NODETYPE) VALUES(?,'Cache_List','M')");
    ASSERT_EQ(q.status(), 0);
    q.setText(0, node);
    EXPECT_EQ(q.count(), 0);
  }
  {
    Query q(path_, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = 'Cache_List' ORDER BY NODE");
    EXPECT_EQ(Rows(&q), (std::vector<std::string>{"cache-1", "cache-2"}));
  }
  // The same command text of two users logs and answers each one's own id.
  db_.setValidate(false);
  SqlLogin alice = MakeLogin("alice", "any");
  SqlHandle alicePath;
  ASSERT_EQ(CreatePath(db_.serverPath().c_str(), &alice, &alicePath), 0);
  const char* command = "SELECT ACTSECURE FROM Q7SRV.CLACTRMT WHERE ACTSECURE = '&QIBUSER' AND CLCMD = 'c'";
  for (int round = 0; round < 2; ++round) {
    {
      Query mine(path_, command);
      EXPECT_EQ(Rows(&mine), std::vector<std::string>{"WGX"});
    }
    Query hers(alicePath, command);  // on the connection the first one used
    EXPECT_EQ(Rows(&hers), std::vector<std::string>{"alice"});
  }
  (void)DropPath(alicePath);
  // More texts than a connection keeps: each still runs, and so do the first ones again.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 80; ++i) {
      std::string text = "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE <> 'n" + std::to_string(i) + "' ORDER BY NODE";
      Query q(path_, text.c_str());
      ASSERT_EQ(Rows(&q).size(), 9u) << text;
    }
  }
}

// What a statement was prepared for depends on the schema: the types of its markers and
// columns, and whether its table has the column NODELIST restricts. A changed schema must
// give a new translation and preparation.
// A statement in use while many other texts pass through the connection's cache (its
// entry's place is pushed out meanwhile) is kept or made anew and runs the same.
TEST_P(SqlClientTest, AStatementInUseOutlivesTheCachesTurnover) {
  const std::string nodes = "SELECT NODE FROM Q7SRV.TNODELST ORDER BY NODE";
  {
    Query held(path_, nodes.c_str());
    ASSERT_EQ(held.status(), 0);
    for (int i = 0; i < 40; ++i) {
      std::string text = "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE <> 'n" + std::to_string(i) + "'";
      Query other(path_, text.c_str());
      ASSERT_EQ(other.status(), 0);
      EXPECT_EQ(other.count(), 7);
    }
    EXPECT_EQ(held.count(), 7);
  }
  for (int round = 0; round < 2; ++round) {
    Query again(path_, nodes.c_str());
    ASSERT_EQ(again.status(), 0);
    EXPECT_EQ(again.count(), 7);
  }
}

TEST_F(SqliteClientTest, AChangedSchemaIsNotServedFromTheCache) {
  ChangeSchema(db_, "CREATE TABLE \"DEMO.CACHED\" (K CHAR(4), V INTEGER); INSERT INTO \"DEMO.CACHED\" VALUES ('ab', 1);");
  const char* byKey = "SELECT * FROM DEMO.CACHED WHERE K = ?";
  const char* listed = "SELECT V FROM DEMO.CACHED WHERE SYSTEM.PARMA(\"NODELIST\", \"Cache_List\", 10)";
  for (int round = 0; round < 2; ++round) {
    Query q(path_, byKey);
    ASSERT_EQ(q.status(), 0);
    EXPECT_EQ(q.in(0)->type, 452);
    EXPECT_EQ(q.in(0)->maxLength, 4);
    EXPECT_EQ(q.outDesc()->used, 2);
    q.setText(0, "ab");
    EXPECT_EQ(Rows(&q), std::vector<std::string>{"ab  |1"});
    Query all(path_, listed);
    EXPECT_EQ(Rows(&all), std::vector<std::string>{"1"});  // no ORIGINNODE: nothing to restrict
  }
  ChangeSchema(db_,
               "DROP TABLE \"DEMO.CACHED\"; CREATE TABLE \"DEMO.CACHED\" (K INTEGER, V INTEGER, ORIGINNODE VARCHAR(32));"
               "INSERT INTO \"DEMO.CACHED\" VALUES (7, 2, 'elsewhere');");
  Query q(path_, byKey);
  ASSERT_EQ(q.status(), 0);
  EXPECT_EQ(q.in(0)->type, 496);
  EXPECT_EQ(q.outDesc()->used, 3);
  int32_t key = 7;
  memcpy(q.in(0)->data, &key, 4);
  EXPECT_EQ(Rows(&q), std::vector<std::string>{"7|2|elsewhere"});
  Query restricted(path_, listed);
  EXPECT_TRUE(Rows(&restricted).empty());  // the one row is of a system outside the list
  // A table that goes away refuses the text it served.
  ChangeSchema(db_, "DROP TABLE \"DEMO.CACHED\";");
  Query gone(path_, byKey);
  EXPECT_EQ(gone.status(), SQL_ST_UNKNOWN);
}

// Only what was translated and prepared without fault is kept: a refused text is refused
// each time, and one refused for an unknown table runs once the table exists.
TEST_P(SqlClientTest, RefusedTextsAreRefusedEveryTime) {
  struct Case {
    const char* text;
    int status;
  };
  const Case cases[] = {
      {"SELECT NODE FROM Q7SRV.TNODELST ; DELETE FROM Q7SRV.TNODELST", SQL_ST_MULTIPLE},
      {"SELECT NODE FROM Q7SRV.TNODELST ;", 0},
      {"SELECT NODE FROM Q7SRV.TNODELST ; DELETE FROM Q7SRV.TNODELST", SQL_ST_MULTIPLE},
      {"SELECT HASH FROM SYSTEM.USERS", SQL_ST_UNKNOWN},
      {"SELECT NODE FROM Q7SRV.TNODELST WHERE 'open", SQL_ST_SYNTAX},
      {"SELECT NOSUCH FROM Q7SRV.TNODELST", SQL_ST_UNKNOWN},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      Query q(path_, c.text);
      EXPECT_EQ(q.status(), c.status) << c.text;
    }
  }
  const char* later = "SELECT V FROM DEMO.LATER";
  {
    Query q(path_, later);
    EXPECT_EQ(q.status(), SQL_ST_UNKNOWN);
  }
  ChangeSchema(db_, "CREATE TABLE \"DEMO.LATER\" (V INTEGER); INSERT INTO \"DEMO.LATER\" VALUES (1);",
               "CREATE TABLE demo.later (V INTEGER); INSERT INTO demo.later VALUES (1);");
  Query q(path_, later);
  ASSERT_EQ(q.status(), 0);
  EXPECT_EQ(q.count(), 1);
}

// A connection keeps its log-on statements: each log-on still reads the users and the
// VALIDATE setting as they are now, and a database whose users table went away (the kept
// statements cannot be prepared) validates nobody.
TEST(SqlPathTest, LogOnsReadTheUsersAsTheyAreNow) {
  TestHubDb db(false);
  std::string error;
  ASSERT_EQ(SqlAdminSetUser(db.file(), "alice", "first-pass", true, &error), 0) << error;
  auto logOn = [&](const char* user, const char* password) {
    SqlLogin login = MakeLogin(user, password);
    SqlHandle path;
    int st = CreatePath(db.serverPath().c_str(), &login, &path);
    if (st == 0) (void)DropPath(path);
    return st;
  };
  db.setValidate(true);
  EXPECT_EQ(logOn("alice", "first-pass"), 0);
  ASSERT_EQ(SqlAdminSetUser(db.file(), "alice", "second-pass", false, &error), 0) << error;
  EXPECT_EQ(logOn("alice", "first-pass"), SQL_ST_LOGON);
  EXPECT_EQ(logOn("alice", "second-pass"), 0);
  ASSERT_EQ(SqlAdminDeleteUser(db.file(), "alice", &error), 0) << error;
  EXPECT_EQ(logOn("alice", "second-pass"), SQL_ST_LOGON);

  ChangeSchema(db, "DROP TABLE \"SYSTEM.USERS\";");
  EXPECT_EQ(logOn("alice", "second-pass"), SQL_ST_LOGON);
  db.setValidate(false);
  EXPECT_EQ(logOn("alice", "second-pass"), 0);
}

// A validated log-on holds its read transaction for the path's first statement: a change
// must still run after another connection's commit, a query must see that commit, and
// no read may stay open once the statement or the path is gone (a checkpoint that
// truncates the log would otherwise be refused).
TEST(SqlPathTest, TheLogOnsReadEndsWithTheFirstStatement) {
  TestHubDb db(false);
  std::string error;
  ASSERT_EQ(SqlAdminSetUser(db.file(), "alice", "held-pass", true, &error), 0) << error;
  db.setValidate(true);
  const std::string wal = db.file() + "-wal";
  auto run = [&](const std::string& text) {
    const std::string script = db.file() + ".sql";
    std::ofstream(script) << text;
    std::string e;
    EXPECT_EQ(SqlAdminRunScript(db.file(), script, &e), 0) << e;
  };
  auto logSize = [&]() -> long {
    run("PRAGMA wal_checkpoint(TRUNCATE);");
    struct stat st;
    return stat(wal.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  };
  auto otherWriter = [&](const char* node) {
    run(std::string("INSERT INTO \"Q7SRV.TNODELST\" (NODE, NODELIST) VALUES ('") + node + "', 'Held_List');");
  };
  SqlLogin login = MakeLogin("alice", "held-pass");
  auto rows = [](SqlHandle path) {
    Query check(path, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = 'Held_List'");
    return check.status() == 0 ? check.count() : -check.status();
  };

  // First statement a change, after a commit of another connection.
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), &login, &path), 0);
  otherWriter("held0");
  {
    Query change(path, "INSERT INTO Q7SRV.TNODELST(NODE,NODELIST) VALUES('held1','Held_List')");
    ASSERT_EQ(change.status(), 0);
    EXPECT_EQ(change.open(), 0);
  }
  EXPECT_EQ(rows(path), 2);
  EXPECT_EQ(DropPath(path), 0);
  EXPECT_EQ(logSize(), 0);

  // First statement a query: it reads in the log-on's transaction, which ends with it.
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), &login, &path), 0);
  EXPECT_EQ(rows(path), 2);
  otherWriter("held2");
  EXPECT_EQ(rows(path), 3);
  EXPECT_EQ(DropPath(path), 0);
  EXPECT_EQ(logSize(), 0);

  // No statement at all: dropping the path ends the read.
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), &login, &path), 0);
  otherWriter("held3");
  EXPECT_EQ(DropPath(path), 0);
  EXPECT_EQ(logSize(), 0);
}

// Each validating log-on learns the schema version within its read; a schema changed by
// another process between two log-ons (one connection, one thread) is seen by the next
// statement, which is then prepared anew and not served from the connection's cache.
TEST(SqlPathTest, ALogOnSeesASchemaChangedElsewhere) {
  TestHubDb db(false);
  std::string error;
  ASSERT_EQ(SqlAdminSetUser(db.file(), "alice", "schema-pass", true, &error), 0) << error;
  db.setValidate(true);
  ChangeSchema(db, "CREATE TABLE \"DEMO.SHIFTING\" (K CHAR(4), V INTEGER); INSERT INTO \"DEMO.SHIFTING\" VALUES ('ab', 1);");
  SqlLogin login = MakeLogin("alice", "schema-pass");
  const char* byKey = "SELECT * FROM DEMO.SHIFTING WHERE K = ?";
  auto inputType = [&]() {
    SqlHandle path;
    EXPECT_EQ(CreatePath(db.serverPath().c_str(), &login, &path), 0);
    int type;
    {
      Query q(path, byKey);
      EXPECT_EQ(q.status(), 0);
      type = q.status() == 0 ? q.in(0)->type : -1;
    }
    EXPECT_EQ(DropPath(path), 0);
    return type;
  };
  // Twice (the second from the cache), then after the change, then once more.
  EXPECT_EQ(inputType(), 452);
  EXPECT_EQ(inputType(), 452);
  ChangeSchema(db, "DROP TABLE \"DEMO.SHIFTING\"; CREATE TABLE \"DEMO.SHIFTING\" (K INTEGER, V INTEGER);");
  EXPECT_EQ(inputType(), 496);
  EXPECT_EQ(inputType(), 496);
  // A change of rows only keeps the cached statement good.
  ChangeSchema(db, "INSERT INTO \"DEMO.SHIFTING\" VALUES (3, 4);");
  EXPECT_EQ(inputType(), 496);
}

// A user removed, or a password changed, by another process (here: straight in the
// database) is refused by this process's log-ons once a log-on's read of the users is a
// second old; changes through this process are seen at once.
TEST(SqlPgLogOnTest, UsersChangedElsewhereAreSeenWithinASecond) {
  TestPgDb db(false);
  ASSERT_EQ(db.status(), 0);
  std::string error;
  ASSERT_EQ(SqlAdminSetUser(db.file(), "dora", "pw-of-dora", true, &error), 0) << error;
  SqlLogin login = MakeLogin("dora", "pw-of-dora");
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), &login, &path), 0);
  (void)DropPath(path);
  ASSERT_TRUE(db.sql("DELETE FROM system.users WHERE userid = 'dora'"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(CreatePath(db.serverPath().c_str(), &login, &path), SQL_ST_LOGON);
  ASSERT_EQ(SqlAdminSetUser(db.file(), "dora", "pw-of-dora", true, &error), 0) << error;
  EXPECT_EQ(CreatePath(db.serverPath().c_str(), &login, &path), 0);  // at once: made here
  (void)DropPath(path);
  ASSERT_EQ(SqlAdminSetUser(db.file(), "dora", "new-pw", false, &error), 0) << error;
  EXPECT_EQ(CreatePath(db.serverPath().c_str(), &login, &path), SQL_ST_LOGON);
}

// Client statements run under the client role, which cannot read the users or the settings
// even where the dialect would let a name through; the log-ons read them as the owner.
TEST(SqlPgRoleTest, ClientStatementsRunUnderTheClientRole) {
  TestPgDb db(false);
  ASSERT_EQ(db.status(), 0);
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  {
    Query who(path, "SELECT CURRENT_USER FROM Q7SRV.UTCTIME");
    ASSERT_EQ(who.status(), 0);
    ASSERT_EQ(who.open(), 0);
    ASSERT_EQ(who.fetch(), 0);
    EXPECT_EQ(std::string(who.out(0)->data), "websql_client");
  }
  EXPECT_FALSE(db.sql("SET ROLE websql_client; SELECT HASH FROM system.users"));
  EXPECT_FALSE(db.sql("SET ROLE websql_client; UPDATE system.settings SET VALUE = 'NO'"));
  EXPECT_TRUE(db.sql("SET ROLE websql_client; SELECT NODE FROM q7srv.tnodelst"));
  // The log-on still reads them.
  std::string error;
  ASSERT_EQ(SqlAdminSetUser(db.file(), "erin", "pw-of-erin", true, &error), 0) << error;
  SqlLogin erin = MakeLogin("erin", "pw-of-erin");
  SqlHandle userPath;
  EXPECT_EQ(CreatePath(db.serverPath().c_str(), &erin, &userPath), 0);
  (void)DropPath(userPath);
  (void)DropPath(path);
}

}  // namespace

// Two gateways (two websql-hub processes) over one PostgreSQL database, their caches
// refreshed by the clock only once an hour: a list edited through one gateway changes the
// events answer of the other at its next request; with the listening connections ended
// by the server, the gateways listen again and agree once more.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/platform/sqlclient/support/pgdb.h"
#include "tests/support/scoped_env.h"

namespace {

constexpr const char* kCacheList = "E2E_Cache";
constexpr const char* kSituation = "<Situation name='E2E_Sit'";

// A situation whose one template has a managed object on the list E2E_Cache (one member,
// E2E_N50), and an event of that situation on E2E_N51, not a member yet.
std::string CacheRows() {
  return E2EExtraSql() + "\nINSERT INTO \"Q7SRV.TNODELST\" (NODE, NODELIST, AFFINITIES, NODETYPE) VALUES ('E2E_N50', '" +
         kCacheList + "', '" + kLinuxAffinity +
         "', 'M');\n"
         "INSERT INTO \"Q7SRV.TTMPLSIT\" (NAME, TEMPLATE, STATE) VALUES ('E2E_Sit', 'E2E_Tmpl', 'Critical');\n"
         "INSERT INTO \"Q7SRV.TMANOBJS\" (NAME, NODE, TEMPLATE) VALUES ('E2E object', '" +
         kCacheList +
         "', 'E2E_Tmpl');\n"
         "INSERT INTO \"Q7SRV.TSITSTSH\" (SITNAME, ORIGINNODE, ATOMIZE, DELTASTAT, NODE) VALUES "
         "('E2E_Sit', 'E2E_N51', '', 'Y', 'HUB_LOCAL');\n";
}

std::string Events(const HubProcess& hub) {
  CurlReply reply = HttpGet(hub.url("/soap/?action=events&table=Q7SRV.TSITSTSH"), kE2EUser, kE2EPassword);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(reply.body.find("<TABLE"), std::string::npos) << reply.body;
  return reply.body;
}

CliRun Edit(const HubProcess& hub, const std::string& change) {
  return RunCli(hub.url("/soap"), kE2EUser, kE2EPassword, std::string("editsystemlist -l ") + kCacheList + " " + change + " -f");
}

// The rows of `sql` run as the cluster's superuser on database `name`, -1 on failure.
int AdminRows(const std::string& name, const std::string& sql) {
  PGconn* c = PQconnectdb(TestPgCluster::Uri(name).c_str());
  int rows = -1;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK) rows = PQntuples(r);
    PQclear(r);
  }
  PQfinish(c);
  return rows;
}

constexpr const char kListeners[] =
    "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND query LIKE 'LISTEN%'";

// Whether the events answer of `hub` shows the situation within five seconds.
bool ShowsWithin(const HubProcess& hub, bool shown) {
  for (int i = 0; i < 50; ++i) {
    if ((Events(hub).find(kSituation) != std::string::npos) == shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(CacheGateways, AListEditThroughOneGatewayIsSeenByTheOthersNextRequest) {
  ScopedEnv hourly("WGX_CACHE_REFRESH_SECONDS", "3600");
  const std::string name = TestPgCluster::NewName();
  ASSERT_TRUE(TestPgCluster::Psql("postgres", "CREATE DATABASE " + name)) << "no test cluster (run with ctest)";
  {
    HubProcess a(true, CacheRows(), TestPgCluster::Uri(name));
    HubProcess b(true, std::string(), TestPgCluster::Uri(name));
    ASSERT_TRUE(a.start()) << a.log();
    ASSERT_TRUE(b.start()) << b.log();
    ASSERT_EQ(a.addUser(kE2EUser, kE2EPassword), 0);
    // Both gateways have cached the list without E2E_N51.
    EXPECT_EQ(Events(a).find(kSituation), std::string::npos);
    EXPECT_EQ(Events(b).find(kSituation), std::string::npos);

    // A change through a: b's very next request has it, and so has a's.
    CliRun add = Edit(a, "-a E2E_N51");
    ASSERT_EQ(add.status, 0) << add.output;
    EXPECT_NE(Events(b).find(kSituation), std::string::npos) << b.log();
    EXPECT_NE(Events(a).find(kSituation), std::string::npos);
    // And back through b.
    CliRun del = Edit(b, "-d E2E_N51");
    ASSERT_EQ(del.status, 0) << del.output;
    EXPECT_EQ(Events(a).find(kSituation), std::string::npos) << a.log();
    EXPECT_EQ(Events(b).find(kSituation), std::string::npos) << b.log();

    // The server ends both gateways' listening connections; a change made meanwhile is
    // missed by the listeners but caught up when they listen again (within their retry
    // time), and later changes arrive at the next request once more.
    EXPECT_EQ(AdminRows(name, kListeners), 2);
    EXPECT_EQ(AdminRows(name, std::string("SELECT pg_terminate_backend(pid) FROM (") + kListeners + ") l"), 2);
    add = Edit(a, "-a E2E_N51");
    ASSERT_EQ(add.status, 0) << add.output;
    EXPECT_TRUE(ShowsWithin(b, true)) << b.log();
    EXPECT_TRUE(ShowsWithin(a, true)) << a.log();
    // Requests on each past the retry time make it listen again.
    int listeners = 0;
    for (int i = 0; i < 50 && listeners != 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Events(a);
      Events(b);
      listeners = AdminRows(name, kListeners);
    }
    EXPECT_EQ(listeners, 2);
    del = Edit(a, "-d E2E_N51");
    ASSERT_EQ(del.status, 0) << del.output;
    EXPECT_EQ(Events(b).find(kSituation), std::string::npos) << b.log();

    EXPECT_TRUE(a.stopCleanly()) << a.log();
    EXPECT_TRUE(b.stopCleanly()) << b.log();
  }
  TestPgCluster::Psql("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

}  // namespace

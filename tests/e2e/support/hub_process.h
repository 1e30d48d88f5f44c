// A real websql-hub for the end-to-end tests: a fresh hub home in a temporary folder (its
// database made from the shipped schema plus the test's extra rows before the hub starts), started on 127.0.0.1 with a free port, stopped with SIGTERM and removed again.
// Beside it the pieces the tests talk to it with: SOAP posts (libcurl), HTTP GETs (curl),
// websql-cli runs, and counting rows in the hub's database.
#ifndef WEBSQL_TESTS_E2E_SUPPORT_HUB_PROCESS_H
#define WEBSQL_TESTS_E2E_SUPPORT_HUB_PROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/shell.h"  // RunShell
#include "tests/support/temp_directory.h"
#include "tests/support/text_cuts.h"  // Between, Occurrences: what the tests cut out of answers and logs

class WSQL_Hub;

class HubProcess {
 public:
  // `validate`: VALIDATE=YES in hub.conf. `extraSql`: statements run after the demo data
  // when the database is made (written for SQLite; turned into PostgreSQL's names for a
  // database there). `database`: a PostgreSQL URI for the hub's data (an existing
  // database; its hub schema is made unless it holds one, so that several hub processes
  // can share it), or "" for the home's own SQLite file (in the program built with
  // WEBSQL_E2E_ON_POSTGRES: a PostgreSQL database of its own, dropped with the hub).
  HubProcess(bool validate, const std::string& extraSql = std::string(), const std::string& database = std::string());
  virtual ~HubProcess();  // stops the hub when running, removes the home
  HubProcess(const HubProcess&) = delete;
  HubProcess& operator=(const HubProcess&) = delete;

  // Starts websql-hub and waits (at most 20 s) until it listens (over HTTP or, with TLS
  // set in hub.conf, HTTPS). False when it did not.
  bool start();
  // SIGTERM and wait; the exit status (-1 when it did not end normally).
  int stop();
  // SIGTERM and wait at most `seconds`: the exit status as stop() gives it, or -2 when the
  // hub had not ended by then (it is killed).
  int stopWithin(int seconds);
  // True while the hub process has not ended.
  bool running();
  // Adds a hub user to the hub's database: 0, or the administration status.
  int addUser(const std::string& name, const std::string& password);

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }  // the running hub's process id, -1 when none
  std::string url(const std::string& path = "/soap/") const;
  const std::string& home() const { return home_; }
  // The hub's database: its file, or its PostgreSQL URI.
  const std::string& database() const { return database_; }
  std::string log() const;  // the hub's standard error so far
  // Stops the hub: true when it ended with status 0 and its log holds no sanitizer report.
  bool stopCleanly();

  // The integer first column of the first row of `sql` (this system's dialect) run on the
  // hub's database, -1 on failure.
  int count(const std::string& sql);

 private:
  TempDirectory directory_{"websql-e2e"};  // the home, removed after the hub stopped
  std::string home_;                       // its path
  std::string database_;
  std::string ownDatabase_;  // a PostgreSQL database made for this hub alone (dropped with it)
  int dbStatus_ = -1;  // making the database
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::unique_ptr<WSQL_Hub> dbHub_;  // the test's own hub object over the database
};

// One SOAP call: the envelope around `method` posted to `url`. The answer body, "" when
// the call failed; *status the HTTP status when given.
std::string SoapCall(const std::string& url, const std::string& method, long* status = nullptr);

// One SOAP call to the hub's /soap/ service on 127.0.0.1 `port`, made from the local
// address `from` (any of 127.0.0.0/8): the answer body, "" when the call failed.
std::string SoapCallFrom(const std::string& from, uint16_t port, const std::string& method);

// `body` posted as it stands (no envelope added) to `url`: the answer body, "" on failure.
std::string RawPost(const std::string& url, const std::string& body);

struct CurlReply {
  int status = 0;       // HTTP status, 0 when no answer
  std::string body;
};
// A GET of `url` with curl; with `user` the request carries HTTP Basic credentials.
CurlReply HttpGet(const std::string& url, const std::string& user = std::string(),
                  const std::string& password = std::string());

struct CliRun {
  int status = -1;
  std::string output;  // standard output and standard error together
};
// websql-cli with `arguments` (shell words) against `hub`, the password in WEBSQL_PASSWORD
// and `input` as standard input (no terminal).
CliRun RunCli(const std::string& hubUrl, const std::string& user, const std::string& password,
              const std::string& arguments, const std::string& input = std::string());

// SQLite statements of the schema's tables ("APPL.TABLE") with PostgreSQL's names (appl.table).
std::string PostgresNames(const std::string& sql);

#endif

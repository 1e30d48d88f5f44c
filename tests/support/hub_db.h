// Test support: a scratch hub database made from schema/hub.sql (and schema/demo.sql) in a
// temporary directory that is removed again, with the server path text that names it and
// a data-server directory that lists it (by default HUB_TEST, node HUB_LOCAL).
#ifndef WEBSQL_TESTS_SUPPORT_HUB_DB_H
#define WEBSQL_TESTS_SUPPORT_HUB_DB_H

#include <string>

#include "platform/sqlclient.h"
#include "tests/support/temp_directory.h"

class ScratchHubDb {
 public:
  // Creates the database (`demo`: with the demo data); status() tells how that went. The
  // directory lists it as data server `alias` of node `node`.
  explicit ScratchHubDb(bool demo = true, const std::string& alias = "HUB_TEST", const std::string& node = "HUB_LOCAL");
  virtual ~ScratchHubDb() = default;
  ScratchHubDb(const ScratchHubDb&) = delete;
  ScratchHubDb& operator=(const ScratchHubDb&) = delete;

  const std::string& file() const { return file_; }
  const std::string& dir() const { return directory_.path(); }
  // 0 when the database was made, else the status of its creation (error() says why).
  int status() const { return status_; }
  const std::string& error() const { return error_; }
  // The remote path text of the hub object, naming this database.
  std::string serverPath() const;
  // The data-server directory file (for WGX_DATASERVERS).
  std::string directory() const { return dir() + "/dataservers.txt"; }
  // Turns log-on validation on or off (off: any login record makes a path). 0 or the
  // setting's status (*error says why).
  int setValidate(bool on, std::string* error);

 private:
  TempDirectory directory_{"websql-hubdb"};
  std::string file_;
  int status_ = -1;
  std::string error_;
};

// A login record with the given fields.
SqlLogin MakeLogin(const std::string& user, const std::string& password);

#endif

// Test support: the scratch hub database.
#include "tests/support/hub_db.h"

#include <fstream>
#include <vector>

#include "platform/sqlclient/admin.h"

ScratchHubDb::ScratchHubDb(bool demo, const std::string& alias, const std::string& node)
    : file_(directory_.path() + "/hub.db") {
  std::vector<std::string> scripts{std::string(WEBSQL_SOURCE_DIR) + "/schema/hub.sql"};
  if (demo) scripts.push_back(std::string(WEBSQL_SOURCE_DIR) + "/schema/demo.sql");
  status_ = SqlAdminCreate(file_, scripts, &error_);
  std::ofstream(directory()) << "# test directory\n" << alias << " " << node << " sqlite:" << file_ << "\n";
}

std::string ScratchHubDb::serverPath() const {
  return "NCS:{SOCKET=sqlite:" + file_ + "} QW/DS:{SERVER=SRVR01 USER=WGX TERMPATH=INVOWNER OWNER=WGX}";
}

int ScratchHubDb::setValidate(bool on, std::string* error) {
  return SqlAdminSetSetting(file_, "VALIDATE", on ? "YES" : "NO", error);
}

SqlLogin MakeLogin(const std::string& user, const std::string& password) {
  SqlLogin l{};
  user.copy(l.userId, sizeof(l.userId));
  password.copy(l.password, sizeof(l.password));
  return l;
}

// `websql-hub config check|show`: the settings of a hub home read as a start reads them,
// every problem reported (check) or every setting shown with its origin (show).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/hub/database.h"
#include "hosts/hub/hubhost.h"
#include "platform/base.h"
#include "platform/trace.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): <unistd.h> declares it only under _GNU_SOURCE

namespace {

namespace fs = std::filesystem;

std::string InHome(const std::string& home, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : home + "/" + path;
}

// What a start would meet beyond the values themselves: the folders and files they name.
// Run with the home's hub.conf applied to the environment.
void CheckHomeFiles(const std::string& home, std::vector<HubSettingProblem>* problems) {
  std::error_code ec;
  std::string directory = BaseGetEnv("WGX_DIRECTORY", "HTML");
  if (!fs::is_directory(InHome(home, directory), ec))
    problems->push_back({false, "the document directory " + directory +
                                    " (WGX_DIRECTORY) is missing: a start lays out HTML/ from the shipped pages"});
  std::string cert = BaseGetEnv("WGX_TLS_CERT", "");
  std::string key = BaseGetEnv("WGX_TLS_KEY", "");
  if (cert.empty() != key.empty())
    problems->push_back({true, "WGX_TLS_CERT and WGX_TLS_KEY go together: set both (HTTPS) or neither (HTTP)"});
  for (const std::string& file : {cert, key}) {
    if (!file.empty() && access(InHome(home, file).c_str(), R_OK) != 0)
      problems->push_back({true, "the TLS file " + file + " cannot be read"});
  }
  std::string database = HubDatabaseFile(home);
  if (!HubDatabaseIsPostgres(database) && !fs::exists(database, ec)) {
    bool had = fs::exists(HubDatabaseMarker(home), ec);
    problems->push_back(
        {had, "the database " + database + " is missing" +
                  (had ? " and this home had one: put a copy back with websql-hub restore --home " + home +
                             " COPY, or make an empty one with websql-hub init --home " + home
                       : ": websql-hub init --home " + home + " (or the first start) makes it")});
  }
}

}  // namespace

int HubConfigCommand(const std::string& verb, const std::string& given, bool strict) {
  std::error_code ec;
  // Messages and the commands they suggest name the home in full, wherever they are run.
  const std::string home = fs::absolute(given, ec).lexically_normal().string();
  if (!fs::is_directory(home, ec)) {
    StderrLine(STDERR_ERROR, "websql-hub", "%s is not a hub home (websql-hub init --home %s makes one)\n", home.c_str(),
            home.c_str());
    return 2;
  }
  HubConfig config;
  std::string error;
  const std::string conf = home + "/hub.conf";
  (void)ReadHubConfig(conf, &config, &error);  // its bad lines are among the problems below
  if (verb == "show") {
    ShowHubSettings(config, stdout);
    return 0;
  }
  std::vector<HubSettingProblem> problems;
  if (!fs::exists(conf, ec)) problems.push_back({false, "no " + conf + ": every setting has its default"});
  std::vector<HubSettingProblem> values = CheckHubSettings(config, environ, strict);
  problems.insert(problems.end(), values.begin(), values.end());
  ApplyHubConfig(config);
  CheckHomeFiles(home, &problems);
  int errors = ReportHubSettingProblems(problems);
  if (errors > 0) {
    StderrLine(STDERR_INFO, "websql-hub", "config check: %d error%s in %s\n", errors, errors == 1 ? "" : "s", home.c_str());
    return 2;
  }
  fprintf(stdout, "websql-hub: config check: %s is fine%s\n", home.c_str(),
          problems.empty() ? "" : " (see the warnings above)");
  return 0;
}

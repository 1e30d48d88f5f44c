// The table of settings: the values each kind allows (parsed as the readers parse them),
// the nearest known name of a misspelt one, masking of secrets, and that every name the
// sources read through BaseGetEnv is declared.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/base.h"

namespace {

namespace fs = std::filesystem;

TEST(Settings, ValuesAreCheckedAgainstTheirKindAndRange) {
  static const std::string kLongAlias(65, 'A');
  struct Case {
    const char* name;
    const char* value;
    bool allowed;
  } cases[] = {
      {"WGX_HTTP_PORT", "1920", true},
      {"WGX_HTTP_PORT", "0", true},
      {"WGX_HTTP_PORT", "65535", true},
      {"WGX_HTTP_PORT", "0x780", true},  // read with base 0, as BaseGetEnvNumber reads it
      {"WGX_HTTP_PORT", "8080 ", true},  // trailing blanks are read past
      {"WGX_HTTP_PORT", "", true},       // empty: read as the default
      {"WGX_HTTP_PORT", "abc", false},
      {"WGX_HTTP_PORT", "99999", false},
      {"WGX_HTTP_PORT", "22302x", false},
      {"WGX_HTTP_PORT", "-1", false},
      {"WGX_HTTP_PORT", "99999999999999999999", false},  // past long: no number
      {"WGX_HTTP_THREADS", "0", false},
      {"WGX_AUDIT_REFUSAL_INTERVAL", "86400", true},
      {"WGX_AUDIT_REFUSAL_INTERVAL", "86401", false},
      {"WGX_REQUEST_EXPIRY", "soon", false},
      {"WGX_CACHE_REFRESH_SECONDS", "0", true},
      {"VALIDATE", "YES", true},
      {"VALIDATE", "no", true},
      {"VALIDATE", "", false},
      {"VALIDATE", "maybe", false},
      {"WGX_DB_SYNCHRONOUS", "normal", true},
      {"WGX_DB_SYNCHRONOUS", "OFF", false},
      {"WGX_HTTP_ADDRESS", "127.0.0.1", true},
      {"WGX_HTTP_ADDRESS", "::1", true},
      {"WGX_HTTP_ADDRESS", "0.0.0.0", true},
      {"WGX_HTTP_ADDRESS", "localhost", false},
      {"WGX_HTTP_ADDRESS", "127.0.0.1:80", false},
      {"LOCAL_ALIAS", "HUB_A", true},
      {"LOCAL_ALIAS", "", false},
      {"LOCAL_ALIAS", kLongAlias.c_str(), false},
      {"WGX_SERVICETITLE", "", true},
      {"WGX_ROUTE_ALLOW", "http://a/ https://b/", true},
  };
  for (const Case& c : cases) {
    const SettingSpec* spec = SettingFind(c.name);
    ASSERT_NE(spec, nullptr) << c.name;
    std::string allowed;
    EXPECT_EQ(SettingCheck(*spec, c.value, &allowed) == 0, c.allowed) << c.name << "=" << c.value;
    if (!c.allowed) {
      EXPECT_EQ(allowed, SettingAllowed(*spec)) << c.name;
    }
  }
  std::string allowed;
  ASSERT_EQ(SettingCheck(*SettingFind("WGX_HTTP_PORT"), "abc", &allowed), 6);
  EXPECT_EQ(allowed, "a whole number from 0 to 65535");
  ASSERT_EQ(SettingCheck(*SettingFind("VALIDATE"), "maybe", &allowed), 6);
  EXPECT_EQ(allowed, "one of YES NO");
}

TEST(Settings, AMisspeltNameFindsTheNearestKnownOne) {
  struct Case {
    const char* given;
    const char* nearest;
  } cases[] = {
      {"WGX_ACESS_LOG", "WGX_ACCESS_LOG"},
      {"HTTP_TIMEOUT", "WGX_HTTP_TIMEOUT"},  // the prefix forgotten
      {"VALIDTE", "VALIDATE"},
      {"wgx_http_port", "WGX_HTTP_PORT"},  // case
      {"WGX_HTTP_PROT", "WGX_HTTP_PORT"},
      {"WGX_SOMETHING_ELSE_ENTIRELY", ""},
      {"COLOR", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SettingNearest(c.given), c.nearest) << c.given;
}

TEST(Settings, SecretsAreMaskedWhereShown) {
  const SettingSpec* db = SettingFind("WGX_HUB_DB");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(SettingShown(*db, "postgresql://ann:s3cret@db:5432/hub"), "postgresql://ann:****@db:5432/hub");
  EXPECT_EQ(SettingShown(*db, "postgresql://ann@db/hub?password=s3cret&sslmode=require"),
            "postgresql://ann@db/hub?password=****&sslmode=require");
  EXPECT_EQ(SettingShown(*db, "data/hub.db"), "data/hub.db");
  EXPECT_EQ(SettingShown(*db, "postgresql://ann@db:5432/hub"), "postgresql://ann@db:5432/hub");
  // Every setting: a URL's password (a list of prefixes may carry one); nothing else.
  const SettingSpec* allow = SettingFind("WGX_ROUTE_ALLOW");
  EXPECT_EQ(SettingShown(*allow, "http://a/ https://ops:pw@b:8443/soap/ http://c@d/"),
            "http://a/ https://ops:****@b:8443/soap/ http://c@d/");
  EXPECT_EQ(SettingShown(*allow, "password=x"), "password=x");
}

TEST(Settings, EveryDefaultIsAllowedAndNamesAreUnique) {
  std::set<std::string> names;
  for (const SettingSpec& spec : SettingTable()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name << " declared twice";
    EXPECT_NE(std::string(spec.help), "") << spec.name;
    EXPECT_EQ(SettingCheck(spec, spec.defaultValue, nullptr), 0) << spec.name << " default " << spec.defaultValue;
  }
}

// Every setting the sources read is in the table: the names given to BaseGetEnv and
// BaseGetEnvNumber, and in the files that read a variable named by a parameter, the names
// passed to their readers (a meta request's limits, the log files, the attribute folder).
TEST(Settings, EveryNameTheSourcesReadIsDeclared) {
  const std::regex direct(R"(\bBaseGetEnv(?:Number)?\s*\(\s*"([^"]+)\")");
  const std::regex indirect(R"(\bBaseGetEnv(?:Number)?\s*\(\s*[a-z]\w*\s*,)");
  const std::regex named(R"(\b\w+\s*\(\s*(?:\w+\s*,\s*)?"([A-Z][A-Z0-9]*_[A-Z0-9_]+|ATTRLIB)\")");
  std::set<std::string> read;
  size_t files = 0;
  for (const char* folder : {"platform", "foundation", "catalog", "command", "hub", "response", "requests", "special",
                             "server", "hosts"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(WEBSQL_SOURCE_DIR) / folder)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      ++files;
      for (std::sregex_iterator it(source.begin(), source.end(), direct), end; it != end; ++it)
        read.insert((*it)[1].str());
      if (!std::regex_search(source, indirect)) continue;
      for (std::sregex_iterator it(source.begin(), source.end(), named), end; it != end; ++it)
        read.insert((*it)[1].str());
    }
  }
  ASSERT_GT(files, 0u);
  // Names the scan must find, so that a change of the readers' form cannot make it blind.
  for (const char* sure : {"WGX_HTTP_PORT", "WGX_META_MAX_BYTES", "WGX_ACCESS_LOG", "QW_ATTRLIB", "WGX_XSLT_MAX_VARS"})
    EXPECT_EQ(read.count(sure), 1u) << sure << " not found by the scan";
  for (const std::string& name : read) EXPECT_NE(SettingFind(name), nullptr) << name << " is read but not declared";
}

// BaseGetEnv and BaseGetEnvNumber read the environment through the table's reader.
TEST(Settings, BaseGetEnvReadsTheValueTheTableReads) {
  ::setenv("WGX_HTTP_PORT", "4242", 1);
  EXPECT_STREQ(SettingRaw("WGX_HTTP_PORT"), "4242");
  EXPECT_EQ(BaseGetEnv("WGX_HTTP_PORT", "1920"), "4242");
  EXPECT_EQ(BaseGetEnvNumber("WGX_HTTP_PORT", 1920), 4242);
  ::unsetenv("WGX_HTTP_PORT");
  EXPECT_EQ(SettingRaw("WGX_HTTP_PORT"), nullptr);
  EXPECT_EQ(BaseGetEnvNumber("WGX_HTTP_PORT", 1920), 1920);
}

}  // namespace

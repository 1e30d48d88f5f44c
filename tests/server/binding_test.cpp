// Service point names, where "/" leads, and stopping without hubs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hub/hub.h"
#include "platform/base.h"
#include "server/ssrv.h"
#include "server/strt.h"

namespace {

TEST(ServicePoint, NameFromThePointOrTheHostName) {
  char host[256] = "";
  ASSERT_EQ(BaseInfo(BASE_INFO_HOSTNAME, host, sizeof host), 0);
  std::string hostName = host;
  if (hostName.size() > 3 && hostName.compare(hostName.size() - 3, 3, "_ms") == 0) hostName.resize(hostName.size() - 3);
  struct Case {
    const char* point;
    const char* id;
    std::string expected;
  } cases[] = {
      {"alpha", "qrv", "alpha_qrv"},
      {"alpha_ms", "qrv", "alpha_qrv"},
      {"a_b_ms", "id", "a_b_id"},
      {"alpha_msx", "qrv", "alpha_msx_qrv"},
      {"", "qrv", hostName + "_qrv"},
      {nullptr, "qrv", hostName + "_qrv"},
  };
  for (const Case& c : cases) EXPECT_EQ(WSQL_ServicePointName(c.point, c.id), c.expected) << (c.point ? c.point : "null");
  std::string tooLong(250, 'p');  // 250 is not less than 253 - 3: the host name is used
  EXPECT_EQ(WSQL_ServicePointName(tooLong.c_str(), "qrv"), hostName + "_qrv");
  std::string longest(249, 'p');
  EXPECT_EQ(WSQL_ServicePointName(longest.c_str(), "qrv"), longest + "_qrv");
}

// "/" leads to the local hub's service "soap" wherever it stands in the list, else to the
// first hub that has a service name; no name, or one that is not plain URL text, leads nowhere.
TEST(RootLocation, TheLocalServiceElseTheFirstNamedOne) {
  struct Case {
    std::vector<const char*> services;
    const char* expected;
  } cases[] = {
      {{"far", "soap"}, "/soap/"},
      {{"SOAP"}, "/soap/"},  // service names are kept in lower case
      {{"", "websql", "other"}, "/websql/"},
      {{"hub-2.a_b~"}, "/hub-2.a_b~/"},
      {{""}, ""},
      {{}, ""},
      {{"a b"}, ""},
      {{"x\"><script>"}, ""},
      {{"a%2f"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<WSQL_Hub>> owned;
    std::vector<WSQL_Hub*> hubs;
    for (const char* service : c.services) {
      owned.push_back(std::make_unique<WSQL_Hub>("ip:q", service, "ALIAS", nullptr));
      hubs.push_back(owned.back().get());
    }
    EXPECT_EQ(WSQL_RootLocation(hubs), c.expected) << (c.services.empty() ? "none" : c.services.back());
  }
}

TEST(StopServices, EmptyHubListAnswersTwo) {
  LinkedList* saved = gHubList;
  gHubList = nullptr;
  EXPECT_EQ(WSQL_PXN_StopServer(), 2);
  LinkedList empty;
  gHubList = &empty;
  EXPECT_EQ(WSQL_PXN_StopServer(), 2);
  gHubList = saved;
}

}  // namespace

// Service point names and stopping without hubs.
#include <gtest/gtest.h>

#include <string>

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

// The registry on its own: registering and leaving under an alias, the places of persisted
// requests per user and in all, and the completion of an alias nothing holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "requests/req_registry.h"
#include "tests/requests/support/req_env.h"

namespace {

class RegistryPlacesTest : public RequestEnv {
 protected:
  void TearDown() override {
    unsetenv("WGX_MAX_PERSISTED_PER_USER");
    unsetenv("WGX_MAX_PERSISTED");
    RequestEnv::TearDown();
  }
};

TEST_F(RegistryPlacesTest, PlacesAreLimitedPerUserAndInAll) {
  setenv("WGX_MAX_PERSISTED_PER_USER", "2", 1);
  setenv("WGX_MAX_PERSISTED", "3", 1);
  const uint32_t before = WSQL_RequestRegistry::persistedPlaces();
  ASSERT_EQ(before, 0u);
  struct Step {
    const char* user;
    bool take;   // take a place, else give one back
    int status;  // of a take
    uint32_t held;
  } steps[] = {
      {"alice", true, 0, 1}, {"alice", true, 0, 2}, {"alice", true, 6, 2},  // alice's two
      {"bob", true, 0, 3},   {"carol", true, 7, 3},                         // three in all
      {"alice", false, 0, 2}, {"carol", true, 0, 3}, {"alice", true, 7, 3},
      {"alice", false, 0, 2}, {"bob", false, 0, 1},  {"carol", false, 0, 0},
  };
  for (const Step& s : steps) {
    if (s.take) {
      EXPECT_EQ(WSQL_RequestRegistry::reservePlace(s.user), s.status) << s.user;
    } else {
      WSQL_RequestRegistry::releasePlace(s.user);
    }
    EXPECT_EQ(WSQL_RequestRegistry::persistedPlaces(), s.held) << s.user << (s.take ? " takes" : " gives back");
  }
}

TEST_F(RegistryPlacesTest, RegisteredRequestsAreFoundByTheirAliasUntilTheyLeave) {
  const uint32_t before = WSQL_RequestRegistry::registered();
  CaptureServer server;
  auto* request = new WSQL_Request(hub_.get(), &server);
  const uint32_t alias = request->getAlias();
  ASSERT_NE(alias, 0u);
  EXPECT_EQ(WSQL_RequestRegistry::registered(), before + 1);
  // Active (the call that made it uses it): no lookup takes it.
  EXPECT_EQ(WSQL_RequestRegistry::locate(alias, &server, ""), nullptr);
  request->deactiveRequest();
  EXPECT_EQ(WSQL_RequestRegistry::locate(alias, &server, ""), request);
  EXPECT_TRUE(request->isActive());
  delete request;
  EXPECT_EQ(WSQL_RequestRegistry::registered(), before);
  EXPECT_EQ(WSQL_RequestRegistry::locate(alias, &server, ""), nullptr);
  // A completion for the alias that is gone finds nothing and changes nothing.
  WSQL_RequestRegistry::complete(0, reinterpret_cast<void*>(static_cast<uintptr_t>(alias)));
  EXPECT_EQ(WSQL_RequestRegistry::registered(), before);
}

}  // namespace

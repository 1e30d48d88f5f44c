// Lists that cannot take an entry (no storage for its element): a request that could not be
// registered is refused before it runs, and a node the cache could not hold is not handed
// out. The list elements come from the non-throwing operator new, which this file replaces
// with one that fails, while the calling thread asks it to, every allocation or those of a
// list element's size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>

#include "foundation/lst.h"
#include "hub/cache.h"
#include "requests/hub_caches.h"
#include "tests/requests/support/req_env.h"

namespace {

enum class Failing { kNone, kAll, kElements };
thread_local Failing tFailing = Failing::kNone;

bool Fails(std::size_t size) {
  return tFailing == Failing::kAll || (tFailing == Failing::kElements && size == sizeof(LinkedListElem));
}

// Runs `body` on a thread of its own (no elements kept from earlier lists) with the
// non-throwing allocations of `failing` failing.
template <class Body>
void WithoutListStorage(Failing failing, Body body) {
  std::thread run([&] {
    tFailing = failing;
    body();
    tFailing = Failing::kNone;
  });
  run.join();
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (Fails(size)) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (Fails(size)) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using RegistrationTest = RequestEnv;

TEST_F(RegistrationTest, RequestThatCouldNotBeRegisteredIsRefused) {
  const uint32_t before = WSQL_Request::registeredRequests();
  CaptureServer server;
  WSQL_Request* request = nullptr;
  WithoutListStorage(Failing::kAll, [&] { request = new WSQL_Request(hub_.get(), &server); });
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->getAlias(), 0u);
  EXPECT_EQ(WSQL_Request::registeredRequests(), before);
  TestRecord rec;
  rec.table("Q7SRV.TNODELST").column("NODE");
  EXPECT_EQ(request->InitReq(&rec.r, "select"), 7);
  EXPECT_EQ(request->getMainRequest(), nullptr);
  EXPECT_EQ(request->InitializeAuxReq("SELECT NODE FROM Q7SRV.TNODELST"), 7);
  (void)request->Done(0);
  delete request;
  EXPECT_EQ(WSQL_Request::registeredRequests(), before);

  // With storage the same record runs.
  Outcome o = run(rec);
  EXPECT_EQ(o.init, 0);
  EXPECT_EQ(o.fetch, 0) << o.error;
}

TEST_F(RegistrationTest, NodeTheCacheCouldNotHoldIsNotHandedOut) {
  Node* failed = reinterpret_cast<Node*>(1);
  // No list takes an entry: neither the registry the cache's query would register in, nor
  // the result list, nor the node cache.
  WithoutListStorage(Failing::kElements, [&] {
    WSQL_CacheGuard hold(hub_.get());
    failed = WSQL_HubCaches(hub_.get()).lookupCachedNode("Web_Servers");
  });
  EXPECT_EQ(failed, nullptr);
  // With storage it is cached: the same node each time.
  WSQL_CacheGuard hold(hub_.get());
  Node* web = WSQL_HubCaches(hub_.get()).lookupCachedNode("Web_Servers");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(WSQL_HubCaches(hub_.get()).lookupCachedNode("Web_Servers"), web);
}

}  // namespace

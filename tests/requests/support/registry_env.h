// The registry tests' fixture: persisted SOAP requests started on the demo hub database.
#ifndef WEBSQL_TESTS_HUB_SUPPORT_REGISTRY_ENV_H
#define WEBSQL_TESTS_HUB_SUPPORT_REGISTRY_ENV_H

#include <string>

#include "platform/base.h"
#include "tests/requests/support/req_env.h"

inline bool Has(const std::string& xml, const std::string& part) { return xml.find(part) != std::string::npos; }

class RegistryEnv : public RequestEnv {
 protected:
  // A persisted SOAP request of alice for the disks of one system, initialised (then
  // `prepare` is called, when given) and started.
  template <class Request = WSQL_Request>
  Request* persisted(TestRecord& rec, CaptureServer* server, void (*prepare)(Request*) = nullptr) {
    rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "Primary:web1:LZ");
    rec.r.presence |= WSQL_P_PERSIST;
    rec.r.flags |= WSQL_F_SOAP;
    rec.user("alice", "alice-pw");
    auto* request = new Request(hub_.get(), server);
    EXPECT_EQ(request->InitReq(&rec.r, "select"), 0);
    if (prepare != nullptr) prepare(request);
    EXPECT_EQ(request->Start(), 0) << (server->getErrorMessage() ? server->getErrorMessage() : "");
    return request;
  }
};

#endif

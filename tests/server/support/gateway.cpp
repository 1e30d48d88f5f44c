// Test gateway: temporary hub home, test task framework, in-process start and stop.
#include "gateway.h"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "http_client.h"
#include "platform/http.h"
#include "server/ssrv.h"

namespace fs = std::filesystem;

namespace {
int queryLocal(TaskFramework* framework, uint64_t* handle, const LocalServerInfo** local, int) {
  TestFramework* self = static_cast<TestFramework*>(framework->context);
  if (self->queryResult != 0) return self->queryResult;
  *handle = 42;
  *local = &self->local;
  return 0;
}
int testParameter(TaskFramework* framework, const char* name, const char* value) {
  TestFramework* self = static_cast<TestFramework*>(framework->context);
  if (strcmp(name, "VALIDATE") != 0) return 1;
  return strcasecmp(self->validate.c_str(), value) == 0 ? 0 : 1;
}
}  // namespace

TestFramework::TestFramework(const char* alias, const char* qrvName) {
  framework.context = this;
  framework.queryLocalServer = &queryLocal;
  framework.testParameter = &testParameter;
  local.version = 0x00010000;
  local.features = 0x110;
  local.build = 7;
  snprintf(local.name, sizeof local.name, "%s", alias);
  local.nameLength = static_cast<int32_t>(strlen(local.name));
  snprintf(entry.text, sizeof entry.text, "%s", qrvName);
  entry.length = static_cast<int16_t>(strlen(entry.text));
  local.entryCount = 1;
  local.entries = &entry;
}

TestHome::TestHome() {
  root_ = directory_.path();
  fs::create_directories(root_ + "/HTML");
  setenv("WGX_DIRECTORY", html().c_str(), 1);
  WSQL_SetFileDirectory(html().c_str());
}

TestHome::~TestHome() = default;

void TestHome::write(const std::string& relative, const std::string& content) const {
  fs::path path = fs::path(root_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string TestHome::read(const std::string& relative) const {
  std::ifstream in(fs::path(root_) / relative, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TestHome::exists(const std::string& relative) const { return fs::exists(fs::path(root_) / relative); }

TestGateway::TestGateway(const char* parm) : framework_("HUB_TEST", "QRV_TEST") {
  parm_[0] = parm;
  anchor_.parmCount = parm ? 1 : 0;
  anchor_.parm = parm ? parm_ : nullptr;
  anchor_.framework = &framework_.framework;
  setenv("WGX_HTTP_PORT", "0", 1);
  setenv("WGX_HTTP_ADDRESS", "127.0.0.1", 1);
  setenv("WGX_HTTP_THREADS", "4", 1);
  setenv("QW_ATTRLIB", WEBSQL_SOURCE_DIR "/attrlib", 0);
}

TestGateway::~TestGateway() {
  if (running_) stop();
}

void* TestGateway::run(void* self) {
  TestGateway* gateway = static_cast<TestGateway*>(self);
  wgxstart(&gateway->anchor_);
  __atomic_store_n(&gateway->endedFlag_, 1, __ATOMIC_SEQ_CST);
  return nullptr;
}

bool TestGateway::ended() const { return __atomic_load_n(&endedFlag_, __ATOMIC_SEQ_CST) != 0; }

bool TestGateway::start(const char* probe) {
  if (pthread_create(&thread_, nullptr, &run, this) != 0) return false;
  running_ = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && !ended()) {
    port_ = HttpService::Port();
    // Up once the probe reaches the service: anything but the daemon's own 404 for a path
    // no service is published under (the file server's "not found" page is a 404 too).
    if (port_ != 0) {
      HttpReply reply = HttpCall(port_, "GET", probe);
      if (reply.status != 404 || reply.body.find("No service is published") == std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TestGateway::stop() {
  if (!running_) return;
  wgxstop(&anchor_);
  pthread_join(thread_, nullptr);
  running_ = false;
}

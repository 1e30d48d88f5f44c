// Test gateway: a temporary hub home with a document directory, and the gateway started on
// an ephemeral port of 127.0.0.1 in START mode (or another mode) on a thread of its own.
#ifndef WEBSQL_TESTS_SERVER_GATEWAY_H
#define WEBSQL_TESTS_SERVER_GATEWAY_H

#include <pthread.h>

#include <cstdint>
#include <string>

#include "platform/task.h"
#include "tests/support/temp_directory.h"

// The task framework as a host would offer it, with settings the test chooses.
struct TestFramework {
  TaskFramework framework{};
  LocalServerInfo local{};
  LocalServerEntry entry{};
  std::string validate = "NO";  // the VALIDATE setting
  int queryResult = 0;          // what QueryLocalServer answers
  TestFramework(const char* alias, const char* qrvName);
};

class TestHome {
 public:
  TestHome();           // a new temporary folder with HTML/ inside; sets WGX_DIRECTORY
  virtual ~TestHome();  // removes the folder
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::string& root() const { return root_; }
  std::string html() const { return root_ + "/HTML"; }
  void write(const std::string& relative, const std::string& content) const;  // under root
  std::string read(const std::string& relative) const;                        // "" when missing
  bool exists(const std::string& relative) const;

 private:
  TempDirectory directory_{"websql-server"};
  std::string root_;  // its path
};

class TestGateway {
 public:
  explicit TestGateway(const char* parm = "START");
  virtual ~TestGateway();  // stops it when still running
  TestGateway(const TestGateway&) = delete;
  TestGateway& operator=(const TestGateway&) = delete;

  TestFramework& framework() { return framework_; }
  WSQL_Anchor& anchor() { return anchor_; }
  // Starts wgxstart on a thread and waits (at most 10 s) until the daemon listens and
  // `probe` answers something other than 404. False when it did not come up.
  bool start(const char* probe = "/soap/");
  // wgxstop, then waits for the wgxstart thread.
  void stop();
  bool ended() const;  // the wgxstart thread has returned
  uint16_t port() const { return port_; }

 private:
  static void* run(void* self);
  TestFramework framework_;
  WSQL_Anchor anchor_{};
  const char* parm_[1];
  pthread_t thread_{};
  bool running_ = false;
  uint16_t port_ = 0;
  int endedFlag_ = 0;  // written by the thread (atomic builtins)
};

#endif

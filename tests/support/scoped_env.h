// Test support: an environment variable set for the life of an object.
#ifndef WEBSQL_TESTS_SUPPORT_SCOPED_ENV_H
#define WEBSQL_TESTS_SUPPORT_SCOPED_ENV_H

#include <string>

// Sets or unsets (null) an environment variable for the life of the object, then puts the
// previous value back (or unsets it again).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

#endif

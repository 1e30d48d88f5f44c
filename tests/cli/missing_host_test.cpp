// libwebsql.so loaded by a program that defines none of the host functions: the command
// must end cleanly with an error result, not crash. (This test program defines no
// getUserAuthorization, issueSoapRequest, ...)
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/clihost.h"

namespace {

TEST(HostWithoutFunctions, CommandEndsWithAnErrorResult) {
  void* library = dlopen(WEBSQL_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "getUserAuthorization"), nullptr);
  auto entry = reinterpret_cast<EditSystemListFn>(dlsym(library, "editsystemlist"));
  ASSERT_NE(entry, nullptr);
  const char* words[] = {"-l", "L", "-a", "X", "-f", nullptr};
  HubConnection hub{"http://", "1", "127.0.0.1", "u", "p", nullptr};
  std::vector<char> buffer(kCliHostBufferSize, 'Z');
  char done = 'N';
  EXPECT_EQ(entry(5, const_cast<char**>(words), buffer.data(), nullptr, 0, nullptr, &done, nullptr,
                  &hub),
            2);
  EXPECT_STREQ(buffer.data(), "002E@S");
  EXPECT_EQ(done, 'Y');
  // The library stays loaded: its process-wide state lives until the program ends.
}

}  // namespace

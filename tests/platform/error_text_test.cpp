// The errno message of the thread-safe helper is the system's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error_text.h"

namespace {

TEST(ErrorText, SystemMessages) {
  for (int error : {ENOENT, EACCES, ENOSPC, EINTR, 0}) {
    EXPECT_EQ(WSQL_ErrorText(error), std::strerror(error)) << error;  // NOLINT(concurrency-mt-unsafe): one thread
  }
  EXPECT_NE(WSQL_ErrorText(123456).find("123456"), std::string::npos);
}

}  // namespace

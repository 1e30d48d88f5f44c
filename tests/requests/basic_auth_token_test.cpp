// The token of a Basic Authorization header is base64 as the standard defines it: valid
// tokens give the same credentials, with or without their padding, and a token that is not
// base64 (a stray last character, extra padding, bits past the last byte) is refused.
#include <gtest/gtest.h>

#include <string>

#include "requests/prs_auth.h"

namespace {

TEST(BasicAuthToken, OnlyBase64Tokens) {
  struct Case {
    const char* header;
    int status;
    const char* user;
    const char* password;
  } cases[] = {
      {"Basic ZGVtbzpQdzByZC0x", 0, "demo", "Pw0rd-1"},
      {"Basic dTo=", 0, "u", ""},
      {"Basic dTo", 0, "u", ""},                     // padding left out
      {"Basic dXNlcjpwOnc=  \r\n", 0, "user", "p:w"},  // blanks and line end after the token
      {"Basic dTo==", 6, "", ""},                    // extra padding
      {"Basic dTp=", 6, "", ""},                     // bits set past the last byte
      {"Basic ZGVtbzpQdzByZC0xZ", 6, "", ""},        // a stray last character
      {"Basic dT=o", 6, "", ""},                     // text after the padding
      {"Basic dTo=\tx", 6, "", ""},
      {"Basic AHU6cA==", 6, "", ""},                 // "\0u:p": a NUL in the credentials
  };
  for (const Case& c : cases) {
    std::string user, password;
    EXPECT_EQ(WSQL_ParseBasicAuth(c.header, &user, &password), c.status) << c.header;
    if (c.status == 0) {
      EXPECT_EQ(user, c.user) << c.header;
      EXPECT_EQ(password, c.password) << c.header;
    }
  }
}

}  // namespace

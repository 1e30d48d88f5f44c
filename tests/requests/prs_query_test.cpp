// Query-string data actions before any data-server request: refused keys of a data request,
// the Basic authentication of a validating hub, and the parsing of Basic credentials. (The
// server frame's own actions, login and the hub list edits, are tested with the server.)
#include <gtest/gtest.h>

#include <string>

#include "requests/prs_auth.h"
#include "tests/requests/support/prs_fixture.h"

namespace {

TEST_F(QueryActions, DataRequestKeyErrorsAnswerUnableToStart) {
  std::string tenParma;
  for (int i = 0; i < 10; ++i) tenParma += "&parma=P" + std::to_string(i) + "%3Bv";
  const char* cases[] = {
      "action=start",
      "action=start&table=",
      "action=start&table=X&filter1=A%3BEQ",
      "action=start&table=X&parma=NOSEP",
      "action=start&table=X&targets=N1&name=S&parma=A%3B1&parma=B%3B2&parma=C%3B3&parma=D%3B4&parma=E%3B5"
      "&parma=F%3B6&parma=G%3B7&parma=H%3B8&targets=N2",
  };
  for (const char* c : cases) {
    Query q(hub.get(), c, WSQL_StartRequest);
    EXPECT_EQ(q.status, 1) << c;
    EXPECT_NE(q.server.written.find("Unable to start request."), std::string::npos) << c;
  }
}

TEST_F(QueryActions, ValidatingHubWithoutCredentialsGets401) {
  hub->setValidate(3);
  for (auto handler : {WSQL_StartRequest}) {
    Query q(hub.get(), "action=start&table=Q7SRV.TNODELST&DelHubList=%231&qrvname=Q&servicename=s&aliasname=A",
            handler);
    EXPECT_NE(q.status, 0);
    EXPECT_EQ(q.server.status, WSQL_ERROR_UNAUTHORIZED);
    EXPECT_NE(q.server.written.find("Error 401"), std::string::npos);
  }
}

TEST(BasicAuth, HeaderParsing) {
  struct Case {
    const char* header;
    int status;
    const char* user;
    const char* password;
  } cases[] = {
      {"Basic dXNlcjpwYXNz", 0, "user", "pass"},        // user:pass
      {"basic  dXNlcjpwOnc=", 0, "user", "p:w"},        // user:p:w, the password may hold ':'
      {"Basic dTo=", 0, "u", ""},                       // u:
      {"", 5, "", ""},
      {"Bearer abc", 6, "", ""},
      {"Basic dXNlcg==", 6, "", ""},                    // no ':'
      {"Basic ***", 6, "", ""},
      {"Basic ZGVtbzpQdzByZC0x", 0, "demo", "Pw0rd-1"},
      {"Basic dTo", 0, "u", ""},                        // padding left out
      {"Basic dXNlcjpwOnc=  \r\n", 0, "user", "p:w"},   // blanks and line end after the token
      // Tokens that are not base64 are refused.
      {"Basic dTo==", 6, "", ""},                       // extra padding
      {"Basic dTp=", 6, "", ""},                        // bits set past the last byte
      {"Basic ZGVtbzpQdzByZC0xZ", 6, "", ""},           // a stray last character
      {"Basic dT=o", 6, "", ""},                        // text after the padding
      {"Basic dTo=\tx", 6, "", ""},
      {"Basic AHU6cA==", 6, "", ""},                    // "\0u:p": a NUL in the credentials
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

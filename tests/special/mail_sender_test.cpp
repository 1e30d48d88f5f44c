// Which request senders may be a mail's From under the operator's WGX_MAIL_SENDERS.
#include <gtest/gtest.h>

#include <string>

#include "special/email.h"

namespace {

TEST(MailSenders, OnlyListedAddressesAndDomainsMayBeTheFrom) {
  const std::string allowed = "boss@example.net @allowed.example.com";
  struct Case {
    const char* sender;
    bool allowed;
  };
  const Case cases[] = {
      {"boss@example.net", true},
      {"BOSS@Example.Net", true},
      {"boss2@example.net", false},
      {"xboss@example.net", false},
      {"boss@example.net.evil.example", false},
      {"a@allowed.example.com", true},
      {"a@ALLOWED.example.com", true},
      {"a@sub.allowed.example.com", false},
      {"a@notallowed.example.com", false},
      {"allowed.example.com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WSQL_EMailRequest::senderAllowed(c.sender, allowed), c.allowed) << c.sender;
  EXPECT_FALSE(WSQL_EMailRequest::senderAllowed("boss@example.net", ""));
  EXPECT_TRUE(WSQL_EMailRequest::senderAllowed("anyone@any.example", "x@y.example *"));
}

}  // namespace

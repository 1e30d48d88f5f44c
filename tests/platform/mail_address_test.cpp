// What the mail client takes as an envelope address and how it writes a text part's line
// ends: plain mailboxes only, receiver lists split at commas and semicolons, and every line
// end CR LF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/warehouse.h"

namespace {

// Checks the mail client's text rules from tables, then that sending applies them. MailboxValid
// judges one address, MailAddresses cuts a receiver list into addresses and MailLines rewrites
// line ends; these three need no connection. The last test goes through SendMail and tells a
// refused address from a failed connection by the status alone.
TEST(MailAddress, OnlyPlainMailboxesAreValid) {
  // Four such labels with three dots make 243 characters, and ".example" brings the domain to 251.
  // With "a@" the address has 253 and passes; with "abcdefghij@" it has 262 and fails, although
  // the domain is the same.
  const std::string label60(60, 'd');
  struct Case {
    // A std::string rather than a char pointer, so that the case with a NUL inside keeps all its
    // 15 bytes. Cut at the NUL it would be just "a", which is refused for having no @ and would
    // prove nothing about the NUL.
    std::string address;
    bool valid;
  };
  const Case cases[] = {
      {"a@example.com", true},
      {"first.last+tag@mail.example.com", true},
      {"o'neil!#$%&*/=?^_`{|}~-@example.com", true},
      {"a@localhost", true},
      {"a@x-1.example", true},
      {"a@[192.0.2.1]", true},
      {"a@[IPv6:2001:db8::1]", true},
      {std::string(64, 'l') + "@example.com", true},
      {std::string(65, 'l') + "@example.com", false},
      {"a@" + std::string(63, 'd') + ".example", true},
      {"a@" + std::string(64, 'd') + ".example", false},
      {"a@" + label60 + "." + label60 + "." + label60 + "." + label60 + ".example", true},  // 253 characters
      {"abcdefghij@" + label60 + "." + label60 + "." + label60 + "." + label60 + ".example", false},
      {"a@" + label60 + "." + label60 + "." + label60 + "." + label60 + "." + label60, false},
      {"", false},
      {"a", false},
      {"@example.com", false},
      {"a@", false},
      {"<a@example.com>", false},
      {"a@example.com>", false},
      {"Name <a@example.com>", false},
      {"a@example.com NOTIFY=SUCCESS", false},
      {"a@example.com> NOTIFY=SUCCESS", false},
      {"a b@example.com", false},
      {"a@exa mple.com", false},
      {"a@example.com\r\n", false},
      {"a@example.com\t", false},
      {std::string("a\0b@example.com", 15), false},
      {"\"a b\"@example.com", false},
      {"a@b@example.com", false},
      {".a@example.com", false},
      {"a.@example.com", false},
      {"a..b@example.com", false},
      {"a@.example.com", false},
      {"a@example.com.", false},
      {"a@example..com", false},
      {"a@-example.com", false},
      {"a@example-.com", false},
      {"a@exam_ple.com", false},
      {"a@ex\xC3\xA4mple.com", false},
      {"a@[192.0.2.256]", false},
      {"a@[192.0.2]", false},
      {"a@[IPv6:]", false},
      {"a@[example.com]", false},
      {"a,b@example.com", false},
      {"a;b@example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MailboxValid(c.address), c.valid) << c.address;
}

TEST(MailAddress, ReceiverListsSplitAtCommasAndSemicolons) {
  EXPECT_EQ(MailAddresses("a@x.example"), std::vector<std::string>{"a@x.example"});
  // Blanks and tabs around an address are dropped, and so are the empty items between ";;" and
  // after the last comma.
  EXPECT_EQ(MailAddresses(" a@x.example ,b@x.example;\tc@x.example ;; ,"),
            (std::vector<std::string>{"a@x.example", "b@x.example", "c@x.example"}));
  EXPECT_TRUE(MailAddresses(" , ; ").empty());
  EXPECT_TRUE(MailAddresses("").empty());
  EXPECT_TRUE(MailAddresses(nullptr).empty());
}

TEST(MailAddress, EveryLineEndBecomesCrLf) {
  struct Case {
    std::string text;
    std::string lines;
  };
  // CR LF counts as one end, but LF CR as two: "a\n\rb" gets an empty line in the middle. In
  // "a\r\r\nb" the first CR ends a line by itself and the second pairs with the LF. Text without a
  // final line end gets none added.
  const Case cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"a\r\nb", "a\r\nb"},
      {"a\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"a\r\r\nb", "a\r\n\r\nb"},
      {"hello\n.\r\nMAIL FROM:<x@example.com>\r\n", "hello\r\n.\r\nMAIL FROM:<x@example.com>\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"\r", "\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(MailLines(c.text), c.lines) << c.text;
}

TEST(MailAddress, ASenderOrReceiverThatIsNoMailboxIsRefusedBeforeSending) {
  // Port 1 of the loopback answers nobody: a mail that were sent would fail with 8.
  WarehouseLimits limits;
  // Limits are handed to the client when it is built, so this must be set before the loop. It
  // matters for the last case, the one that gets as far as connecting.
  limits.connectTimeoutMs = 2000;
  struct Case {
    const char* receiver;
    const char* sender;
    const char* replyTo;
    int status;
  };
  const Case cases[] = {
      {"b@example.com> NOTIFY=SUCCESS", "a@example.com", "", 6},
      {"b@example.com, c@example.com SIZE=1", "a@example.com", "", 6},
      {"b@example.com", "a@example.com> SIZE=1", "", 6},
      {"b@example.com", "Gateway <a@example.com>", "", 6},
      {"b@example.com", "a@example.com", "r@example.com> X=1", 6},
      {"b@example.com; c@example.com", "a@example.com", "r@example.com", 8},
  };
  for (const Case& c : cases) {
    // A new client for each case keeps the reply address and error text of one case out of the
    // next.
    WarehouseClient client(limits);
    client.setReplyTo(c.replyTo);
    EXPECT_EQ(client.SendMail(0, "127.0.0.1:1", c.receiver, c.sender, "hi", "text", nullptr, "<x/>", 4), c.status)
        << c.receiver << " / " << c.sender << " / " << c.replyTo << ": " << client.error();
  }
}

}  // namespace

// Mails and routes of meta requests posted to a live validating hub, seen from the mail
// server and the routed endpoints on loopback: the lines a mail's data is sent as, the
// envelope addresses and how many, who a mail is from, and which routed answers are copied
// into this hub's answer and which become faults.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/loopback_servers.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/support/text_cuts.h"

namespace {

// A routed query built by get() carries this login to the remote hub as well, so SetUpTestSuite
// has to add the same user to both hubs.
const char* const kLogin = "<userid>sysadmin</userid><password>Pw0rd-e2e</password>";
// Only the opening tag: soapBody() and route() each append the closing tags, with the same prefix.
const char* const kEnvelope = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";

// The text of an XML text (the five predefined entities replaced once).
std::string unescaped(const std::string& text) {
  // The scan goes over the input once and never over its own output, so the order of the table
  // doesn't matter and a doubly escaped text stays visible: "&amp;lt;" gives "&" and then the
  // plain "lt;", that is "&lt;" and not "<".
  static const std::pair<const char*, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& entity : kEntities) {
      size_t length = std::strlen(entity.first);
      // compare() clamps the length at the end of the text, so an entity cut off there is merely
      // unequal and is copied character by character.
      if (text.compare(i, length, entity.first) == 0) {
        out += entity.second;
        i += length;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The content goes in as it is, which lets an endpoint answer with a body that is deliberately
// unsound, such as "<a><b></a>".
std::string soapBody(const std::string& content) {
  return std::string("<?xml version=\"1.0\"?>") + kEnvelope + "<SOAP-ENV:Body>" + content +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The fault string has to be escaped by the caller already; the routing tests depend on knowing
// exactly which entities go over the wire.
std::string soapFault(const std::string& faultString) {
  return soapBody("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>" + faultString +
                  "</faultstring></SOAP-ENV:Fault>");
}

// The direct and the routed query of the fault test both come from here, so a difference between
// their faults can only come from the routing.
std::string get(const std::string& column) {
  return std::string("<QW_Get>") + kLogin + "<table>DEMO.DISK</table><column>" + column +
         "</column><target>Primary:web2:LZ</target></QW_Get>";
}

// True when every CR of `text` is followed by LF and every LF follows a CR.
bool onlyCrlf(const std::string& text) {
  // Both directions are needed: "\r\r\n" fails at its first CR, which the LF check alone would let
  // pass, and a lone "\n" fails at the LF. An empty text passes.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

// The suite shares one hub under test, a second hub to route to, a mail server and a set of
// endpoints with prepared answers. Mails, commands and request counts add up over the tests, so a
// test that counts takes the present number first and compares with that.
class MetaMailRoute : public ::testing::Test {
 protected:
  // One prepared answer: the name is the key for endpoint(), the response is the whole HTTP
  // answer, and the server is null until SetUpTestSuite creates it. TearDownTestSuite deletes the
  // server.
  struct Endpoint {
    const char* name;
    std::string response;
    FixedHttpServer* server;
  };

  // The hub under test comes last because its configuration names the ports of all the others,
  // which have to be running by then. The remote hub also precedes the endpoints, since "moved"
  // points to its address.
  static void SetUpTestSuite() {
    smtp = new SmtpServer;
    ASSERT_TRUE(smtp->start());
    remote = new HubProcess(true, E2EExtraSql());
    ASSERT_TRUE(remote->start()) << remote->log();
    ASSERT_EQ(remote->addUser(kE2EUser, kE2EPassword), 0);
    // Some answers differ in one point only. "broken" and "fault" both carry a 500, but only the
    // second holds a SOAP fault to pass on. "script" hides its element behind a namespace prefix,
    // "bareScript" writes it in capitals without one. "commented" has the closing Body tag inside
    // a comment too, ahead of the real one. "moved" leads to a live hub, so following it would not
    // end in a 302 fault.
    endpoints = new std::vector<Endpoint>{
        {"moved", HttpResponse("302 Found", "<moved/>", "Location: " + remote->url("/soap/") + "\r\n"), nullptr},
        {"missing", HttpResponse("404 Not Found", "<missing/>"), nullptr},
        {"broken", HttpResponse("500 Internal Server Error", "<oops/>"), nullptr},
        {"unclosed", HttpResponse("200 OK", soapBody("<a><b></a>")), nullptr},
        {"text", HttpResponse("200 OK", "hello, not XML"), nullptr},
        {"empty", HttpResponse("200 OK", ""), nullptr},
        {"commented", HttpResponse("200 OK", soapBody("<!-- </SOAP-ENV:Body> --><a/>")), nullptr},
        {"script", HttpResponse("200 OK", soapBody("<x><h:script xmlns:h=\"http://www.w3.org/1999/xhtml\">"
                                                   "alert(1)</h:script></x>")),
         nullptr},
        {"bareScript", HttpResponse("200 OK", "<plain><SCRIPT>alert(1)</SCRIPT></plain>"), nullptr},
        {"declared", HttpResponse("200 OK", "<?xml version=\"1.0\"?><plain>x</plain>"), nullptr},
        {"fault", HttpResponse("500 Internal Server Error", soapFault("a &lt; b &amp; &quot;c&quot;")), nullptr},
        {"faultOk", HttpResponse("200 OK", soapFault("column &quot;NOPE.X&quot;")), nullptr},
        {"body", HttpResponse("200 OK", soapBody("<X a=\"1\"><Y>y</Y></X>")), nullptr},
    };
    // A list separated by spaces of every address the tests route to. With all of them allowed, a
    // fault comes from the answer and not from a refused address.
    std::string allow = remote->url("/soap/");
    for (Endpoint& endpoint : *endpoints) {
      endpoint.server = new FixedHttpServer(endpoint.response);
      ASSERT_TRUE(endpoint.server->start());
      allow += " " + local(endpoint.server);
    }
    hub = new HubProcess(true, E2EExtraSql());
    // Appended before the start, so that the hub comes up with these settings. The senders' list
    // has both kinds of entry: a whole domain, beginning with "@", and a single address.
    std::ofstream(hub->home() + "/hub.conf", std::ios::app)
        << "WGX_MAIL_SERVERS=127.0.0.1:" << smtp->port() << "\nWGX_MAIL_FROM=reports@example.org\n"
        << "WGX_MAIL_SENDERS=@allowed.example.com boss@example.net\nWGX_ROUTE_ALLOW=" << allow << "\n";
    ASSERT_TRUE(hub->start()) << hub->log();
    ASSERT_EQ(hub->addUser(kE2EUser, kE2EPassword), 0);
  }
  // The hubs stop before the servers they may still be talking to are deleted. The stops are only
  // expected, not asserted, so a failed one doesn't skip the deletions.
  static void TearDownTestSuite() {
    EXPECT_TRUE(hub->stopCleanly());
    EXPECT_TRUE(remote->stopCleanly());
    delete hub;
    delete remote;
    for (Endpoint& endpoint : *endpoints) delete endpoint.server;
    delete endpoints;
    delete smtp;
  }
  // The allow list and the requests both take the address from here, so the two texts are
  // identical.
  static std::string local(FixedHttpServer* server) { return "http://127.0.0.1:" + std::to_string(server->port()) + "/"; }
  // Null for a name that isn't in the table. The callers use the result unchecked, so a new case
  // needs its entry in SetUpTestSuite first.
  static FixedHttpServer* endpoint(const std::string& name) {
    for (Endpoint& e : *endpoints) {
      if (name == e.name) return e.server;
    }
    return nullptr;
  }
  static std::string call(const std::string& body) { return SoapCall(hub->url("/soap/"), body); }
  // The arguments are inserted as XML, so a test writes "<" in an address as "&lt;" and the hub
  // sees the character. `more` takes further elements, such as the message.
  static std::string mail(const std::string& sender, const std::string& receiver, const std::string& more = "") {
    return call(std::string("<QW_EMail>") + kLogin + "<server>127.0.0.1:" + std::to_string(smtp->port()) +
                "</server><sender>" + sender + "</sender><receiver>" + receiver + "</receiver>" + more +
                "</QW_EMail>");
  }
  // The URL goes into an attribute unescaped and must not hold quotes or ampersands.
  static std::string route(const std::string& url, const std::string& method = get("MOUNTPT")) {
    return call(std::string("<QW_Redirect>") + kLogin + "<request endpoint=\"" + url + "\">" + kEnvelope +
                "<SOAP-ENV:Body>" + method + "</SOAP-ENV:Body></SOAP-ENV:Envelope></request></QW_Redirect>");
  }

  static inline HubProcess* hub = nullptr;
  static inline HubProcess* remote = nullptr;
  static inline SmtpServer* smtp = nullptr;
  static inline std::vector<Endpoint>* endpoints = nullptr;
};

TEST_F(MetaMailRoute, AMessageCannotEndTheMailDataOrAddCommands) {
  size_t before = smtp->mails().size();
  size_t commands = smtp->commands().size();
  // Line ends are written as character references because an XML parser turns a literal CR into
  // LF, while "&#13;" reaches the hub as a CR. The text mixes LF, CR LF, a bare CR and CR CR LF,
  // with lone dots after several of them.
  std::string a = mail("a@example.com", "b@example.com",
                       "<message>hello&#10;.&#13;&#10;MAIL FROM:&lt;evil@example.com&gt;&#13;&#10;"
                       "RCPT TO:&lt;victim@example.com&gt;&#13;&#10;DATA&#13;&#10;smuggled&#13;&#10;.&#10;"
                       ".dot&#13;bare&#13;&#13;&#10;end</message>");
  ASSERT_EQ(SoapFault(a), "") << a;
  ASSERT_TRUE(smtp->waitFor(before + 1));
  std::vector<ReceivedMail> mails = smtp->mails();
  // Exactly one more: a message that managed to end the data early could have left a second mail
  // here.
  ASSERT_EQ(mails.size(), before + 1);
  const ReceivedMail& received = mails.back();
  EXPECT_EQ(received.recipients, std::vector<std::string>{"<b@example.com>"});
  // One CR LF per line, no "." line inside the data, every dot that begins a line doubled.
  EXPECT_TRUE(onlyCrlf(received.raw)) << received.raw;
  for (const std::string& line : CrlfLines(received.raw)) EXPECT_NE(line, ".") << received.raw;
  // Each kind of line end has become one CR LF, so "bare", CR, CR LF, "end" turns into "bare", an
  // empty line and "end". The command-like lines stay, as plain text of the message.
  EXPECT_NE(received.raw.find("\r\nhello\r\n..\r\nMAIL FROM:<evil@example.com>\r\nRCPT TO:<victim@example.com>\r\n"
                              "DATA\r\nsmuggled\r\n..\r\n..dot\r\nbare\r\n\r\nend"),
            std::string::npos)
      << received.raw;
  // `data` is the mail with the doubled dots undone, so the receiver reads the single dot that was
  // written.
  EXPECT_NE(received.data.find("\r\nhello\r\n.\r\nMAIL FROM:<evil@example.com>\r\n"), std::string::npos);
  // The server met the commands of one mail only.
  std::vector<std::string> seen = smtp->commands();
  int mailCommands = 0;
  // Begins at the commands of this mail, leaving out those of earlier tests.
  for (size_t i = commands; i < seen.size(); ++i) {
    if (seen[i].compare(0, 10, "MAIL FROM:") == 0) ++mailCommands;
    EXPECT_EQ(seen[i].find("evil"), std::string::npos) << seen[i];
    EXPECT_EQ(seen[i].find("victim"), std::string::npos) << seen[i];
  }
  EXPECT_EQ(mailCommands, 1);
}

TEST_F(MetaMailRoute, AddressesArePlainMailboxes) {
  struct Case {
    std::string sender;
    std::string receiver;
    std::string fault;
  };
  // In the cases with "&gt;" the decoded ">" would close the envelope address early and make the
  // rest a parameter of the command. The last receiver consists of separators only, which leaves
  // no address at all and so counts as missing, not as invalid.
  const Case refused[] = {
      {"a@example.com&gt; SIZE=1", "b@example.com", "Email sender address not valid."},
      {"Gateway &lt;a@example.com&gt;", "b@example.com", "Email sender address not valid."},
      {"&lt;a@example.com&gt;", "b@example.com", "Email sender address not valid."},
      {"nobody", "b@example.com", "Email sender address not valid."},
      {"a@example.com", "b@example.com&gt; NOTIFY=SUCCESS,FAILURE", "Email receiver address not valid."},
      {"a@example.com", "b@example.com&gt; ORCPT=rfc822;x@example.com", "Email receiver address not valid."},
      {"a@example.com", "b@example.com, c@exa mple.com", "Email receiver address not valid."},
      {"a@example.com", "&lt;b@example.com&gt;", "Email receiver address not valid."},
      {"a@example.com", "b@@example.com", "Email receiver address not valid."},
      {"a@example.com", ".b@example.com", "Email receiver address not valid."},
      {"a@example.com", "b@-example.com", "Email receiver address not valid."},
      {"a@example.com", "b@example..com", "Email receiver address not valid."},
      {"a@example.com", "b@[300.1.1.1]", "Email receiver address not valid."},
      {"a@example.com", " , ; ", "Email receiver name missing."},
  };
  size_t before = smtp->mails().size();
  // Commands are counted besides mails because a mail begun and then broken off would show only
  // here.
  size_t commands = smtp->commands().size();
  for (const Case& c : refused) {
    EXPECT_EQ(SoapFault(mail(c.sender, c.receiver)), c.fault) << c.sender << " / " << c.receiver;
  }
  EXPECT_EQ(smtp->mails().size(), before);
  EXPECT_EQ(smtp->commands().size(), commands);  // nothing reached the mail server

  // Several receivers, each its own envelope address, all in the To header.
  std::string a = mail("a@example.com", "b@example.com, c.d+e@example.com;f@[127.0.0.1]");
  ASSERT_EQ(SoapFault(a), "") << a;
  ASSERT_TRUE(smtp->waitFor(before + 1));
  ReceivedMail received = smtp->mails().back();
  EXPECT_EQ(received.recipients,
            (std::vector<std::string>{"<b@example.com>", "<c.d+e@example.com>", "<f@[127.0.0.1]>"}));
  EXPECT_NE(received.data.find("\r\nTo: b@example.com, c.d+e@example.com, f@[127.0.0.1]\r\n"), std::string::npos)
      << received.data;
}

TEST_F(MetaMailRoute, AMailHasAtMostTwentyReceivers) {
  // Numbered from zero, so 20 receivers run from r0 to r19.
  auto receivers = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + std::string("r") + std::to_string(i) + "@example.com";
    return text;
  };
  size_t before = smtp->mails().size();
  // 21 is the first count past the limit, and 20 below is the last one within it.
  EXPECT_EQ(SoapFault(mail("a@example.com", receivers(21))), "Too many email receivers.");
  EXPECT_EQ(SoapFault(mail("a@example.com", receivers(2000))), "Too many email receivers.");
  EXPECT_EQ(smtp->mails().size(), before);
  ASSERT_EQ(SoapFault(mail("a@example.com", receivers(20))), "");
  ASSERT_TRUE(smtp->waitFor(before + 1));
  ReceivedMail received = smtp->mails().back();
  EXPECT_EQ(received.recipients.size(), 20u);
  // All of them in the To header, folded into lines of at most 78 characters.
  std::string to = Between(received.data, "\r\nTo: ", "\r\nSubject:");
  EXPECT_NE(to.find("r0@example.com, r1@example.com"), std::string::npos) << received.data;
  EXPECT_NE(to.find("r19@example.com"), std::string::npos) << received.data;
  EXPECT_TRUE(onlyCrlf(to)) << to;
  // The cut left out "To: ", which is put back so that the first line is measured at its full
  // length. Every later line must begin with a space, or it would read as a new header.
  for (const std::string& line : CrlfLines("To: " + to)) {
    EXPECT_LE(line.size(), 78u) << line;
    EXPECT_TRUE(line.compare(0, 4, "To: ") == 0 || line.compare(0, 1, " ") == 0) << line;
  }
}

TEST_F(MetaMailRoute, MailsAreFromTheOperatorsAddressUnlessTheSenderIsAllowed) {
  struct Case {
    std::string sender;
    std::string from;     // envelope and header
    std::string replyTo;  // "" for none
  };
  const Case cases[] = {
      {"ceo@bank.example", "reports@example.org", "ceo@bank.example"},
      {"a@allowed.example.com", "a@allowed.example.com", ""},
      {"a@ALLOWED.example.com", "a@ALLOWED.example.com", ""},
      {"a@notallowed.example.com", "reports@example.org", "a@notallowed.example.com"},
      {"Boss@Example.NET", "Boss@Example.NET", ""},
      {"boss@example.net.evil.example", "reports@example.org", "boss@example.net.evil.example"},
      {"reports@example.org", "reports@example.org", ""},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, so that the wait below ends with this case's mail and back()
    // doesn't return the one before.
    size_t before = smtp->mails().size();
    ASSERT_EQ(SoapFault(mail(c.sender, "b@example.com")), "") << c.sender;
    ASSERT_TRUE(smtp->waitFor(before + 1)) << c.sender;
    ReceivedMail received = smtp->mails().back();
    EXPECT_EQ(received.from, "<" + c.from + ">") << c.sender;
    EXPECT_NE(received.data.find("From: " + c.from + "\r\n"), std::string::npos) << received.data;
    if (c.replyTo.empty()) {
      EXPECT_EQ(received.data.find("Reply-To:"), std::string::npos) << received.data;
    } else {
      EXPECT_NE(received.data.find("\r\nReply-To: " + c.replyTo + "\r\n"), std::string::npos) << received.data;
    }
  }
  // The checks of the request's fields still come first.
  EXPECT_EQ(SoapFault(call(std::string("<QW_EMail>") + kLogin + "<server>127.0.0.1:" + std::to_string(smtp->port()) +
                           "</server><receiver>b@example.com</receiver></QW_EMail>")),
            "Email sender name missing.");
}

TEST_F(MetaMailRoute, RoutedAnswersThatAreNoSuccessOrNoSoundXmlAreFaults) {
  struct Case {
    const char* endpoint;
    std::string fault;
  };
  // The bodies of the first three are well-formed, so it is the status that their faults report.
  // The others answer 200 and fail on their content.
  const Case cases[] = {
      {"moved", "Unable to redirect SOAP request - endpoint answered HTTP 302."},
      {"missing", "Unable to redirect SOAP request - endpoint answered HTTP 404."},
      {"broken", "Unable to redirect SOAP request - endpoint answered HTTP 500."},
      {"unclosed", "Unable to redirect SOAP request - answer is not well-formed XML."},
      {"text", "Unable to redirect SOAP request - answer is not well-formed XML."},
      {"empty", "Unable to redirect SOAP request - answer is not well-formed XML."},
      {"commented", "Unable to redirect SOAP request - answer is not well-formed XML."},
      {"script", "Unable to redirect SOAP request - answer holds a script."},
      {"bareScript", "Unable to redirect SOAP request - answer holds a script."},
  };
  for (const Case& c : cases) {
    FixedHttpServer* server = endpoint(c.endpoint);
    int before = server->requests();
    std::string a = route(local(server));
    EXPECT_EQ(SoapFault(a), c.fault) << c.endpoint << ": " << a;
    // Besides the fault nothing of the answer may come through, and the next check makes sure that
    // the fault doesn't quote the script either.
    EXPECT_EQ(SoapOutput(a), "") << c.endpoint;
    EXPECT_EQ(a.find("alert"), std::string::npos) << a;
    EXPECT_EQ(server->requests(), before + 1) << c.endpoint;  // called once, a redirect not followed
  }
  // Sound answers are still copied: a body's content, a whole answer without its declaration.
  EXPECT_EQ(SoapOutput(route(local(endpoint("body")))), "<X a=\"1\"><Y>y</Y></X>");
  EXPECT_EQ(SoapOutput(route(local(endpoint("declared")))), "<plain>x</plain>");
}

TEST_F(MetaMailRoute, ARoutedFaultStringIsEscapedOnce) {
  // A fault with its 500 and one with 200: the fault string is passed on as text.
  std::string a = route(local(endpoint("fault")));
  // Compared after unescaping, so the hub is free to send a quote as itself or as an entity. A
  // second escaping would still show, since unescaped() removes one layer only.
  EXPECT_EQ(unescaped(SoapFault(a)), "a < b & \"c\"") << a;
  EXPECT_EQ(SoapFault(a).find("&amp;lt;"), std::string::npos) << a;
  std::string b = route(local(endpoint("faultOk")));
  EXPECT_EQ(unescaped(SoapFault(b)), "column \"NOPE.X\"") << b;
  // A hub's own fault routed through this one reads as it does from that hub.
  std::string direct = SoapCall(remote->url("/soap/"), get("NOPE.X"));
  // Without this, two empty faults would pass as equal below.
  ASSERT_NE(SoapFault(direct), "") << direct;
  std::string routed = route(remote->url("/soap/"), get("NOPE.X"));
  // Compared without unescaping: the routed text must match the direct one down to its entities.
  EXPECT_EQ(SoapFault(routed), SoapFault(direct)) << routed;
  EXPECT_EQ(routed.find("&amp;quot;"), std::string::npos) << routed;
}

}  // namespace

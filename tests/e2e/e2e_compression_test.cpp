// Compressed answers through a live hub: a SOAP QW_Get of many rows, a query-string page and
// a served file come gzip- or deflate-coded to a client that accepts it, and decode to the
// bytes a client that asks for no coding gets; what must stay plain stays plain.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"
#include "tests/support/files.h"
#include "tests/support/raw_socket.h"
#include "tests/support/temp_directory.h"

namespace {

struct Fetched {
  int status = 0;
  std::string head;  // the answer's header lines
  std::string body;  // as sent, still coded
};

// The value of header `name` in `head`, "" when absent; *count how often it came.
std::string HeaderOf(const std::string& head, const std::string& name, int* count = nullptr) {
  std::istringstream lines(head);
  std::string line, value;
  int seen = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && line[name.size()] == ':' && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      value = line.substr(name.size() + 1);
      value.erase(0, value.find_first_not_of(' '));
      ++seen;
    }
  }
  if (count != nullptr) *count = seen;
  return value;
}

class Compression : public LiveHubSuite<Compression> {
 public:
  // A thousand managed systems more than the common data: a QW_Get of them is a large answer.
  static std::string extraRows() {
    std::string sql = "BEGIN;\n";
    for (int i = 1; i <= 1000; ++i)
      sql += "INSERT INTO \"Q7SRV.INODESTS\" (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) VALUES "
             "('E2E_Z" + std::to_string(i) + "', 'HUB_LOCAL', 'Y', 'E2E_Z" + std::to_string(i) + "', 'LZ', '" +
             kLinuxAffinity + "');\n";
    return sql + "COMMIT;\n";
  }

 protected:
  TempDirectory work_{"websql-gzip"};

  std::string file(const std::string& name) const { return work_.path() + "/" + name; }

  // curl with `arguments` (shell words, the URL among them); the body kept as it came.
  Fetched fetch(const std::string& arguments) {
    std::string code;
    RunShell("curl -s -o " + file("body") + " -D " + file("head") + " -w '%{http_code}' " + arguments, &code);
    Fetched f;
    f.status = atoi(code.c_str());
    f.head = ReadFile(file("head"));
    f.body = ReadFile(file("body"));
    return f;
  }
  // The SOAP envelope around `method` posted to /soap/, with the header line `header` ("" none).
  Fetched soap(const std::string& method, const std::string& header) {
    WriteFile(file("request.xml"),
              "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
              "<SOAP-ENV:Body>" + method + "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    return fetch("-H 'Content-Type: text/xml' " + (header.empty() ? "" : "-H '" + header + "' ") + "--data-binary @" +
                 file("request.xml") + " '" + hub->url("/soap/") + "'");
  }
  Fetched get(const std::string& path, const std::string& header, const std::string& extra = std::string()) {
    return fetch(extra + (header.empty() ? "" : "-H '" + header + "' ") + "-u " + kE2EUser + ":" + kE2EPassword + " '" +
                 hub->url(path) + "'");
  }
  // The decoded body: gzip -d for gzip, zlib for deflate; "" when it does not decode.
  std::string decoded(const Fetched& f) {
    WriteFile(file("coded"), f.body);
    std::string coding = HeaderOf(f.head, "Content-Encoding"), out;
    std::string command = coding == "gzip" ? "gzip -dc < " + file("coded")
                                           : "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress("
                                             "sys.stdin.buffer.read()))' < " + file("coded");
    return RunShell(command + " 2>/dev/null", &out) == 0 ? out : std::string();
  }
  static std::string manySystems() {
    return std::string("<QW_Get><userid>") + kE2EUser + "</userid><password>" + kE2EPassword +
           "</password><table>Q7SRV.INODESTS</table><column>NODE</column><column>THRUNODE</column>"
           "<column>PRODUCT</column><column>AFFINITIES</column></QW_Get>";
  }
  // Checks that `coded` is the `plain` answer coded with `coding`.
  void expectCoded(const Fetched& plain, const Fetched& coded, const std::string& coding, const std::string& what) {
    EXPECT_EQ(HeaderOf(plain.head, "Content-Encoding"), "") << what;
    EXPECT_EQ(HeaderOf(plain.head, "Vary"), "") << what;
    EXPECT_EQ(coded.status, plain.status) << what;
    EXPECT_EQ(HeaderOf(coded.head, "Content-Encoding"), coding) << what << coded.head;
    EXPECT_EQ(HeaderOf(coded.head, "Vary"), "Accept-Encoding") << what;
    EXPECT_EQ(HeaderOf(coded.head, "Content-Length"), std::to_string(coded.body.size())) << what;
    EXPECT_EQ(HeaderOf(coded.head, "Content-Type"), HeaderOf(plain.head, "Content-Type")) << what;
    EXPECT_LT(coded.body.size() * 2, plain.body.size()) << what;
    EXPECT_EQ(decoded(coded), plain.body) << what;
  }
};

TEST_F(Compression, ManyRowsOfQwGetComeCodedAndDecodeToThePlainAnswer) {
  Fetched plain = soap(manySystems(), "");
  ASSERT_EQ(plain.status, 200) << plain.body.substr(0, 500);
  ASSERT_GE(Occurrences(plain.body, "<ROW>"), 1000u);
  struct Case {
    const char* header;
    const char* coding;
  } cases[] = {
      {"Accept-Encoding: gzip", "gzip"},
      {"Accept-Encoding: deflate", "deflate"},
      {"Accept-Encoding: deflate, gzip;q=0.5", "deflate"},
      {"Accept-Encoding: gzip;q=0.2, deflate;q=0.2", "gzip"},
      {"Accept-Encoding: br, *", "gzip"},
      {"Accept-Encoding: identity;q=0, x-gzip", "gzip"},
      {"accept-encoding: GZIP ; Q=1.0", "gzip"},
  };
  for (const Case& c : cases) expectCoded(plain, soap(manySystems(), c.header), c.coding, c.header);
}

TEST_F(Compression, AQueryStringPageAndAServedFileComeCoded) {
  std::string query = "/soap/?action=start&table=Q7SRV.INODESTS&column=NODE&column=AFFINITIES";
  Fetched plain = get(query, "");
  ASSERT_EQ(plain.status, 200) << plain.body.substr(0, 500);
  expectCoded(plain, get(query, "Accept-Encoding: gzip"), "gzip", query);

  std::string page = "/soap/wgxhsoap.htm";
  Fetched file = get(page, "");
  ASSERT_EQ(file.status, 200);
  ASSERT_GT(file.body.size(), 4096u);
  expectCoded(file, get(page, "Accept-Encoding: gzip, deflate"), "gzip", page);
  // Served twice: the second comes from the document cache, coded the same.
  expectCoded(file, get(page, "Accept-Encoding: deflate"), "deflate", page + " again");
}

// Answers a client refuses codings for, answers below the threshold, HEAD and files that
// are compressed already or are no text go as they are: the same bytes and headers as to a
// client that sent no Accept-Encoding.
TEST_F(Compression, WhatMustStayPlainIsAnsweredAsWithoutAcceptEncoding) {
  std::string html = hub->home() + "/HTML/";
  ASSERT_TRUE(std::filesystem::is_directory(html));
  std::string big(20000, 'a');
  WriteFile(html + "packed.gz", big);
  WriteFile(html + "picture.png", big);
  WriteFile(html + "tiny.htm", "<html><body><p>" + std::string(900, 'b') + "</p></body></html>");
  struct Case {
    std::string what;
    std::function<Fetched(const std::string&)> ask;
    std::string header;
  } cases[] = {
      {"refused gzip", [&](const std::string& h) { return soap(manySystems(), h); }, "Accept-Encoding: gzip;q=0"},
      {"refused all", [&](const std::string& h) { return soap(manySystems(), h); },
       "Accept-Encoding: gzip;q=0, deflate;q=0.000, *;q=0"},
      {"unknown coding", [&](const std::string& h) { return soap(manySystems(), h); }, "Accept-Encoding: br, zstd"},
      {"bad quality", [&](const std::string& h) { return soap(manySystems(), h); }, "Accept-Encoding: gzip;q=2"},
      {"tiny answer", [&](const std::string& h) { return soap("<QW_Get><table>T</table></QW_Get>", h); },
       "Accept-Encoding: gzip"},
      {"tiny file", [&](const std::string& h) { return get("/soap/tiny.htm", h); }, "Accept-Encoding: gzip"},
      {"HEAD", [&](const std::string& h) { return get("/soap/wgxhsoap.htm", h, "-I "); }, "Accept-Encoding: gzip"},
      {"gz file", [&](const std::string& h) { return get("/soap/packed.gz", h); }, "Accept-Encoding: gzip"},
      {"image", [&](const std::string& h) { return get("/soap/picture.png", h); }, "Accept-Encoding: gzip"},
  };
  for (const Case& c : cases) {
    Fetched plain = c.ask("");
    Fetched asked = c.ask(c.header);
    EXPECT_NE(plain.status, 0) << c.what;
    EXPECT_EQ(asked.status, plain.status) << c.what;
    EXPECT_EQ(HeaderOf(asked.head, "Content-Encoding"), "") << c.what << asked.head;
    EXPECT_EQ(HeaderOf(asked.head, "Vary"), "") << c.what;
    EXPECT_EQ(HeaderOf(asked.head, "Content-Length"), HeaderOf(plain.head, "Content-Length")) << c.what;
    EXPECT_EQ(asked.body, plain.body) << c.what;
  }
}

// A hostile Accept-Encoding costs the hub no more than reading it: hundreds of codings are
// read once (the last acceptable one still counts), and a head too long for the hub is
// refused without harm to the next request.
TEST_F(Compression, HostileAcceptEncodingHeaders) {
  std::string many = "Accept-Encoding: ";
  for (int i = 0; i < 600; ++i) many += "x-coding-" + std::to_string(i) + ";q=0.5;a=b, ";
  Fetched plain = soap(manySystems(), "");
  expectCoded(plain, soap(manySystems(), many + "gzip;q=0.1"), "gzip", "600 codings");
  Fetched none = soap(manySystems(), many + "gzip;q=0");
  EXPECT_EQ(HeaderOf(none.head, "Content-Encoding"), "");
  EXPECT_EQ(none.body, plain.body);

  RawConnection connection(hub->port());
  ASSERT_TRUE(connection.connected());
  std::string huge(200000, ',');
  connection.send("GET /soap/wgxhsoap.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: " + huge + "gzip\r\n\r\n");
  connection.readUntilClosed(10);
  EXPECT_TRUE(connection.closed());
  EXPECT_EQ(connection.received().find("Content-Encoding"), std::string::npos);
  EXPECT_EQ(connection.received().rfind("HTTP/1.1 4", 0), 0u) << connection.received().substr(0, 200);
  expectCoded(plain, soap(manySystems(), "Accept-Encoding: gzip"), "gzip", "after the long head");
}

}  // namespace

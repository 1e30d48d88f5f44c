// Compressed answers of the HTTP service library: however a callback writes its body
// (many small copies, bodies taken over, both mixed, crossing the size threshold anywhere),
// a client that accepts gzip or deflate gets the same bytes coded, with a right length;
// what must stay plain stays plain.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "tests/support/files.h"
#include "tests/support/raw_socket.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_directory.h"

namespace {

// One write of a plan: `copied` through Put, else taken over through PutOwned.
struct Write {
  bool copied;
  size_t size;
};

// The plans the service answers, by the number in the path (/zip/N).
struct Plan {
  const char* what;
  std::vector<Write> writes;
  uint32_t media;
  uint32_t status;
  bool noise = false;  // bytes that do not compress (the coded body is a little larger)
};

const std::vector<Plan>& Plans() {
  static const std::vector<Plan> plans = {
      {"ten-byte copies", std::vector<Write>(20000, Write{true, 10}), HTTP_MEDIA_XML, HTTP_STATUS_OK},
      {"one large body taken over", {{false, 300000}}, HTTP_MEDIA_HTML, HTTP_STATUS_OK},
      {"copies, a body taken over across the threshold, copies",
       {{true, 500}, {true, 400}, {false, 5000}, {true, 7}, {false, 1}, {true, 70000}}, HTTP_MEDIA_TEXT,
       HTTP_STATUS_OK},
      {"large copies past the gathering buffer", std::vector<Write>(40, Write{true, 65536}), HTTP_MEDIA_CSS,
       HTTP_STATUS_OK},
      {"large bodies taken over between copies once coding runs",
       {{true, 2000}, {false, 100000}, {true, 3}, {false, 1 << 20}, {false, 1500000}, {true, 9}}, HTTP_MEDIA_XML,
       HTTP_STATUS_OK},
      {"a large body of noise taken over", {{true, 10}, {false, 1500000}, {true, 10}}, HTTP_MEDIA_TEXT, HTTP_STATUS_OK,
       true},
      {"copies of noise", std::vector<Write>(30, Write{true, 20000}), HTTP_MEDIA_TEXT, HTTP_STATUS_OK, true},
      {"exactly the threshold", {{true, 1000}, {false, 24}}, HTTP_MEDIA_XML, HTTP_STATUS_OK},
      {"a not-found page", {{true, 5000}}, HTTP_MEDIA_HTML, HTTP_STATUS_NOT_FOUND},
      // Plain from here on.
      {"one byte under the threshold", {{true, 1000}, {false, 23}}, HTTP_MEDIA_XML, HTTP_STATUS_OK},
      {"octet-stream", {{false, 100000}}, HTTP_MEDIA_OTHER, HTTP_STATUS_OK},
      {"PDF", {{true, 100000}}, HTTP_MEDIA_PDF, HTTP_STATUS_OK},
      {"nothing", {}, HTTP_MEDIA_XML, HTTP_STATUS_OK},
  };
  return plans;
}
constexpr size_t kFirstPlain = 9;  // plans from this one on are not coded

// Byte `at` of an answer: text that compresses, with a counter that keeps it honest, or
// noise (a hash of the position).
char ByteAt(size_t at, bool noise) {
  if (noise) {
    uint64_t x = (at + 1) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    return static_cast<char>(x >> 56);
  }
  return at % 61 == 0 ? static_cast<char>('0' + (at / 61) % 10) : "<ROW>value</ROW>\n"[at % 17];
}

std::string Expected(const Plan& plan) {
  std::string text;
  for (const Write& w : plan.writes)
    for (size_t i = 0; i < w.size; ++i) text += ByteAt(text.size(), plan.noise);
  return text;
}

uint32_t Serve(HttpRequest* request) {
  std::string path = HttpService::HeaderValue(request, HTTP_HEADER_PATH_INFO);
  size_t number = strtoul(path.c_str() + strlen("/zip/"), nullptr, 10);
  const Plan& plan = Plans().at(number);
  EXPECT_EQ(HttpService::Response(request, plan.status, 0, nullptr), 0);
  EXPECT_EQ(HttpService::CreateEntity(request, plan.media, 0), 0);
  size_t at = 0;
  for (const Write& w : plan.writes) {
    char* bytes = static_cast<char*>(malloc(w.size));
    for (size_t i = 0; i < w.size; ++i) bytes[i] = ByteAt(at + i, plan.noise);
    at += w.size;
    if (w.copied) {
      EXPECT_EQ(HttpService::Put(request, bytes, static_cast<uint32_t>(w.size)), 0);
      free(bytes);
    } else {
      EXPECT_EQ(HttpService::PutOwned(request, bytes, w.size), 0);
    }
  }
  return 0;
}

struct Answer {
  std::string head;
  std::string body;
};

class HttpCompression : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HttpService::New(&handle_, "zip", &Serve, nullptr, 0, 0), 0);
    listener_ = std::thread([this] { EXPECT_EQ(HttpService::Listen(handle_, 0), 0); });
    ASSERT_NE(HttpService::Port(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(HttpService::Delete(handle_), 0);
    listener_.join();
  }
  static Answer ask(const std::string& method, size_t plan, const std::string& accept) {
    RawConnection connection(HttpService::Port());
    EXPECT_TRUE(connection.connected());
    connection.send(method + " /zip/" + std::to_string(plan) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                    (accept.empty() ? "" : "Accept-Encoding: " + accept + "\r\n") + "\r\n");
    connection.readUntilClosed(20);
    const std::string& all = connection.received();
    size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos) return {all, ""};
    // The Date line is left out: two answers may be a second apart.
    std::string head = all.substr(0, end + 2);
    size_t date = head.find("\r\nDate: ");
    if (date != std::string::npos) head.erase(date, head.find("\r\n", date + 2) - date);
    return {head, all.substr(end + 4)};
  }
  static std::string header(const Answer& a, const std::string& name) {
    size_t at = a.head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return a.head.substr(at, a.head.find("\r\n", at) - at);
  }
  // The body decoded by gzip -d (gzip) or zlib (deflate); "" when it does not decode.
  std::string decoded(const std::string& body, const std::string& coding) {
    std::string file = work_.path() + "/coded";
    WriteFile(file, body);
    std::string command = coding == "gzip" ? "gzip -dc < " + file
                                           : "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress("
                                             "sys.stdin.buffer.read()))' < " + file;
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return "";
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
  }

  ScopedEnv anyPort_{"WGX_HTTP_PORT", "0"};
  ScopedEnv loopback_{"WGX_HTTP_ADDRESS", "127.0.0.1"};
  ScopedEnv threads_{"WGX_HTTP_THREADS", "2"};
  TempDirectory work_{"websql-zip"};
  uint32_t handle_ = 0;
  std::thread listener_;
};

TEST_F(HttpCompression, EveryWayOfWritingAnAnswerIsCodedToTheSameBytes) {
  for (size_t i = 0; i < kFirstPlain; ++i) {
    const Plan& plan = Plans()[i];
    std::string expected = Expected(plan);
    Answer plain = ask("GET", i, "");
    EXPECT_EQ(plain.body, expected) << plan.what;
    EXPECT_EQ(header(plain, "Content-Encoding"), "") << plan.what;
    for (const char* coding : {"gzip", "deflate"}) {
      Answer coded = ask("GET", i, coding);
      SCOPED_TRACE(std::string(plan.what) + " " + coding);
      EXPECT_EQ(coded.head.substr(0, 12), plain.head.substr(0, 12));  // the same status
      EXPECT_EQ(header(coded, "Content-Encoding"), coding);
      EXPECT_EQ(header(coded, "Vary"), "Accept-Encoding");
      EXPECT_EQ(header(coded, "Content-Length"), std::to_string(coded.body.size()));
      if (!plan.noise) {
        EXPECT_LT(coded.body.size() * 5, expected.size());
      }
      EXPECT_EQ(decoded(coded.body, coding), expected);
    }
  }
}

TEST_F(HttpCompression, WhatMustStayPlainIsSentAsWritten) {
  for (size_t i = kFirstPlain; i < Plans().size(); ++i) {
    Answer plain = ask("GET", i, "");
    Answer asked = ask("GET", i, "gzip, deflate");
    EXPECT_EQ(asked.head, plain.head) << Plans()[i].what;
    EXPECT_EQ(asked.body, Expected(Plans()[i])) << Plans()[i].what;
  }
  // HEAD of an answer that GET codes: its head as to a client that asks for no coding.
  Answer plain = ask("HEAD", 0, "");
  Answer asked = ask("HEAD", 0, "gzip");
  EXPECT_EQ(header(asked, "Content-Encoding"), "");
  EXPECT_EQ(header(asked, "Content-Length"), header(plain, "Content-Length"));
  EXPECT_EQ(asked.body, "");
}

}  // namespace

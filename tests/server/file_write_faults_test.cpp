// The file server stops at the first write its client does not take: a head that fails
// sends no body, a chunk that fails no further chunk, for a document read from disk as for
// one sent from the cache.
#include <gtest/gtest.h>

#include <string>

#include "hub/hub.h"
#include "platform/status.h"
#include "server/file.h"
#include "support/gateway.h"
#include "tests/response/support/capture_server.h"

namespace {

constexpr uint32_t kChunk = 4096;

// Counts the writes and refuses the head, or every write from the n-th on.
class RefusingServer : public CaptureServer {
 public:
  RefusingServer() : CaptureServer(false) { setBuffer(kChunk + 1); }  // kChunk bytes a write
  bool refuseHead = false;
  int refuseFrom = 0;  // the first writeClient that fails (1-based); 0: none
  int writes = 0;

  int writeHeaders(uint32_t st, uint32_t md, uint32_t length, uint32_t count, const HttpHeader* hs) override {
    int rc = CaptureServer::writeHeaders(st, md, length, count, hs);
    return refuseHead ? WSQL_ST_FAULT : rc;
  }
  int writeClient(const void* data, uint32_t* length) override {
    ++writes;
    if (refuseFrom != 0 && writes >= refuseFrom) return WSQL_ST_FAULT;
    return CaptureServer::writeClient(data, length);
  }
};

std::string document(size_t size) {
  std::string text(size, 'd');
  for (size_t i = 0; i < size; i += 97) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

TEST(FileWriteFaults, NothingIsSentPastTheFirstFailedWrite) {
  TestHome home;
  // 40 KiB fits the cache (sent from memory); 600 KiB does not (read from disk as it goes).
  const std::string small = document(40 * 1024);
  const std::string large = document(600 * 1024);
  home.write("HTML/small.txt", small);
  home.write("HTML/large.txt", large);
  struct Case {
    const char* name;
    const std::string* content;
    bool refuseHead;
    int refuseFrom;
    int writes;  // the writeClient calls made; -1: one per chunk
  } cases[] = {
      {"small.txt", &small, false, 0, -1}, {"small.txt", &small, true, 0, 0},
      {"small.txt", &small, false, 1, 1},  {"small.txt", &small, false, 3, 3},
      {"large.txt", &large, false, 0, -1}, {"large.txt", &large, true, 0, 0},
      {"large.txt", &large, false, 1, 1},  {"large.txt", &large, false, 5, 5},
  };
  WSQL_Hub hub("q", "soap", "A", nullptr);
  for (const Case& c : cases) {
    // Each document twice: the first serve of the small one fills the cache, the second
    // is answered from it.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(std::string(c.name) + " head " + (c.refuseHead ? "refused" : "taken") + ", refused from write " +
                   std::to_string(c.refuseFrom) + ", pass " + std::to_string(pass));
      RefusingServer server;
      ASSERT_NE(server.getBuffer(), nullptr);
      ASSERT_EQ(server.getBuffer()->getMaxLength(), kChunk);
      server.path = std::string("/soap/") + c.name;
      server.refuseHead = c.refuseHead;
      server.refuseFrom = c.refuseFrom;
      EXPECT_EQ(WSQL_FileServer::serveFile(&server, &hub), 0);  // the answer is done either way
      EXPECT_EQ(server.headerCalls, 1);
      const int chunks = static_cast<int>((c.content->size() + kChunk - 1) / kChunk);
      EXPECT_EQ(server.writes, c.writes < 0 ? chunks : c.writes);
      // What reached the client: the chunks before the refused one (compared by size and
      // content, without printing the documents).
      size_t taken = c.refuseHead       ? 0
                     : c.refuseFrom > 0 ? kChunk * static_cast<size_t>(c.refuseFrom - 1)
                                        : c.content->size();
      EXPECT_EQ(server.written.size(), taken);
      EXPECT_TRUE(server.written == c.content->substr(0, taken));
    }
  }
}

}  // namespace

// The document store's block cache is shared by every thread: documents made and ended on
// several threads at once must each keep their own text intact.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/xmlxp.h"

namespace {

// A document large enough to take many blocks of the largest size.
std::string rows(int thread, int count) {
  std::string text = "<TABLE>";
  for (int i = 0; i < count; ++i) {
    text += "<ROW><T>" + std::to_string(thread) + "</T><N>" + std::to_string(i) + "</N></ROW>";
  }
  return text + "</TABLE>";
}

TEST(XmlxpStoreMt, DocumentsOnManyThreadsKeepTheirOwnStorage) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 6;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      std::string text = rows(t, 20000);
      for (int round = 0; round < kRounds && failures[t].empty(); ++round) {
        WGX_XML doc;
        if (doc.parseMessage(text.data(), static_cast<uint32_t>(text.size())) != 0) {
          failures[t] = "parse failed";
          break;
        }
        const char* out = nullptr;
        uint32_t length = 0;
        if (doc.extractDocumentXML(&out, &length) != 0 || std::string(out, length) != text) {
          failures[t] = "written text differs in round " + std::to_string(round);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace

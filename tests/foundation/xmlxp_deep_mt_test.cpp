// A document nested 100,000 levels deep, handled on a thread with a small stack: parsing,
// searches, copies, writing and destruction must not recurse on the machine stack.
#include <pthread.h>

#include <string>

#include <gtest/gtest.h>

#include "foundation/xmlxp.h"

namespace {

constexpr int kDepth = 100000;
// A recursive walk needs at least tens of bytes a level: far more than this.
constexpr size_t kStackBytes = 256 * 1024;

struct DeepRun {
  std::string text;      // the document
  std::string expected;  // what writing it gives
  int parseRc = -1;
  int cutRc = -1;
  std::string cutError;
  uint32_t elements = 0;
  uint32_t fragmentElements = 0;
  std::string written;
  std::string fragmentWritten;
  bool leafFound = false;
};

void* runDeep(void* arg) {
  auto* run = static_cast<DeepRun*>(arg);
  {
    auto* doc = new WGX_XML();
    run->parseRc = doc->parseMessage(run->text.data(), static_cast<uint32_t>(run->text.size()));
    run->elements = doc->getElementCount();
    run->leafFound = doc->testElement("leaf") == 0 && doc->getSelected() != nullptr &&
                     doc->getSelected()->getValue() != nullptr;
    const char* text = nullptr;
    uint32_t length = 0;
    if (doc->extractDocumentXML(&text, &length) == 0) run->written.assign(text, length);
    WGX_XML* fragment = doc->createFragment(doc->getRoot());
    if (fragment != nullptr) {
      run->fragmentElements = fragment->getElementCount();
      if (fragment->extractDocumentXML(&text, &length) == 0) run->fragmentWritten.assign(text, length);
    }
    delete doc;  // destroys the fragment too
  }
  {
    WGX_XML cut;
    std::string open = run->text.substr(0, run->text.size() / 2);
    run->cutRc = cut.parseMessage(open.data(), static_cast<uint32_t>(open.size()));
    if (cut.getParseError() != nullptr) run->cutError = cut.getParseError();
  }
  return nullptr;
}

TEST(XmlxpDeep, HundredThousandLevelsOnASmallStack) {
  DeepRun run;
  std::string open, close;
  for (int i = 0; i < kDepth; ++i) {
    open += "<e>";
    close += "</e>";
  }
  run.text = open + "<leaf>v</leaf>" + close;
  run.expected = open + "<leaf>v</leaf>" + close;

  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kStackBytes), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, runDeep, &run), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);

  EXPECT_EQ(run.parseRc, 0);
  EXPECT_EQ(run.elements, static_cast<uint32_t>(kDepth + 1));
  EXPECT_TRUE(run.leafFound);
  EXPECT_TRUE(run.written == run.expected) << "written text differs";
  EXPECT_EQ(run.fragmentElements, static_cast<uint32_t>(kDepth + 1));
  EXPECT_TRUE(run.fragmentWritten == run.expected) << "fragment text differs";
  EXPECT_EQ(run.cutRc, 6);
  EXPECT_EQ(run.cutError, "no ending tag for tag name \"e\"");
}

}  // namespace
